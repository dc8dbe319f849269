#include "Frontier.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "Exception.h"

namespace {

using app::run::Frontier;
using app::run::FrontierEntry;

// Bytes a URL or a page's address may hold when they come from a page.
FrontierEntry Awkward(int n) {
  using namespace std::string_literals;
  static const std::string kShapes[] = {
      "http://a/ space",
      "http://a/line\nbreak\r\n",
      "http://a/nul\0inside"s,
      "",
      "\0\0\0\0\0\0\0\0"s,
      "http://a/\xC3\xA9\xFF",
      std::string(300 * 1024, 'x'),  // longer than one read of the spill file
  };
  const std::string& shape = kShapes[n % std::size(kShapes)];
  return {shape + std::to_string(n), n % 5 - 1, shape.substr(0, 12) + "#" + std::to_string(n)};
}

class FrontierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "frontier-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  bool FolderIsEmpty() const { return std::filesystem::is_empty(folder_); }

  // The size of the unlinked spill file this process holds in the folder;
  // -1 when it holds none.
  off_t SpillFileSize() const {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = std::filesystem::read_symlink(fd.path(), error);
      if (error || !target.starts_with(folder_ + "/") || !target.ends_with(" (deleted)")) continue;
      struct stat st;
      if (stat(fd.path().c_str(), &st) == 0) return st.st_size;
    }
    return -1;
  }

  std::string folder_;
};

TEST_F(FrontierTest, OrderIsKeptAcrossMemoryAndFileWithAnyBytes) {
  constexpr size_t kInMemory = 10;
  Frontier frontier(folder_, kInMemory);
  for (int n = 0; n < static_cast<int>(3 * kInMemory); ++n) frontier.Push(Awkward(n));
  EXPECT_EQ(frontier.Size(), 3 * kInMemory);
  EXPECT_GT(SpillFileSize(), 0);
  for (int n = 0; n < static_cast<int>(3 * kInMemory); ++n) {
    const std::optional<FrontierEntry> entry = frontier.Pop();
    ASSERT_TRUE(entry) << n;
    ASSERT_EQ(*entry, Awkward(n)) << n;
  }
  EXPECT_TRUE(frontier.Empty());
  EXPECT_FALSE(frontier.Pop());
  EXPECT_EQ(SpillFileSize(), 0) << "a drained spill file is emptied";
}

// Each script is pushes ("+n": n entries) and pops ("-n"; "-*" until
// empty), checked against a plain queue after every step.
TEST_F(FrontierTest, PushesAndPopsAroundTheBoundaryKeepTheOrder) {
  const std::pair<size_t, const char*> scripts[] = {
      {3, "+3 -1 +1 +1 -5 -*"},           // the first spilled entry follows memory
      {3, "+5 -1 +1 -1 +1 -*"},           // a push while entries wait in the file goes behind them
      {3, "+7 -4 +2 -2 +9 -3 +1 -*"},     // batches come back while more are pushed
      {3, "+4 -* +4 -* +10 -2 +3 -*"},    // the file is used again after it was drained
      {1, "+3 -1 +2 -1 -1 +1 -*"},        // one entry in memory
      {0, "+3 -1 +1 -*"},                 // none asked for: one all the same
      {4, "-1 +4 -2 +2 -1 +1 -1 +5 -*"},  // never past the bound: no file
  };
  for (const auto& [inMemory, script] : scripts) {
    SCOPED_TRACE(script);
    Frontier frontier(folder_, inMemory);
    std::deque<FrontierEntry> expected;
    int next = 0;
    std::istringstream steps(script);
    for (std::string step; steps >> step;) {
      const bool all = step == "-*";
      const int count = all ? 0 : std::stoi(step.substr(1));
      for (int i = 0; step[0] == '+' && i < count; ++i) {
        expected.push_back(Awkward(next++));
        frontier.Push(expected.back());
      }
      for (int i = 0; step[0] == '-' && (all ? !expected.empty() : i < count); ++i) {
        const std::optional<FrontierEntry> entry = frontier.Pop();
        ASSERT_EQ(entry.has_value(), !expected.empty()) << step;
        if (!entry) continue;
        ASSERT_EQ(*entry, expected.front()) << step;
        expected.pop_front();
      }
      ASSERT_EQ(frontier.Size(), expected.size()) << step;
      ASSERT_EQ(frontier.Empty(), expected.empty()) << step;
    }
    EXPECT_FALSE(frontier.Pop());
  }
}

