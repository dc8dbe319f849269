#pragma once
// Text crossing between the program's byte strings (the user's locale
// charset; the C/POSIX locale counts as UTF-8) and the engine's UTF-16.
#include <string>
#include <string_view>

namespace platform {

// The charset byte strings are in, e.g. "UTF-8" or "ISO-8859-1".
const std::string& LocaleCharset();
// Whether `charset` (as nl_langinfo names it) is UTF-8.
bool IsUtf8Charset(std::string_view charset);

// Byte string to UTF-16. What is no character of the charset becomes U+FFFD:
// in UTF-8 one for each maximal subpart, elsewhere one for each byte, or one
// for a sequence cut off by the end of the text.
std::u16string LocaleToUtf16(std::string_view text);
// The same for a byte string in `charset` (an iconv name).
std::u16string CharsetToUtf16(std::string_view text, const std::string& charset);
// UTF-16 to a byte string, cut at the first U+0000; a character the charset
// lacks becomes its nearest equivalent or '?'.
std::string Utf16ToLocale(std::u16string_view text);

// UTF-8 and UTF-16 conversions; ill-formed input becomes U+FFFD, in UTF-8
// one for each maximal subpart (Unicode's and the WHATWG's practice).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
