/*
 * Tests KelTextHandler's text operations in three ways. Tables of cases fix the results for edge
 * cases such as overlapping, empty and NUL separators. Further tests set the properties and check
 * that the forms without arguments use them, go through the overridable explicit methods and leave
 * the properties unchanged. Last, slow but literal reference functions are compared with the
 * handler on random short texts. A handler is normally built without an owner and with an empty
 * environment, so that no variable of the machine plays a part.
 */
#include "KelTextHandler1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakeEnvironment.h"

using namespace std::string_literals;

namespace {

// The extreme indexes must act like any other index past the last field or below zero.
constexpr int32_t kMaxIndex = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinIndex = std::numeric_limits<int32_t>::min();

// Shows control and high bytes, so a failing case reads unambiguously.
std::string Show(const std::string& bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "'";
  // The unsigned type matters: as a signed char, 0xC4 would be negative and give a negative index
  // into the hex digits. Here it gives digits 12 and 4, shown as \xC4.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "'";
}

KelTextHandler MakeHandler() {
  return KelTextHandler(nullptr, std::make_shared<platform::FailingFolderLookup>(),
                        std::make_shared<FakeEnvironment>());
}

// ---------------------------------------------------------------------------
// Counting, prefix, colour

struct CountCase {
  std::string text, sub;
  int32_t expected;
};

TEST(KelTextHandlerTest, CountOccurrences) {
  // Texts holding a NUL carry the s suffix, because a plain literal would end at the first NUL.
  // Matches are counted by start position, so "aa" is found in "aaa" at positions 1 and 2. Case is
  // ignored for ASCII letters only.
  const CountCase cases[] = {
      {"banana", "an", 2},
      {"aaa", "aa", 2},  // overlapping occurrences all count
      {"ABC", "b", 1},
      {"AaA", "a", 3},
      {"abc", "", 3},  // the empty string starts at every position
      {"", "", 0},
      {"", "x", 0},
      {"ab", "abc", 0},
      {"abab", "ab", 2},  // one ending the text still counts
      {"\"", "\"", 1},
      {"\"x\"", "\"", 2},
      {"\xC4", "\xE4", 0},  // no folding outside ASCII
      {"\xE4\xC4\xC4", "\xC4", 2},
      {"a\0b\0"s, "\0"s, 2},
      {"a\0B"s, "\0b"s, 1},
  };
  const auto handler = MakeHandler();
  for (const auto& c : cases) {
    EXPECT_EQ(handler.CountOccurrences(c.text, c.sub), c.expected)
        << Show(c.sub) << " in " << Show(c.text);
  }
}

struct PrefixCase {
  std::string text, prefix;
  bool expected;
};

TEST(KelTextHandlerTest, CheckPrefix) {
  // A prefix longer than the text never matches, even if the extra byte is a NUL. A byte outside
  // ASCII matches only itself, while the ASCII letter after it may differ in case.
  const PrefixCase cases[] = {
      {"Hello", "HE", true},         {"He", "hello", false},
      {"x", "", true},               {"", "", true},
      {"", "a", false},              {"Hello", "Hello", true},
      {"Hello", "ello", false},      {"\xC4x", "\xE4", false},
      {"\xC4x", "\xC4X", true},      {"ab\0c"s, "AB\0"s, true},
      {"ab\0c"s, "ab\0d"s, false},   {"ab"s, "ab\0"s, false},
  };
  const auto handler = MakeHandler();
  for (const auto& c : cases) {
    EXPECT_EQ(handler.CheckPrefix(c.text, c.prefix), c.expected)
        << Show(c.text) << " with " << Show(c.prefix);
  }
}

// Red fills bits 0 to 7, green 8 to 15 and blue 16 to 23, so 1, 2, 3 gives 0x00030201; the top
// byte stays zero.
TEST(KelTextHandlerTest, MakeColorPacksRedGreenBlueFromTheLowByte) {
  struct {
    uint8_t red, green, blue;
    uint32_t expected;
  } const cases[] = {
      {1, 2, 3, 0x00030201u},
      {255, 255, 255, 0x00FFFFFFu},
      {0, 0, 0, 0u},
      {0x80, 0, 0, 0x00000080u},
      {0, 0, 0x80, 0x00800000u},
  };
  const auto handler = MakeHandler();
  for (const auto& c : cases) {
    EXPECT_EQ(handler.MakeColor(c.red, c.green, c.blue), c.expected)
        << int(c.red) << "," << int(c.green) << "," << int(c.blue);
  }
}

// ---------------------------------------------------------------------------
// Fields and removal

struct FieldCase {
  std::string text;
  // Counts the separators to skip, from 0. A negative index skips none.
  int32_t index;
  std::string separator;
  // True ends the field at the next separator; false returns the rest of the text, later
  // separators included.
  bool cutOff;
  std::string expected;
};

TEST(KelTextHandlerTest, ExtractField) {
  // Skipping comes first, then cutting. For "aaaa" with index 1 and separator "aa", the skip
  // leaves "aa", and the cut then leaves nothing. A skip that finds no separator leaves the text
  // as it is, which is why a large index ends at the last field.
  const FieldCase cases[] = {
      {"a,b,c", 0, ",", true, "a"},
      {"a,b,c", 1, ",", true, "b"},
      {"a,b,c", 2, ",", true, "c"},
      {"a,b,c", 5, ",", true, "c"},  // past the last field: the last field
      {"a,b,c", -3, ",", true, "a"},
      {"a,b,c", kMinIndex, ",", false, "a,b,c"},
      {"a,b,c", kMaxIndex, ",", true, "c"},
      {"a,b,c", kMaxIndex, ",", false, "c"},
      {"a,b,c", 0, ",", false, "a,b,c"},
      {"a,b,c", 1, ",", false, "b,c"},
      {"a,b,", 2, ",", false, ""},
      {"a,b,", kMaxIndex, ",", true, ""},
      {"abc", 0, ",", true, "abc"},
      {",a", 0, ",", true, ""},
      {"", 2, ",", true, ""},
      {"a::b::c", 1, "::", true, "b"},
      {"a:::b", 1, "::", false, ":b"},  // the skip takes the leftmost occurrence
      {"ab", 1, "abc", false, "ab"},
      // The separator is compared exactly here, unlike in removal.
      {"aXbxc", 1, "x", true, "c"},
      {"aXbxc", 1, "X", true, "bxc"},
      {"\xC4;\xE4", 0, "\xE4", true, "\xC4;"},
      // An overlapping separator is cut at the rightmost occurrence first.
      {"xaaa", 0, "aa", true, "xa"},
      {"xaaa", 0, "aa", false, "xaaa"},
      {"aaaa", 1, "aa", false, "aa"},
      {"aaaa", 1, "aa", true, ""},
      {"ab\0cd\0"s, 1, "\0"s, true, "cd"},
      // The empty separator skips nothing and cuts everything.
      {"a,b", 1, "", false, "a,b"},
      {"a,b", kMaxIndex, "", false, "a,b"},
      {"a,b", 1, "", true, ""},
      {"", 0, "", false, ""},
  };
  const auto handler = MakeHandler();
  for (const auto& c : cases) {
    EXPECT_EQ(handler.ExtractField(c.text, c.index, c.separator, c.cutOff), c.expected)
        << Show(c.text) << " index " << c.index << " at " << Show(c.separator)
        << (c.cutOff ? " cut" : " uncut");
  }
}

struct RemoveCase {
  std::string text, separator, expected;
};

TEST(KelTextHandlerTest, RemoveOccurrences) {
  // Removal runs from the right. In "aabb" the "ab" at position 2 goes first; the rest joins to a
  // new "ab" at position 1, which goes too. In "aaa" the "aa" at position 2 goes, and the single
  // "a" left no longer matches.
  const RemoveCase cases[] = {
      {"a,b,,c", ",", "abc"},
      {"aXbxc", "x", "abc"},  // the text's own bytes go whatever their case
      {"aXbxc", "X", "abc"},
      {"AbAB", "ab", ""},
      {"aaa", "aa", "a"},  // rightmost of overlapping occurrences first
      {"x--y---z", "--", "xy-z"},
      {"abc", "", "abc"},
      {"", ",", ""},
      {"ab", "abc", "ab"},
      {"\xC4\xE4\xC4", "\xE4", "\xC4\xC4"},
      {"a\0b\0"s, "\0"s, "ab"},
      // Occurrences formed across a join are removed too.
      {"aabb", "ab", ""},
      {"aaabbb", "AB", ""},
      {"xaabby", "ab", "xy"},
      {"bbaa", "ba", ""},
  };
  const auto handler = MakeHandler();
  for (const auto& c : cases) {
    EXPECT_EQ(handler.RemoveOccurrences(c.text, c.separator), c.expected)
        << Show(c.separator) << " out of " << Show(c.text);
  }
}

// ---------------------------------------------------------------------------
// Properties

struct PropertyCase {
  std::string text;
  // Takes the place of the index argument of ExtractField.
  int32_t point;
  std::string separator;
  bool cutOff;
  // The expected results of extraction and of removal, both from the same text and separator.
  std::string field, removed;
  int32_t count;
  bool prefix;
};

TEST(KelTextHandlerTest, PropertyDrivenFormsUseTheProperties) {
  // The last case shows the two ways of comparing: extraction does not find "RED" in "Red;green"
  // and returns the whole text, while removal, counting and the prefix check ignore case and do
  // find it.
  const PropertyCase cases[] = {
      {"", 0, "", false, "", "", 0, true},
      {"a;b;c", 0, ";", false, "a;b;c", "abc", 2, false},
      {";x", 0, ";", false, ";x", "x", 1, true},
      {"red;green;blue", 1, ";", true, "green", "redgreenblue", 2, false},
      {"red;green;blue", 1, ";", false, "green;blue", "redgreenblue", 2, false},
      {"Red;green", 9, "RED", true, "Red;green", ";green", 1, true},
  };
  for (const auto& c : cases) {
    auto handler = MakeHandler();
    handler.stText = c.text;
    handler.Point = c.point;
    handler.Seperator = c.separator;
    handler.CutOffToNext = c.cutOff;
    SCOPED_TRACE(Show(c.text) + " point " + std::to_string(c.point) + " at " +
                 Show(c.separator));
    // The four calls run on one handler, so they also show that an earlier call does not disturb
    // the results of the later ones.
    EXPECT_EQ(handler.ExtractFieldAtPoint(), c.field);
    EXPECT_EQ(handler.RemoveSeperators(), c.removed);
    EXPECT_EQ(handler.CountSeperators(), c.count);
    EXPECT_EQ(handler.CheckSeperatorPrefix(), c.prefix);
  }
}

TEST(KelTextHandlerTest, FreshInstanceHasEmptyPropertiesAndAnOwner) {
  // The owner lives on the stack and deletes the handler at the end of the test, so the test must
  // not delete it itself.
  vcl::TComponent owner(nullptr);
  auto* handler = new KelTextHandler(&owner);  // destroyed with its owner
  EXPECT_EQ(handler->Owner(), &owner);
  EXPECT_EQ(handler->stText, "");
  EXPECT_EQ(handler->Point, 0);
  EXPECT_EQ(handler->Seperator, "");
  EXPECT_FALSE(handler->CutOffToNext);
  EXPECT_EQ(handler->ExtractFieldAtPoint(), "");
  EXPECT_EQ(handler->RemoveSeperators(), "");
  EXPECT_EQ(handler->CountSeperators(), 0);
  // An empty text starts with an empty prefix, so a new handler answers true here although its
  // count is 0.
  EXPECT_TRUE(handler->CheckSeperatorPrefix());
}

// Overrides every explicit twin, so the property-driven forms must follow.
class RecordingHandler : public KelTextHandler {
 public:
  RecordingHandler()
      : KelTextHandler(nullptr, std::make_shared<platform::FailingFolderLookup>(),
                       std::make_shared<FakeEnvironment>()) {}
  // Mutable because the overrides that record into it are const.
  mutable std::vector<std::string> calls;

