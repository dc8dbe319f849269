#include "LineStore.h"

namespace vcl {

void LineStore::SetText(std::string_view text) {
  lines_.clear();
  size_t pos = 0;
  const size_t end = text.size();
  while (pos < end && text[pos] != '\0') {
    size_t stop = pos;
    while (stop < end && text[stop] != '\r' && text[stop] != '\n' && text[stop] != '\0') ++stop;
    lines_.emplace_back(text.substr(pos, stop - pos));
    pos = stop;
    if (pos < end && text[pos] == '\r') ++pos;
    if (pos < end && text[pos] == '\n') ++pos;
  }
}

std::string LineStore::Text() const {
  size_t size = 0;
  for (const auto& line : lines_) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace vcl
