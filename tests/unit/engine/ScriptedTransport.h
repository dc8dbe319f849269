#pragma once
// A transport for protocol-layer tests: it records what is sent, and the
// test (or a scripted engine) pushes replies and events back.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wire/Transport.h"

class ScriptedTransport : public engine::wire::Transport {
 public:
  using Json = nlohmann::json;

  std::vector<Json> sent;
  bool closed = false;
  // Sees every message sent, after it is recorded.
  std::function<void(const Json& message)> onSend;

  void Send(std::string message) override {
    sent.push_back(Json::parse(message));
    if (onSend) onSend(sent.back());
  }
  void Close() override { closed = true; }

  // Delivers a message now, as the channel would.
  void Push(const Json& message) {
    if (!closed && OnMessage) OnMessage(message.dump());
  }
  void PeerCloses(const std::string& why = "the engine closed its pipe") {
    if (!closed && OnClose) OnClose(why);
  }

  // The messages sent with this method, in order.
  std::vector<Json> Sent(const std::string& method) const {
    std::vector<Json> found;
    for (const auto& m : sent)
      if (m.value("method", "") == method) found.push_back(m);
    return found;
  }
};