TEST_F(FrontierTest, ARandomMixOfPushesAndPopsKeepsTheOrder) {
  Frontier frontier(folder_, 16);
  std::deque<FrontierEntry> expected;
  std::mt19937 random(7);
  for (int step = 0, next = 0; step < 5000; ++step) {
    if (random() % 5 < 3) {  // more pushes than pops: the queue grows past its bound
      expected.push_back({"http://a/" + std::to_string(next), next, "on " + std::to_string(next)});
      ++next;
      frontier.Push(expected.back());
      continue;
    }
    const std::optional<FrontierEntry> entry = frontier.Pop();
    ASSERT_EQ(entry.has_value(), !expected.empty()) << step;
    if (!entry) continue;
    ASSERT_EQ(*entry, expected.front()) << step;
    expected.pop_front();
  }
  EXPECT_EQ(frontier.Size(), expected.size());
}

TEST_F(FrontierTest, TheSpillFileIsNeverSeenInItsFolder) {
  {
    Frontier frontier(folder_, 2);
    for (int n = 0; n < 10; ++n) frontier.Push(Awkward(n));
    EXPECT_GT(SpillFileSize(), 0);
    EXPECT_TRUE(FolderIsEmpty());
    for (int n = 0; n < 5; ++n) frontier.Pop();
    frontier.Push(Awkward(10));
    EXPECT_TRUE(FolderIsEmpty());
  }
  EXPECT_EQ(SpillFileSize(), -1) << "the frontier's descriptor is closed";
  EXPECT_TRUE(FolderIsEmpty());
}

TEST_F(FrontierTest, AFolderThatIsNotThereFailsAtTheFirstSpillAndLosesNothing) {
  const std::string missing = folder_ + "/not-there";
  Frontier frontier(missing, 2);
  frontier.Push(Awkward(0));
  frontier.Push(Awkward(1));
  try {
    frontier.Push(Awkward(2));
    FAIL() << "no error";
  } catch (const vcl::EInOutError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot make the crawl queue's spill file in " + missing + ": No such file or directory");
  }
  EXPECT_EQ(frontier.Size(), 2u);
  EXPECT_EQ(frontier.Pop(), Awkward(0));
  EXPECT_EQ(frontier.Pop(), Awkward(1));
  EXPECT_FALSE(frontier.Pop());
}

// A file size limit makes the spill file's writes fail as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_;
  sighandler_t oldHandler_;
};

TEST_F(FrontierTest, AFailedWriteSaysSoAndLosesNoEntryAlreadyQueued) {
  Frontier frontier(folder_, 2);
  std::deque<FrontierEntry> expected;
  auto push = [&](int n) {
    const FrontierEntry entry{"http://a/" + std::string(1000, 'p') + std::to_string(n), n, "http://a/"};
    frontier.Push(entry);
    expected.push_back(entry);
  };
  int next = 0;
  {
    const FileSizeLimit limit(4096);
    try {
      for (; next < 100; ++next) push(next);
      FAIL() << "no error";
    } catch (const vcl::EInOutError& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write the crawl queue's spill file in " + folder_ + ": File too large");
    }
  }
  EXPECT_GT(next, 2) << "some entries were spilled before the limit";
  EXPECT_EQ(frontier.Size(), expected.size());
  for (int n = next + 1; n < next + 6; ++n) push(n);  // room again: the failed entry's bytes are overwritten
  while (!expected.empty()) {
    ASSERT_EQ(frontier.Pop(), expected.front());
    expected.pop_front();
  }
  EXPECT_TRUE(frontier.Empty());
}

}  // namespace
