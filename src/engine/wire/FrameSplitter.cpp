/*
 * Collects bytes in one buffer and hands out the NUL-terminated pieces as views into it. The
 * caller gets room from WriteArea, reads into it, then passes the count to Commit; begin_ and end_
 * bound what is still pending. A view handed out holds only during the callback, since later calls
 * move or overwrite the bytes.
 */
#include "wire/FrameSplitter.h"

#include <algorithm>
#include <cstring>

namespace engine::wire {

char* FrameSplitter::WriteArea(size_t minFree, size_t* available) {
  // Room is first sought by moving the pending bytes to the front; the buffer grows only if that
  // is not enough.
  if (begin_ > 0 && (begin_ == end_ || buffer_.size() - end_ < minFree)) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < minFree) buffer_.resize(std::max(buffer_.size() * 2, end_ + minFree));
  *available = buffer_.size() - end_;
  return buffer_.data() + end_;
}

bool FrameSplitter::Commit(size_t n, const std::function<void(std::string_view)>& onMessage,
                           const std::function<bool(std::string_view head)>& wanted) {
  // Earlier bytes hold no NUL. With "ab" pending and "c\0d" read, the scan starts at 2, "abc" goes
  // out and "d" stays.
  size_t scan = end_;
  end_ += n;
  while (true) {
    if (skipping_) {
      const void* nul = std::memchr(buffer_.data() + scan, '\0', end_ - scan);
      if (!nul) {
        begin_ = end_ = 0;  // nothing of an unwanted message is kept
        return true;
      }
      begin_ = scan = static_cast<const char*>(nul) - buffer_.data() + 1;
      skipping_ = decided_ = false;
      continue;
    }
    if (!decided_ && wanted && begin_ < end_) {
      size_t have = std::min(end_ - begin_, kHead);
      const void* nul = std::memchr(buffer_.data() + begin_, '\0', have);
      // A message shorter than kHead is judged once its NUL is there.
      if (nul || have == kHead) {
        size_t headSize = nul ? static_cast<const char*>(nul) - (buffer_.data() + begin_) : have;
        decided_ = true;
        if (!wanted(std::string_view(buffer_.data() + begin_, headSize))) {
          skipping_ = true;
          scan = begin_;
          continue;
        }
      }
    }
    const void* nul = std::memchr(buffer_.data() + scan, '\0', end_ - scan);
    if (!nul) break;
    size_t at = static_cast<const char*>(nul) - buffer_.data();
    onMessage(std::string_view(buffer_.data() + begin_, at - begin_));
    begin_ = scan = at + 1;
    decided_ = false;
  }
  if (begin_ == end_) begin_ = end_ = 0;
  return end_ - begin_ <= maxMessage_;
}

void FrameSplitter::Shrink() {
  constexpr size_t kKeep = 1 << 20;
  if (buffer_.size() <= kKeep || end_ - begin_ > kKeep) return;
  // At least 64 KB stay (1048576 / 16), more if more is pending.
  std::vector<char> smaller(std::max<size_t>(kKeep / 16, end_ - begin_));
  std::copy(buffer_.begin() + begin_, buffer_.begin() + end_, smaller.begin());
  end_ -= begin_;
  begin_ = 0;
  buffer_.swap(smaller);
}

}  // namespace engine::wire
