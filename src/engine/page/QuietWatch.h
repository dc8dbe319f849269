#pragma once
// When a settling page is quiet: no request of its own in flight and nothing
// changed on it for a while. A request open for longer than `longRequest`
// stops counting (long-polls, event streams and WebSockets never end). A
// pure state machine: time comes in with each call.
#include <chrono>
#include <map>
#include <string>

#include "TimeSource.h"

namespace engine::page {

class QuietWatch {
 public:
  using Clock = vcl::TimeSource::Clock;

  QuietWatch(Clock::duration quietFor, Clock::duration longRequest)
      : quietFor_(quietFor), longRequest_(longRequest) {}

  // Watching starts (a new document): nothing open, everything new.
  void Reset(Clock::time_point now);
  void RequestStarted(const std::string& id, Clock::time_point now);
  void RequestEnded(const std::string& id, Clock::time_point now);
  // What the page shows last changed at `when`.
  void Changed(Clock::time_point when);

  bool Quiet(Clock::time_point now) const { return now >= QuietAt(); }
  // When the page is quiet if nothing else happens.
  Clock::time_point QuietAt() const;

 private:
  Clock::duration quietFor_;
  Clock::duration longRequest_;
  Clock::time_point lastActivity_{};
  std::map<std::string, Clock::time_point> open_;  // by request id: when it started
};

}  // namespace engine::page
