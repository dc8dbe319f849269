#pragma once
// A periodic timer on the application loop with the Enabled/Interval/OnTimer
// rules the host relies on: enabling an enabled timer does not restart it,
// enabling a disabled one starts a fresh interval, disabling stops it.
#include <chrono>
#include <functional>
#include <memory>

#include "Component.h"
#include "TimeSource.h"

namespace vcl {

class TTimer : public TComponent {
 public:
  // Takes its time from `time`, or from the application's when null.
  explicit TTimer(TComponent* owner, TimeSource* time = nullptr);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::chrono::milliseconds Interval() const { return interval_; }
  // A new interval applies from the next start (as on a disabled timer).
  void SetInterval(std::chrono::milliseconds interval);

  std::function<void(TComponent* sender)> OnTimer;

 private:
  void Schedule();
  void Tick();

  TimeSource* time_;
  // Dropped on stop, restart and destruction: a tick queued before any of
  // them never runs.
  std::unique_ptr<Alarm> alarm_;
  std::chrono::milliseconds interval_{1000};
  bool enabled_ = false;
};

}  // namespace vcl
