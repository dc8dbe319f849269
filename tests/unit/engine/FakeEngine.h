#pragma once
// A scripted browser behind the protocol, for the Chromium adapter's tests.
// It answers the set-up of a page by itself and, by default, loads every
// URL at once with "text of <url>" as its body; tests replace any answer
// (onCommand) or push events of their own. Every answer goes through the
// loop, as the real channel's would.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "browser/Allocator.h"
#include "Application.h"
#include "Liveness.h"
#include "page/PageScripts.h"
#include "engine/ScriptedTransport.h"

namespace fake {

using Json = nlohmann::json;

// Event builders.
inline Json Event(const std::string& method, Json params, const std::string& session = "") {
  Json event = {{"method", method}, {"params", std::move(params)}};
  if (!session.empty()) event["sessionId"] = session;
  return event;
}
inline Json FrameNavigated(const std::string& session, const std::string& frame, const std::string& loader,
                           const std::string& url) {
  return Event("Page.frameNavigated", {{"frame", {{"id", frame}, {"loaderId", loader}, {"url", url}}}}, session);
}
inline Json Lifecycle(const std::string& session, const std::string& frame, const std::string& loader,
                      const std::string& name = "load") {
  return Event("Page.lifecycleEvent", {{"frameId", frame}, {"loaderId", loader}, {"name", name}}, session);
}
inline Json StartedLoading(const std::string& session, const std::string& frame) {
  return Event("Page.frameStartedLoading", {{"frameId", frame}}, session);
}
inline Json StoppedLoading(const std::string& session, const std::string& frame) {
  return Event("Page.frameStoppedLoading", {{"frameId", frame}}, session);
}
inline Json Crashed(const std::string& session) { return Event("Inspector.targetCrashed", Json::object(), session); }
inline Json Detached(const std::string& session) {
  return Event("Target.detachedFromTarget", {{"sessionId", session}});
}
// Whether `call` is a read of the body's text (in our world).
inline bool IsRead(const Json& call) {
  return call.value("method", "") == "Runtime.callFunctionOn" &&
         call["params"].value("functionDeclaration", "") == engine::page::scripts::kRead;
}
// What a read answers with `text`.
inline Json ReadAnswer(const std::string& text, int status = 200) {
  return {{"result",
           {{"type", "object"},
            {"value", {{"text", text}, {"status", status}, {"type", "text/html"}, {"title", ""}, {"challenge", false}}}}}};
}
inline Json Reply(const Json& call, Json result) {
  Json reply = {{"id", call["id"]}, {"result", std::move(result)}};
  if (call.contains("sessionId")) reply["sessionId"] = call["sessionId"];
  return reply;
}
inline Json ErrorReply(const Json& call, const std::string& message) {
  Json reply = {{"id", call["id"]}, {"error", {{"code", -32000}, {"message", message}}}};
  if (call.contains("sessionId")) reply["sessionId"] = call["sessionId"];
  return reply;
}

class Engine {
 public:
  // Handles a command the test cares about; true when it did (the default
  // answer is then skipped).
  std::function<bool(Engine&, const Json& call)> onCommand;
  // Whether a start works; a failed one closes its pipe at once.
  std::function<bool(int start)> startWorks = [](int) { return true; };

  int starts = 0;
  int releases = 0;
  std::weak_ptr<ScriptedTransport> channel;  // the current browser's
  std::vector<Json> sent;                  // what every browser was sent
  std::map<std::string, std::string> bodies;  // body text by URL
  std::map<std::string, std::string> shown;   // URL shown, by session
  bool answerReads = true;                    // false: reads never answer
  int loaders = 0;
  int worlds = 0;  // isolated worlds made

  // Delivers a message from the loop, on the channel current now.
  void Later(Json message) {
    vcl::Application().Post([to = channel, message = std::move(message)] {
      if (auto transport = to.lock()) transport->Push(message);
    });
  }
  // Delivers raw bytes from the loop: for messages no JSON value can make.
  void LaterRaw(std::string message) {
    vcl::Application().Post([to = channel, message = std::move(message)] {
      if (auto transport = to.lock(); transport && !transport->closed && transport->OnMessage)
        transport->OnMessage(message);
    });
  }
  // Runs `action` after `delay` of the loop's time.
  void After(std::chrono::milliseconds delay, std::function<void()> action) {
    alarms_.push_back(vcl::Application().Time().After(delay, std::move(action)));
  }
  void Answer(const Json& call, Json result) { Later(Reply(call, std::move(result))); }
  void CloseLater(const std::string& why = "the engine closed its pipe") {
    vcl::Application().Post([to = channel, why] {
      if (auto transport = to.lock()) transport->PeerCloses(why);
    });
  }
  // The standard way a URL loads: committed, loaded, stopped.
  void Load(const std::string& session, const std::string& url) {
    std::string loader = "L" + std::to_string(++loaders);
    Later(StartedLoading(session, Frame(session)));
    Later(FrameNavigated(session, Frame(session), loader, url));
    Later(Lifecycle(session, Frame(session), loader));
    Later(StoppedLoading(session, Frame(session)));
    shown[session] = url;
  }
  static std::string Frame(const std::string& session) { return "F-" + session; }
  std::vector<Json> Sent(const std::string& method) const {
    std::vector<Json> found;
    for (const auto& m : sent)
      if (m.value("method", "") == method) found.push_back(m);
    return found;
  }

