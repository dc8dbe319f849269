/*
 * Pins the conversions between UTF-8, UTF-16 and the locale's charset: valid text survives a round
 * trip, ill-formed input is replaced and not refused, and locale text ends at the first NUL.
 */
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
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(platform::Utf8ToUtf16("a\xFF" "b\xC3"), u"a\ufffdb\ufffd");
  EXPECT_EQ(platform::Utf8ToUtf16("\xED\xA0\x80"), u"\ufffd\ufffd\ufffd");  // an encoded surrogate
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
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
