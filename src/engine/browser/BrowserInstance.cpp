#include "browser/BrowserInstance.h"

#include "Application.h"

namespace engine::browser {
namespace {

}  // namespace

BrowserInstance::BrowserInstance(std::unique_ptr<Allocator> allocator, vcl::TimeSource& time,
                                 const TimeLimits& limits)
    : allocator_(std::move(allocator)), time_(time), limits_(limits) {}

BrowserInstance::~BrowserInstance() {
  liveness_.Revoke();
  Drop();
}

void BrowserInstance::Log(const std::string& line) {
  if (Trace) Trace(line);
}

uint64_t BrowserInstance::Ask(Ready ready, Failed failed) {
  uint64_t ask = ++next_;
  asks_.emplace(ask, Asker{std::move(ready), std::move(failed)});
  if (state_ == State::Broken) {
    vcl::Application().Post(liveness_.Guard([this] { FailAsks(broken_); }));
  } else if (Up()) {
    vcl::Application().Post(liveness_.Guard([this, ask] {
      if (!Up()) return;
      auto it = asks_.find(ask);
      if (it == asks_.end()) return;
      Ready ready = std::move(it->second.ready);
      asks_.erase(it);
      ready(*connection_, PageSource{std::exchange(initialPage_, std::string()), context_, !allocator_->OwnsBrowser()});
    }));
  } else if (state_ == State::Down) {
    Start();
  }
  return ask;
}

void BrowserInstance::Withdraw(uint64_t ask) { asks_.erase(ask); }

uint64_t BrowserInstance::Listen(Gone gone, cdp::Connection::EventHandler event) {
  uint64_t id = ++next_;
  listeners_.emplace(id, Listener{std::move(gone), std::move(event)});
  return id;
}

void BrowserInstance::Unlisten(uint64_t listener) { listeners_.erase(listener); }

void BrowserInstance::MarkServed() {
  served_ = true;
  failedStarts_ = 0;
}

void BrowserInstance::Start() {
  state_ = State::Starting;
  served_ = false;
  ++generation_;
  allocator_->Allocate(
      liveness_.Guard([this](Result<std::unique_ptr<wire::Transport>> channel) { OnAllocated(std::move(channel)); }));
}

void BrowserInstance::OnAllocated(Result<std::unique_ptr<wire::Transport>> channel) {
  if (state_ != State::Starting) return;  // dropped meanwhile
  if (!channel.Ok()) {
    if (!channel.error->retry) {
      allocator_->Release();
      return Break(channel.error->message);
    }
    return StartFailed(channel.error->message);
  }
  Log("browser started: " + allocator_->Describe());
  connection_ = std::make_unique<cdp::Connection>(vcl::Application().Io(), time_, std::move(channel.value));
  connection_->OnBrowserEvent = [this](const std::string& method, const cdp::Json& params) {
    if (method == "Target.targetCreated") CloseForeignPopUp(params.value("targetInfo", cdp::Json::object()));
    auto listeners = listeners_;  // a listener may leave while it hears
    for (auto& [id, listener] : listeners)
      if (listeners_.count(id) && listener.event) listener.event(method, params);
  };
  connection_->OnClosed = [this](const std::string& why) { OnClosed(why); };
  if (Trace) connection_->Trace = Trace;
  if (allocator_->ServesUsAlone())
    SetUpLocal();
  else
    SetUpRemote();
}

// The browser starts with a blank page of its own: the first asker uses it
// rather than pay for a second renderer (and, in a Grid's session, for a
// context of its own).
void BrowserInstance::SetUpLocal() {
  connection_->Call("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"eventsEnabled", true}}, "",
                    limits_.command, nullptr);
  connection_->Call("Target.getTargets", cdp::Json::object(), "", limits_.command, [this](cdp::CallResult r) {
    if (connection_->Closed()) return;  // OnClosed has it
    if (!r.Ok()) return StartFailed(r.error->message);
    initialPage_.clear();
    for (const auto& info : r.value.value("targetInfos", cdp::Json::array()))
      if (info.value("type", "") == "page") {
        initialPage_ = info.value("targetId", "");
        break;
      }
    CarryCookiesThenServe();
  });
}

// A browser elsewhere may serve other clients too: our pages live in a
// context of our own, which goes with our connection, and whatever our
// flags would have settled is settled for that context.
void BrowserInstance::SetUpRemote() {
  cdp::Json context = {{"disposeOnDetach", true}};
  if (!contextProxy.empty()) {
    context["proxyServer"] = contextProxy;
    context["proxyBypassList"] = "<-loopback>";
  }
  connection_->Call("Target.createBrowserContext", context, "", limits_.command,
                    [this](cdp::CallResult r) {
                      if (connection_->Closed()) return;
                      if (!r.Ok()) return StartFailed(r.error->message);
                      context_ = r.value.value("browserContextId", "");
                      connection_->Call("Browser.setDownloadBehavior",
                                        {{"behavior", "deny"}, {"browserContextId", context_}, {"eventsEnabled", true}},
                                        "", limits_.command, nullptr);
                      // Pop-ups of our pages are closed as they appear.
                      connection_->Call("Target.setDiscoverTargets", {{"discover", true}}, "", limits_.command,
                                        nullptr);
                      initialPage_.clear();
                      CarryCookiesThenServe();
                    });
}

namespace {

// What Storage.setCookies takes of a cookie Storage.getCookies gave: a
// session cookie has no expiry to set.
cdp::Json CookieParam(const cdp::Json& cookie) {
  cdp::Json param = cdp::Json::object();
  for (const char* field : {"name", "value", "domain", "path", "secure", "httpOnly", "sameSite", "priority",
                            "sourceScheme", "sourcePort", "partitionKey"})
    if (cookie.contains(field)) param[field] = cookie[field];
  if (!cookie.value("session", false) && cookie.value("expires", -1.0) > 0) param["expires"] = cookie["expires"];
  return param;
}

}  // namespace

void BrowserInstance::CarryCookiesThenServe() {
  cdp::Json cookies = cdp::Json::array();
  if (std::optional<cdp::Json> carried = std::exchange(carried_, std::nullopt))
    for (const cdp::Json& cookie : *carried) cookies.push_back(CookieParam(cookie));
  else
    cookies = startCookies;  // a first browser, or one after a crash
  if (cookies.empty()) return Serve();
  cdp::Json params = {{"cookies", std::move(cookies)}};
  if (!context_.empty()) params["browserContextId"] = context_;
  connection_->Call("Storage.setCookies", params, "", limits_.command, [this](cdp::CallResult r) {
    if (connection_->Closed()) return;  // OnClosed has it
    if (!r.Ok()) Log("the cookies were not carried over: " + r.error->message);
    Serve();
  });
}

void BrowserInstance::CloseForeignPopUp(const cdp::Json& info) {
  if (context_.empty() || info.value("browserContextId", "") != context_ || info.value("openerId", "").empty()) return;
  connection_->Call("Target.closeTarget", {{"targetId", info.value("targetId", "")}}, "", limits_.command, nullptr);
}

void BrowserInstance::Serve() {
  state_ = State::Up;
  auto asks = std::move(asks_);
  asks_.clear();
  for (auto& [id, asker] : asks) {
    if (!Up()) break;  // it died in someone's hands: the rest ask again
    PageSource source{std::exchange(initialPage_, std::string()), context_, !allocator_->OwnsBrowser()};
    asker.ready(*connection_, source);
  }
}

// A start that failed is tried once more; two in a row and the browser
// cannot be brought up.
void BrowserInstance::StartFailed(const std::string& why) {
  state_ = State::Down;
  if (connection_) connection_->Forget();
  vcl::DeleteLater(std::move(connection_));
  allocator_->Release();
  if (++failedStarts_ >= 2) return Break(allocator_->StartFailure(why));
  Log("browser start failed, starting it again: " + why);
  Start();
}

void BrowserInstance::OnClosed(const std::string& why) {
  Log("browser gone: " + why);
  const bool served = served_;
  // Started again (or given up) first: pages that were being set up in it
  // then ask again and join the new start.
  if (served)
    Drop();
  else
    StartFailed("it exited during start-up");
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners)
    if (listeners_.count(id) && listener.gone) listener.gone(why, served);
}

