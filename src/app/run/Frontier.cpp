#include "Frontier.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Exception.h"

namespace app::run {
namespace {

// An entry in the file: its url's and foundOn's lengths and its depth, then
// the url's and foundOn's bytes, whatever they are.
struct RecordHeader {
  uint64_t urlSize;
  uint64_t foundOnSize;
  int64_t depth;
};

// Bytes read from the file at once when entries come back.
constexpr size_t kReadChunk = 256 * 1024;

}  // namespace

Frontier::Frontier(std::string spillFolder, size_t inMemory)
    : folder_(std::move(spillFolder)), inMemory_(std::max<size_t>(inMemory, 1)) {}

void Frontier::Push(FrontierEntry entry) {
  if (spilled_ == 0 && memory_.size() < inMemory_) {
    memory_.push_back(std::move(entry));
    return;
  }
  Spill(entry);
}

std::optional<FrontierEntry> Frontier::Pop() {
  if (memory_.empty() && spilled_ > 0) ReadBack();
  if (memory_.empty()) return std::nullopt;
  FrontierEntry oldest = std::move(memory_.front());
  memory_.pop_front();
  return oldest;
}

void Frontier::Spill(const FrontierEntry& entry) {
  if (!file_.Open()) {
    std::string path = folder_ + "/pagesifter-queue-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) Fail("make", errno);
    file_ = platform::FileDescriptor(fd);
    unlink(path.c_str());
  }
  const RecordHeader header{entry.url.size(), entry.foundOn.size(), entry.depth};
  std::string record(reinterpret_cast<const char*>(&header), sizeof header);
  record += entry.url;
  record += entry.foundOn;
  // A write that fails part way leaves bytes past writeAt_, which the next
  // entry overwrites.
  if (lseek(file_.Get(), writeAt_, SEEK_SET) < 0) Fail("write", errno);
  const platform::Written written = platform::WriteAll(file_.Get(), record, {});
  if (written.count < record.size()) Fail("write", written.error ? written.error : EIO);
  writeAt_ += static_cast<off_t>(record.size());
  ++spilled_;
}

void Frontier::ReadBack() {
  std::string buffer;  // the file's bytes from readFrom_ on
  size_t used = 0;     // of them, those of entries taken
  // Makes `buffer` hold `size` bytes past those taken.
  auto have = [&](size_t size) {
    while (buffer.size() - used < size) {
      const off_t at = readFrom_ + static_cast<off_t>(buffer.size() - used);
      const size_t wanted = std::max(size - (buffer.size() - used), kReadChunk);
      const size_t left = static_cast<size_t>(writeAt_ - at);
      if (left == 0) Fail("read", EIO);  // it ends inside an entry
      ReadAt(at, std::min(wanted, left), buffer);
    }
  };
  while (spilled_ > 0 && memory_.size() < inMemory_) {
    have(sizeof(RecordHeader));
    RecordHeader header;
    std::memcpy(&header, buffer.data() + used, sizeof header);
    const uint64_t left = static_cast<uint64_t>(writeAt_ - readFrom_) - sizeof header;
    if (header.urlSize > left || header.foundOnSize > left - header.urlSize) Fail("read", EIO);
    have(sizeof header + header.urlSize + header.foundOnSize);
    const char* bytes = buffer.data() + used + sizeof header;
    FrontierEntry entry;
    entry.url.assign(bytes, header.urlSize);
    entry.foundOn.assign(bytes + header.urlSize, header.foundOnSize);
    entry.depth = static_cast<int>(header.depth);
    memory_.push_back(std::move(entry));
    const size_t taken = sizeof header + header.urlSize + header.foundOnSize;
    used += taken;
    readFrom_ += static_cast<off_t>(taken);
    --spilled_;
    if (used > kReadChunk) {
      buffer.erase(0, used);
      used = 0;
    }
  }
  // All read back: the space is used again from the start (where the file
  // cannot be cut, it simply grows on).
  if (spilled_ == 0 && ftruncate(file_.Get(), 0) == 0) readFrom_ = writeAt_ = 0;
}

void Frontier::ReadAt(off_t offset, size_t size, std::string& buffer) const {
  const size_t start = buffer.size();
  buffer.resize(start + size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(file_.Get(), buffer.data() + start + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("read", n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
}

void Frontier::Fail(const char* what, int error) const {
  vcl::Raise(vcl::EInOutError(error, std::string("cannot ") + what + " the crawl queue's spill file in " + folder_ +
                                         ": " + std::strerror(error)));
}

}  // namespace app::run
