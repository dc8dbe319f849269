#pragma once
// The WebBrowser interface on headless Chromium, driven over the DevTools
// Protocol on its debugging pipe. One page target is reused for every
// navigation; events of earlier navigations never reach the host.
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Connection.h"
#include "WebBrowser.h"

namespace engine::cdp {

class BrowserProcess;

struct ChromiumTimings {
  std::chrono::milliseconds launch{20000};    // process start to a page ready for use
  std::chrono::milliseconds command{5000};    // an ordinary command's reply
  std::chrono::milliseconds navigate{60000};  // a navigation's reply (it waits for commit)
  std::chrono::milliseconds probe{300};       // a healthy page answers "1" well within this
  std::chrono::milliseconds recentAnswer{10}; // an answer this fresh stands in for a probe
  std::chrono::milliseconds close{1000};      // Browser.close before the group is killed
};

class ChromiumBrowser : public WebBrowser {
 public:
  explicit ChromiumBrowser(vcl::TComponent* owner, ChromiumTimings timings = {});
  ~ChromiumBrowser() override;

  // Starts the browser if it is not running; throws EBrowserError.
  void Start();
  // Ends the browser: Browser.close when `graceful`, then the group is
  // killed, reaped and its profile removed. Safe to call more than once.
  void Shutdown(bool graceful) override;

  void SetSilent(bool silent) override { silent_ = silent; }
  bool Silent() const override { return silent_; }
  void Navigate(const std::u16string& url) override;
  bool Busy() const override { return navigating_ || !loadingFrames_.empty(); }
  void ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) override;
  void Stop() override;

 private:
  bool Running() const;
  // Runs a call to completion on the loop; returns its result.
  CallResult CallAndWait(const std::string& method, Json params, const std::string& session,
                         std::chrono::milliseconds deadline);
  void Attach();
  void EnsurePageAnswers();
  bool Probe();
  void ReplaceTarget();
  void NavigateToBlank();
  void SendNavigate(const std::string& url);

  void OnEvent(const std::string& method, const Json& params, const std::string& session);
  void Dispatch(const std::string& method, const Json& params, const std::string& session);
  void OnNavigateReply(uint64_t navigation, const CallResult& reply);
  void OnFrameNavigated(const Json& frame);
  void OnLifecycleEvent(const Json& params);
  void ForgetPage();
  void OnTargetCrashed();
  void OnConnectionClosed(const std::string& why);
  void FailNavigation(NavigationFailure::Kind kind, const std::string& reason);
  void FailPendingReads();
  void Complete();

  ChromiumTimings timings_;
  std::unique_ptr<BrowserProcess> process_;
  std::unique_ptr<Connection> connection_;
  std::string binary_;
  std::string targetId_;
  std::string sessionId_;
  std::string mainFrameId_;
  bool silent_ = false;

  // The current navigation.
  uint64_t navigation_ = 0;      // counts navigations; replies of older ones are ignored
  bool navigating_ = false;      // sent, and the top frame has not stopped yet
  bool mainStarted_ = false;     // the top frame started loading for this navigation
  bool ownDocument_ = false;     // the document shown belongs to this navigation
  bool failed_ = false;          // this navigation has been reported as failed
  bool healing_ = false;         // crashes we cause ourselves are not failures
  bool crashed_ = false;
  bool justAttached_ = false;    // the page is the blank one we attached to
  std::chrono::steady_clock::time_point lastAnswer_{};  // the page last answered a script
  std::string expectedLoader_;   // loaderId from the navigate reply
  std::string mainLoader_;       // loaderId of the document in the top frame
  std::set<std::string> loadingFrames_;
  std::map<int, ReadCallback> reads_;  // pending reads by call id
};

}  // namespace engine::cdp
