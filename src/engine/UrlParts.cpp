#include "UrlParts.h"

#include <arpa/inet.h>
#include <uriparser/Uri.h>

#include <cstring>
#include <vector>

#include "AsciiCase.h"

namespace engine {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes the grammar has no place for anywhere.
bool Unfit(unsigned char c) { return c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr; }

// `url` with every byte the grammar cannot take written as %XX, and for each
// byte of that the offset in `url` it comes from.
struct Escaped {
  std::string text;
  std::vector<size_t> from;  // one more than text's size: its end is url's end
};

Escaped EscapeUnfit(std::string_view url) {
  // The authority, if any, runs from "//" after the scheme to the first '/', '?' or '#'.
  const size_t colon = url.find(':');
  const bool authority = colon != url.npos && url.substr(colon + 1, 2) == "//";
  const size_t authorityStart = authority ? colon + 3 : url.npos;
  const size_t authorityEnd = authority ? std::min(url.find_first_of("/?#", authorityStart), url.size()) : url.npos;
  const size_t lastAt = authority ? url.substr(0, authorityEnd).rfind('@') : url.npos;
  const size_t hash = url.find('#');

  Escaped out;
  out.text.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = url[i];
    const bool inAuthority = authority && i >= authorityStart && i < authorityEnd;
    bool escape = Unfit(c);
    escape |= c == '%' && !(i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2]));
    escape |= c == '#' && i != hash;                                    // a second '#' is the fragment's own
    escape |= c == '@' && inAuthority && i != lastAt;                   // the last '@' ends the user info
    escape |= (c == '[' || c == ']') && (!authority || i >= authorityEnd);  // brackets only for an IPv6 host
    if (!escape) {
      out.text += static_cast<char>(c);
      out.from.push_back(i);
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out.text += {'%', kHex[c >> 4], kHex[c & 15]};
    out.from.insert(out.from.end(), 3, i);
  }
  out.from.push_back(url.size());
  return out;
}

std::string_view TextOf(const UriTextRangeA& range) {
  return range.first ? std::string_view(range.first, static_cast<size_t>(range.afterLast - range.first))
                     : std::string_view();
}

// The port a normalised URL keeps: none for an empty one or the scheme's
// default, else its digits without leading zeros. Still a range of the
// parsed text, as the library's normalisation copies it from there.
UriTextRangeA KeptPort(const UriTextRangeA& port, std::string_view defaultPort) {
  UriTextRangeA kept = port;
  while (kept.first && kept.afterLast - kept.first > 1 && *kept.first == '0') ++kept.first;
  if (TextOf(kept).empty() || TextOf(kept) == defaultPort) return UriTextRangeA{};
  return kept;
}

// The library writes a host's escapes in lower case and an IPv6 address in
// full; `text` gets them as RFC 3986 and RFC 5952 write them.
void FixHost(std::string& text, const UriUriA& uri) {
  const size_t start = text.find("://") + 3;
  const size_t authorityEnd = std::min(text.find_first_of("/?", start), text.size());
  const size_t at = text.rfind('@', authorityEnd);
  const size_t hostStart = at != text.npos && at >= start ? at + 1 : start;
  if (uri.hostData.ip6) {
    char compact[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, uri.hostData.ip6->data, compact, sizeof compact);
    const size_t close = text.find(']', hostStart);
    text.replace(hostStart + 1, close - hostStart - 1, compact);
    return;
  }
  if (uri.hostData.ipFuture.first) return;
  const size_t hostEnd = std::min(text.find(':', hostStart), authorityEnd);
  for (size_t i = hostStart; i + 2 < hostEnd; ++i) {
    if (text[i] != '%') continue;
    for (size_t k = i + 1; k <= i + 2; ++k)
      if (text[k] >= 'a' && text[k] <= 'f') text[k] = static_cast<char>(text[k] - 'a' + 'A');
  }
}

}  // namespace

std::string_view UrlParts::PathAndQuery(std::string_view url) const {
  const size_t start = static_cast<size_t>(path.data() - url.data());
  const size_t end = hasQuery ? static_cast<size_t>(query.data() - url.data()) + query.size() : start + path.size();
  return url.substr(start, end - start);
}

