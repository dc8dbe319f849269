#include "RobotsTxt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "AsciiCase.h"
#include "UrlParts.h"

namespace app::run {
namespace {

constexpr std::string_view kWhitespace = " \t\v\f";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) { return vcl::FoldCase(a) == vcl::FoldCase(b); }

using vcl::IsAsciiAlpha;
using vcl::IsAsciiDigit;

// The name a user-agent line or a crawler's user agent begins with: "pageSifter" of "pageSifter/1.2".
// Digits belong to it so that a group for "pageSifter2" is not taken for ours.
std::string_view ProductToken(std::string_view agent) {
  size_t end = 0;
  while (end < agent.size() && (vcl::IsAsciiAlnum(agent[end]) || agent[end] == '-' || agent[end] == '_'))
    ++end;
  return agent.substr(0, end);
}

bool NamesAnyone(std::string_view agent) {
  return !agent.empty() && agent[0] == '*' && (agent.size() == 1 || kWhitespace.find(agent[1]) != agent.npos);
}

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unreserved(unsigned char c) {
  return vcl::IsAsciiAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Delimiters that delimit nothing inside a query: there "?url=https://a" and "?url=https%3A%2F%2Fa" are read alike.
bool InertInQuery(unsigned char c) { return c == ':' || c == '/' || c == '?' || c == '@'; }

// Octets written as escapes: those a URL cannot carry raw, a stray '%', and '*' and '$', which a pattern
// can only name literally as %2A and %24.
bool Escaped(unsigned char c) { return c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}#%*$", c) != nullptr; }

void AppendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// The one spelling a path or a pattern is compared in: escapes of unreserved characters decoded, other escapes
// in uppercase, raw octets that need one escaped. In a pattern, '*' stays the wildcard.
std::string Normalised(std::string_view text, bool pattern) {
  std::string out;
  out.reserve(text.size());
  bool inQuery = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      const auto octet = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      if (Unreserved(octet) || (inQuery && InertInQuery(octet)))
        out += static_cast<char>(octet);
      else
        AppendEscape(out, octet);
      i += 2;
    } else if (pattern && c == '*') {
      out += '*';
    } else if (Escaped(c)) {
      AppendEscape(out, c);
    } else {
      inQuery = inQuery || c == '?';
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Whether `pattern` matches `path` from its start: in full when anchored, else as a prefix.
bool Matches(std::string_view pattern, bool anchored, std::string_view path) {
  constexpr size_t kNone = std::string_view::npos;
  size_t p = 0, s = 0, star = kNone, starFrom = 0;
  while (true) {
    if (p == pattern.size() && (!anchored || s == path.size())) return true;
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starFrom = s;
    } else if (p < pattern.size() && s < path.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (star != kNone && starFrom < path.size()) {
      // Let the last '*' take one octet more and try again from there.
      p = star + 1;
      s = ++starFrom;
    } else {
      return false;
    }
  }
}

// The body as far as it is read: kRobotsMaxBytes at most, and then without the line cut through.
std::string_view ReadPart(std::string_view body) {
  if (body.size() <= kRobotsMaxBytes) return body;
  const std::string_view head = body.substr(0, kRobotsMaxBytes);
  const size_t lastEnd = head.find_last_of("\r\n");
  return lastEnd == head.npos ? std::string_view() : head.substr(0, lastEnd + 1);
}

bool WebScheme(std::string_view scheme) {
  const std::string folded = vcl::FoldCase(scheme);
  return folded == "http" || folded == "https";
}

// The parts of `url` as a browser reads them: a backslash before the query
// is '/' in an http(s) URL, also where it ends the authority. `copy` keeps the bytes
// the parts view.
std::optional<engine::UrlParts> BrowserParts(std::string_view url, std::string& copy) {
  copy = url;
  if (WebScheme(engine::SchemeOf(copy))) {
    const auto pathEnd = copy.begin() + std::min(copy.find_first_of("?#"), copy.size());
    std::replace(copy.begin(), pathEnd, '\\', '/');
  }
  std::optional<engine::UrlParts> parts = engine::SplitUrl(copy);
  if (!parts || !parts->hasAuthority) return std::nullopt;
  return parts;
}

bool IsDot(std::string_view segment) { return segment == "." || vcl::FoldCase(segment) == "%2e"; }

bool IsDoubleDot(std::string_view segment) {
  const std::string folded = vcl::FoldCase(segment);
  return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// The path a browser requests for a path as written ("/" first): dot segments ("." and "..", also written with
// %2e) resolved as RFC 3986 section 5.2.4 does.
std::string WithoutDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::string_view rest = path.substr(1);
  for (bool last = false; !last;) {
    const size_t slash = rest.find('/');
    last = slash == rest.npos;
    const std::string_view segment = rest.substr(0, slash);
    rest = last ? std::string_view() : rest.substr(slash + 1);
    if (IsDoubleDot(segment)) {
      if (!kept.empty()) kept.pop_back();
    } else if (!IsDot(segment)) {
      kept.push_back(segment);
      continue;
    }
    if (last) kept.push_back("");  // "/a/." and "/a/b/.." name a folder: "/a/"
  }
  std::string out;
  for (std::string_view segment : kept) out.append("/").append(segment);
  return out.empty() ? "/" : out;
}

}  // namespace

RobotsRules RobotsRules::AllowAll() { return RobotsRules(); }

RobotsRules RobotsRules::DisallowAll() {
  RobotsRules rules;
  rules.rules_.push_back(Rule{"", false, false, 0});  // an empty pattern matches every path
  return rules;
}

RobotsRules RobotsRules::Parse(std::string_view body, std::string_view product) {
  const std::string_view ours = ProductToken(product);
  std::vector<Rule> ourRules, anyoneRules;
  bool oursNamed = false, anyoneNamed = false;
  // The group being read: whether its user-agent lines name us or anyone, and whether they are still coming.
  bool groupStarted = false, readingAgents = false, groupOurs = false, groupAnyone = false;

  auto readLine = [&](std::string_view line) {
    line = line.substr(0, line.find('#'));
    const size_t colon = line.find(':');
    if (colon == line.npos) return;
    const std::string_view key = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (SameIgnoringCase(key, "user-agent")) {
      if (!readingAgents) groupOurs = groupAnyone = false;
      groupStarted = readingAgents = true;
      const std::string_view token = ProductToken(value);
      if (!token.empty() && SameIgnoringCase(token, ours)) groupOurs = oursNamed = true;
      if (NamesAnyone(value)) groupAnyone = anyoneNamed = true;
      return;
    }
    const bool allow = SameIgnoringCase(key, "allow");
    if (!allow && !SameIgnoringCase(key, "disallow")) return;
    if (!groupStarted) return;
    readingAgents = false;
    if (value.empty()) return;
    const bool anchored = value.back() == '$';
    Rule rule{Normalised(anchored ? value.substr(0, value.size() - 1) : value, true), anchored, allow, 0};
    rule.specificity = rule.pattern.size() + (anchored ? 1 : 0);
    if (groupOurs) ourRules.push_back(rule);
    if (groupAnyone) anyoneRules.push_back(rule);
  };

  std::string_view text = ReadPart(body);
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    readLine(text.substr(0, end));
    const size_t next = text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
    text.remove_prefix(std::min(next, text.size()));
  }

  RobotsRules rules;
  if (oursNamed)
    rules.rules_ = std::move(ourRules);
  else if (anyoneNamed)
    rules.rules_ = std::move(anyoneRules);
  return rules;
}

bool RobotsRules::Allows(std::string_view pathAndQuery) const {
  const std::string path = Normalised(pathAndQuery.empty() ? "/" : pathAndQuery, false);
  if (path == "/robots.txt") return true;
  const Rule* decisive = nullptr;
  for (const Rule& rule : rules_) {
    if (!Matches(rule.pattern, rule.anchored, path)) continue;
    if (!decisive || rule.specificity > decisive->specificity ||
        (rule.specificity == decisive->specificity && rule.allow))
      decisive = &rule;
  }
  return !decisive || decisive->allow;
}

RobotsRules RulesFromFetch(int status, std::string_view body) {
  if (status >= 200 && status <= 299) return RobotsRules::Parse(body);
  // A missing robots.txt restricts nothing; a server that cannot or will not answer now may restrict anything.
  // 407 is the proxy's answer, not the site's: the site was not reached.
  if (status >= 400 && status <= 499 && status != 429 && status != 407) return RobotsRules::AllowAll();
  return RobotsRules::DisallowAll();
}

std::optional<std::string> RobotsUrlFor(std::string_view url) {
  std::string copy;
  const std::optional<engine::UrlParts> parts = BrowserParts(url, copy);
  if (!parts) return std::nullopt;
  const std::string scheme = vcl::FoldCase(parts->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string_view host = parts->host;
  const std::string_view port = parts->port;
  if (host.empty()) return std::nullopt;

  const size_t firstDigit = std::min(port.find_first_not_of('0'), port.size());
  const std::string_view significant = port.substr(firstDigit);
  if (significant.size() > 5 || (!significant.empty() && std::stoul(std::string(significant)) > 65535))
    return std::nullopt;
  const bool defaultPort = port.empty() || significant == (scheme == "http" ? "80" : "443");
  return scheme + "://" + vcl::FoldCase(host) + (defaultPort ? "" : ":" + std::string(port)) + "/robots.txt";
}

std::string PathAndQueryOf(std::string_view url) {
  std::string copy;
  const std::optional<engine::UrlParts> parts = BrowserParts(url, copy);
  if (!parts) return "/";
  // Tabs and line breaks inside a URL are dropped by the browser.
  std::string rest;
  for (char c : parts->PathAndQuery(copy))
    if (c != '\t' && c != '\n' && c != '\r') rest += c;
  const size_t queryAt = std::min(rest.find('?'), rest.size());
  std::string path = rest.substr(0, queryAt);
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  return WithoutDotSegments(path) + rest.substr(queryAt);
}

}  // namespace app::run
