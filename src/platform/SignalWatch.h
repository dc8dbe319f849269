#pragma once
// The signals that end a run (SIGINT, SIGTERM, SIGHUP), caught so that the
// program can shut down its own way, whatever it is doing when one comes:
// waiting in the event loop (it watches WakeFd()) or in a write (which
// returns EINTR, since the handlers do not restart system calls, or wakes
// from WaitUntilReady()).
#include "FileDescriptor.h"

namespace platform {

class SignalWatch {
 public:
  // Installs the handlers; one watch at a time per process.
  SignalWatch();
  // Puts back the handlers that were there before.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The first signal caught, or 0.
  int Caught() const;
  // Readable from the first caught signal on, and stays so.
  int WakeFd() const { return wakeFd_.Get(); }

 private:
  FileDescriptor wakeFd_;
};

// Blocks until `fd` is ready for `events` (poll's POLLIN, POLLOUT): true; or
// until `signals`, when given, has caught a signal: false. A descriptor in
// error counts as ready, so that the next call on it reports the error.
bool WaitUntilReady(int fd, short events, const SignalWatch* signals);

// Whether `fd` is ready for `events` now, without waiting.
bool ReadyNow(int fd, short events);

}  // namespace platform
