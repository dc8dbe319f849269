#include "Timer.h"

#include "Application.h"

namespace vcl {

TTimer::TTimer(TComponent* owner, TimeSource* time) : TComponent(owner), time_(time) {}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled_) {
    Schedule();
  } else {
    alarm_.reset();
  }
}

void TTimer::SetInterval(std::chrono::milliseconds interval) {
  if (interval == interval_) return;
  interval_ = interval;
  if (enabled_) Schedule();
}

void TTimer::Schedule() {
  TimeSource& time = time_ ? *time_ : Application().Time();
  alarm_ = time.After(interval_, [this] { Tick(); });
}

void TTimer::Tick() {
  Schedule();  // the next interval counts from this tick
  if (OnTimer) OnTimer(this);
}

}  // namespace vcl
