#pragma once
// A crawl's queue of URLs still to visit, first in, first out, in bounded
// memory: past `inMemory` entries, the newer ones wait in a spill file, and
// come back in batches once the older ones are gone. The file is unlinked
// as soon as it is made, so it goes with the process however the run ends,
// and it is emptied whenever all of it has been read back.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "FileDescriptor.h"

namespace app::run {

struct FrontierEntry {
  std::string url;
  int depth = 0;
  std::string foundOn;  // the page whose link it is; "" for a seed
  bool operator==(const FrontierEntry&) const = default;
};

class Frontier {
 public:
  // `spillFolder`: where the spill file is made (the run's TMPDIR, else
  // /tmp); only once more than `inMemory` (at least 1) entries wait.
  explicit Frontier(std::string spillFolder, size_t inMemory = 10000);

  // Throws vcl::EInOutError, naming the folder, when the spill file cannot
  // be made or written; the queue is then as it was before.
  void Push(FrontierEntry entry);
  // The oldest entry; nothing when the queue is empty. Throws
  // vcl::EInOutError when the spill file cannot be read.
  std::optional<FrontierEntry> Pop();
  size_t Size() const { return memory_.size() + spilled_; }
  bool Empty() const { return Size() == 0; }

 private:
  void Spill(const FrontierEntry& entry);
  void ReadBack();
  // Appends to `buffer` up to `size` bytes of the file from `offset` on.
  void ReadAt(off_t offset, size_t size, std::string& buffer) const;
  [[noreturn]] void Fail(const char* what, int error) const;

  const std::string folder_;
  const size_t inMemory_;
  std::deque<FrontierEntry> memory_;  // all older than any entry in the file
  platform::FileDescriptor file_;
  size_t spilled_ = 0;   // entries in the file
  off_t readFrom_ = 0;   // where its oldest entry begins
  off_t writeAt_ = 0;    // where its next entry goes
};

}  // namespace app::run
