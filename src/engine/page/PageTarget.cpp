#include "page/PageTarget.h"

namespace engine::cdp {

namespace {

const char* const kBodyText = "document.body ? document.body.innerText : null";

}  // namespace

PageTarget::PageTarget(Connection& connection, vcl::TimeSource& time, const TimeLimits& limits)
    : connection_(connection), connectionAlive_(connection.Alive()), time_(time), limits_(limits) {}

void PageTarget::Open(const Setting& setting, Done done) {
  emulateWindow_ = setting.emulateWindow;
  if (!setting.targetId.empty()) {
    targetId_ = setting.targetId;
    Attach(std::move(done));
    return;
  }
  Json params = {{"url", "about:blank"}};
  if (!setting.browserContextId.empty()) params["browserContextId"] = setting.browserContextId;
  connection_.Call("Target.createTarget", params, "", limits_.command,
                   [this, alive = liveness_.token(), &connection = connection_, limit = limits_.command,
                    done = std::move(done)](CallResult r) {
                     if (!alive.Alive()) {
                       // Closed or gone meanwhile: the page made for it goes too.
                       if (r.Ok())
                         connection.Call("Target.closeTarget", {{"targetId", r.value.value("targetId", "")}}, "",
                                         limit, nullptr);
                       return;
                     }
                     if (!r.Ok()) return done(Result<void>::Failure(Failure("cannot open a page: " + r.error->message)));
                     targetId_ = r.value.value("targetId", "");
                     Attach(done);
                   });
}

void PageTarget::Attach(Done done) {
  connection_.Call("Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}}, "", limits_.command,
                   liveness_.Guard([this, done = std::move(done)](CallResult r) {
                     if (!r.Ok())
                       return done(Result<void>::Failure(Failure("cannot attach to the page: " + r.error->message)));
                     session_ = std::make_unique<Session>(connection_, r.value.value("sessionId", ""));
                     session_->OnEvent = [this](const std::string& method, const Json& params) {
                       OnSessionEvent(method, params);
                     };
                     SetUp(emulateWindow_, done);
                   }));
}

// Sent together: one round trip for the whole set-up.
void PageTarget::SetUp(bool emulateWindow, Done done) {
  struct Step {
    const char* method;
    Json params;
  };
  std::vector<Step> steps = {
      {"Page.enable", Json::object()},
      {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
      {"Inspector.enable", Json::object()},
      {"Page.getFrameTree", Json::object()},
  };
  if (emulateWindow)
    steps.push_back({"Emulation.setDeviceMetricsOverride",
                     {{"width", kWindowWidth}, {"height", kWindowHeight}, {"deviceScaleFactor", 1}, {"mobile", false}}});
  struct Progress {
    size_t waiting;
    std::optional<std::string> failure;
    Done done;
  };
  auto progress = std::make_shared<Progress>(Progress{steps.size(), std::nullopt, std::move(done)});
  for (const Step& step : steps) {
    std::string method = step.method;
    session_->Call(method, step.params, limits_.command, liveness_.Guard([this, progress, method](CallResult r) {
      if (!r.Ok() && !progress->failure) progress->failure = r.error->message;
      if (r.Ok() && method == "Page.getFrameTree") mainFrame_ = r.value["frameTree"]["frame"].value("id", "");
      if (--progress->waiting > 0) return;
      if (progress->failure)
        return progress->done(Result<void>::Failure(Failure("cannot set up the page: " + *progress->failure)));
      ready_ = true;
      progress->done({});
    }));
  }
}

void PageTarget::OnSessionEvent(const std::string& method, const Json& params) {
  if (method == "Page.javascriptDialogOpening") {
    // Nobody is there to answer a dialog, and an unanswered one stalls the page.
    bool accept = params.value("type", "") == "beforeunload" || !silent;
    session_->Send("Page.handleJavaScriptDialog", {{"accept", accept}}, limits_.command);
    return;
  }
  if (auto handler = OnEvent) handler(method, params);
}

void PageTarget::Close() {
  if (closed_) return;
  closed_ = true;
  ready_ = false;
  liveness_.Revoke();
  session_.reset();
  CloseTarget();
}

void PageTarget::CloseTarget() {
  if (!targetId_.empty() && !ChannelClosed())
    connection_.Call("Target.closeTarget", {{"targetId", targetId_}}, "", limits_.command, nullptr);
}


void PageTarget::ReadBodyText(std::chrono::milliseconds budget, TextRead done) {
  if (!session_) return done(Result<std::string>::Failure(Failure("the page is closed")));
  session_->Call("Runtime.evaluate", {{"expression", kBodyText}, {"returnByValue", true}}, budget,
                 liveness_.Guard([done = std::move(done)](CallResult reply) {
                   if (!reply.Ok()) return done(Result<std::string>::Failure(*reply.error));
                   Json& value = reply.value["result"]["value"];
                   if (reply.value.contains("exceptionDetails") || !value.is_string())
                     return done(Result<std::string>::Failure(Failure("the page shows no body")));
                   auto text = Result<std::string>::Of(std::move(value.get_ref<std::string&>()));
                   reply.value = nullptr;  // the message's memory goes before the text is converted
                   done(std::move(text));
                 }));
}

void PageTarget::StopLoading() {
  if (session_) session_->Send("Page.stopLoading", Json::object(), limits_.command);
}

void PageTarget::CutHistory() { CutHistory(0); }

void PageTarget::CutHistory(int attempt) {
  if (!session_) return;
  session_->Call("Page.resetNavigationHistory", Json::object(), limits_.command,
                 liveness_.Guard([this, attempt](CallResult r) {
                   if (r.Ok() || r.error->kind != CallError::Kind::Protocol || attempt >= 50) return;
                   cutAgain_ = time_.After(std::chrono::milliseconds(1), [this, attempt] { CutHistory(attempt + 1); });
                 }));
}

}  // namespace engine::cdp
