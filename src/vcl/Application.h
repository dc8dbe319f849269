#pragma once
// The program's one event loop. Timers, the browser pipe and signals all
// deliver their handlers here; nothing runs on another thread.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

namespace vcl {

class TApplication {
 public:
  using Clock = std::chrono::steady_clock;

  static TApplication& Instance();

  boost::asio::io_context& Io() { return io_; }

  // Runs every handler that is ready now and returns; never waits.
  void ProcessMessages();
  // Blocks until one handler has run: the non-spinning form of a message wait.
  void HandleMessage();
  // The same, giving up after `timeout`.
  void HandleMessage(std::chrono::milliseconds timeout);
  // Runs handlers until done() holds or the deadline passes; returns done().
  bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline);

 private:
  TApplication();
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
};

inline TApplication& Application() { return TApplication::Instance(); }

}  // namespace vcl
