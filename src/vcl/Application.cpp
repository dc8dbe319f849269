#include "Application.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <stdexcept>

namespace vcl {

TApplication& TApplication::Instance() {
  static TApplication app;
  return app;
}

// The work guard keeps run_one() blocking instead of returning when no
// handler is queued, so waiting on a timer never turns into a spin.
struct TApplication::Loop {
  boost::asio::io_context io{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
};

TApplication::TApplication()
    : loop_(std::make_unique<Loop>()), real_(std::make_unique<RealTimeSource>(loop_->io)), time_(real_.get()) {}

TApplication::~TApplication() = default;

boost::asio::io_context& TApplication::Io() { return loop_->io; }

void TApplication::ProcessMessages() {
  if (loop_->io.stopped()) loop_->io.restart();
  loop_->io.poll();
}

// Runs one handler, waiting for it no later than `deadline`; false when
// none ran.
bool TApplication::RunOneUntil(Clock::time_point deadline) {
  if (loop_->io.stopped()) loop_->io.restart();
  if (!time_->IsVirtual()) return loop_->io.run_one_until(deadline) > 0;
  if (loop_->io.poll_one() > 0) return true;
  if (!time_->Advance(deadline)) return false;
  return loop_->io.poll_one() > 0;
}

void TApplication::HandleMessage() {
  if (!time_->IsVirtual()) {
    if (loop_->io.stopped()) loop_->io.restart();
    loop_->io.run_one();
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

void TApplication::Post(std::function<void()> handler) { boost::asio::post(loop_->io, std::move(handler)); }

}  // namespace vcl
