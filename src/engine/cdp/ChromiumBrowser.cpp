#include "ChromiumBrowser.h"

#include <boost/asio/post.hpp>

#include "AddressFixUp.h"
#include "Application.h"
#include "LocaleText.h"

namespace engine::cdp {
namespace {

const char* const kBodyText = "document.body ? document.body.innerText : null";

boost::asio::io_context& Io() { return vcl::Application().Io(); }

std::string LowerScheme(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scheme;
}

// A javascript: URL, or one of the engine's internal addresses that crash
// or hang "the current page", runs inside whatever document is shown.
bool RunsInShownDocument(const std::string& url) {
  if (url.find(':') == std::string::npos) return false;
  std::string scheme = LowerScheme(url);
  return scheme == "javascript" || scheme == "chrome";
}

// Objects that may be in the middle of calling us are let go from the loop.
template <typename T>
void DeleteLater(std::unique_ptr<T> object) {
  if (object) boost::asio::post(Io(), [doomed = std::shared_ptr<T>(std::move(object))] {});
}

}  // namespace

ChromiumBrowser::ChromiumBrowser(vcl::TComponent* owner, std::unique_ptr<Allocator> allocator, TimeLimits limits,
                                 vcl::TimeSource* time)
    : WebBrowser(owner),
      allocator_(std::move(allocator)),
      limits_(limits),
      time_(time ? *time : vcl::Application().Time()),
      health_(time_, limits_) {
  // History is cut back to this navigation's document once it commits:
  // nothing can go back into an earlier entry's page. Right after a commit
  // into a new renderer the engine may not take it yet, so once more when
  // the document completes.
  watcher_.OnCommitted = [this] { CutHistory(); };
  watcher_.OnComplete = [this] {
    CutHistory();
    if (OnDocumentComplete) OnDocumentComplete(this);
  };
  watcher_.OnHistoryTraversal = [this] {
    Log("stopping a history traversal into an earlier page");
    if (page_ && page_->session()) page_->session()->Send("Page.stopLoading", Json::object(), limits_.command);
  };
  // A page that reloads itself before it has been read (on load, say) would
  // never hold still long enough: it stays on the document it has.
  watcher_.OnReload = [this] {
    if (textRead_ || !page_ || !page_->session()) return;
    Log("stopping a reload of a page not read yet");
    page_->session()->Send("Page.stopLoading", Json::object(), limits_.command);
  };
  watcher_.OnIdle = [this] {
    if (OnIdle) OnIdle(this);
  };
  watcher_.OnFailed = [this](const NavigationFailure& failure) {
    health_.StopWatching();
    FailPendingReads();
    if (OnNavigateError) OnNavigateError(this, failure);
  };
}

ChromiumBrowser::~ChromiumBrowser() {
  *alive_ = false;
  DropBrowser();
}

void ChromiumBrowser::SetSilent(bool silent) {
  silent_ = silent;
  if (page_) page_->silent = silent;
}

// Right after a commit into a new renderer the engine may not take the cut
// yet ("Not attached to an active page"): it is tried again shortly.
void ChromiumBrowser::CutHistory(int attempt) {
  if (!page_ || !page_->session()) return;
  page_->session()->Call(
      "Page.resetNavigationHistory", Json::object(), limits_.command,
      [this, attempt, target = page_.get(), navigation = navigation_](CallResult r) {
        if (r.Ok() || !r.error || r.error->kind != CallError::Kind::Protocol || attempt >= 50) return;
        if (page_.get() != target || navigation != navigation_) return;
        cutAgain_ = time_.After(std::chrono::milliseconds(1), [this, attempt, target, navigation] {
          if (page_.get() == target && navigation == navigation_) CutHistory(attempt + 1);
        });
      });
}

void ChromiumBrowser::Log(const std::string& line) {
  if (Trace) Trace(line);
}

void ChromiumBrowser::Navigate(const std::u16string& url) {
  ++navigation_;
  if (step_ == Step::Navigating) step_ = Step::Idle;  // the previous entry's navigation is over
  stopped_ = false;
  address_ = FixUpAddress(platform::Utf16ToUtf8(url));
  FailPendingReads();
  health_.StopWatching();
  watcher_.Begin(page_ ? page_->MainFrame() : "");
  Proceed();
}

// Takes the navigation one step further: a browser, a page, a page to be
// trusted, a blank document in place of the previous entry's, and then the
// navigation itself. Each step comes back here when it is done.
void ChromiumBrowser::Proceed() {
  if (step_ != Step::Idle || stopped_ || !watcher_.Active() || watcher_.Failed()) return;
  if (!connection_) return StartBrowser();
  if (!page_ || !page_->Ready()) return OpenPage("");
  if (health_.Suspect()) return ReplacePage();
  if (!blank_) return NavigateToBlank();
  SendNavigate();
}

void ChromiumBrowser::StartBrowser() {
  step_ = Step::Starting;
  served_ = false;
  allocator_->Allocate([this, alive = alive_](std::unique_ptr<Transport> transport, const AllocationError* error) {
    if (*alive) OnAllocated(std::move(transport), error);
  });
}

void ChromiumBrowser::OnAllocated(std::unique_ptr<Transport> transport, const AllocationError* error) {
  if (step_ != Step::Starting) return;  // given up meanwhile
  if (error) {
    if (!error->retry) return FailFatal(error->message);
    return StartFailed(error->message);
  }
  Log("browser started: " + allocator_->Describe());
  connection_ = std::make_unique<Connection>(Io(), time_, std::move(transport));
  connection_->OnBrowserEvent = [this](const std::string& method, const Json& params) { OnBrowserEvent(method, params); };
  connection_->OnClosed = [this](const std::string& why) { OnConnectionClosed(why); };
  if (Trace) connection_->Trace = Trace;
  // The browser starts with a blank page of its own: use it rather than
  // pay for a second renderer.
  connection_->Call("Target.getTargets", Json::object(), "", limits_.command, [this](CallResult r) {
    if (connection_->Closed()) return;  // OnConnectionClosed has it
    if (!r.Ok()) return StartFailed(r.error->message);
    std::string initial;
    for (const auto& info : r.result.value("targetInfos", Json::array()))
      if (info.value("type", "") == "page") {
        initial = info.value("targetId", "");
        break;
      }
    OnBrowserUp(initial);
  });
  connection_->Call("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"eventsEnabled", true}}, "",
                    limits_.command, nullptr);
}

void ChromiumBrowser::OnBrowserUp(const std::string& initialPage) { OpenPage(initialPage); }

// A start that failed is tried once more; two in a row end the run.
void ChromiumBrowser::StartFailed(const std::string& why) {
  DropBrowser();
  if (++failedStarts_ >= 2) return FailFatal(allocator_->Describe() + " could not be started: " + why);
  Log("browser start failed, starting it again: " + why);
  Proceed();
}

void ChromiumBrowser::OpenPage(const std::string& targetId) {
  step_ = Step::Opening;
  page_ = std::make_unique<PageTarget>(*connection_, limits_);
  page_->silent = silent_;
  page_->OnEvent = [this](const std::string& method, const Json& params) { OnPageEvent(method, params); };
  page_->Open(targetId, "", [this, target = page_.get()](std::optional<std::string> error) {
    if (page_.get() != target) return;  // a page given up meanwhile
    step_ = Step::Idle;
    if (connection_->Closed()) return;  // OnConnectionClosed has it
    if (error) {
      if (!served_) return StartFailed(*error);
      DropPage();
      watcher_.Fail({NavigationFailure::Kind::NotLoaded, *error});
      return;
    }
    served_ = true;
    failedStarts_ = 0;
    health_.MarkFresh();
    blank_ = true;  // a new page: nothing of a site has run in it
    watcher_.SetMainFrame(page_->MainFrame());
    Proceed();
  });
}

void ChromiumBrowser::ReplacePage() {
  Log("replacing the page");
  health_.StopWatching();
  blankGiveUp_.reset();
  if (page_) page_->Close();
  DeleteLater(std::move(page_));
  OpenPage("");
}

// The previous entry's document goes before the next navigation starts:
// once the blank one is there, nothing of it can run, navigate or hold on
// any more. The reply to a navigation comes before its commit, and right
// after a commit the engine may still refuse page commands ("Not attached
// to an active page"), so the step ends at the blank document's load. A
// blank document that does not get there soon (the old page does not let
// go, or keeps navigating) is not waited for: the page is replaced.
void ChromiumBrowser::NavigateToBlank() {
  step_ = Step::Blanking;
  blankLoader_.clear();
  blankGiveUp_ = time_.After(limits_.stallCheck, [this, navigation = navigation_] {
    if (navigation != navigation_ || step_ != Step::Blanking || stopped_) return;
    Log("the page does not let go of its document");
    step_ = Step::Idle;
    ReplacePage();
  });
  SendBlank();
}

void ChromiumBrowser::SendBlank() {
  page_->session()->Call("Page.navigate", {{"url", "about:blank"}}, limits_.command,
                         [this, navigation = navigation_](CallResult r) {
                           if (navigation != navigation_ || step_ != Step::Blanking || connection_->Closed())
                             return;
                           std::string loader = r.Ok() ? r.result.value("loaderId", "") : "";
                           if (loader.empty() || !r.result.value("errorText", "").empty()) return;
                           blankLoader_ = loader;
                           if (loadedLoader_ == loader) BlankLoaded();
                         });
}

void ChromiumBrowser::BlankLoaded() {
  step_ = Step::Idle;
  blankGiveUp_.reset();
  blank_ = true;
  Proceed();
}

void ChromiumBrowser::SendNavigate() {
  step_ = Step::Navigating;
  blank_ = false;
  textRead_ = false;
  Session* session = page_->session();
  watcher_.Begin(page_->MainFrame());
  // What runs inside the shown document may leave it hung or crashed.
  if (RunsInShownDocument(address_)) health_.MarkSuspect();
  // Sent ahead of the navigation: whatever the earlier document set going
  // is cancelled, and history holds the blank page alone until the new
  // document's commit cuts it again.
  session->Send("Page.stopLoading", Json::object(), limits_.command);
  CutHistory();
  // A navigation started over in a fresh page is a new attempt; a late
  // answer to the first one must not count.
  session->Call("Page.navigate", {{"url", address_}}, limits_.navigate,
                [this, attempt = ++attempt_](CallResult reply) { OnNavigateReply(attempt, reply); });
  health_.Watch(
      *session, [this] { return watcher_.Committed() || watcher_.Failed() || !watcher_.Active(); },
      [this, navigation = navigation_] { OnStuck(navigation); });
}

void ChromiumBrowser::OnNavigateReply(uint64_t attempt, const CallResult& reply) {
  if (attempt != attempt_ || step_ != Step::Navigating) return;
  if (!reply.Ok()) {
    if (reply.error->kind == CallError::Kind::Protocol) watcher_.Refused(reply.error->message);
    return;  // a time-out is the entry's; a closed connection is OnConnectionClosed's
  }
  watcher_.Replied(reply.result.value("loaderId", ""), reply.result.value("errorText", ""),
                   reply.result.value("isDownload", false));
}

// The page shown before this navigation does not answer and does not let
// go: the navigation starts over in a fresh page.
void ChromiumBrowser::OnStuck(uint64_t navigation) {
  if (navigation != navigation_ || step_ != Step::Navigating || stopped_) return;
  Log("the page does not let go of its document");
  step_ = Step::Idle;
  ReplacePage();
}

void ChromiumBrowser::OnPageEvent(const std::string& method, const Json& params) {
  if (method == "Page.lifecycleEvent") {
    std::string frame = params.value("frameId", ""), loader = params.value("loaderId", "");
    const bool topLoad = params.value("name", "") == "load" && page_ && frame == page_->MainFrame();
    if (topLoad) loadedLoader_ = loader;
    watcher_.Lifecycle(frame, loader, params.value("name", ""));
    if (topLoad && step_ == Step::Blanking && !blankLoader_.empty() && loader == blankLoader_) BlankLoaded();
  } else if (method == "Page.frameNavigated") {
    const Json& frame = params.contains("frame") ? params["frame"] : params;
    watcher_.FrameNavigated(frame.value("id", ""), frame.value("parentId", ""), frame.value("loaderId", ""),
                            frame.value("url", ""));
    // A navigation the old document had begun won over the blank one.
    if (step_ == Step::Blanking && frame.value("parentId", "").empty() && !blankLoader_.empty() &&
        frame.value("loaderId", "") != blankLoader_)
      SendBlank();
  } else if (method == "Page.frameStartedLoading") {
    watcher_.StartedLoading(params.value("frameId", ""));
  } else if (method == "Page.frameStoppedLoading") {
    watcher_.StoppedLoading(params.value("frameId", ""));
  } else if (method == "Page.frameDetached") {
    watcher_.Detached(params.value("frameId", ""));
  } else if (method == "Page.frameStartedNavigating") {
    watcher_.StartedNavigating(params.value("frameId", ""), params.value("loaderId", ""),
                               params.value("navigationType", ""));
  } else if (method == "Page.navigatedWithinDocument") {
    watcher_.NavigatedWithinDocument(params.value("frameId", ""), params.value("url", ""));
  } else if (method == "Page.windowOpen") {
    NewWindowRequest request;
    if (OnNewWindow2) OnNewWindow2(this, request);
  } else if (method == "Inspector.targetCrashed") {
    OnPageCrashed();
  }
}

void ChromiumBrowser::OnBrowserEvent(const std::string& method, const Json& params) {
  if (method == "Target.detachedFromTarget" && page_ && page_->session() &&
      params.value("sessionId", "") == page_->session()->Id())
    OnPageGone();
}

// A crashed page loads its next document in a new renderer. Only a crash
// after this navigation's document committed is this navigation's.
void ChromiumBrowser::OnPageCrashed() {
  FailPendingReads();
  if (step_ == Step::Navigating && watcher_.Committed())
    watcher_.Fail({NavigationFailure::Kind::NotLoaded, "the page's renderer crashed"});
}

void ChromiumBrowser::OnPageGone() {
  health_.StopWatching();
  FailPendingReads();
  DropPage();
  if (step_ == Step::Navigating) {
    step_ = Step::Idle;
    watcher_.Fail({NavigationFailure::Kind::NotLoaded, "the page was closed"});
  }
}

void ChromiumBrowser::OnConnectionClosed(const std::string& why) {
  Log("browser gone: " + why);
  if (!served_) return StartFailed("it exited during start-up");
  // A browser that has served is started again for the next entry; the
  // entry in flight fails.
  DropBrowser();
  watcher_.Fail({NavigationFailure::Kind::NotLoaded, "the browser exited (" + why + ")"});
}

void ChromiumBrowser::FailFatal(const std::string& message) {
  DropBrowser();
  watcher_.Fail({NavigationFailure::Kind::EngineFailed, message});
}

void ChromiumBrowser::DropPage() {
  health_.StopWatching();
  DeleteLater(std::move(page_));
}

// Forgets the browser without a word to it: its callbacks never run, its
// group is killed and its profile removed.
void ChromiumBrowser::DropBrowser() {
  FailPendingReads();
  DropPage();
  if (connection_) connection_->Forget();
  DeleteLater(std::move(connection_));
  allocator_->Release();
  served_ = false;
  step_ = Step::Idle;
}

void ChromiumBrowser::ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) {
  if (!watcher_.ShowsOwnDocument() || !page_ || !page_->session()) {
    boost::asio::post(Io(), [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  int read = ++nextRead_;
  reads_.emplace(read, std::move(done));
  page_->session()->Call(
      "Runtime.evaluate", {{"expression", kBodyText}, {"returnByValue", true}}, budget,
      [this, read, navigation = navigation_](CallResult reply) {
        auto it = reads_.find(read);
        if (it == reads_.end()) return;
        ReadCallback callback = std::move(it->second);
        reads_.erase(it);
        if (!reply.Ok() && reply.error->kind == CallError::Kind::Timeout) health_.MarkSuspect();
        auto utf8 = std::make_shared<std::optional<std::string>>();
        if (reply.Ok() && navigation == navigation_ && watcher_.ShowsOwnDocument() &&
            !reply.result.contains("exceptionDetails")) {
          Json& value = reply.result["result"]["value"];
          if (value.is_string()) {
            *utf8 = std::move(value.get_ref<std::string&>());
            textRead_ = true;
          }
        }
        reply.result = nullptr;
        // Converted from the loop, once the reply's message buffer is free.
        boost::asio::post(Io(), [callback = std::move(callback), utf8] {
          std::optional<std::u16string> text;
          if (*utf8) {
            text = platform::Utf8ToUtf16(**utf8);
            utf8->reset();
          }
          callback(std::move(text));
        });
      });
}

void ChromiumBrowser::FailPendingReads() {
  std::map<int, ReadCallback> failing;
  failing.swap(reads_);
  for (auto& [id, callback] : failing)
    boost::asio::post(Io(), [callback = std::move(callback)] { callback(std::nullopt); });
}

// The entry's time is up. The page may hold a document that never lets go,
// so it is replaced before the next navigation rather than probed.
void ChromiumBrowser::Stop() {
  stopped_ = true;
  health_.StopWatching();
  health_.MarkSuspect();
  watcher_.Stopped();
  switch (step_) {
    case Step::Starting:
      return FailFatal(allocator_->Describe() + " did not start within the time limit");
    case Step::Opening:
      if (!served_) return FailFatal(allocator_->Describe() + " did not start within the time limit");
      [[fallthrough]];
    case Step::Blanking:
      step_ = Step::Idle;
      watcher_.Fail({NavigationFailure::Kind::NotLoaded, "the browser's page was not ready"});
      return;
    case Step::Navigating:
      if (page_ && page_->session()) page_->session()->Send("Page.stopLoading", Json::object(), limits_.command);
      return;
    case Step::Idle:
      return;
  }
}

void ChromiumBrowser::Shutdown(bool graceful, std::function<void()> done) {
  auto finish = std::make_shared<std::function<void()>>([this, done = std::move(done)] {
    DropBrowser();
    Log("browser stopped");
    if (done) done();
  });
  if (!graceful || !connection_ || connection_->Closed() || !allocator_->OwnsBrowser()) return (*finish)();
  // Browser.close, then whatever comes first: its reply, the channel
  // closing, or the time limit.
  connection_->OnClosed = [finish](const std::string&) {
    if (auto f = std::exchange(*finish, nullptr)) f();
  };
  connection_->Call("Browser.close", Json::object(), "", limits_.close, [finish](CallResult) {
    if (auto f = std::exchange(*finish, nullptr)) f();
  });
}

}  // namespace engine::cdp
