#include "page/ChromiumBrowser.h"

#include "Application.h"
#include "AsciiCase.h"
#include "page/PageEvents.h"
#include "LocaleText.h"
#include "UrlParts.h"

namespace engine::page {
namespace {

// A javascript: URL, or one of the engine's internal addresses that crash
// or hang "the current page", runs inside whatever document is shown.
bool RunsInShownDocument(const std::string& url) {
  const std::string scheme = SchemeOf(url);
  return scheme == "javascript" || scheme == "chrome";
}

}  // namespace

ChromiumBrowser::ChromiumBrowser(vcl::TComponent* owner, std::shared_ptr<browser::BrowserInstance> browser,
                                 TimeLimits limits, vcl::TimeSource* time)
    : WebBrowser(owner),
      browser_(std::move(browser)),
      limits_(limits),
      time_(time ? *time : vcl::Application().Time()),
      health_(time_),
      settler_(time_, limits_) {
  WireWatcher();
  listener_ = browser_->Listen([this](const std::string& why, bool served) { OnBrowserGone(why, served); },
                               [this](const std::string& method, const cdp::Json& params) { OnBrowserEvent(method, params); });
}

void ChromiumBrowser::WireWatcher() {
  // History is cut back to this navigation's document once it commits:
  // nothing can go back into an earlier entry's page. Right after a commit
  // into a new renderer the engine may not take it yet, so once more when
  // the document completes.
  // Our world is made as the document commits, while it loads: the read
  // that comes once it has loaded is then one round trip.
  watcher_.OnCommitted = [this] {
    CutHistory();
    if (page_) page_->PrepareWorld();
  };
  watcher_.OnComplete = [this] {
    CutHistory();
    MaybeSettle();
    if (OnDocumentComplete) OnDocumentComplete(this);
  };
  watcher_.OnHistoryTraversal = [this] {
    Log("stopping a history traversal into an earlier page");
    StopLoading();
  };
  // A page that reloads itself before it has been read (on load, say) would
  // never hold still long enough: it stays on the document it has.
  watcher_.OnReload = [this] {
    if (textRead_) return;
    Log("stopping a reload of a page not read yet");
    StopLoading();
  };
  watcher_.OnIdle = [this] {
    MaybeSettle();
    if (!Busy() && OnIdle) OnIdle(this);
  };
  watcher_.OnFailed = [this](const NavigationFailure& failure) {
    health_.StopWatching();
    reads_.FailAll();
    if (resource_) {
      ResourceFetch failed;
      failed.failure = failure;
      return AnswerResource(std::move(failed));
    }
    if (AbortedByAnswer(failure)) return AskWhyAborted(failure);
    if (OnNavigateError) OnNavigateError(this, failure);
  };
}

// Whatever is still owed to the host is dropped, not answered: the host is
// going too.
ChromiumBrowser::~ChromiumBrowser() {
  liveness_.Revoke();
  browser_->Withdraw(ask_);
  browser_->Unlisten(listener_);
  reads_.Forget();
  if (page_) page_->Close();
  vcl::DeleteLater(std::move(page_));
}

void ChromiumBrowser::SetSilent(bool silent) {
  silent_ = silent;
  if (page_) page_->silent = silent;
}

void ChromiumBrowser::CutHistory() {
  if (page_) page_->CutHistory();
}

void ChromiumBrowser::StopLoading() {
  if (page_) page_->StopLoading();
}

void ChromiumBrowser::Log(const std::string& line) {
  if (Trace) Trace(line);
}

void ChromiumBrowser::Navigate(const std::u16string& url) {
  GiveUpResource();
  BeginNavigation(platform::Utf16ToUtf8(url));
}

void ChromiumBrowser::BeginNavigation(std::string address) {
  ++navigation_;
  whyAborted_.reset();
  DropBytes();
  wentOnTo_.clear();
  if (step_ == Step::Navigating) step_ = Step::Idle;  // the previous entry's navigation is over
  stopped_ = false;
  address_ = std::move(address);
  settler_.Forget();
  facts_ = {};
  reads_.FailAll();
  health_.StopWatching();
  watcher_.Begin(page_ ? page_->MainFrame() : "");
  Proceed();
}

// Takes the navigation one step further: a browser, a page, a page to be
// trusted, a blank document in place of the previous entry's, and then the
// navigation itself. Each step comes back here when it is done.
void ChromiumBrowser::Proceed() {
  if (step_ != Step::Idle || stopped_ || !watcher_.Active() || watcher_.Failed()) return;
  if (page_ && pageGeneration_ != browser_->Generation()) DropPage();  // its browser is gone
  if (!page_ || !page_->Ready()) return AskForBrowser();
  if (health_.Suspect()) return ReplacePage();
  if (!blank_) return NavigateToBlank();
  if (resource_) return SendResourceRequest();
  SendNavigate();
}

void ChromiumBrowser::AskForBrowser() {
  step_ = Step::Starting;
  ask_ = browser_->Ask(
      [this](cdp::Connection& connection, const browser::BrowserInstance::PageSource& source) {
        ask_ = 0;
        OpenPage(connection, source);
      },
      [this](const std::string& reason) {
        ask_ = 0;
        step_ = Step::Idle;
        FailFatal(reason);
      });
}

void ChromiumBrowser::OpenPage(cdp::Connection& connection, const browser::BrowserInstance::PageSource& source) {
  step_ = Step::Opening;
  pageGeneration_ = browser_->Generation();
  page_ = std::make_unique<PageTarget>(connection, time_, limits_);
  page_->silent = silent_;
  page_->documentFacts = documentFacts;
  page_->links = links;
  page_->OnEvent = [this](const std::string& method, const cdp::Json& params) { OnPageEvent(method, params); };
  PageTarget::Setting setting{source.initialPage, source.browserContextId, source.remote, settle, &requests};
  page_->Open(setting, liveness_.Guard([this, target = page_.get()](Result<void> opened) {
    if (page_.get() != target) return;  // a page given up meanwhile
    if (!opened.Ok() && page_->ChannelClosed()) return;  // the browser is gone: OnBrowserGone has it
    step_ = Step::Idle;
    if (!opened.Ok()) {
      // A page the browser cannot open is a browser not to be trusted.
      const std::string why = opened.error->message;
      DropPage();
      if (auto prepared = std::exchange(prepared_, nullptr))
        prepared(NavigationFailure{NavigationFailure::Kind::EngineFailed, why});
      return watcher_.Fail({NavigationFailure::Kind::NotLoaded, why});
    }
    browser_->MarkServed();
    health_.MarkFresh();
    blank_ = true;  // a new page: nothing of a site has run in it
    watcher_.SetMainFrame(page_->MainFrame());
    if (auto prepared = std::exchange(prepared_, nullptr)) prepared(std::nullopt);
    Proceed();
  }));
}

void ChromiumBrowser::ReplacePage() {
  Log("replacing the page");
  if (page_) page_->Close();
  DropPage();
  Proceed();
}

// The previous entry's document goes before the next navigation starts:
// once the blank one is there, nothing of it can run, navigate or hold on
// any more. The reply to a navigation comes before its commit, and right
// after a commit the engine may still refuse page commands ("Not attached
// to an active page"), so the step ends at the blank document's load. A
// page whose blank document has not loaded within its bound is replaced.
void ChromiumBrowser::NavigateToBlank() {
  step_ = Step::Blanking;
  blankLoader_.clear();
  health_.Watch(limits_.blank, [this, navigation = navigation_] {
    if (navigation != navigation_ || step_ != Step::Blanking || stopped_) return;
    Log("the page does not let go of its document");
    step_ = Step::Idle;
    ReplacePage();
  });
  SendBlank();
}

void ChromiumBrowser::SendBlank() {
  page_->session()->Call("Page.navigate", {{"url", "about:blank"}}, limits_.command,
                         liveness_.Guard([this, navigation = navigation_](cdp::CallResult r) {
                           if (navigation != navigation_ || step_ != Step::Blanking) return;
                           std::string loader = r.Ok() ? r.value.value("loaderId", "") : "";
                           if (loader.empty() || !r.value.value("errorText", "").empty()) return;
                           blankLoader_ = loader;
                           if (loadedLoader_ == loader) BlankLoaded();
                         }));
}

void ChromiumBrowser::BlankLoaded() {
  step_ = Step::Idle;
  health_.StopWatching();
  blank_ = true;
  Proceed();
}

void ChromiumBrowser::SendNavigate() {
  step_ = Step::Navigating;
  blank_ = false;
  textRead_ = false;
  cdp::Session* session = page_->session();
  watcher_.Begin(page_->MainFrame());
  // What runs inside the shown document may leave it hung or crashed.
  if (RunsInShownDocument(address_)) health_.MarkSuspect();
  // Sent ahead of the navigation: whatever the earlier document set going
  // is cancelled, and history holds the blank page alone until the new
  // document's commit cuts it again.
  page_->StopLoading();
  CutHistory();
  // No bound here but the entry's: the page shows our blank document,
  // which cannot hold on, and a server may take its time. A navigation
  // started over in a fresh page is a new attempt; a late answer to the
  // first one must not count.
  session->Call("Page.navigate", {{"url", address_}}, limits_.navigate,
                liveness_.Guard([this, attempt = ++attempt_](cdp::CallResult reply) { OnNavigateReply(attempt, reply); }));
}

void ChromiumBrowser::OnNavigateReply(uint64_t attempt, const cdp::CallResult& reply) {
  if (attempt != attempt_ || step_ != Step::Navigating) return;
  if (!reply.Ok()) {
    if (reply.error->kind == cdp::CallError::Kind::Protocol) watcher_.Refused(reply.error->message);
    return;  // a time-out is the entry's; a closed connection is OnBrowserGone's
  }
  watcher_.Replied(reply.value.value("loaderId", ""), reply.value.value("errorText", ""),
                   reply.value.value("isDownload", false));
}

void ChromiumBrowser::OnPageEvent(const std::string& method, const cdp::Json& params) {
  using Kind = PageEvent::Kind;
  if (auto response = DecodeTopDocumentResponse(method, params, page_ ? page_->MainFrame() : "")) {
    retryAfterLoader_ = response->loaderId;
    retryAfter_ = response->retryAfter;
  }
  const PageEvent event = DecodePageEvent(method, params);
  const bool topLoad = event.kind == Kind::Lifecycle && event.name == "load" && page_ && event.frameId == page_->MainFrame();
  if (topLoad) loadedLoader_ = event.loaderId;
  Tell(watcher_, event);
  // The page's own document sent it on to an address that failed: the
  // engine's error page is all there is to wait for.
  if (event.kind == Kind::FrameNavigated && event.parentId.empty() && page_ && event.frameId == page_->MainFrame()) {
    wentOnTo_.clear();
    if (!event.unreachableUrl.empty() && step_ == Step::Navigating && watcher_.Committed() && !stopped_)
      wentOnTo_ = event.loaderId;
    wentOnToUrl_ = event.unreachableUrl;
  }
  if (topLoad && !wentOnTo_.empty() && event.loaderId == wentOnTo_ && !textRead_) {
    wentOnTo_.clear();
    watcher_.Fail({NavigationFailure::Kind::NotLoaded,
                   "the page went on to " + wentOnToUrl_ + ", which could not be loaded"});
  }
  const bool blanking = step_ == Step::Blanking && !blankLoader_.empty();
  if (topLoad && blanking && event.loaderId == blankLoader_) {
    BlankLoaded();
  } else if (event.kind == Kind::FrameNavigated && blanking && event.parentId.empty() &&
             event.loaderId != blankLoader_) {
    SendBlank();  // a navigation the old document had begun won over the blank one
  } else if (event.kind == Kind::WindowOpen) {
    NewWindowRequest request;
    if (OnNewWindow2) OnNewWindow2(this, request);
  } else if (event.kind == Kind::Crashed) {
    OnPageCrashed();
  } else if (event.kind == Kind::RequestStarted) {
    settler_.RequestStarted(event.requestId);
  } else if (event.kind == Kind::RequestEnded) {
    settler_.RequestEnded(event.requestId);
  }
}

void ChromiumBrowser::OnBrowserEvent(const std::string& method, const cdp::Json& params) {
  if (method == "Target.detachedFromTarget" && page_ && page_->session() &&
      params.value("sessionId", "") == page_->session()->Id())
    OnPageGone();
}

// A browser that had served fails the entry in flight and is started again
// for the next; one that went away while it started is being started again.
void ChromiumBrowser::OnBrowserGone(const std::string& why, bool served) {
  DropPage();
  // An ask still waiting is answered by the browser started next.
  if (step_ == Step::Opening || step_ == Step::Blanking) step_ = Step::Idle;
  if (served) {
    watcher_.Fail({NavigationFailure::Kind::NotLoaded, "the browser exited (" + why + ")"});
    return;
  }
  Proceed();
}

// A crashed page loads its next document in a new renderer. Only a crash
// after this navigation's document committed is this navigation's.
void ChromiumBrowser::OnPageCrashed() {
  reads_.FailAll();
  if (step_ == Step::Navigating && watcher_.Committed())
    watcher_.Fail({NavigationFailure::Kind::NotLoaded, "the page's renderer crashed"});
}

void ChromiumBrowser::OnPageGone() {
  health_.StopWatching();
  reads_.FailAll();
  DropPage();
  if (step_ == Step::Navigating) {
    step_ = Step::Idle;
    watcher_.Fail({NavigationFailure::Kind::NotLoaded, "the page was closed"});
  }
}

void ChromiumBrowser::FailFatal(const std::string& message) {
  DropPage();
  browser_->Drop();
  if (auto prepared = std::exchange(prepared_, nullptr))
    prepared(NavigationFailure{NavigationFailure::Kind::EngineFailed, message});
  watcher_.Fail({NavigationFailure::Kind::EngineFailed, message});
}

// A loaded document of this navigation, shown and idle, is settled once
// before it counts as idle.
void ChromiumBrowser::MaybeSettle() {
  if (!settle || !page_ || stopped_ || settler_.Running() || watcher_.Busy()) return;
  if (!watcher_.ShowsOwnDocument() || !watcher_.ShownLoaded() || settler_.Tried(watcher_.ShownDocument())) return;
  Log("settling the page");
  settler_.Start(*page_, watcher_.ShownDocument(), [this](bool settled) { Settled(settled); });
}

void ChromiumBrowser::Settled(bool settled) {
  Log(settled ? "the page has settled" : "the page is quiet, but was still growing at the bounds");
  if (!Busy() && OnIdle) OnIdle(this);
}

void ChromiumBrowser::DropPage() {
  DropBytes();
  settler_.Stop();
  health_.StopWatching();
  reads_.FailAll();
  vcl::DeleteLater(std::move(page_));
}

void ChromiumBrowser::ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) {
  if (!watcher_.ShowsOwnDocument() || !page_ || !page_->session()) {
    Later([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  int read = reads_.Add(std::move(done));
  page_->ReadBodyText(budget, content, markup, settle, liveness_.Guard([this, read, navigation = navigation_](Result<PageTarget::PageRead> got) {
    if (!reads_.Waiting(read)) return;
    // No answer at all: something in the page holds it.
    if (!got.Ok() && got.error->kind == Error::Kind::Timeout) health_.MarkSuspect();
    // The document may have changed while the read was on its way.
    if (!got.Ok() || navigation != navigation_ || !watcher_.ShowsOwnDocument()) return reads_.Answer(read, std::nullopt);
    textRead_ = true;
    facts_ = got.value.facts;
    // A document stopped while it or one of its frames was still loading
    // was read before it had completed.
    facts_.loaded = watcher_.ShownLoaded() && !(stopped_ && loadingAtStop_);
    if (settle) facts_.settled = settler_.Settled(watcher_.ShownDocument());
    if (retryAfterLoader_ == watcher_.ShownDocument()) facts_.retryAfter = retryAfter_;
    reads_.Answer(read, std::move(got.value.text));
  }));
}

// The entry's time is up. The page may hold a document that never lets go,
// so it is replaced before the next navigation rather than probed.
void ChromiumBrowser::Stop() {
  stopped_ = true;
  loadingAtStop_ = watcher_.Busy();
  settler_.Stop();
  health_.StopWatching();
  health_.MarkSuspect();
  watcher_.Stopped();
  switch (step_) {
    case Step::Starting:
      browser_->Withdraw(ask_);
      ask_ = 0;
      step_ = Step::Idle;
      return FailFatal(browser_->Describe() + " did not start within the time limit");
    case Step::Opening:
      if (!browser_->HasServed()) {
        step_ = Step::Idle;
        return FailFatal(browser_->Describe() + " did not start within the time limit");
      }
      [[fallthrough]];
    case Step::Blanking:
      step_ = Step::Idle;
      watcher_.Fail({NavigationFailure::Kind::NotLoaded, "the browser's page was not ready"});
      return;
    case Step::Navigating:
      if (page_ && page_->session()) page_->session()->Send("Page.stopLoading", cdp::Json::object(), limits_.command);
      return;
    case Step::Idle:
      return;
  }
}

void ChromiumBrowser::Prepare(Prepared done) {
  if (!prepareAhead || (page_ && page_->Ready() && pageGeneration_ == browser_->Generation())) {
    Later([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  prepared_ = std::move(done);
  if (step_ == Step::Idle) AskForBrowser();
}

void ChromiumBrowser::Shutdown(bool graceful, std::function<void()> done) {
  prepared_ = nullptr;
  browser_->Withdraw(ask_);
  ask_ = 0;
  DropPage();
  browser_->Shutdown(graceful, std::move(done));
}

}  // namespace engine::page
