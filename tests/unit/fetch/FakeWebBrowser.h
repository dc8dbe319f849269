#pragma once
// A scripted engine for the host's tests: the test decides when documents
// complete, what the body holds and how long the engine stays busy. Every
// answer it gives later is an alarm it owns, so nothing of it runs once it
// is gone.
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
  std::string location;                // what LocationURL gives
  std::vector<std::u16string> navigations;
  int reads = 0;
  std::vector<vcl::TimeSource::Clock::time_point> readTimes;
  int readsWhileBusy = 0;
  int stops = 0;
  bool silent = false;
  mutable int busyQueries = 0;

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
  // Ends the busy spell the way the engine does: with an idle event.
  void BecomeIdle() {
    busy = false;
    OnIdle(this);
  }
  void ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) override {
    ++reads;
    readTimes.push_back(vcl::Application().Time().Now());
    if (busy) ++readsWhileBusy;
    if (readsHang) {
      After(budget, [done] { done(std::nullopt); });
      return;
    }
    After(std::chrono::milliseconds(0), [done, text = body] { done(text); });
  }
  void Stop() override {
    ++stops;
    busy = false;
  }
  std::string LocationURL() const override { return location; }

  // Runs `action` on the loop after `delay`, unless this engine is gone.
  void After(std::chrono::milliseconds delay, std::function<void()> action) {
    alarms_.push_back(vcl::Application().Time().After(delay, std::move(action)));
  }
  void Complete() { OnDocumentComplete(this); }
  void Fail(engine::NavigationFailure::Kind kind, const std::string& reason) {
    busy = false;
    OnNavigateError(this, engine::NavigationFailure{kind, reason});
  }
  void AskForWindow(engine::NewWindowRequest& request) { OnNewWindow2(this, request); }

 private:
  std::vector<std::unique_ptr<vcl::Alarm>> alarms_;
};
