#pragma once
// The WebBrowser interface on Chromium over the DevTools Protocol. It gets
// its browser from an allocator and composes a page target, a navigation
// watcher (which document is this navigation's) and the page's health
// (recovery within the entry's time). Every step runs on the event loop;
// nothing here waits.
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "Allocator.h"
#include "Connection.h"
#include "NavigationWatcher.h"
#include "PageHealth.h"
#include "PageTarget.h"
#include "TimeLimits.h"
#include "WebBrowser.h"

namespace engine::cdp {

class ChromiumBrowser : public WebBrowser {
 public:
  // Takes its time from `time`, or from the application's when null.
  ChromiumBrowser(vcl::TComponent* owner, std::unique_ptr<Allocator> allocator, TimeLimits limits = {},
                  vcl::TimeSource* time = nullptr);
  ~ChromiumBrowser() override;

  void SetSilent(bool silent) override;
  bool Silent() const override { return silent_; }
  void Navigate(const std::u16string& url) override;
  bool Busy() const override { return watcher_.Busy(); }
  void ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) override;
  void Stop() override;
  std::string LocationURL() const override { return watcher_.Url(); }
  void Shutdown(bool graceful, std::function<void()> done) override;

  // The protocol trace, when wanted: one line per message and per start and
  // end of the browser.
  std::function<void(std::string_view line)> Trace;

 private:
  enum class Step { Idle, Starting, Opening, Blanking, Navigating };

  void Proceed();
  void StartBrowser();
  void OnAllocated(std::unique_ptr<Transport> transport, const AllocationError* error);
  void OnBrowserUp(const std::string& initialPage);
  void StartFailed(const std::string& why);
  void OpenPage(const std::string& targetId);
  void ReplacePage();
  void NavigateToBlank();
  void SendBlank();
  void BlankLoaded();
  void SendNavigate();
  void OnNavigateReply(uint64_t attempt, const CallResult& reply);
  void OnStuck(uint64_t navigation);

  void OnPageEvent(const std::string& method, const Json& params);
  void OnBrowserEvent(const std::string& method, const Json& params);
  void OnConnectionClosed(const std::string& why);
  void OnPageCrashed();
  void OnPageGone();
  void FailFatal(const std::string& message);
  void DropBrowser();
  void DropPage();
  void FailPendingReads();
  void CutHistory(int attempt = 0);
  void Log(const std::string& line);

  std::unique_ptr<Allocator> allocator_;
  TimeLimits limits_;
  vcl::TimeSource& time_;
  bool silent_ = false;

  std::unique_ptr<Connection> connection_;
  NavigationWatcher watcher_;
  PageHealth health_;
  std::unique_ptr<PageTarget> page_;  // after health_: it goes first
  bool served_ = false;     // the browser running now has had a page ready
  int failedStarts_ = 0;    // in a row
  Step step_ = Step::Idle;

  // The current navigation.
  uint64_t navigation_ = 0;
  uint64_t attempt_ = 0;  // Page.navigate sent for it
  std::string address_;
  bool blank_ = false;  // the page shows a blank document of ours
  std::string blankLoader_;  // the blank document on its way
  std::string loadedLoader_;  // the top frame's document that loaded last
  std::unique_ptr<vcl::Alarm> blankGiveUp_;
  bool stopped_ = false;
  bool textRead_ = false;  // a read of this navigation's document gave text
  std::unique_ptr<vcl::Alarm> cutAgain_;

  int nextRead_ = 0;
  std::map<int, ReadCallback> reads_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace engine::cdp
