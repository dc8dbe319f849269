#pragma once
// Virtual time for tests: the clock stands still until the loop has nothing
// left to run, then jumps to the next alarm. Installed on the application
// for the lifetime of the object.
#include <map>
#include <memory>

#include "Liveness.h"
#include "TimeSource.h"

namespace vcl {

class VirtualTime : public TimeSource {
 public:
  // Installs itself as the application's time source; the previous one
  // comes back when this object goes.
  VirtualTime();
  ~VirtualTime() override;
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  Clock::time_point Now() const override { return now_; }
  std::unique_ptr<Alarm> After(Clock::duration delay, std::function<void()> fire) override;
  bool Advance(Clock::time_point limit) override;
  bool IsVirtual() const override { return true; }

  // Time passed since this object was made.
  Clock::duration Elapsed() const { return now_ - start_; }

 private:
  struct Entry {
    std::shared_ptr<std::function<void()>> fire;
  };
  class Handle;

  Clock::time_point start_;
  Clock::time_point now_;
  uint64_t next_ = 0;
  // Due time and order of setting; equal times fire in the order they were set.
  std::map<std::pair<Clock::time_point, uint64_t>, Entry> alarms_;
  TimeSource* previous_;
  Liveness liveness_;  // last: the alarms it has handed out check it
};

}  // namespace vcl
