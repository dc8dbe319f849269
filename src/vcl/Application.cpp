#include "Application.h"

#include <boost/asio/post.hpp>
#include <stdexcept>

namespace vcl {

TApplication& TApplication::Instance() {
  static TApplication app;
  return app;
}

// The work guard keeps run_one() blocking instead of returning when no
// handler is queued, so waiting on a timer never turns into a spin.
TApplication::TApplication() : io_(1), work_(boost::asio::make_work_guard(io_)) {}

void TApplication::ProcessMessages() {
  if (io_.stopped()) io_.restart();
  io_.poll();
}

// Runs one handler, waiting for it no later than `deadline`; false when
// none ran.
bool TApplication::RunOneUntil(Clock::time_point deadline) {
  if (io_.stopped()) io_.restart();
  if (!time_->IsVirtual()) return io_.run_one_until(deadline) > 0;
  if (io_.poll_one() > 0) return true;
  if (!time_->Advance(deadline)) return false;
  return io_.poll_one() > 0;
}

void TApplication::HandleMessage() {
  if (!time_->IsVirtual()) {
    if (io_.stopped()) io_.restart();
    io_.run_one();
    return;
  }
  if (!RunOneUntil(Clock::time_point::max()))
    throw std::logic_error("the loop waits for something that can never happen");
}

void TApplication::HandleMessage(std::chrono::milliseconds timeout) { RunOneUntil(time_->Now() + timeout); }

bool TApplication::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (time_->Now() >= deadline) return done();
    RunOneUntil(deadline);
  }
  return true;
}

void TApplication::Post(std::function<void()> handler) { boost::asio::post(io_, std::move(handler)); }

}  // namespace vcl
