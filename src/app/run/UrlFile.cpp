#include "UrlFile.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "AsciiCase.h"
#include "SettingFile.h"

namespace app::run {
namespace {

// The URL a line holds: the line without the blanks around it; empty for a
// blank line or a comment.
std::string_view UrlIn(std::string_view line) {
  const std::string_view url = vcl::TrimBlanks(line);
  return !url.empty() && url[0] != '#' ? url : std::string_view();
}

}  // namespace

UrlFile::UrlFile(int fd, std::string name, const platform::SignalWatch* signals)
    : fd_(fd), name_(std::move(name)), signals_(signals) {}

std::optional<std::string> UrlFile::Next() {
  for (;;) {
    size_t lineEnd = buffer_.find('\n', scanned_);
    const bool whole = lineEnd != std::string::npos;
    if (!whole) {
      scanned_ = buffer_.size();
      // One byte over the bound may still be the CR of a CR LF.
      if (buffer_.size() - begin_ > kMaxUrlLine + 1) {
        ++lineNumber_;
        RefuseLongLine();
      }
      if (!ended_ && ReadChunk()) continue;
      if (begin_ == buffer_.size()) return std::nullopt;
      lineEnd = buffer_.size();  // the last line, without a line end
    }
    const std::string_view line = LineTo(lineEnd);
    ++lineNumber_;
    if (line.size() > kMaxUrlLine) RefuseLongLine();
    std::string url(UrlIn(line));
    begin_ = scanned_ = whole ? lineEnd + 1 : lineEnd;
    if (!url.empty()) return url;
  }
}

bool UrlFile::Waiting() {
  for (;;) {
    const size_t lineEnd = buffer_.find('\n', begin_);
    if (lineEnd != std::string::npos) {
      const std::string_view line = LineTo(lineEnd);
      // A URL, or a line Next() refuses: either way Next() does not wait.
      if (!UrlIn(line).empty() || line.size() > kMaxUrlLine) return false;
      ++lineNumber_;
      begin_ = scanned_ = lineEnd + 1;
      continue;
    }
    if (ended_ || buffer_.size() - begin_ > kMaxUrlLine + 1) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return true;
    ReadChunk();
  }
}

std::string_view UrlFile::LineTo(size_t lineEnd) const {
  std::string_view line(buffer_.data() + begin_, lineEnd - begin_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Editors that save UTF-8 with a byte order mark put it before the first URL.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (lineNumber_ == 0 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    line.remove_prefix(kByteOrderMark.size());
  return line;
}

bool UrlFile::ReadChunk() {
  // What was handed out goes before a read, so the buffer never holds more
  // than an unfinished line and one chunk.
  buffer_.erase(0, begin_);
  scanned_ -= begin_;
  begin_ = 0;
  const size_t held = buffer_.size();
  buffer_.resize(held + kChunk);
  for (;;) {
    // A caught signal ends the wait; the wait is in poll(), never in read().
    if (signals_ && !platform::WaitUntilReady(fd_, POLLIN, signals_)) {
      buffer_.resize(held);
      vcl::Raise(vcl::EInterrupted(signals_->Caught()));
    }
    const ssize_t n = read(fd_, &buffer_[held], kChunk);
    if (n >= 0) {
      buffer_.resize(held + static_cast<size_t>(n));
      ended_ = n == 0;
      return !ended_;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {  // a non-blocking descriptor
      if (!signals_) platform::WaitUntilReady(fd_, POLLIN, nullptr);
      continue;
    }
    buffer_.resize(held);
    vcl::Raise(cli::CannotBeRead("PAGESIFTER_URLS", name_, error));
  }
}

void UrlFile::RefuseLongLine() const {
  vcl::Raise(cli::ESettingError("PAGESIFTER_URLS must be a file of URLs, one a line of at most " +
                           std::to_string(kMaxUrlLine) + " bytes, not: " + name_ + " line " +
                           std::to_string(lineNumber_)));
}

}  // namespace app::run
