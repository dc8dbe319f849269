#pragma once
// The WebBrowser interface on Chromium over the DevTools Protocol: one page
// of a browser that a BrowserInstance keeps alive. It composes the page
// target, a navigation watcher (which document is this navigation's) and
// the page's health (recovery within the entry's time). Every step runs on
// the event loop; nothing here waits.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Application.h"
#include "EngineSettings.h"
#include "browser/BrowserInstance.h"
#include "cdp/Connection.h"
#include "Liveness.h"
#include "page/DocumentBytes.h"
#include "page/NavigationWatcher.h"
#include "page/PageHealth.h"
#include "page/PageSettler.h"
#include "page/PendingReads.h"
#include "page/PageTarget.h"
#include "TimeLimits.h"
#include "WebBrowser.h"

namespace engine::page {

class ChromiumBrowser : public WebBrowser {
 public:
  // Takes its time from `time`, or from the application's when null.
  ChromiumBrowser(vcl::TComponent* owner, std::shared_ptr<browser::BrowserInstance> browser, TimeLimits limits = {},
                  vcl::TimeSource* time = nullptr);
  ~ChromiumBrowser() override;

  void SetSilent(bool silent) override;
  bool Silent() const override { return silent_; }
  void Navigate(const std::u16string& url) override;
  // Settling a page counts as busy: the host reads it once it is settled.
  bool Busy() const override { return watcher_.Busy() || settler_.Running(); }
  void ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) override;
  void Stop() override;
  std::string LocationURL() const override { return watcher_.Url(); }
  DocumentFacts LastRead() const override { return facts_; }
  void Shutdown(bool graceful, std::function<void()> done) override;
  void Prepare(Prepared done) override;
  // Goes the navigation's steps (a browser, a page, a blank document), then
  // takes the URL's bytes at its response (DocumentBytes). Past `budget`,
  // a server that was asked and kept silent is unreachable; a browser that
  // did not get that far has failed.
  void FetchResource(const std::string& url, size_t maxBytes, std::chrono::milliseconds budget,
                     ResourceCallback done) override;

  // The protocol trace, when wanted.
  std::function<void(std::string_view line)> Trace;
  // Whether Prepare gets the browser and a page ahead of the first
  // navigation (a Grid's session), rather than leaving it to the navigation.
  bool prepareAhead = false;
  // Whether a loaded page is settled before it counts as idle: gone through
  // one viewport at a time and then quiet (see PageSettler).
  bool settle = false;
  // What a read gives: the body's text, the whole page's or its article.
  EngineSettings::Content content = EngineSettings::Content::Body;
  EngineSettings::Markup markup = EngineSettings::Markup::Plain;
  bool documentFacts = true;  // reads bring the document's facts (EngineSettings)
  bool links = false;         // ... and its links
  // What every request of the page carries (user agent, headers, proxy
  // credentials), and whether the document's response is watched.
  RequestSettings requests;

 private:
  enum class Step { Idle, Starting, Opening, Blanking, Navigating };

  // A resource's bytes asked for, in place of a page.
  struct ResourceAsked {
    size_t maxBytes;
    ResourceCallback done;
  };

  void WireWatcher();
  void BeginNavigation(std::string address);
  void Proceed();
  void SendResourceRequest();
  void ResourceTimedOut();
  void AnswerResource(ResourceFetch fetched);
  void GiveUpResource();
  void DropBytes();
  bool AbortedByAnswer(const NavigationFailure& failure) const;
  void AskWhyAborted(const NavigationFailure& failure);
  void AskForBrowser();
  void OpenPage(cdp::Connection& connection, const browser::BrowserInstance::PageSource& source);
  void ReplacePage();
  void NavigateToBlank();
  void SendBlank();
  void BlankLoaded();
  void SendNavigate();
  void OnNavigateReply(uint64_t attempt, const cdp::CallResult& reply);

  void OnPageEvent(const std::string& method, const cdp::Json& params);
  void OnBrowserEvent(const std::string& method, const cdp::Json& params);
  void OnBrowserGone(const std::string& why, bool served);
  void OnPageCrashed();
  void OnPageGone();
  void FailFatal(const std::string& message);
  void DropPage();
  void CutHistory();
  void StopLoading();
  void Log(const std::string& line);
  void MaybeSettle();
  void Settled(bool settled);
  // Runs `f` from the loop, unless this adapter is gone by then.
  template <typename F>
  void Later(F f) {
    vcl::Application().Post(liveness_.Guard(std::move(f)));
  }

  std::shared_ptr<browser::BrowserInstance> browser_;
  TimeLimits limits_;
  vcl::TimeSource& time_;
  bool silent_ = false;
  uint64_t ask_ = 0;       // our pending ask for the browser
  uint64_t listener_ = 0;  // our ear on the browser

  NavigationWatcher watcher_;
  PageHealth health_;
  PageSettler settler_;
  // The Retry-After of the latest top document's response, and its loader.
  std::string retryAfter_, retryAfterLoader_;
  DocumentFacts facts_;  // of the latest read of this navigation
  std::unique_ptr<PageTarget> page_;  // after health_: it goes first
  uint64_t pageGeneration_ = 0;       // the browser the page belongs to
  Step step_ = Step::Idle;

  // The current navigation.
  uint64_t navigation_ = 0;
  uint64_t attempt_ = 0;  // Page.navigate sent for it
  std::string address_;
  bool blank_ = false;        // the page shows a blank document of ours
  std::string blankLoader_;   // the blank document on its way
  std::string loadedLoader_;  // the top frame's document that loaded last
  bool stopped_ = false;
  bool loadingAtStop_ = false;  // the page, or a frame of it, was still loading when stopped
  bool textRead_ = false;  // a read of this navigation's document gave text
  // The engine's error page for an address the page's own document sent it
  // on to, and that address.
  std::string wentOnTo_, wentOnToUrl_;

  std::optional<ResourceAsked> resource_;  // this navigation's, while it is not answered
  std::unique_ptr<DocumentBytes> bytes_;
  std::unique_ptr<vcl::Alarm> resourceTime_;
  std::unique_ptr<vcl::Alarm> whyAborted_;  // bounds the question of why a navigation was aborted

  PendingReads reads_;
  Prepared prepared_;  // a Prepare waiting for its page
  vcl::Liveness liveness_;  // what the page, the channel and the loop still owe us
};

}  // namespace engine::page
