#include "Timer.h"

#include "Application.h"

namespace vcl {

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(Application().Io()) {}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  ++generation_;
  if (enabled_) {
    Schedule();
  } else {
    timer_.cancel();
  }
}

void TTimer::SetInterval(std::chrono::milliseconds interval) {
  if (interval == interval_) return;
  interval_ = interval;
  if (enabled_) {
    ++generation_;
    Schedule();
  }
}

void TTimer::Schedule() {
  timer_.expires_after(interval_);
  timer_.async_wait([this, generation = generation_](const boost::system::error_code& ec) {
    // operation_aborted means cancelled, never fired.
    if (ec || generation != generation_ || !enabled_) return;
    Tick();
  });
}

void TTimer::Tick() {
  Schedule();  // the next interval counts from this tick
  if (OnTimer) OnTimer(this);
}

}  // namespace vcl
