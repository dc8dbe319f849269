#pragma once
// How a caught SIGINT, SIGTERM or SIGHUP ends the run: it ends the event
// loop's wait at once, and the run's exit code is 128+n whatever else
// happened, the engine's shutdown included.
#include <functional>
#include <memory>

#include "IoContext.h"
#include "SignalWatch.h"

namespace app {

// While it lives, a caught signal throws EInterrupted out of the loop's
// current or next wait, where a fetch's caller sees it as any error.
class EndLoopOnSignal {
 public:
  EndLoopOnSignal(boost::asio::io_context& io, const platform::SignalWatch& signals);
  ~EndLoopOnSignal();
  EndLoopOnSignal(const EndLoopOnSignal&) = delete;
  EndLoopOnSignal& operator=(const EndLoopOnSignal&) = delete;

 private:
  struct Watch;  // the wait on the watch's descriptor
  std::unique_ptr<Watch> watch_;
};

// Runs the engine's shutdown, gracefully only when nothing has ended the run
// early, and gives the exit code: 128+n once signal n has been caught, at
// any point up to here, `code` otherwise.
int FinishRun(int code, const platform::SignalWatch& signals, const std::function<void(bool graceful)>& shutDown);

}  // namespace app
