#pragma once
// Cuts a byte stream into NUL-terminated messages. Only newly read bytes are
// searched, a partial message is carried into the next read, and a message
// longer than the cap is an error rather than unbounded growth.
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace engine::wire {

class FrameSplitter {
 public:
  explicit FrameSplitter(size_t maxMessage) : maxMessage_(maxMessage) {}

  // Where the next read may put at least `minFree` bytes.
  char* WriteArea(size_t minFree, size_t* available);
  // How much of a message's start `wanted` is shown.
  static constexpr size_t kHead = 32;

  // Takes `n` bytes just written to the write area and hands out every
  // message they complete. A message whose start `wanted` turns down is
  // skipped as it streams in, never held whole. Returns false when a
  // message outgrows the cap.
  bool Commit(size_t n, const std::function<void(std::string_view)>& onMessage,
              const std::function<bool(std::string_view head)>& wanted = {});
  size_t Pending() const { return end_ - begin_; }
  // Gives back the memory of a large message once nothing is pending.
  void Shrink();

 private:
  size_t maxMessage_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // start of the message being collected
  size_t end_ = 0;    // end of the bytes read so far
  bool decided_ = false;   // `wanted` has seen the current message's start
  bool skipping_ = false;  // the current message is being dropped
};

}  // namespace engine::wire
