#include "TimeSource.h"

#include <boost/asio/steady_timer.hpp>

namespace vcl {
namespace {

class SteadyAlarm : public Alarm {
 public:
  SteadyAlarm(boost::asio::io_context& io, TimeSource::Clock::duration delay, std::function<void()> fire)
      : timer_(io, delay), fire_(std::make_shared<std::function<void()>>(std::move(fire))) {
    // The handler holds the callback, not the alarm: a completion already
    // queued when the alarm is dropped finds an empty callback.
    timer_.async_wait([fire = fire_](const boost::system::error_code& ec) {
      if (ec || !*fire) return;  // operation_aborted: cancelled, never fired
      auto call = std::move(*fire);
      *fire = nullptr;
      call();
    });
  }
  ~SteadyAlarm() override {
    *fire_ = nullptr;
    timer_.cancel();
  }

 private:
  boost::asio::steady_timer timer_;
  std::shared_ptr<std::function<void()>> fire_;
};

}  // namespace

std::unique_ptr<Alarm> RealTimeSource::After(Clock::duration delay, std::function<void()> fire) {
  return std::make_unique<SteadyAlarm>(io_, delay, std::move(fire));
}

}  // namespace vcl
