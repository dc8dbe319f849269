#pragma once
// The URLs a crawl has seen, in 8 bytes each at most 3/4 full: only a
// 64-bit hash of each URL is kept, in an open-addressing table that doubles
// as it fills. Two URLs share a hash with a chance of about n^2 / 2^65 (one
// in 36 million for a million URLs); the later one then counts as seen.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace app::run {

class SeenUrls {
 public:
  using Hash = uint64_t (*)(std::string_view);
  // `hash`: libstdc++'s 64-bit string hash; tests give one of their own.
  explicit SeenUrls(Hash hash = DefaultHash);

  // Adds `url`; true when it was not there yet.
  bool Insert(std::string_view url);
  bool Contains(std::string_view url) const;
  size_t Size() const { return size_; }
  // Slots in the table, 8 bytes each: at least 4/3 of Size(), and past the
  // first 1024 less than 8/3 of it.
  size_t Capacity() const { return slots_.size(); }

  static uint64_t DefaultHash(std::string_view url);

 private:
  uint64_t Key(std::string_view url) const;
  // The slot that holds `key`, or the empty one where it would go.
  size_t SlotOf(uint64_t key) const;
  void Grow();

  Hash hash_;
  std::vector<uint64_t> slots_;  // a power of two of them; kEmpty marks a free one
  size_t size_ = 0;
};

}  // namespace app::run
