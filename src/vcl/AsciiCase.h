#pragma once
// Case folding and character classes as the program's text rules need
// them: ASCII only, whatever the locale (a byte of a multibyte character,
// or a Latin-1 letter, must never fold or count as a letter of ASCII).
#include <algorithm>
#include <string>
#include <string_view>

namespace vcl {

constexpr char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

inline std::string FoldCase(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) { return FoldCase(c); });
  return folded;
}

}  // namespace vcl
