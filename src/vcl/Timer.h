#pragma once
// A periodic timer on the application loop with the Enabled/Interval/OnTimer
// rules the host relies on: enabling an enabled timer does not restart it,
// enabling a disabled one starts a fresh interval, disabling stops it.
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>

#include "Component.h"

namespace vcl {

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::chrono::milliseconds Interval() const { return interval_; }
  // A new interval applies from the next start (as on a disabled timer).
  void SetInterval(std::chrono::milliseconds interval);

  std::function<void(TComponent* sender)> OnTimer;

 private:
  void Schedule();
  void Tick();

  boost::asio::steady_timer timer_;
  std::chrono::milliseconds interval_{1000};
  bool enabled_ = false;
  uint64_t generation_ = 0;  // a tick queued before a stop or restart is stale
};

}  // namespace vcl
