#pragma once
// Standard output as the program writes it: bytes unconverted; on a
// terminal every statement reaches it before the statement ends, on a file
// or pipe bytes pass through a 128-byte buffer. A failed write raises
// EInOutError. Where a write can wait (a pipe, a socket, a device), it waits
// for room in poll(), never in write(): a descriptor that is non-blocking or
// read late loses nothing, and a caught signal ends the wait at once with
// EInterrupted.
#include <string>
#include <string_view>

#include "SignalWatch.h"

namespace app::output {

// The message for an operating-system error code, as the report shows it.
std::string InOutErrorMessage(int code);

class OutputStream {
 public:
  static constexpr size_t kBufferSize = 128;
  // `signals`, when given, stops the output once it has caught a signal.
  explicit OutputStream(int fd, const platform::SignalWatch* signals = nullptr) : fd_(fd), signals_(signals) {}

  // One write statement.
  void Write(std::string_view bytes);
  // One write statement of two pieces, e.g. a text and its line end.
  void Write(std::string_view first, std::string_view second);
  // One write statement that goes out at once, past the buffer. Up to
  // PIPE_BUF bytes go in a single write(), which a pipe takes whole or not
  // at all: a reader never sees part of such a statement.
  void WriteWhole(std::string_view bytes);
  // Writes out what the buffer holds, as at program end; failures are not
  // reported. Once a signal has been caught, only what the descriptor takes
  // at once goes out and the rest is dropped.
  void FlushQuietly();
  // The descriptor written to.
  int Fd() const { return fd_; }

 private:
  void Open();
  void Append(std::string_view bytes);
  void WriteAll(std::string_view bytes);
  void WriteWhatFitsNow(std::string_view bytes);
  bool Interrupted() const { return signals_ && signals_->Caught() != 0; }

  int fd_;
  const platform::SignalWatch* signals_;
  bool opened_ = false;
  bool buffered_ = false;
  bool mayBlock_ = true;  // anything but a regular file can keep a write waiting
  std::string buffer_;
};

}  // namespace app::output
