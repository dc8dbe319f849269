#pragma once
// Text crossing between the program's byte strings (the user's locale
// charset; the C/POSIX locale counts as UTF-8) and the engine's UTF-16.
#include <string>
#include <string_view>

namespace platform {

// The charset byte strings are in, e.g. "UTF-8" or "ISO-8859-1".
const std::string& LocaleCharset();

// Byte string to UTF-16; bytes that are no character of the charset become U+FFFD.
std::u16string LocaleToUtf16(std::string_view text);
// UTF-16 to a byte string, cut at the first U+0000; a character the charset
// lacks becomes its nearest equivalent or '?'.
std::string Utf16ToLocale(std::u16string_view text);

// UTF-8 and UTF-16 conversions; ill-formed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
