#include "SeenUrls.h"

#include <functional>

namespace app::run {
namespace {

constexpr uint64_t kEmpty = 0;
constexpr size_t kFirstSlots = 1024;

}  // namespace

SeenUrls::SeenUrls(Hash hash) : hash_(hash), slots_(kFirstSlots, kEmpty) {}

uint64_t SeenUrls::DefaultHash(std::string_view url) { return std::hash<std::string_view>()(url); }

uint64_t SeenUrls::Key(std::string_view url) const {
  const uint64_t key = hash_(url);
  // A hash equal to the free slots' marker is kept as 1 instead (sharing
  // its key with a URL whose hash is 1).
  return key == kEmpty ? 1 : key;
}

size_t SeenUrls::SlotOf(uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = key & mask;
  // Never endless: the table is at most 3/4 full, so a free slot comes.
  while (slots_[slot] != kEmpty && slots_[slot] != key) slot = (slot + 1) & mask;
  return slot;
}

bool SeenUrls::Insert(std::string_view url) {
  const uint64_t key = Key(url);
  size_t slot = SlotOf(key);
  if (slots_[slot] == key) return false;
  if ((size_ + 1) * 4 > slots_.size() * 3) {
    Grow();
    slot = SlotOf(key);
  }
  slots_[slot] = key;
  ++size_;
  return true;
}

bool SeenUrls::Contains(std::string_view url) const {
  const uint64_t key = Key(url);
  return slots_[SlotOf(key)] == key;
}

void SeenUrls::Grow() {
  std::vector<uint64_t> old(slots_.size() * 2, kEmpty);
  old.swap(slots_);
  for (const uint64_t key : old)
    if (key != kEmpty) slots_[SlotOf(key)] = key;
}

}  // namespace app::run
