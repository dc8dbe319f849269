#pragma once
// The program's one event loop. Timers, the browser's channel and signals
// all deliver their handlers here; nothing runs on another thread.
#include <chrono>
#include <functional>
#include <memory>

#include "IoContext.h"
#include "TimeSource.h"

namespace vcl {

class TApplication {
 public:
  using Clock = TimeSource::Clock;

  static TApplication& Instance();

  boost::asio::io_context& Io();
  // Where timers and deadlines take their time from.
  TimeSource& Time() { return *time_; }
  void SetTime(TimeSource* time) { time_ = time ? time : real_.get(); }

  // Runs every handler that is ready now and returns; never waits.
  void ProcessMessages();
  // Blocks until one handler has run: the non-spinning form of a message
  // wait. Under virtual time an idle loop moves the clock to the next alarm
  // instead; with nothing left to happen at all it throws std::logic_error.
  void HandleMessage();
  // The same, giving up after `timeout`.
  void HandleMessage(std::chrono::milliseconds timeout);
  // Runs handlers until done() holds or the deadline passes; returns done().
  bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline);
  // Runs `handler` from the loop, after what is ready now; never inside
  // the call.
  void Post(std::function<void()> handler);

 private:
  TApplication();
  ~TApplication();
  bool RunOneUntil(Clock::time_point deadline);

  struct Loop;  // the io_context and what keeps it waiting
  std::unique_ptr<Loop> loop_;
  std::unique_ptr<RealTimeSource> real_;
  TimeSource* time_;
};

inline TApplication& Application() { return TApplication::Instance(); }

// Lets `object` go from the loop: it may be in the middle of calling us.
template <typename T>
void DeleteLater(std::unique_ptr<T> object) {
  if (object) Application().Post([doomed = std::shared_ptr<T>(std::move(object))] {});
}

}  // namespace vcl
