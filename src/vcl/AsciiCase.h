#pragma once
// Case folding as the program's text rules need it: ASCII A-Z to a-z and
// every other byte unchanged, whatever the locale (a byte of a multibyte
// character must never fold into something else).
#include <algorithm>
#include <string>
#include <string_view>

namespace vcl {

constexpr char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string FoldCase(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) { return FoldCase(c); });
  return folded;
}

}  // namespace vcl
