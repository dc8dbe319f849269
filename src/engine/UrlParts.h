#pragma once
// URLs taken apart by one parser, RFC 3986's grammar as liburiparser reads
// it, for every place that needs a URL's parts: the hosts of per-host
// bounds, the origins of robots.txt, the address of a browser elsewhere.
//
// Addresses as people and pages write them hold bytes the grammar has no
// room for (spaces, non-ASCII text, a '%' that escapes nothing, a second
// '@' or '#'): these are read as if they were escaped, so that such an
// address splits where a browser splits it, and every part is a view of
// the address as written.
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct UrlParts {
  std::string_view scheme;
  bool hasAuthority = false;  // "scheme://..."
  std::string_view userInfo;  // before the last '@' of the authority
  std::string_view host;      // an IPv6 literal keeps its brackets
  bool hasPort = false;       // a ':' follows the host, even with no digits after it
  std::string_view port;
  std::string_view path;   // as written, "" when there is none
  bool hasQuery = false;
  std::string_view query;  // without its '?'
  bool hasFragment = false;
  std::string_view fragment;  // without its '#'
  // Path and query as written, "?" included.
  std::string_view PathAndQuery(std::string_view url) const;
};

// Where a URL breaks the grammar, for a message that says what is wrong.
struct UrlError {
  size_t at = 0;  // offset in the URL where the reading could go no further
};

// The parts of `url`, views into it; or where it cannot be a URL.
std::optional<UrlParts> SplitUrl(std::string_view url, UrlError* error = nullptr);

// The scheme of an address, up to its first ':', in lower case; empty where
// it has none. The grammar is not asked: a javascript: URL is one whatever
// follows.
std::string SchemeOf(std::string_view address);

// The host an address names, in lower case ("" when it names none, as a
// file: URL does, or cannot be taken apart): the unit of per-host bounds.
std::string HostOf(std::string_view address);

// The one spelling of an absolute http or https URL, so that two ways of
// writing the same address compare equal (RFC 3986 6.2.2 and 6.2.3): scheme
// and host in lower case (an IPv6 literal in its RFC 5952 form), percent
// escapes in upper case and those of unreserved characters decoded, dot
// segments removed, the scheme's default port and an empty port dropped, an
// empty path written "/". The fragment is dropped, and so is a '?' with
// nothing after it, so that "/x?" and "/x" are one page to a crawl; any
// other query is kept as written, and so is the user info. Bytes the grammar refuses are escaped,
// so the answer is plain ASCII. nullopt for any other scheme, a URL with no
// host, or one that cannot be read.
std::optional<std::string> NormalizedUrl(std::string_view url);

}  // namespace engine
