#include "CookieFile.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "AsciiCase.h"
#include "SettingFile.h"

namespace app::cli {
namespace {

constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";

[[noreturn]] void RefuseLine(const std::string& path, size_t number) {
  vcl::Raise(ESettingError(
      "PAGESIFTER_COOKIES must be a cookies.txt file (seven fields a line, separated by tabs), not: " + path +
      " line " + std::to_string(number)));
}

std::vector<std::string> SplitAtTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

std::optional<bool> TrueOrFalse(const std::string& field) {
  const std::string folded = vcl::FoldCase(field);
  if (folded == "true") return true;
  if (folded == "false") return false;
  return std::nullopt;
}

// Seconds since the epoch in decimal digits, a fraction allowed. Read by
// hand: strtod would follow the locale's decimal point.
std::optional<double> Expiry(const std::string& field) {
  const size_t point = field.find('.');
  const std::string whole = field.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : field.substr(point + 1);
  auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
  if (whole.empty() || !digits(whole) || !digits(fraction) || (point != std::string::npos && fraction.empty()))
    return std::nullopt;
  double seconds = 0;
  for (char c : whole) seconds = seconds * 10 + (c - '0');
  double scale = 1;
  for (char c : fraction) seconds += (c - '0') * (scale /= 10);
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// What the browser takes. One cookie it refuses fails the whole
// Storage.setCookies, so the run would go without any of the file's.
// Checked as the browser checks, no stricter: real files hold values with
// spaces, commas or quotes, and names that are no HTTP tokens.
constexpr size_t kMostNameAndValue = 4096;  // RFC 6265, 6.1
constexpr size_t kMostAttribute = 1024;     // the browser's bound on a domain or path

bool ControlOrSemicolon(unsigned char c) { return c < 0x20 || c == 0x7f || c == ';'; }

// A name or value: no control byte (a tab included), no ';' (it would end
// the pair), no blank at either end (the browser would trim it away).
bool PairText(std::string_view text) {
  for (unsigned char c : text)
    if (ControlOrSemicolon(c)) return false;
  return text.empty() || (text.front() != ' ' && text.back() != ' ');
}

// A domain or path: no control byte, no ';' (it would end the attribute).
bool AttributeValue(std::string_view value) {
  if (value.size() > kMostAttribute) return false;
  for (unsigned char c : value)
    if (ControlOrSemicolon(c)) return false;
  return true;
}

bool Acceptable(const engine::Cookie& cookie) {
  return !cookie.name.empty() && PairText(cookie.name) && cookie.name.find('=') == std::string::npos &&
         PairText(cookie.value) && cookie.name.size() + cookie.value.size() <= kMostNameAndValue &&
         !cookie.domain.empty() && AttributeValue(cookie.domain) && AttributeValue(cookie.path) &&
         // The browser refuses a path it would not use as written (RFC 6265, 5.2.4).
         (cookie.path.empty() || cookie.path[0] == '/');
}

}  // namespace

std::vector<engine::Cookie> ReadCookieFile(std::istream& in, const std::string& path) {
  std::vector<engine::Cookie> cookies;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    engine::Cookie cookie;
    if (line.compare(0, sizeof kHttpOnlyPrefix - 1, kHttpOnlyPrefix) == 0) {
      cookie.httpOnly = true;
      line.erase(0, sizeof kHttpOnlyPrefix - 1);
    } else if (Blank(line) || line[0] == '#') {
      continue;
    }
    std::vector<std::string> fields = SplitAtTabs(line);
    if (fields.size() == 6) fields.emplace_back();  // some tools leave out an empty value's tab
    if (fields.size() != 7) RefuseLine(path, number);
    const std::optional<bool> subdomains = TrueOrFalse(fields[1]);
    const std::optional<bool> secure = TrueOrFalse(fields[3]);
    const std::optional<double> expires = Expiry(fields[4]);
    if (!subdomains || !secure || !expires) RefuseLine(path, number);
    cookie.domain = fields[0].compare(0, 1, ".") == 0 ? fields[0].substr(1) : fields[0];
    cookie.hostOnly = !*subdomains;
    cookie.path = fields[2];
    cookie.secure = *secure;
    cookie.expires = *expires;
    cookie.name = fields[5];
    cookie.value = fields[6];
    if (!Acceptable(cookie)) RefuseLine(path, number);
    cookies.push_back(std::move(cookie));
  }
  return cookies;
}

}  // namespace app::cli
