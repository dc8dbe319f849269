/*
 * Each table row is written into a store that already holds other text, then checked line by line
 * and as the whole text read back. Reading back ends each line with CR LF whichever break was
 * written, so the text read can differ from the text set.
 */
#include <gtest/gtest.h>

#include "LineStore.h"

namespace {

struct LineCase {
  const char* name;
  std::string written;
  std::vector<std::string> lines;
  std::string read;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineStoreRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineStoreRules, SetThenGet) {
  const LineCase& c = GetParam();
  vcl::LineStore store;
  store.SetText("left over");
  store.SetText(c.written);
  // A wrong count ends the test here, before the loop can index past the stored lines.
  ASSERT_EQ(store.Count(), c.lines.size());
  for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(store[i], c.lines[i]) << "line " << i;
  EXPECT_EQ(store.Text(), c.read);
}

using namespace std::string_literals;

// The s suffix keeps the bytes after an embedded NUL; a plain literal would already stop at "ab"
// and never test the cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineStoreRules,
    testing::Values(
        LineCase{"Empty", "", {}, ""},
        LineCase{"OneWord", "word", {"word"}, "word\r\n"},
        LineCase{"CrLf", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
        LineCase{"LoneLf", "a\nb", {"a", "b"}, "a\r\nb\r\n"},
        LineCase{"LoneCr", "a\rb", {"a", "b"}, "a\r\nb\r\n"},
        LineCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        LineCase{"FinalBreakAddsNoLine", "a\r\n", {"a"}, "a\r\n"},
        LineCase{"TwoFinalBreaks", "a\n\n", {"a", ""}, "a\r\n\r\n"},
        LineCase{"OnlyABreak", "\n", {""}, "\r\n"},
        LineCase{"NulEndsText", "ab\0cd\nef"s, {"ab"}, "ab\r\n"},
        LineCase{"NulAtStart", "\0abc"s, {}, ""},
        LineCase{"NulAfterBreak", "ab\n\0cd"s, {"ab"}, "ab\r\n"},
        LineCase{"HighBytesKept", "\xC4\xE4\xFF", {"\xC4\xE4\xFF"}, "\xC4\xE4\xFF\r\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