  std::shared_ptr<ScriptedTransport> NewTransport() {
    auto made = std::make_shared<ScriptedTransport>();
    made->onSend = liveness_.Guard([this](const Json& call) {
      sent.push_back(call);
      if (onCommand && onCommand(*this, call)) return;
      Default(call);
    });
    return made;
  }

  void Default(const Json& call) {
    const std::string method = call.value("method", "");
    const std::string session = call.value("sessionId", "");
    if (method == "Target.getTargets") {
      Answer(call, {{"targetInfos", {{{"targetId", "T0"}, {"type", "page"}}}}});
    } else if (method == "Target.createBrowserContext") {
      Answer(call, {{"browserContextId", "C1"}});
    } else if (method == "Target.createTarget") {
      Answer(call, {{"targetId", "T" + std::to_string(++targets_)}});
    } else if (method == "Target.attachToTarget") {
      Answer(call, {{"sessionId", "S-" + call["params"].value("targetId", "") + "-" + std::to_string(++attaches_)}});
    } else if (method == "Page.getFrameTree") {
      Answer(call, {{"frameTree", {{"frame", {{"id", Frame(session)}}}}}});
    } else if (method == "Page.navigate") {
      std::string url = call["params"].value("url", "");
      Answer(call, {{"frameId", Frame(session)}, {"loaderId", "L" + std::to_string(loaders + 1)}});
      Load(session, url);
    } else if (method == "Page.createIsolatedWorld") {
      Answer(call, {{"executionContextId", ++worlds}});
    } else if (IsRead(call)) {
      if (!answerReads) return;
      std::string url = shown[session];
      std::string text = bodies.count(url) ? bodies[url] : "text of " + url;
      Answer(call, ReadAnswer(text));
    } else if (method == "Runtime.callFunctionOn") {
      const std::string function = call["params"].value("functionDeclaration", "");
      if (function == engine::page::scripts::kScroll)
        Answer(call, {{"result", {{"type", "boolean"}, {"value", true}}}});
      else  // watch: unchanged for a second
        Answer(call, {{"result", {{"type", "number"}, {"value", 1000}}}});
    } else if (method == "Page.crash") {
      // never answered
    } else {
      Answer(call, Json::object());
    }
  }

 private:
  int targets_ = 0;
  int attaches_ = 0;
  std::vector<std::unique_ptr<vcl::Alarm>> alarms_;
  vcl::Liveness liveness_;
};

// Hands out channels to the scripted engine.
class Allocator : public engine::browser::Allocator {
 public:
  // `remote`: a browser elsewhere, not ours to start or close.
  explicit Allocator(Engine& engine, bool remote = false) : engine_(engine), remote_(remote) {}
  bool OwnsBrowser() const override { return !remote_; }
  void Allocate(Done done) override {
    int start = ++engine_.starts;
    auto made = engine_.NewTransport();
    vcl::Application().Post(liveness_.Guard([this, start, made, done = std::move(done)] {
      engine_.channel = made;
      done(engine::Result<std::unique_ptr<engine::wire::Transport>>::Of(std::make_unique<Holder>(made)));
      if (!engine_.startWorks(start)) engine_.CloseLater();
    }));
  }
  void Release() override {
    ++engine_.releases;
    engine_.channel.reset();
  }
  std::string Describe() const override { return "The browser fake"; }

 private:
  // Owns a shared channel and forwards to it.
  class Holder : public engine::wire::Transport {
   public:
    explicit Holder(std::shared_ptr<ScriptedTransport> inner) : inner_(std::move(inner)) {
      inner_->OnMessage = [this](std::string_view m) {
        if (OnMessage) OnMessage(m);
      };
      inner_->OnClose = [this](const std::string& why) {
        if (OnClose) OnClose(why);
      };
    }
    ~Holder() override {
      inner_->OnMessage = nullptr;
      inner_->OnClose = nullptr;
    }
    void Send(std::string message) override { inner_->Send(std::move(message)); }
    void Close() override { inner_->Close(); }

   private:
    std::shared_ptr<ScriptedTransport> inner_;
  };

  Engine& engine_;
  bool remote_;
  vcl::Liveness liveness_;
};

}  // namespace fake