std::optional<UrlParts> SplitUrl(std::string_view url, UrlError* error) {
  const Escaped escaped = EscapeUnfit(url);
  const char* first = escaped.text.data();
  UriUriA uri;
  const char* errorAt = nullptr;
  if (uriParseSingleUriExA(&uri, first, first + escaped.text.size(), &errorAt) != URI_SUCCESS) {
    if (error) error->at = errorAt ? escaped.from[static_cast<size_t>(errorAt - first)] : 0;
    return std::nullopt;
  }
  // A range of the escaped text as a view of `url`; `pad` widens it by so
  // many bytes on each side (an IPv6 literal's brackets).
  auto view = [&](const UriTextRangeA& range, size_t pad = 0) {
    // An empty part may point at a string of the library's own.
    const bool inText = range.first >= first && range.afterLast <= first + escaped.text.size();
    if (!range.first || !inText) return std::string_view();
    const size_t begin = escaped.from[static_cast<size_t>(range.first - first) - pad];
    const size_t end = escaped.from[static_cast<size_t>(range.afterLast - first) + pad];
    return url.substr(begin, end - begin);
  };
  UrlParts parts;
  parts.scheme = view(uri.scheme);
  parts.hasAuthority = uri.hostText.first != nullptr;
  parts.userInfo = view(uri.userInfo);
  const bool literal = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr;
  parts.host = view(uri.hostText, literal ? 1 : 0);
  if (parts.hasAuthority && parts.host.empty()) {
    // An empty host sits after the user info's '@', or else right after "//".
    const size_t start = parts.scheme.size() + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.substr(0, end).rfind('@');
    parts.host = url.substr(at != url.npos && at >= start ? at + 1 : start, 0);
  }
  parts.hasPort = uri.portText.first != nullptr;
  parts.port = view(uri.portText);
  const size_t hostEnd =
      parts.hasAuthority ? static_cast<size_t>(parts.host.data() + parts.host.size() - url.data()) : 0;
  if (parts.hasPort && parts.port.empty()) parts.port = url.substr(hostEnd + 1, 0);
  parts.hasQuery = uri.query.first != nullptr;
  parts.hasFragment = uri.fragment.first != nullptr;
  uriFreeUriMembersA(&uri);

  // The path runs from the end of the authority (or of the scheme) to the
  // query or the fragment; these begin at the first '?' and the first '#'
  // after it, as every later one was read as escaped.
  size_t pathStart = parts.scheme.empty() ? 0 : parts.scheme.size() + 1;
  if (parts.hasAuthority)
    pathStart = parts.hasPort ? static_cast<size_t>(parts.port.data() + parts.port.size() - url.data()) : hostEnd;
  const size_t fragmentAt = parts.hasFragment ? url.find('#', pathStart) : url.size();
  const size_t queryAt = parts.hasQuery ? url.find('?', pathStart) : fragmentAt;
  parts.path = url.substr(pathStart, queryAt - pathStart);
  if (parts.hasQuery) parts.query = url.substr(queryAt + 1, fragmentAt - queryAt - 1);
  if (parts.hasFragment) parts.fragment = url.substr(fragmentAt + 1);
  return parts;
}

std::string SchemeOf(std::string_view address) {
  const size_t colon = address.find(':');
  return colon == address.npos ? std::string() : vcl::FoldCase(address.substr(0, colon));
}

std::string HostOf(std::string_view address) {
  const std::optional<UrlParts> parts = SplitUrl(address);
  // Folded as ASCII, whatever the locale.
  return parts && parts->hasAuthority ? vcl::FoldCase(parts->host) : "";
}


std::optional<std::string> NormalizedUrl(std::string_view url) {
  const Escaped escaped = EscapeUnfit(url);
  const char* first = escaped.text.data();
  UriUriA uri;
  if (uriParseSingleUriExA(&uri, first, first + escaped.text.size(), nullptr) != URI_SUCCESS) return std::nullopt;
  struct Freed {
    UriUriA& uri;
    ~Freed() { uriFreeUriMembersA(&uri); }
  } freed{uri};

  const std::string scheme = vcl::FoldCase(TextOf(uri.scheme));
  const bool literal = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr;
  if ((scheme != "http" && scheme != "https") || (TextOf(uri.hostText).empty() && !literal)) return std::nullopt;
  // Dropped while the parts are still ranges of the parsed text, before the
  // library copies them.
  uri.fragment = UriTextRangeA{};
  if (TextOf(uri.query).empty()) uri.query = UriTextRangeA{};
  uri.portText = KeptPort(uri.portText, scheme == "http" ? "80" : "443");
  if (uriNormalizeSyntaxA(&uri) != URI_SUCCESS) return std::nullopt;

  int length = 0;
  if (uriToStringCharsRequiredA(&uri, &length) != URI_SUCCESS) return std::nullopt;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  if (uriToStringA(text.data(), &uri, length + 1, nullptr) != URI_SUCCESS) return std::nullopt;
  text.resize(static_cast<size_t>(length));
  FixHost(text, uri);
  if (!uri.pathHead) {
    const size_t start = text.find("://") + 3;
    text.insert(std::min(text.find('?', start), text.size()), 1, '/');
  }
  return text;
}

}  // namespace engine
