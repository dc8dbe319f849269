#include "ChromiumBrowser.h"

#include <unistd.h>

#include <boost/asio/post.hpp>

#include "AddressFixUp.h"
#include "Application.h"
#include "BrowserLauncher.h"
#include "Exception.h"
#include "LocaleText.h"
#include "PipeTransport.h"

namespace engine::cdp {
namespace {

using namespace std::chrono_literals;

const char* const kBodyText = "document.body ? document.body.innerText : null";

boost::asio::io_context& Io() { return vcl::Application().Io(); }

bool IsJavascriptUrl(const std::string& url) {
  static const std::string kScheme = "javascript:";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

}  // namespace

ChromiumBrowser::ChromiumBrowser(vcl::TComponent* owner, ChromiumTimings timings)
    : WebBrowser(owner), timings_(timings) {}

ChromiumBrowser::~ChromiumBrowser() { Shutdown(false); }

bool ChromiumBrowser::Running() const { return process_ && connection_ && !connection_->Closed(); }

void ChromiumBrowser::Start() {
  if (Running()) return;
  Shutdown(false);  // what is left of a browser that died
  if (binary_.empty()) binary_ = FindBrowserBinary();
  process_ = std::make_unique<BrowserProcess>(binary_);
  auto transport = std::make_unique<PipeTransport>(Io(), process_->TakeReadFd(), process_->TakeWriteFd());
  PipeTransport* pipe = transport.get();
  connection_ = std::make_unique<Connection>(Io(), std::move(transport));
  connection_->OnEvent = [this](const std::string& method, const Json& params, const std::string& session) {
    OnEvent(method, params, session);
  };
  connection_->OnClosed = [this](const std::string& why) { OnConnectionClosed(why); };
  pipe->Start();
  try {
    CallResult targets = CallAndWait("Target.getTargets", Json::object(), "", timings_.launch);
    if (!targets.Ok()) {
      std::string why = targets.error->kind == CallError::Kind::Closed ? "it exited during start-up"
                                                                        : targets.error->message;
      vcl::Raise(vcl::EBrowserError("The browser " + binary_ + " could not be started: " + why));
    }
    targetId_.clear();
    for (const auto& info : targets.result.value("targetInfos", Json::array()))
      if (info.value("type", "") == "page") {
        targetId_ = info.value("targetId", "");
        break;
      }
    if (targetId_.empty()) {
      CallResult created = CallAndWait("Target.createTarget", {{"url", "about:blank"}}, "", timings_.command);
      if (!created.Ok()) vcl::Raise(vcl::EBrowserError("The browser has no page to load into: " + created.error->message));
      targetId_ = created.result.value("targetId", "");
    }
    Attach();
  } catch (...) {
    Shutdown(false);
    throw;
  }
}

// Attaches to targetId_ and enables what the host relies on, all commands
// sent at once to cost one round trip.
void ChromiumBrowser::Attach() {
  CallResult attached =
      CallAndWait("Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}}, "", timings_.command);
  if (!attached.Ok()) vcl::Raise(vcl::EBrowserError("Cannot attach to the browser's page: " + attached.error->message));
  sessionId_ = attached.result.value("sessionId", "");
  justAttached_ = true;

  struct Step {
    const char* method;
    Json params;
    bool browserWide;
  };
  const Step steps[] = {
      {"Page.enable", Json::object(), false},
      {"Page.setLifecycleEventsEnabled", {{"enabled", true}}, false},
      {"Inspector.enable", Json::object(), false},
      {"Page.getFrameTree", Json::object(), false},
      {"Browser.setDownloadBehavior", {{"behavior", "deny"}, {"eventsEnabled", true}}, true},
  };
  size_t waiting = std::size(steps);
  std::optional<std::string> failure;
  auto alive = std::make_shared<bool>(true);
  for (const Step& step : steps) {
    std::string method = step.method;
    connection_->Call(method, step.params, step.browserWide ? "" : sessionId_, timings_.command,
                      [this, &waiting, &failure, method, alive](CallResult r) {
                        if (!*alive) return;
                        --waiting;
                        if (!r.Ok()) failure = r.error->message;
                        else if (method == "Page.getFrameTree")
                          mainFrameId_ = r.result["frameTree"]["frame"].value("id", "");
                      });
  }
  struct Guard {
    std::shared_ptr<bool> alive;
    ~Guard() { *alive = false; }
  } guard{alive};
  vcl::Application().RunUntil([&] { return waiting == 0; },
                              vcl::TApplication::Clock::now() + timings_.command + 100ms);
  if (waiting > 0 && !failure) failure = "no reply in time";
  if (failure) vcl::Raise(vcl::EBrowserError("Cannot set up the browser's page: " + *failure));
}

CallResult ChromiumBrowser::CallAndWait(const std::string& method, Json params, const std::string& session,
                                        std::chrono::milliseconds deadline) {
  auto result = std::make_shared<std::optional<CallResult>>();
  int id = connection_->Call(method, std::move(params), session, deadline,
                             [result](CallResult r) { *result = std::move(r); });
  // A signal may unwind through the wait; the call must not outlive it.
  struct Guard {
    Connection* connection;
    int id;
    ~Guard() { connection->Abandon(id); }
  } guard{connection_.get(), id};
  vcl::Application().RunUntil([&] { return result->has_value(); },
                              vcl::TApplication::Clock::now() + deadline + 100ms);
  if (!result->has_value())
    return {{}, CallError{CallError::Kind::Timeout, "Timeout (" + method + "): no reply in time"}};
  return std::move(**result);
}

void ChromiumBrowser::Shutdown(bool graceful) {
  if (graceful && Running()) CallAndWait("Browser.close", Json::object(), "", timings_.close);
  // Dropping the connection runs no callbacks; pending reads are answered
  // by no one, so forget them.
  reads_.clear();
  connection_.reset();
  if (process_) process_->Kill();
  process_.reset();
  ForgetPage();
  sessionId_.clear();
}

bool ChromiumBrowser::Probe() {
  CallResult r = CallAndWait("Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}}, sessionId_,
                             timings_.probe);
  bool answered = r.Ok() && r.result["result"].value("value", 0) == 1;
  if (answered) lastAnswer_ = vcl::TApplication::Clock::now();
  return answered;
}

// A page stuck in its own script poisons every later navigation of the
// target, so before navigating make sure the page answers, escalating only
// while it does not: stop its scripts, then crash its renderer, then
// replace the target.
void ChromiumBrowser::EnsurePageAnswers() {
  if (justAttached_) {  // a blank page of our own, nothing of a site has run in it
    justAttached_ = false;
    return;
  }
  if (crashed_) return;
  // A read the page answered a moment ago is as good as a probe.
  if (vcl::TApplication::Clock::now() - lastAnswer_ < timings_.recentAnswer) return;
  if (Probe()) return;
  healing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{healing_};
  CallAndWait("Emulation.setScriptExecutionDisabled", {{"value", true}}, sessionId_, timings_.probe);
  CallAndWait("Runtime.terminateExecution", Json::object(), sessionId_, timings_.probe);
  CallAndWait("Emulation.setScriptExecutionDisabled", {{"value", false}}, sessionId_, timings_.probe);
  if (!Running()) return;
  if (Probe()) return;
  // Page.crash is never answered; the crash event is the answer.
  int id = connection_->Call("Page.crash", Json::object(), sessionId_, timings_.command, [](CallResult) {});
  vcl::Application().RunUntil([&] { return crashed_ || !Running(); },
                              vcl::TApplication::Clock::now() + timings_.command);
  if (connection_) connection_->Abandon(id);
  if (!Running() || crashed_) return;
  ReplaceTarget();
}

void ChromiumBrowser::ReplaceTarget() {
  CallAndWait("Target.closeTarget", {{"targetId", targetId_}}, "", timings_.command);
  CallResult created = CallAndWait("Target.createTarget", {{"url", "about:blank"}}, "", timings_.command);
  if (!created.Ok()) vcl::Raise(vcl::EBrowserError("Cannot replace a page that stopped answering: " + created.error->message));
  targetId_ = created.result.value("targetId", "");
  crashed_ = false;
  Attach();
}

void ChromiumBrowser::Navigate(const std::u16string& url) {
  // From here on the previous navigation is over: a late answer to it (its
  // reply to a stop, say) must not count against this one.
  ++navigation_;
  failed_ = true;
  ownDocument_ = false;
  navigating_ = true;
  Start();
  std::string address = FixUpAddress(platform::Utf16ToUtf8(url));
  EnsurePageAnswers();
  // A javascript: URL runs in whatever document is shown; give it a blank
  // one so it never runs in an earlier entry's page.
  if (IsJavascriptUrl(address)) NavigateToBlank();
  Start();  // the browser may have died while we made sure of its page
  justAttached_ = false;  // from now on the page holds what this URL brings

  ++navigation_;
  navigating_ = true;
  mainStarted_ = false;
  ownDocument_ = false;
  failed_ = false;
  crashed_ = false;
  expectedLoader_.clear();
  loadingFrames_.clear();
  FailPendingReads();
  SendNavigate(address);
}

void ChromiumBrowser::NavigateToBlank() {
  healing_ = true;
  ++navigation_;
  failed_ = true;  // nothing of this navigation is reported
  CallAndWait("Page.navigate", {{"url", "about:blank"}}, sessionId_, timings_.command);
  healing_ = false;
}

void ChromiumBrowser::SendNavigate(const std::string& url) {
  connection_->Call("Page.navigate", {{"url", url}}, sessionId_, timings_.navigate,
                    [this, navigation = navigation_](CallResult reply) { OnNavigateReply(navigation, reply); });
}

void ChromiumBrowser::OnNavigateReply(uint64_t navigation, const CallResult& reply) {
  if (navigation != navigation_ || failed_) return;
  if (!reply.Ok()) {
    if (reply.error->kind == CallError::Kind::Protocol)
      FailNavigation(NavigationFailure::Kind::Refused, reply.error->message);
    else if (reply.error->kind == CallError::Kind::Timeout)
      FailNavigation(NavigationFailure::Kind::NotLoaded, "no response from the server");
    return;  // a closed connection is reported by OnConnectionClosed
  }
  std::string errorText = reply.result.value("errorText", "");
  if (!errorText.empty()) {
    if (reply.result.value("isDownload", false)) errorText += " (the address is a download, not a page)";
    FailNavigation(NavigationFailure::Kind::NotLoaded, errorText);
    return;
  }
  std::string loader = reply.result.value("loaderId", "");
  if (loader.empty()) {
    // Same-document navigation (a #fragment of the page shown): there is
    // no load to wait for, the document is complete as it stands.
    ownDocument_ = true;
    navigating_ = false;
    Complete();
    return;
  }
  expectedLoader_ = loader;
  if (mainLoader_ == loader) ownDocument_ = true;
}

void ChromiumBrowser::OnEvent(const std::string& method, const Json& params, const std::string& session) {
  const bool wasBusy = Busy();
  Dispatch(method, params, session);
  if (wasBusy && !Busy() && !healing_ && OnIdle) OnIdle(this);
}

void ChromiumBrowser::Dispatch(const std::string& method, const Json& params, const std::string& session) {
  if (session.empty()) {
    if (method == "Target.targetCrashed" && params.value("targetId", "") == targetId_) OnTargetCrashed();
    if (method == "Target.detachedFromTarget" && params.value("sessionId", "") == sessionId_) OnTargetCrashed();
    return;
  }
  if (session != sessionId_) return;

  if (method == "Page.lifecycleEvent") {
    OnLifecycleEvent(params);
  } else if (method == "Page.frameStartedLoading") {
    std::string frame = params.value("frameId", "");
    loadingFrames_.insert(frame);
    if (frame == mainFrameId_ && navigating_) mainStarted_ = true;
  } else if (method == "Page.frameStoppedLoading") {
    std::string frame = params.value("frameId", "");
    loadingFrames_.erase(frame);
    if (frame == mainFrameId_ && mainStarted_) navigating_ = false;
  } else if (method == "Page.frameDetached") {
    loadingFrames_.erase(params.value("frameId", ""));
  } else if (method == "Page.frameNavigated") {
    OnFrameNavigated(params.value("frame", Json::object()));
  } else if (method == "Page.javascriptDialogOpening") {
    // Headless has no one to answer a dialog, and an unanswered one stalls
    // the page: dismiss it (a page being left may always go).
    bool accept = params.value("type", "") == "beforeunload" || !silent_;
    connection_->Call("Page.handleJavaScriptDialog", {{"accept", accept}}, sessionId_, timings_.command,
                      [](CallResult) {});
  } else if (method == "Page.windowOpen") {
    NewWindowRequest request;
    if (OnNewWindow2) OnNewWindow2(this, request);
  } else if (method == "Inspector.targetCrashed") {
    OnTargetCrashed();
  }
}

void ChromiumBrowser::OnFrameNavigated(const Json& frame) {
  if (frame.contains("parentId")) return;
  mainFrameId_ = frame.value("id", mainFrameId_);
  mainLoader_ = frame.value("loaderId", "");
  if (frame.value("url", "").rfind("chrome-error:", 0) == 0) {
    ownDocument_ = false;  // the engine's own error page is no page of the URL
    return;
  }
  if (navigation_ == 0 || failed_) return;
  if (ownDocument_ || expectedLoader_.empty() || expectedLoader_ == mainLoader_) ownDocument_ = true;
}

void ChromiumBrowser::OnLifecycleEvent(const Json& params) {
  if (params.value("name", "") != "load" || !ownDocument_ || healing_) return;
  if (params.value("frameId", "") == mainFrameId_) {
    if (params.value("loaderId", "") != mainLoader_) return;  // an earlier document's load
    navigating_ = false;
  }
  Complete();
}

void ChromiumBrowser::Complete() {
  if (healing_) return;
  if (OnDocumentComplete) OnDocumentComplete(this);
}

// The page is gone (crashed, closed, or its browser is): nothing loads and
// no document of the navigation is there to read.
void ChromiumBrowser::ForgetPage() {
  navigating_ = false;
  ownDocument_ = false;
  loadingFrames_.clear();
}

void ChromiumBrowser::OnTargetCrashed() {
  if (crashed_) return;
  crashed_ = true;
  lastAnswer_ = {};
  ForgetPage();
  FailPendingReads();
  if (!healing_) FailNavigation(NavigationFailure::Kind::NotLoaded, "the page's renderer crashed");
}

void ChromiumBrowser::OnConnectionClosed(const std::string& why) {
  ForgetPage();
  FailPendingReads();
  // Take the whole group down now; the next navigation starts a new browser.
  if (process_) process_->Kill();
  FailNavigation(NavigationFailure::Kind::NotLoaded, "the browser exited (" + why + ")");
}

void ChromiumBrowser::FailNavigation(NavigationFailure::Kind kind, const std::string& reason) {
  if (failed_ || navigation_ == 0) return;
  failed_ = true;
  navigating_ = false;
  ownDocument_ = false;
  if (OnNavigateError) OnNavigateError(this, NavigationFailure{kind, reason});
}

void ChromiumBrowser::ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) {
  if (!ownDocument_ || crashed_ || !Running()) {
    boost::asio::post(Io(), [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  auto id = std::make_shared<int>(0);
  *id = connection_->Call(
      "Runtime.evaluate", {{"expression", kBodyText}, {"returnByValue", true}}, sessionId_, budget,
      [this, id, navigation = navigation_](CallResult reply) {
        auto it = reads_.find(*id);
        if (it == reads_.end()) return;
        ReadCallback callback = std::move(it->second);
        reads_.erase(it);
        auto utf8 = std::make_shared<std::optional<std::string>>();
        if (reply.Ok()) lastAnswer_ = vcl::TApplication::Clock::now();
        if (reply.Ok() && navigation == navigation_ && !reply.result.contains("exceptionDetails")) {
          Json& value = reply.result["result"]["value"];
          if (value.is_string()) *utf8 = std::move(value.get_ref<std::string&>());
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
  reads_.emplace(*id, std::move(done));
}

void ChromiumBrowser::FailPendingReads() {
  std::map<int, ReadCallback> failing;
  failing.swap(reads_);
  for (auto& [id, callback] : failing) {
    if (connection_) connection_->Abandon(id);
    boost::asio::post(Io(), [callback = std::move(callback)] { callback(std::nullopt); });
  }
}

void ChromiumBrowser::Stop() {
  navigating_ = false;
  loadingFrames_.clear();
  if (Running())
    connection_->Call("Page.stopLoading", Json::object(), sessionId_, timings_.command, [](CallResult) {});
}

}  // namespace engine::cdp
