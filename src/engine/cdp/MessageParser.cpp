#include "cdp/MessageParser.h"

#include "Utf16.h"

namespace engine::cdp {
namespace {

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int EscapeAt(std::string_view s, size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    char c = s[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}


}  // namespace

std::optional<std::string> ReplaceLoneSurrogates(std::string_view s) {
  std::string out;
  size_t copied = 0;  // s[0, copied) is in `out` already
  bool changed = false;
  // Backslashes occur only inside strings, so no string tracking is needed;
  // stepping over every escape keeps "\\ud800" (a backslash, then text) intact.
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      ++i;
      continue;
    }
    int unit = EscapeAt(s, i);
    if (unit < 0) {
      i += 2;
      continue;
    }
    if (platform::IsHighSurrogate(unit) && platform::IsLowSurrogate(EscapeAt(s, i + 6))) {
      i += 12;
      continue;
    }
    if (platform::IsSurrogate(unit)) {
      if (!changed) out.reserve(s.size());
      out.append(s.substr(copied, i - copied));
      out.append("\\ufffd");
      copied = i + 6;
      changed = true;
    }
    i += 6;
  }
  if (!changed) return std::nullopt;
  out.append(s.substr(copied));
  return out;
}

nlohmann::json ParseMessage(std::string_view message) {
  auto json = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!json.is_discarded()) return json;
  if (auto repaired = ReplaceLoneSurrogates(message))
    return nlohmann::json::parse(*repaired, nullptr, /*allow_exceptions=*/false);
  return json;
}

std::optional<int> LeadingId(std::string_view message) {
  constexpr std::string_view kPrefix = "{\"id\":";
  if (message.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  size_t i = kPrefix.size();
  if (i >= message.size() || message[i] < '0' || message[i] > '9') return std::nullopt;
  int id = 0;
  for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
    if (id > 100000000) return std::nullopt;
    id = id * 10 + (message[i] - '0');
  }
  return id;
}

}  // namespace engine::cdp
