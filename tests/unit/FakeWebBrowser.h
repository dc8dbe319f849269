#pragma once
// A scripted engine for the host's tests: the test decides when documents
// complete, what the body holds and how long the engine stays busy.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <vector>

#include "Application.h"
#include "WebBrowser.h"

class FakeWebBrowser : public engine::WebBrowser {
 public:
  using WebBrowser::WebBrowser;

  // What a navigation does; runs inside Navigate.
  std::function<void(FakeWebBrowser&, const std::u16string& url)> onNavigate;
  std::optional<std::u16string> body;  // nothing = the read fails
  bool busy = false;
  bool readsHang = false;              // reads answer only when their budget runs out
  std::vector<std::u16string> navigations;
  int reads = 0;
  int readsWhileBusy = 0;
  int stops = 0;
  bool silent = false;

  void SetSilent(bool s) override { silent = s; }
  bool Silent() const override { return silent; }
  void Navigate(const std::u16string& url) override {
    navigations.push_back(url);
    busy = true;
    if (onNavigate) onNavigate(*this, url);
  }
  bool Busy() const override {
    ++busyQueries;
    return busy;
  }
  mutable int busyQueries = 0;
  // Ends the busy spell the way the engine does: with an idle event.
  void BecomeIdle() {
    busy = false;
    OnIdle(this);
  }
  void ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) override {
    ++reads;
    if (busy) ++readsWhileBusy;
    if (readsHang) {
      After(budget, [done] { done(std::nullopt); });
      return;
    }
    boost::asio::post(vcl::Application().Io(), [done, text = body] { done(text); });
  }
  void Stop() override {
    ++stops;
    busy = false;
  }

  // Runs `action` on the loop after `delay`.
  void After(std::chrono::milliseconds delay, std::function<void()> action) {
    auto timer = std::make_shared<boost::asio::steady_timer>(vcl::Application().Io(), delay);
    timer->async_wait([timer, action](const boost::system::error_code& ec) {
      if (!ec) action();
    });
  }
  void Complete() { OnDocumentComplete(this); }
  void Fail(engine::NavigationFailure::Kind kind, const std::string& reason) {
    busy = false;
    OnNavigateError(this, engine::NavigationFailure{kind, reason});
  }
  void AskForWindow(engine::NewWindowRequest& request) { OnNewWindow2(this, request); }
};
