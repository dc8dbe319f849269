#pragma once
// The DevTools Protocol over a WebSocket to a browser that runs elsewhere
// (ws:// or wss://): one text message is one protocol message. Everything
// runs on the given loop; a peer that stops answering is found out by
// pings and reported like any other loss of the connection.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "EndpointAddress.h"
#include "IoContext.h"
#include "Result.h"
#include "wire/Transport.h"

namespace engine::wire {

class WebSocketTransport : public Transport {
 public:
  struct Timeouts {
    // The whole way up: host lookup, TCP, TLS and WebSocket handshakes.
    std::chrono::milliseconds connect{10000};
    // Silence after which the peer counts as gone; a ping goes out halfway.
    std::chrono::milliseconds idle{15000};
  };
  // The engine caps its own messages at 100 MB; allow some more.
  static constexpr size_t kMaxMessage = 256u << 20;

  WebSocketTransport(boost::asio::io_context& io, EndpointAddress address, Timeouts timeouts);
  ~WebSocketTransport() override;
  WebSocketTransport(const WebSocketTransport&) = delete;
  WebSocketTransport& operator=(const WebSocketTransport&) = delete;

  // Opens the connection. `done` runs once, from the loop: connected, or
  // with one sentence naming the masked address and the step that failed; it never
  // runs after Close() or destruction. Messages sent before then wait.
  void Connect(std::function<void(Result<void> connected)> done);
  void Send(std::string message) override;
  // Sends the peer a close frame (in the background, bounded) and calls
  // nothing back any more. Safe at any moment, also during Connect.
  void Close() override;

 private:
  class Link;
  std::shared_ptr<Link> link_;
};

}  // namespace engine::wire
