#pragma once
// A message channel to the engine: whole messages out, whole messages in.
#include <functional>
#include <string>
#include <string_view>

namespace engine::wire {

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void Send(std::string message) = 0;
  // Stops reading and writing; OnClose is not called for a Close() of ours.
  virtual void Close() = 0;

  std::function<void(std::string_view message)> OnMessage;
  // Asked with the first bytes of each message; false drops the message
  // unread. May be left empty.
  std::function<bool(std::string_view head)> WantMessage;
  // The peer closed its end, or the channel failed.
  std::function<void(const std::string& why)> OnClose;
};

}  // namespace engine::wire
