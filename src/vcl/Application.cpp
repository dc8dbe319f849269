#include "Application.h"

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

void TApplication::HandleMessage() {
  if (io_.stopped()) io_.restart();
  io_.run_one();
}

void TApplication::HandleMessage(std::chrono::milliseconds timeout) {
  if (io_.stopped()) io_.restart();
  io_.run_one_for(timeout);
}

bool TApplication::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (io_.stopped()) io_.restart();
    if (Clock::now() >= deadline) return done();
    io_.run_one_until(deadline);
  }
  return true;
}

}  // namespace vcl