  std::string ExtractField(const std::string& text, int32_t index, const std::string& separator,
                           bool cutOff) const override {
    calls.push_back("ExtractField(" + text + "," + std::to_string(index) + "," + separator +
                    "," + (cutOff ? "true" : "false") + ")");
    // The fixed results differ from what the real operations would give for the test's text, so a
    // match proves that the value came from the override.
    return "field";
  }
  std::string RemoveOccurrences(const std::string& text,
                                const std::string& separator) const override {
    calls.push_back("RemoveOccurrences(" + text + "," + separator + ")");
    return "removed";
  }
  int32_t CountOccurrences(const std::string& text, const std::string& sub) const override {
    calls.push_back("CountOccurrences(" + text + "," + sub + ")");
    // No real count is negative, so -7 can only have come from here.
    return -7;
  }
  bool CheckPrefix(const std::string& text, const std::string& prefix) const override {
    calls.push_back("CheckPrefix(" + text + "," + prefix + ")");
    return true;
  }
};

TEST(KelTextHandlerTest, PropertyDrivenFormsDispatchToOverriddenTwins) {
  RecordingHandler handler;
  handler.stText = "a;b";
  // Lies past the last field of "a;b", yet has to reach ExtractField as 3, without being limited
  // first.
  handler.Point = 3;
  handler.Seperator = ";";
  handler.CutOffToNext = true;

  EXPECT_EQ(handler.ExtractFieldAtPoint(), "field");
  EXPECT_EQ(handler.RemoveSeperators(), "removed");
  EXPECT_EQ(handler.CountSeperators(), -7);
  EXPECT_TRUE(handler.CheckSeperatorPrefix());
  // Comparing the whole list checks the arguments and the order, and also that each form calls its
  // twin exactly once and no other override.
  EXPECT_EQ(handler.calls, (std::vector<std::string>{
                               "ExtractField(a;b,3,;,true)",
                               "RemoveOccurrences(a;b,;)",
                               "CountOccurrences(a;b,;)",
                               "CheckPrefix(a;b,;)",
                           }));
}

TEST(KelTextHandlerTest, NoOperationChangesTheProperties) {
  using Call = std::function<void(const KelTextHandler&)>;
  // The lambdas take a const reference, so the table compiles only while all these operations are
  // const. The explicit forms get arguments unlike the properties, so that storing an argument
  // would be noticed.
  const std::pair<const char*, Call> calls[] = {
      {"ExtractFieldAtPoint", [](const KelTextHandler& h) { h.ExtractFieldAtPoint(); }},
      {"ExtractField", [](const KelTextHandler& h) { h.ExtractField("x;y", 1, ";", true); }},
      {"RemoveSeperators", [](const KelTextHandler& h) { h.RemoveSeperators(); }},
      {"RemoveOccurrences", [](const KelTextHandler& h) { h.RemoveOccurrences("x;y", ";"); }},
      {"CountSeperators", [](const KelTextHandler& h) { h.CountSeperators(); }},
      {"CountOccurrences", [](const KelTextHandler& h) { h.CountOccurrences("x;y", ";"); }},
      {"CheckSeperatorPrefix", [](const KelTextHandler& h) { h.CheckSeperatorPrefix(); }},
      {"CheckPrefix", [](const KelTextHandler& h) { h.CheckPrefix("x;y", "x"); }},
      {"ResolveSpecialFolder", [](const KelTextHandler& h) { h.ResolveSpecialFolder("windows"); }},
      {"MakeColor", [](const KelTextHandler& h) { h.MakeColor(1, 2, 3); }},
  };
  for (const auto& [name, call] : calls) {
    // A new handler for each operation ties a changed property to the operation named in the
    // message.
    auto handler = MakeHandler();
    // The four values all differ from those of a fresh handler, so a reset to the defaults would
    // show as well.
    handler.stText = "a;;b;c";
    handler.Point = 1;
    handler.Seperator = ";";
    handler.CutOffToNext = true;
    call(handler);
    EXPECT_EQ(handler.stText, "a;;b;c") << name;
    EXPECT_EQ(handler.Point, 1) << name;
    EXPECT_EQ(handler.Seperator, ";") << name;
    EXPECT_TRUE(handler.CutOffToNext) << name;
  }
}

// ---------------------------------------------------------------------------
// Cross-check against the position-by-position definitions, written out
// literally with 1-based positions and clamped substrings.

std::string Substring(const std::string& text, int64_t position, int64_t count) {
  // Positions start at 1, and lower ones count as 1. A position past the end or a count below 1
  // gives the empty string, and a count that is too large stops at the end: position 3, count 5 of
  // "abc" is "c".
  if (position < 1) position = 1;
  if (position > static_cast<int64_t>(text.size()) || count <= 0) return "";
  return text.substr(position - 1, count);
}

std::string FoldCase(std::string text) {
  for (char& c : text) {
    // Adding 32 turns 'A' (65) into 'a' (97). Bytes outside A to Z stay as they are, whatever the
    // locale, which tolower would not guarantee.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

int32_t ReferenceCount(const std::string& text, const std::string& sub) {
  const int64_t n = text.size(), m = sub.size();
  int32_t count = 0;
  for (int64_t p = n; p >= 1; --p) {
    // Near the end the substring is shorter than sub and cannot match. An empty sub equals the
    // empty substring at each position, so the count is then the length of the text.
    if (FoldCase(Substring(text, p, m)) == FoldCase(sub)) ++count;
  }
  return count;
}

bool ReferencePrefix(const std::string& text, const std::string& prefix) {
  // If the text is shorter than the prefix, the substring is shorter too and the comparison fails.
  return FoldCase(Substring(text, 1, prefix.size())) == FoldCase(prefix);
}

std::string ReferenceExtractField(std::string t, int32_t index, const std::string& separator,
                                  bool cutOff) {
  const int64_t m = separator.size();
  // A negative or zero index skips nothing, as the loop body does not run.
  for (int32_t i = 0; i < index; ++i) {
    int64_t found = 0;
    // The scan runs from right to left and overwrites found at each match, so the leftmost match
    // remains.
    for (int64_t p = t.size(); p >= 1; --p) {
      if (Substring(t, p, m) == separator) found = p;
    }
    // With no match the text stays whole for the remaining rounds. An empty separator matches at
    // position 1 with length 0, so it removes nothing.
    if (found > 0) t = Substring(t, found + m, static_cast<int64_t>(t.size()));
  }
  if (cutOff) {
    // Each match shortens the text at once, and the following tests see the shorter text. In
    // "xaaa" with "aa" the match at position 3 leaves "xa", so the one at position 2 no longer
    // exists. An empty separator matches everywhere and leaves nothing.
    for (int64_t p = t.size(); p >= 1; --p) {
      if (Substring(t, p, m) == separator) t = Substring(t, 1, p - 1);
    }
  }
  return t;
}

std::string ReferenceRemove(std::string t, const std::string& separator) {
  const int64_t m = separator.size();
  // One pass is enough. After a removal, the text from p on has already been tested, so a new
  // occurrence across the join can only start further left, where the scan has yet to go.
  for (int64_t p = t.size(); p >= 1; --p) {
    if (FoldCase(Substring(t, p, m)) == FoldCase(separator)) {
      // An empty separator joins the two parts back unchanged.
      t = Substring(t, 1, p - 1) + Substring(t, p + m, static_cast<int64_t>(t.size()));
    }
  }
  return t;
}

TEST(KelTextHandlerTest, MatchesPositionByPositionDefinitionsOnRandomTexts) {
  // Few distinct bytes, so that separators occur, overlap and form at joins;
  // case pairs inside and outside ASCII, and NUL.
  const std::string alphabet = "aAbB;\xC4\xE4"s + '\0';
  // The fixed seed gives the same texts on each run of a build, so a failure can be repeated.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  // The ranges include the empty text, the empty separator, separators longer than the text,
  // negative indexes and indexes past the last field.
  std::uniform_int_distribution<int> textLength(0, 12), separatorLength(0, 3), index(-2, 6);
  auto randomBytes = [&](int length) {
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes += alphabet[pick(random)];
    return bytes;
  };

  const auto handler = MakeHandler();
  for (int round = 0; round < 20000; ++round) {
    const std::string text = randomBytes(textLength(random));
    const std::string separator = randomBytes(separatorLength(random));
    const int32_t at = index(random);
    // Names the inputs in the failure message, with their unprintable bytes made visible.
    SCOPED_TRACE(Show(text) + " / " + Show(separator) + " / " + std::to_string(at));
    // ASSERT ends the test at the first difference, so one fault does not report thousands of
    // rounds.
    ASSERT_EQ(handler.RemoveOccurrences(text, separator), ReferenceRemove(text, separator));
    ASSERT_EQ(handler.ExtractField(text, at, separator, true),
              ReferenceExtractField(text, at, separator, true));
    ASSERT_EQ(handler.ExtractField(text, at, separator, false),
              ReferenceExtractField(text, at, separator, false));
    ASSERT_EQ(handler.CountOccurrences(text, separator), ReferenceCount(text, separator));
    ASSERT_EQ(handler.CheckPrefix(text, separator), ReferencePrefix(text, separator));
  }
}

}  // namespace