void BrowserInstance::Break(const std::string& reason) {
  state_ = State::Broken;
  broken_ = reason;
  FailAsks(broken_);
}

void BrowserInstance::FailAsks(const std::string& reason) {
  auto asks = std::move(asks_);
  asks_.clear();
  for (auto& [id, asker] : asks)
    if (asker.failed) asker.failed(reason);
}

void BrowserInstance::Drop() {
  if (state_ != State::Broken) state_ = State::Down;
  served_ = false;
  context_.clear();
  if (connection_) connection_->Forget();
  vcl::DeleteLater(std::move(connection_));
  allocator_->Release();
}

// The goodbye at the end: every page of the browser may ask; the first
// goodbye answers them all.
void BrowserInstance::Shutdown(bool graceful, std::function<void()> done) {
  if (done) goodbyes_.push_back(std::move(done));
  asks_.clear();
  listeners_.clear();
  endOfRun_ = true;
  if (state_ == State::Closing) return;  // a goodbye under way answers it
  LetGo(graceful, [this] { AnswerGoodbyes(); });
}

void BrowserInstance::AnswerGoodbyes() {
  auto goodbyes = std::move(goodbyes_);
  goodbyes_.clear();
  for (auto& goodbye : goodbyes) goodbye();
}

// The cookies are taken from the browser first; anything else it holds
// goes with it. Where they cannot be read, the fresh browser gets the last
// ones that could (or the start cookies), and the user hears of it: an
// empty jar would lose a login without a word.
void BrowserInstance::Recycle(std::function<void()> done) {
  if (!Up()) {
    vcl::Application().Post(liveness_.Guard(std::move(done)));
    return;
  }
  cdp::Json params = cdp::Json::object();
  if (!context_.empty()) params["browserContextId"] = context_;
  connection_->Call("Storage.getCookies", params, "", limits_.command,
                    liveness_.Guard([this, done = std::move(done)](cdp::CallResult r) {
                      if (r.Ok()) {
                        lastRead_ = r.value.value("cookies", cdp::Json::array());
                      } else if (Warn) {
                        Warn(std::string("pageSifter: warning: the browser's cookies could not be read before "
                                         "replacing it, so the fresh one gets ") +
                             (lastRead_ ? "those read at the replacement before" : "the cookies the run started with") +
                             ": " + r.error->message + "\r\n");
                      }
                      carried_ = lastRead_;
                      Log(carried_ ? "recycling the browser, " + std::to_string(carried_->size()) +
                                         " cookies carried over"
                                   : "recycling the browser, the start cookies used");
                      LetGo(true, [this, done] {
                        AnswerGoodbyes();  // a Shutdown that came meanwhile
                        if (!endOfRun_ && !asks_.empty()) Start();
                        done();
                      });
                    }));
}

void BrowserInstance::LetGo(bool graceful, std::function<void()> released) {
  const bool up = Up();
  state_ = State::Closing;
  ++generation_;  // pages of this browser are gone from now on
  auto release = [this, released = std::move(released)]() {
    served_ = false;
    context_.clear();
    if (connection_) connection_->Forget();
    vcl::DeleteLater(std::move(connection_));
    Log("browser let go");
    allocator_->Release(liveness_.Guard([this, released] {
      state_ = State::Down;
      released();
    }));
  };
  const bool ours = allocator_->OwnsBrowser();
  if (!up || (ours && !graceful) || (!ours && context_.empty())) return release();
  auto once = std::make_shared<std::function<void()>>(std::move(release));
  auto finish = [once] {
    if (auto f = std::exchange(*once, nullptr)) f();
  };
  connection_->OnClosed = [finish](const std::string&) { finish(); };
  if (ours)
    connection_->Call("Browser.close", cdp::Json::object(), "", limits_.close, [finish](cdp::CallResult) { finish(); });
  else
    connection_->Call("Target.disposeBrowserContext", {{"browserContextId", context_}}, "", limits_.close,
                      [finish](cdp::CallResult) { finish(); });
}

}  // namespace engine::browser
