#include "page/WholePageText.h"

#include <algorithm>
#include <vector>

#include "Application.h"
#include "page/DocumentParts.h"
#include "page/OurWorld.h"
#include "page/PageScripts.h"

namespace engine::page {

namespace {

constexpr const char* kObjectGroup = "pageSifter-whole";

// Waits for a known number of answers, then runs once.
struct Countdown {
  size_t waiting;
  std::function<void()> then;
  void Done() {
    if (--waiting == 0 && then) std::exchange(then, nullptr)();
  }
};

}  // namespace

// One read: the sessions it attached, the trees it holds, and what it has
// used of the bounds.
struct WholePageText::Job {
  cdp::Connection& connection;
  vcl::Liveness::Token connectionAlive;
  std::vector<std::unique_ptr<cdp::Session>> sessions;  // frames in other processes
  std::vector<std::shared_ptr<cdp::Json>> trees;        // their documents, kept while they are composed
  int frames = 0;
  size_t frameBytes = 0;
  bool leftOut = false;
  bool markdown = false;  // every document's text is written as Markdown

  explicit Job(cdp::Connection& c) : connection(c), connectionAlive(c.Alive()) {}
  // The last of a job may go while the connection drops its pending calls:
  // the sessions are left from the loop, not from here.
  ~Job() {
    if (sessions.empty()) return;
    auto left = std::make_shared<std::vector<std::unique_ptr<cdp::Session>>>(std::move(sessions));
    vcl::Application().Post([&connection = connection, alive = connectionAlive, left] {
      if (!alive.Alive() || connection.Closed()) return;
      for (const auto& session : *left)
        connection.Call("Target.detachFromTarget", {{"sessionId", session->Id()}}, "", std::chrono::seconds(5),
                        nullptr);
    });
  }
};

WholePageText::WholePageText(cdp::Connection& connection, vcl::TimeSource& time, const TimeLimits& limits)
    : connection_(connection), time_(time), limits_(limits) {}

void WholePageText::Cancel() { liveness_.Revoke(); }

void WholePageText::Read(cdp::Session& top, const std::string& frame, int world, bool markdown, Deadline deadline,
                         Done done) {
  auto job = std::make_shared<Job>(connection_);
  job->markdown = markdown;
  top.Call("DOM.getDocument", {{"depth", -1}, {"pierce", true}}, time_.Until(deadline),
           liveness_.Guard([this, job, &top, frame, world, deadline, done = std::move(done)](cdp::CallResult r) {
             // The tree in hand is all we need of the DOM agent: left on, it
             // would report every change of the page from now on.
             top.Send("DOM.disable", cdp::Json::object(), limits_.command);
             if (!r.Ok()) return done(Result<std::optional<Text>>::Failure(*r.error));
             auto tree = std::make_shared<cdp::Json>(std::move(r.value["root"]));
             job->trees.push_back(tree);
             // Only the shadow roots and frames come from the tree: it is let go
             // now if there are none.
             if (PartsOf(*tree).Empty()) return done(Result<std::optional<Text>>::Of(std::nullopt));
             Compose(job, {&top, frame, world, tree.get(), 0, deadline},
                     [job, done](Result<std::string> text) {
                       if (!text.Ok()) return done(Result<std::optional<Text>>::Failure(*text.error));
                       done(Result<std::optional<Text>>::Of(Text{std::move(text.value), job->leftOut}));
                     });
           }));
}

// A document's frames first (each within its own time), then the document
// itself with their texts.
void WholePageText::Compose(const std::shared_ptr<Job>& job, Document document, TextDone done) {
  DocumentParts parts = PartsOf(*document.tree);
  std::vector<int> nodes = parts.shadowRoots;
  std::vector<cdp::Json> texts(parts.shadowRoots.size(), nullptr);
  auto frameTexts = std::make_shared<std::vector<cdp::Json>>(parts.frames.size(), "");
  auto countdown = std::make_shared<Countdown>(Countdown{parts.frames.size() + 1, nullptr});
  countdown->then = [this, job, document, nodes = std::move(nodes), texts = std::move(texts), frameTexts,
                     owners = parts.frames, done = std::move(done)]() mutable {
    for (size_t i = 0; i < owners.size(); ++i) {
      nodes.push_back(owners[i].backendNodeId);
      texts.push_back(std::move((*frameTexts)[i]));
    }
    Assemble(job, document, std::move(nodes), std::move(texts), std::move(done));
  };
  for (size_t i = 0; i < parts.frames.size(); ++i) {
    if (document.depth >= limits_.frameDepth || job->frames >= limits_.frames) {
      job->leftOut = true;
      countdown->Done();
      continue;
    }
    ++job->frames;
    const Deadline frameDeadline = std::min(document.deadline - limits_.frameAssemble, time_.Now() + limits_.frameRead);
    ReadFrame(job, *document.session, parts.frames[i], document.depth + 1, frameDeadline,
              [job, frameTexts, countdown, i, limit = limits_.frameBytes](Result<std::string> text) {
                if (!text.Ok() || job->frameBytes + text.value.size() > limit) {
                  job->leftOut = true;
                } else {
                  job->frameBytes += text.value.size();
                  (*frameTexts)[i] = std::move(text.value);
                }
                countdown->Done();
              });
  }
  countdown->Done();
}

void WholePageText::ReadFrame(const std::shared_ptr<Job>& job, cdp::Session& parent, const FrameOwner& owner, int depth,
                              Deadline deadline, TextDone done) {
  // A frame that does not answer in time is left out: its answer, should
  // it come later, is not waited for.
  auto once = std::make_shared<TextDone>(std::move(done));
  auto answer = [once](Result<std::string> text) {
    if (auto done = std::exchange(*once, nullptr)) done(std::move(text));
  };
  auto alarm = std::shared_ptr<vcl::Alarm>(time_.After(deadline - time_.Now(), liveness_.Guard([answer] {
    answer(Result<std::string>::Failure({Error::Kind::Timeout, "the frame gave no answer in time"}));
  })));
  auto answered = [answer, alarm](Result<std::string> text) mutable {
    alarm.reset();
    answer(std::move(text));
  };
  if (owner.document) return Compose(job, {&parent, owner.frameId, 0, owner.document, depth, deadline}, answered);
  // In another process: the frame is a target of its own, which the browser
  // only makes known once the targets are listed.
  connection_.Call("Target.getTargets", cdp::Json::object(), "", time_.Until(deadline), nullptr);
  connection_.Call(
      "Target.attachToTarget", {{"targetId", owner.frameId}, {"flatten", true}}, "", time_.Until(deadline),
      liveness_.Guard([this, job, frame = owner.frameId, depth, deadline, answered](cdp::CallResult r) mutable {
        if (!r.Ok()) return answered(Result<std::string>::Failure(*r.error));
        job->sessions.push_back(std::make_unique<cdp::Session>(connection_, r.value.value("sessionId", "")));
        cdp::Session& session = *job->sessions.back();
        session.Call("DOM.getDocument", {{"depth", -1}, {"pierce", true}}, time_.Until(deadline),
                     liveness_.Guard([this, job, &session, frame, depth, deadline, answered](cdp::CallResult r) mutable {
                       if (!r.Ok()) return answered(Result<std::string>::Failure(*r.error));
                       auto tree = std::make_shared<cdp::Json>(std::move(r.value["root"]));
                       job->trees.push_back(tree);
                       Compose(job, {&session, frame, 0, tree.get(), depth, deadline}, answered);
                     }));
      }));
}

// The document's roots and frame owners are taken into our world there, and
// its script puts the text together.
void WholePageText::Assemble(const std::shared_ptr<Job>& job, const Document& document, std::vector<int> nodes,
                             std::vector<cdp::Json> texts, TextDone done) {
  auto withWorld = [this, job, document, nodes = std::move(nodes), texts = std::move(texts)](
                       int world, TextDone done) mutable {
    cdp::Session& session = *document.session;
    auto objects = std::make_shared<std::vector<cdp::Json>>(nodes.size());
    auto failure = std::make_shared<std::optional<Error>>();
    auto countdown = std::make_shared<Countdown>(Countdown{nodes.size() + 1, nullptr});
    countdown->then = [this, job, &session, world, objects, failure, texts = std::move(texts),
                       deadline = document.deadline, done = std::move(done)]() mutable {
      if (*failure) return done(Result<std::string>::Failure(**failure));
      cdp::Json args = cdp::Json::array({{{"value", std::move(texts)}}, {{"value", job->markdown}}});
      for (cdp::Json& object : *objects) args.push_back({{"objectId", std::move(object)}});
      CallInContext(session, world, scripts::kWhole, std::move(args), false, time_.Until(deadline),
                    liveness_.Guard([job, &session, done = std::move(done)](Result<cdp::Json> value) {
                      session.Send("Runtime.releaseObjectGroup", {{"objectGroup", kObjectGroup}},
                                   std::chrono::seconds(5));
                      if (!value.Ok()) return done(Result<std::string>::Failure(*value.error));
                      if (!value.value.is_string())
                        return done(Result<std::string>::Failure(Failure("our script failed in the page")));
                      done(Result<std::string>::Of(value.value.get<std::string>()));
                    }));
    };
    for (size_t i = 0; i < nodes.size(); ++i) {
      session.Call("DOM.resolveNode",
                   {{"backendNodeId", nodes[i]}, {"executionContextId", world}, {"objectGroup", kObjectGroup}},
                   time_.Until(document.deadline), liveness_.Guard([objects, failure, countdown, i](cdp::CallResult r) {
                     const std::string id = r.Ok() ? r.value["object"].value("objectId", "") : "";
                     if (id.empty() && !*failure)
                       *failure = r.Ok() ? Failure("a node of the page is gone") : *r.error;
                     (*objects)[i] = id;
                     countdown->Done();
                   }));
    }
    countdown->Done();
  };
  if (document.world != 0) return withWorld(document.world, std::move(done));
  MakeWorld(*document.session, document.frame, time_.Until(document.deadline),
            liveness_.Guard([withWorld = std::move(withWorld), done = std::move(done)](Result<int> world) mutable {
              if (!world.Ok()) return done(Result<std::string>::Failure(*world.error));
              withWorld(world.value, std::move(done));
            }));
}

}  // namespace engine::page
