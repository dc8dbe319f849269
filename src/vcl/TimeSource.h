#pragma once
// Where the program's timers and deadlines get their time from. The real
// source runs on the event loop's steady clock; tests put a virtual one in
// its place so that a ten-second time-out takes no time at all.
#include <chrono>
#include <functional>
#include <memory>

#include "IoContext.h"

namespace vcl {

// A pending alarm; dropping it cancels the alarm, so a callback can never
// outlive the object that set it.
class Alarm {
 public:
  virtual ~Alarm() = default;
};

class TimeSource {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~TimeSource() = default;

  virtual Clock::time_point Now() const = 0;
  // Runs `fire` from the event loop once `delay` has passed, unless the
  // returned alarm has been dropped by then.
  [[nodiscard]] virtual std::unique_ptr<Alarm> After(Clock::duration delay, std::function<void()> fire) = 0;
  // Virtual time only: moves the clock to the next alarm due no later than
  // `limit` and queues it; false when no alarm is due by then (the clock is
  // then at `limit`). Real time never jumps.
  virtual bool Advance(Clock::time_point limit) {
    (void)limit;
    return false;
  }
  virtual bool IsVirtual() const { return false; }
  // The time left until `deadline`, at least a millisecond: a step with no
  // time left still gets its answer or its time-out from the loop.
  std::chrono::milliseconds Until(Clock::time_point deadline) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now());
    return left > std::chrono::milliseconds(1) ? left : std::chrono::milliseconds(1);
  }
};

// Steady-clock alarms on an io_context.
class RealTimeSource : public TimeSource {
 public:
  explicit RealTimeSource(boost::asio::io_context& io) : io_(io) {}
  Clock::time_point Now() const override { return Clock::now(); }
  std::unique_ptr<Alarm> After(Clock::duration delay, std::function<void()> fire) override;

 private:
  boost::asio::io_context& io_;
};

}  // namespace vcl
