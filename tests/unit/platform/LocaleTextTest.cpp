#include <clocale>

#include <gtest/gtest.h>

#include "LocaleText.h"

namespace {

TEST(LocaleText, Utf8RoundTripsThroughUtf16) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  std::u16string wide = platform::Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"a\u00e9\u20ac\U0001F600z");
  EXPECT_EQ(platform::Utf16ToUtf8(wide), text);
}

TEST(LocaleText, IllFormedInputBecomesReplacementCharacters) {
  EXPECT_EQ(platform::Utf8ToUtf16("a\xFF" "b\xC3"), u"a\ufffdb\ufffd");
  EXPECT_EQ(platform::Utf8ToUtf16("\xED\xA0\x80"), u"\ufffd\ufffd\ufffd");  // an encoded surrogate
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
}

// Unicode 3.9, Table 3-7 gives the well-formed sequences; anything else
// becomes one U+FFFD per maximal subpart, as browsers decode UTF-8.
TEST(LocaleText, EachMaximalSubpartOfIllFormedUtf8BecomesOneReplacement) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"\xE1\x80\x41", u"\ufffdA"},                            // cut short by an ASCII byte
      {"\xF0\x80\x80", u"\ufffd\ufffd\ufffd"},                   // overlong four-byte start
      {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},                   // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},          // past U+10FFFF
      {"\xF5\x80\x80", u"\ufffd\ufffd\ufffd"},                   // no character starts with F5..FF
      {"\xF8\x88\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd\ufffd"},  // the old five-byte form
      {"\xFE\xFFx", u"\ufffd\ufffdx"},
      {"\xC0\xAF", u"\ufffd\ufffd"},                           // overlong '/'
      {"\xE0\x80\xAF", u"\ufffd\ufffd\ufffd"},                   // overlong '/'
      {"\xE0\xA0", u"\ufffd"},                                // cut off by the end
      {"\xF1\x80\x80", u"\ufffd"},
      {"\xF1\x80\x80\xF1\x80\x80\x80", u"\ufffd\U00040000"},
      {"\x80\xBF", u"\ufffd\ufffd"},                           // continuation bytes alone
      {"a\xC2\xC2\xA9", u"a\ufffd\u00a9"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uffff\U0010FFFF"},    // the last of each length is well-formed
      {std::string("\0\xC2", 2), std::u16string(u"\0\ufffd", 2)},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(platform::Utf8ToUtf16(bytes), expected) << testing::PrintToString(bytes);
    EXPECT_EQ(platform::LocaleToUtf16(bytes), expected) << testing::PrintToString(bytes);  // the C locale is UTF-8
  }
}

TEST(LocaleText, OtherCharsetsGiveOneReplacementPerBadByteOrCutOffSequence) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::u16string expected;
  };
  const Case cases[] = {
      {"ISO-8859-1", "caf\xE9\xFF", u"caf\u00e9\u00ff"},
      {"ANSI_X3.4-1968", "a\x80\xFF" "b", u"a\ufffd\ufffdb"},
      {"EUC-JP", "\xA4\xA2", u"\u3042"},
      {"EUC-JP", "\xA4\x41", u"\ufffdA"},
      {"EUC-JP", "x\xA4", u"x\ufffd"},
      {"UTF-8", "\xE1\x80\x41", u"\ufffdA"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::CharsetToUtf16(c.bytes, c.charset), c.expected) << c.charset << " " << testing::PrintToString(c.bytes);
}

TEST(LocaleText, TheCLocaleCountsAsUtf8AndTextStopsAtTheFirstNul) {
  ASSERT_EQ(platform::LocaleCharset(), "UTF-8");  // tests run in the C locale
  std::u16string text = u"caf\u00e9";
  text += u'\0';
  text += u"hidden";
  EXPECT_EQ(platform::Utf16ToLocale(text), "caf\xC3\xA9");
  EXPECT_EQ(platform::Utf16ToLocale(std::u16string(1, 0xDC00) + u"x"), "?x");
  EXPECT_EQ(platform::LocaleToUtf16("caf\xC3\xA9"), u"caf\u00e9");
}

}  // namespace
