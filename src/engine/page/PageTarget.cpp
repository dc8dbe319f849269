/*
 * Drives one browser page over the protocol: opens or attaches to a target, sets up its session,
 * answers the events that would stall it and reads its text. Open() leads through Attach() to
 * SetUp(), which marks the page ready once its steps have succeeded. Scripts go through
 * CallInWorld(), which shares one isolated world per document; a new top document or a crash
 * resets that world. Close() revokes the liveness that guards the callbacks, so late answers are
 * dropped instead of reaching a closed page.
 */
#include "page/PageTarget.h"

#include <algorithm>

#include "page/OurWorld.h"
#include "page/PageScripts.h"

namespace engine::page {

namespace {

// The read's answer: {text, status, type, title, challenge}.
Result<PageTarget::PageRead> ToPageRead(cdp::Json& value) {
  // An answer without a text string is a failed read, while an empty string is a valid page with
  // no text.
  if (!value.is_object() || !value["text"].is_string())
    return Result<PageTarget::PageRead>::Failure(Failure("the page shows no body"));
  PageTarget::PageRead read;
  read.text = std::move(value["text"].get_ref<std::string&>());
  const int status = value.value("status", 0);
  // A status that is 0 or missing leaves the fact at its default.
  if (status > 0) read.facts.status = status;
  read.facts.contentType = value.value("type", "");
  read.facts.title = value.value("title", "");
  read.facts.challenge = value.value("challenge", false);
  return Result<PageTarget::PageRead>::Of(std::move(read));
}

}  // namespace

PageTarget::PageTarget(cdp::Connection& connection, vcl::TimeSource& time, const TimeLimits& limits)
    : connection_(connection),
      connectionAlive_(connection.Alive()),
      time_(time),
      limits_(limits),
      whole_(connection, time, limits) {}

// The settings are copied to members because SetUp() needs them after further answers have come. A
// target named by the setting is attached to as it is, and Close() closes it just like one created
// here.
void PageTarget::Open(const Setting& setting, Done done) {
  emulateWindow_ = setting.emulateWindow;
  network_ = setting.network;
  requests_ = setting.requests;
  if (!setting.targetId.empty()) {
    targetId_ = setting.targetId;
    Attach(std::move(done));
    return;
  }
  cdp::Json params = {{"url", "about:blank"}};
  if (!setting.browserContextId.empty()) params["browserContextId"] = setting.browserContextId;
  // This callback checks the token itself instead of being guarded. A guarded one would be dropped
  // after Close(), and a target created just then would stay open with nobody to close it. Until
  // the token has been checked `this` must not be used, which is why the connection and the limit
  // are captured separately.
  connection_.Call("Target.createTarget", params, "", limits_.command,
                   [this, alive = liveness_.token(), &connection = connection_, limit = limits_.command,
                    done = std::move(done)](cdp::CallResult r) {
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
  // With `flatten` the session's messages share this connection and are told apart by their
  // session id.
  connection_.Call("Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}}, "", limits_.command,
                   liveness_.Guard([this, done = std::move(done)](cdp::CallResult r) {
                     if (!r.Ok())
                       return done(Result<void>::Failure(Failure("cannot attach to the page: " + r.error->message)));
                     session_ = std::make_unique<cdp::Session>(connection_, r.value.value("sessionId", ""));
                     // The handler is in place before SetUp() enables the event domains, so the
                     // first events already find it.
                     session_->OnEvent = [this](const std::string& method, const cdp::Json& params) {
                       OnSessionEvent(method, params);
                     };
                     SetUp(emulateWindow_, done);
                   }));
}

// Sent together: one round trip for the whole set-up.
void PageTarget::SetUp(bool emulateWindow, Done done) {
  struct Step {
    const char* method;
    cdp::Json params;
  };
  // These go out whatever the settings are. The frame tree's answer supplies the main frame id,
  // without which no world could be made in the page.
  std::vector<Step> steps = {
      {"Page.enable", cdp::Json::object()},
      {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
      {"Inspector.enable", cdp::Json::object()},
      {"Page.getFrameTree", cdp::Json::object()},
  };
  if (network_ || (requests_ && requests_->NeedsNetwork())) steps.push_back({"Network.enable", cdp::Json::object()});
  if (requests_ && !requests_->userAgent.empty())
    steps.push_back({"Emulation.setUserAgentOverride", {{"userAgent", requests_->userAgent}}});
  if (requests_ && !requests_->headers.empty()) {
    cdp::Json headers = cdp::Json::object();
    for (const auto& [name, value] : requests_->headers) headers[name] = value;
    steps.push_back({"Network.setExtraHTTPHeaders", {{"headers", std::move(headers)}}});
  }
  // Only a proxy with credentials needs requests paused: every one is let go
  // at once, and challenges are answered.
  if (ProxyChallenges()) steps.push_back({"Fetch.enable", FetchPatterns(false)});
  if (emulateWindow)
    steps.push_back({"Emulation.setDeviceMetricsOverride",
                     {{"width", kWindowWidth}, {"height", kWindowHeight}, {"deviceScaleFactor", 1}, {"mobile", false}}});
  struct Progress {
    size_t waiting;
    std::optional<std::string> failure;
    Done done;
  };
  // The answers share one count. With five steps it starts at 5, and the answer that brings it to
  // 0 reports for them all, so `done` runs once. The first failure's message is kept and later
  // ones do not replace it.
  auto progress = std::make_shared<Progress>(Progress{steps.size(), std::nullopt, std::move(done)});
  for (const Step& step : steps) {
    std::string method = step.method;
    session_->Call(method, step.params, limits_.command, liveness_.Guard([this, progress, method](cdp::CallResult r) {
      if (!r.Ok() && !progress->failure) progress->failure = r.error->message;
      if (r.Ok() && method == "Page.getFrameTree") mainFrame_ = r.value["frameTree"]["frame"].value("id", "");
      if (--progress->waiting > 0) return;
      if (progress->failure)
        return progress->done(Result<void>::Failure(Failure("cannot set up the page: " + *progress->failure)));
      // Set before the callback runs, so that code called from it already finds the page ready.
      ready_ = true;
      progress->done({});
    }));
  }
}

void PageTarget::OnSessionEvent(const std::string& method, const cdp::Json& params) {
  // A new top document, or a crashed one, takes our world with it.
  if ((method == "Page.frameNavigated" && params.value("frame", cdp::Json::object()).value("parentId", "").empty()) ||
      method == "Inspector.targetCrashed") {
    // World() compares this count when its answer comes. Clearing `world_` alone would not be
    // enough: a late answer for the old document would put a dead context back.
    ++document_;
    world_ = 0;
  }
  // Events of the Fetch domain that are dealt with here go no further, so OnEvent does not see
  // them.
  if (OnFetchEvent(method, params)) return;
  if (method == "Page.javascriptDialogOpening") {
    // Nobody is there to answer a dialog, and an unanswered one stalls the page.
    bool accept = params.value("type", "") == "beforeunload" || !silent;
    // A beforeunload dialog is accepted even when `silent` is set, since refusing it would keep
    // the page from being left. Other dialogs are dismissed when silent and accepted otherwise.
    session_->Send("Page.handleJavaScriptDialog", {{"accept", accept}}, limits_.command);
    return;
  }
  // A copy is called, so a handler that replaces or clears OnEvent does not destroy itself while
  // running.
  if (auto handler = OnEvent) handler(method, params);
}

bool PageTarget::ProxyChallenges() const { return requests_ && !requests_->proxyUser.empty(); }

// Describes the whole interception wanted, not a change to it. With proxy credentials and paused
// responses there are two patterns, one for requests and one for document responses. The callers
// here ask for at least one of the two, so the list they send is not empty.
cdp::Json PageTarget::FetchPatterns(bool pauseResponses) const {
  cdp::Json patterns = cdp::Json::array();
  if (ProxyChallenges()) patterns.push_back({{"urlPattern", "*"}});
  if (pauseResponses)
    patterns.push_back({{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}});
  return {{"handleAuthRequests", ProxyChallenges()}, {"patterns", std::move(patterns)}};
}

void PageTarget::PauseResponses(bool on, Done done) {
  if (!session_) return;
  auto answered = liveness_.Guard([done = std::move(done)](cdp::CallResult r) {
    done(r.Ok() ? Result<void>{} : Result<void>::Failure(*r.error));
  });
  // Ending the response pauses must not end the proxy's interception. With proxy credentials the
  // domain is enabled again with the request pattern alone; without them it is switched off.
  if (!on && !ProxyChallenges())
    session_->Call("Fetch.disable", cdp::Json::object(), limits_.command, std::move(answered));
  else
    session_->Call("Fetch.enable", FetchPatterns(on), limits_.command, std::move(answered));
}

bool PageTarget::OnFetchEvent(const std::string& method, const cdp::Json& params) {
  if (method == "Fetch.requestPaused") {
    // A pause at the response stage carries a status or an error reason; one at the request stage
    // has neither.
    const bool response = params.contains("responseStatusCode") || params.contains("responseErrorReason");
    if (auto handler = OnResponsePaused; response && handler) {
      handler(params);  // a copy: the handler may clear itself
      return true;
    }
    // What no handler takes is let go at once, including a response that was paused when
    // OnResponsePaused is empty. A paused request without an answer would hang, and the page's
    // loading with it.
    session_->Send("Fetch.continueRequest", {{"requestId", params.value("requestId", "")}}, limits_.command);
    return true;
  }
  if (method != "Fetch.authRequired") return false;
  // The proxy gets its credentials; a site asking for its own gets none (its
  // 401 page is the page).
  cdp::Json answer = {{"response", "CancelAuth"}};
  if (requests_ && params.value("authChallenge", cdp::Json::object()).value("source", "") == "Proxy")
    answer = {{"response", "ProvideCredentials"},
              {"username", requests_->proxyUser},
              {"password", requests_->proxyPassword}};
  session_->Send("Fetch.continueWithAuth",
                 {{"requestId", params.value("requestId", "")}, {"authChallengeResponse", std::move(answer)}},
                 limits_.command);
  return true;
}

// The liveness is revoked before anything is torn down, so that cancelling the read or dropping
// the session cannot bring guarded callbacks back into this object. A second call does nothing.
void PageTarget::Close() {
  if (closed_) return;
  closed_ = true;
  ready_ = false;
  liveness_.Revoke();
  whole_.Cancel();
  session_.reset();
  CloseTarget();
}

void PageTarget::CloseTarget() {
  // The id is empty while a created target's answer is still awaited; in that case the callback in
  // Open() closes the target when the answer comes.
  if (!targetId_.empty() && !ChannelClosed())
    connection_.Call("Target.closeTarget", {{"targetId", targetId_}}, "", limits_.command, nullptr);
}


void PageTarget::ReadBodyText(std::chrono::milliseconds budget, EngineSettings::Content content,
                              EngineSettings::Markup markup, bool allSections, TextRead done) {
  using Content = EngineSettings::Content;
  // The budget becomes a deadline at the start, so that the article, whole-page and link stages
  // work with what the text has left of it.
  const auto deadline = time_.Now() + budget;
  const bool more = content != Content::Body;
  const bool markdown = markup == EngineSettings::Markup::Markdown;
  // The default read stays the engine's own innerText.
  allSections = allSections || more;
  // The flags are sent together or not at all, and an empty list marks the default read, which
  // `textAlone` relies on. Markdown of the body gives [false, true, false]; the whole page as
  // plain text gives [true, false, true].
  cdp::Json arguments = cdp::Json::array();
  if (more || markdown || allSections) arguments = cdp::Json::array({more, markdown, allSections});
  // The default output needs the text alone: the small script, sent with every read.
  const bool textAlone = !documentFacts && arguments.empty();
  // Wrapping `done` adds the links to whichever path below ends the read. A failed read, or one
  // whose session has gone, passes through without them.
  if (links)
    done = [this, frames = content == Content::Page, deadline, done = std::move(done)](Result<PageRead> read) mutable {
      if (!read.Ok() || !session_) return done(std::move(read));
      ReadLinks(std::move(read.value), frames, deadline, std::move(done));
    };
  CallInWorld(textAlone ? scripts::kBodyText : scripts::kRead, std::move(arguments), budget, false,
              [this, content, more, markdown, deadline, done = std::move(done)](Result<cdp::Json> answer) mutable {
                if (!answer.Ok()) return done(Result<PageRead>::Failure(*answer.error));
                // Taken now because the answer is cleared before the count is used.
                const int elements = answer.value.is_object() ? answer.value.value("elements", 0) : 0;
                Result<PageRead> read = ToPageRead(answer.value);
                answer.value = nullptr;  // the message's memory goes before the text is converted
                if (!more || !read.Ok() || !session_) return done(std::move(read));
                // From here on an article read has its article facts, found or not; ReadArticle()
                // writes to them without checking that they exist.
                if (content == Content::Article) read.value.facts.article.emplace();
                // A page over the limit keeps its body text, marked as incomplete, and is neither
                // searched for an article nor put together whole. With a limit of 1000, a page of
                // 1000 elements still goes on and one of 1001 stops here.
                if (elements > limits_.wholeElements) {
                  read.value.facts.leftOut = true;
                  return done(std::move(read));
                }
                if (content == Content::Article)
                  return ReadArticle(std::move(read.value), markdown, deadline, std::move(done));
                ReadWhole(std::move(read.value), markdown, deadline, std::move(done));
              });
}

// The links come after the text, read on the same document; without an
// answer in time the text stands, its links unknown. They get a moment
// even when the text took the whole budget.
void PageTarget::ReadLinks(PageRead read, bool frames, vcl::TimeSource::Clock::time_point deadline, TextRead done) {
  // The floor is a tenth of the command limit: if that is 5 s, a text that used up its whole
  // budget still leaves the links 500 ms.
  const std::chrono::milliseconds left = std::max(time_.Until(deadline), limits_.command / 10);
  CallInWorld(scripts::kLinks, cdp::Json::array({frames}), left, false,
              [read = std::move(read), done = std::move(done)](Result<cdp::Json> answer) mutable {
                cdp::Json& got = answer.value;
                // The list is created only for a proper answer, so an unset list means the links
                // are unknown and an empty one means the page gave none.
                if (answer.Ok() && got.is_object() && got["links"].is_array()) {
                  auto& links = read.facts.links.emplace();
                  for (cdp::Json& link : got["links"]) {
                    // An entry without a string address is skipped; one without a `rel` is kept
                    // with an empty one.
                    if (!link.is_object() || !link["url"].is_string()) continue;
                    links.push_back({std::move(link["url"].get_ref<std::string&>()),
                                     link["rel"].is_string() ? link["rel"].get<std::string>() : std::string()});
                  }
                  if (got["canonical"].is_string()) read.facts.canonical = got["canonical"].get<std::string>();
                }
                done(Result<PageRead>::Of(std::move(read)));
              });
}

// A page without main content, or whose article was not found in time,
// gives the whole page's text; the time left after the article's share of
// the budget is kept for that.
void PageTarget::ReadArticle(PageRead body, bool markdown, vcl::TimeSource::Clock::time_point deadline,
                             TextRead done) {
  const std::chrono::milliseconds left = time_.Until(deadline);
  cdp::Json arguments = markdown ? cdp::Json::array({true}) : cdp::Json::array();
  // A fifth of the time left is held back: with 10 s left the script gets 8, and about 2 remain
  // for ReadWhole().
  CallInWorld(scripts::kArticle, std::move(arguments), left - left / 5, false,
              [this, body = std::move(body), markdown, deadline, done = std::move(done)](Result<cdp::Json> answer) mutable {
                // A script that failed or ran out of time marks the text as incomplete. One that
                // ran and found no article does not, since the page simply has none.
                if (!answer.Ok()) body.facts.leftOut = true;
                cdp::Json& got = answer.value;
                if (answer.Ok() && got.is_object() && got.value("found", false) && got["text"].is_string()) {
                  body.text = std::move(got["text"].get_ref<std::string&>());
                  DocumentFacts::Article& article = *body.facts.article;
                  article.found = true;
                  const auto fact = [&got](const char* name) {
                    return got[name].is_string() ? got[name].get<std::string>() : std::string();
                  };
                  article.byline = fact("byline");
                  article.published = fact("published");
                  article.lang = fact("lang");
                  article.siteName = fact("siteName");
                  article.headline = fact("headline");
                  return done(Result<PageRead>::Of(std::move(body)));
                }
                // ReadWhole() dereferences the session without a check, so if it has gone the
                // body's text is delivered as it stands.
                if (!session_) return done(Result<PageRead>::Of(std::move(body)));
                ReadWhole(std::move(body), markdown, deadline, std::move(done));
              });
}

// The body's text stands when the page has nothing to add; when putting the
// whole together fails, it stands too, with the rest said to be left out.
void PageTarget::ReadWhole(PageRead body, bool markdown, vcl::TimeSource::Clock::time_point deadline,
                           TextRead done) {
  // `world_` is passed as it is now, and is 0 if the top document has changed since the body was
  // read.
  whole_.Read(*session_, mainFrame_, world_, markdown, deadline,
              [body = std::move(body), done = std::move(done)](Result<std::optional<WholePageText::Text>> got) mutable {
                if (!got.Ok()) {
                  body.facts.leftOut = true;
                } else if (got.value) {
                  body.text = std::move(got.value->text);
                  // Combined with the earlier value, so that the mark left by a failed article
                  // script is not lost when the whole text arrives.
                  body.facts.leftOut = body.facts.leftOut || got.value->leftOut;
                }
                done(Result<PageRead>::Of(std::move(body)));
              });
}

void PageTarget::CallInWorld(const char* function, cdp::Json arguments, std::chrono::milliseconds budget,
                             bool awaitPromise, Answer done) {
  if (!session_) return done(Result<cdp::Json>::Failure(Failure("the page is closed")));
  // Waiting for the world counts against the same budget: of 5 s, with 1 spent on making it, the
  // script gets 4.
  const auto deadline = time_.Now() + budget;
  World(budget, liveness_.Guard([this, function, arguments = std::move(arguments), deadline, awaitPromise,
                                 done = std::move(done)](Result<int> context) mutable {
    if (!context.Ok()) return done(Result<cdp::Json>::Failure(*context.error));
    if (!session_) return done(Result<cdp::Json>::Failure(Failure("the page is closed")));
    cdp::Json args = cdp::Json::array();
    // The protocol wants an object per argument, so [true, 3] is sent as [{value: true}, {value:
    // 3}].
    for (cdp::Json& argument : arguments) args.push_back({{"value", std::move(argument)}});
    // The script's answer is guarded as well, because Close() may come while it runs.
    CallInContext(*session_, context.value, function, std::move(args), awaitPromise, time_.Until(deadline),
                  liveness_.Guard(std::move(done)));
  }));
}

// One world per document, made on first use; calls that come while it is
// being made wait for it.
void PageTarget::World(std::chrono::milliseconds budget, std::function<void(Result<int> context)> done) {
  if (world_ != 0) return done(Result<int>::Of(world_));
  worldWaiters_.push_back(std::move(done));
  // The first waiter starts the making. A second call finds the list at size 2 and just joins it,
  // so the time limit in force is the first caller's.
  if (worldWaiters_.size() > 1) return;
  MakeWorld(*session_, mainFrame_, budget, liveness_.Guard([this, document = document_](Result<int> context) {
    // The context is kept only if the document is still the one it was requested for. After a
    // navigation in between, `world_` stays 0 and the next call makes a new world.
    if (context.Ok() && document == document_) world_ = context.value;
    // The list is emptied before the waiters run. One of them may call World() again, for instance
    // after a failure, and must find it empty to start a new attempt.
    auto waiters = std::move(worldWaiters_);
    worldWaiters_.clear();
    for (auto& waiter : waiters) waiter(context);
  }));
}

// Makes the world ahead of its first use, unless one exists or is being made. A failure is ignored
// here, as the next call that needs a world tries again.
void PageTarget::PrepareWorld() {
  if (session_ && world_ == 0 && worldWaiters_.empty()) World(limits_.command, [](Result<int>) {});
}

void PageTarget::StopLoading() {
  if (session_) session_->Send("Page.stopLoading", cdp::Json::object(), limits_.command);
}

void PageTarget::CutHistory() { CutHistory(0); }

void PageTarget::CutHistory(int attempt) {
  if (!session_) return;
  session_->Call("Page.resetNavigationHistory", cdp::Json::object(), limits_.command,
                 liveness_.Guard([this, attempt](cdp::CallResult r) {
                   // Only a refusal by the protocol is worth another try. Attempts run from 0 to
                   // 50, so one start makes at most 51 calls, with a pause of 1 ms before each
                   // retry.
                   if (r.Ok() || r.error->kind != cdp::CallError::Kind::Protocol || attempt >= 50) return;
                   // The alarm is not guarded, but its call returns at once when Close() has
                   // dropped the session.
                   cutAgain_ = time_.After(std::chrono::milliseconds(1), [this, attempt] { CutHistory(attempt + 1); });
                 }));
}

}  // namespace engine::page
