#include "OutputStream.h"

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>

#include "Exception.h"
#include "FileDescriptor.h"

namespace app::output {
namespace {

// The stream could not be opened for writing at all.
constexpr int kFileNotOpenForOutput = 105;

// Most bytes handed to one write() where a write can block. A pipe that
// polls writable has room for PIPE_BUF bytes, so even a blocking pipe takes
// this much at once: the wait is always in poll(), where a signal ends it.
constexpr size_t kMostAtOnce = PIPE_BUF;

[[noreturn]] void RaiseInOut(int code) { vcl::Raise(vcl::EInOutError(code, InOutErrorMessage(code))); }

// Linux error numbers mapped by meaning onto the codes that have messages.
int ReportedCode(int error) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case EBADF: return kFileNotOpenForOutput;
    default: return error;
  }
}

}  // namespace

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    default: return "I/O error " + std::to_string(code);
  }
}

void OutputStream::Open() {
  opened_ = true;
  struct stat st;
  if (fstat(fd_, &st) != 0) RaiseInOut(kFileNotOpenForOutput);
  if (S_ISCHR(st.st_mode)) {
    buffered_ = false;
  } else if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    buffered_ = true;
  } else {
    RaiseInOut(kFileNotOpenForOutput);
  }
  mayBlock_ = !S_ISREG(st.st_mode);
}

void OutputStream::WriteAll(std::string_view bytes) {
  const platform::Written written =
      mayBlock_ ? platform::WriteAll(fd_, bytes, {platform::Waiting::InPoll, signals_, kMostAtOnce})
                : platform::WriteAll(fd_, bytes, {platform::Waiting::InWrite, signals_});
  if (written.interrupted) vcl::Raise(vcl::EInterrupted(signals_->Caught()));
  if (written.error) RaiseInOut(ReportedCode(written.error));
}

void OutputStream::WriteWhatFitsNow(std::string_view bytes) {
  platform::WriteAll(fd_, bytes, {platform::Waiting::NotAtAll, nullptr, kMostAtOnce});
}

void OutputStream::Write(std::string_view bytes) { Write(bytes, {}); }

void OutputStream::Write(std::string_view first, std::string_view second) {
  if (!opened_) Open();
  if (!buffered_) {
    WriteAll(first);
    WriteAll(second);
    return;
  }
  Append(first);
  Append(second);
}

void OutputStream::WriteWhole(std::string_view bytes) {
  if (!opened_) Open();
  if (!buffer_.empty()) {
    std::string held;
    held.swap(buffer_);
    WriteAll(held);
  }
  WriteAll(bytes);
}

// The buffer goes out each time it fills. Writing every full 128-byte block
// of a statement together puts the same bytes out at the same point as
// block-by-block writes, with far fewer system calls.
void OutputStream::Append(std::string_view bytes) {
  if (!buffer_.empty()) {
    size_t fill = std::min(kBufferSize - buffer_.size(), bytes.size());
    buffer_.append(bytes.substr(0, fill));
    bytes.remove_prefix(fill);
    if (buffer_.size() < kBufferSize) return;
    std::string full;
    full.swap(buffer_);
    WriteAll(full);
  }
  size_t blocks = bytes.size() - bytes.size() % kBufferSize;
  WriteAll(bytes.substr(0, blocks));
  buffer_.assign(bytes.substr(blocks));
}

void OutputStream::FlushQuietly() {
  if (buffer_.empty()) return;
  std::string pending;
  pending.swap(buffer_);
  try {
    if (Interrupted())
      WriteWhatFitsNow(pending);
    else
      WriteAll(pending);
  } catch (const vcl::EInOutError&) {
  } catch (const vcl::EInterrupted&) {
  }
}

}  // namespace app::output
