#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wire/FrameSplitter.h"

namespace {

using engine::wire::FrameSplitter;
using namespace std::string_literals;

struct SplitCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> messages;
  size_t pending;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Framing : public testing::TestWithParam<SplitCase> {};

TEST_P(Framing, ChunksInMessagesOut) {
  FrameSplitter splitter(1 << 20);
  std::vector<std::string> got;
  for (const std::string& chunk : GetParam().chunks) {
    size_t available = 0;
    char* area = splitter.WriteArea(chunk.size() + 1, &available);
    ASSERT_GE(available, chunk.size());
    std::copy(chunk.begin(), chunk.end(), area);
    ASSERT_TRUE(splitter.Commit(chunk.size(), [&](std::string_view m) { got.emplace_back(m); }));
  }
  EXPECT_EQ(got, GetParam().messages);
  EXPECT_EQ(splitter.Pending(), GetParam().pending);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    testing::Values(SplitCase{"Whole", {"{a}\0"s}, {"{a}"}, 0},
                    SplitCase{"TwoInOneRead", {"{a}\0{b}\0"s}, {"{a}", "{b}"}, 0},
                    SplitCase{"SplitAcrossReads", {"{a", "b}", "\0{c"s, "}\0"s}, {"{ab}", "{c}"}, 0},
                    SplitCase{"PartialKept", {"{a}\0{b"s}, {"{a}"}, 2},
                    SplitCase{"EmptyMessage", {"\0\0"s}, {"", ""}, 0},
                    SplitCase{"ByteByByte", {"{", "x", "}", "\0"s}, {"{x}"}, 0}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(Framing, UnwantedMessagesAreSkippedWhileTheyStreamIn) {
  FrameSplitter splitter(1000);  // smaller than the skipped message
  std::vector<std::string> got;
  std::vector<std::string> heads;
  auto wanted = [&](std::string_view head) {
    heads.emplace_back(head);
    return head.substr(0, 5) != "{skip";
  };
  const std::string skipped = "{skip" + std::string(5000, 'x') + "}";
  const std::string stream = "{a}" + std::string(1, '\0') + skipped + std::string(1, '\0') + "{b}" + std::string(1, '\0');
  for (size_t at = 0; at < stream.size(); at += 7) {  // in small reads
    size_t n = std::min<size_t>(7, stream.size() - at), available = 0;
    char* area = splitter.WriteArea(n, &available);
    std::copy_n(stream.data() + at, n, area);
    ASSERT_TRUE(splitter.Commit(n, [&](std::string_view m) { got.emplace_back(m); }, wanted));
    ASSERT_LE(splitter.Pending(), FrameSplitter::kHead + 7);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"{a}", "{b}"}));
  EXPECT_EQ(heads, (std::vector<std::string>{"{a}", skipped.substr(0, FrameSplitter::kHead), "{b}"}));
}

TEST(Framing, LargeMessageGrowsTheBufferAndOverCapFails) {
  FrameSplitter splitter(100000);
  size_t available = 0;
  std::string big(90000, 'x');
  for (size_t done = 0; done < big.size();) {
    char* area = splitter.WriteArea(4096, &available);
    size_t n = std::min(available, big.size() - done);
    std::copy_n(big.data() + done, n, area);
    ASSERT_TRUE(splitter.Commit(n, [](std::string_view) {}));
    done += n;
  }
  char* area = splitter.WriteArea(20000, &available);
  std::fill_n(area, 20000, 'y');
  EXPECT_FALSE(splitter.Commit(20000, [](std::string_view) {}));
}

}  // namespace
