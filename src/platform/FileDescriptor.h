#pragma once
// The POSIX edge in one place: one owner of a file descriptor, and one
// write loop with one rule for EINTR and EAGAIN.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace platform {

class SignalWatch;

// Owns a descriptor and closes it once, when it goes. Move-only.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }
  // Hands the descriptor over; this object owns none afterwards.
  int Release() { return std::exchange(fd_, -1); }
  void Close();

 private:
  int fd_ = -1;
};

// How a write waits for room.
enum class Waiting {
  InWrite,   // in write() itself (a regular file, where nothing waits long)
  InPoll,    // in poll(), where a caught signal ends the wait at once
  NotAtAll,  // only what the descriptor takes now goes out
};

struct WriteRule {
  Waiting waiting = Waiting::InWrite;
  // A signal it has caught stops the write before the next piece (not for
  // NotAtAll, which never waits).
  const SignalWatch* signals = nullptr;
  size_t mostAtOnce = SIZE_MAX;  // bytes handed to one write()
};

struct Written {
  size_t count = 0;          // bytes that went out
  int error = 0;             // errno of the write that failed, or 0
  bool interrupted = false;  // a caught signal stopped it
};

// Writes `bytes` to `fd` as `rule` says. EINTR is tried again, and so is
// EAGAIN (a non-blocking descriptor that filled up) except where the rule
// does not wait.
Written WriteAll(int fd, std::string_view bytes, const WriteRule& rule);

}  // namespace platform
