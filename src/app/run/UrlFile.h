#pragma once
// PAGESIFTER_URLS: the URLs of a long run, read one at a time as the run
// goes, from a file, a FIFO or standard input; a run can start before the
// list is complete, and the list may be larger than memory.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "SignalWatch.h"

namespace app::run {

constexpr size_t kMaxUrlLine = 64 * 1024;  // bytes in one line, its line end aside

class UrlFile {
 public:
  // Reads from `fd`, which it does not own (nor close); `name` is how
  // messages name it ("standard input" for "-"). `signals`, when given, ends
  // a wait for the next line with EInterrupted once it has caught a signal.
  UrlFile(int fd, std::string name, const platform::SignalWatch* signals = nullptr);

  // The next URL: the next line that is neither blank (only spaces and tabs)
  // nor starts with '#', without its line end (LF or CR LF) and trimmed of
  // spaces and tabs; nullopt at the end of the file. Blocks until a line is
  // complete or the file ends (a last line without a line end counts).
  // Raises ESettingError for a line longer than kMaxUrlLine and for a read
  // that fails.
  std::optional<std::string> Next();
  // Whether Next() would wait for its input now: no URL line is complete
  // and the file has not ended. Reads what is there without waiting, and
  // passes over blank and comment lines.
  bool Waiting();

 private:
  static constexpr size_t kChunk = 64 * 1024;  // bytes asked of one read()

  // The line from begin_ up to `lineEnd`, without the CR of a CR LF, nor
  // the byte order mark of a file's first line.
  std::string_view LineTo(size_t lineEnd) const;
  // Appends what one read() brings to the buffer; false at the end of the file.
  bool ReadChunk();
  [[noreturn]] void RefuseLongLine() const;

  int fd_;
  std::string name_;
  const platform::SignalWatch* signals_;
  std::string buffer_;  // bytes read and not yet handed out, from begin_ on
  size_t begin_ = 0;    // where the next line starts in buffer_
  size_t scanned_ = 0;  // end of the bytes from begin_ on known to hold no LF
  size_t lineNumber_ = 0;
  bool ended_ = false;  // read() has said end of file: never ask again
};

}  // namespace app::run
