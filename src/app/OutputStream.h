#pragma once
// Standard output as the program writes it: bytes unconverted; on a
// terminal every statement reaches it before the statement ends, on a file
// or pipe bytes pass through a 128-byte buffer. A failed write raises
// EInOutError.
#include <string>
#include <string_view>

namespace app {

// The message for an operating-system error code, as the report shows it.
std::string InOutErrorMessage(int code);

class OutputStream {
 public:
  static constexpr size_t kBufferSize = 128;
  explicit OutputStream(int fd) : fd_(fd) {}

  // One write statement.
  void Write(std::string_view bytes);
  // One write statement of two pieces, e.g. a text and its line end.
  void Write(std::string_view first, std::string_view second);
  // Writes out what the buffer holds, as at program end; failures are not reported.
  void FlushQuietly();

 private:
  void Open();
  void Append(std::string_view bytes);
  void WriteAll(const char* data, size_t size);

  int fd_;
  bool opened_ = false;
  bool buffered_ = false;
  std::string buffer_;
};

}  // namespace app
