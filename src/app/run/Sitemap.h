#pragma once
// Sitemaps and feeds (the sitemaps.org protocol; RSS 2.0 and 1.0, Atom):
// the page URLs a site lists, or the sitemaps a sitemap index names, read
// from the bytes the site served. Those bytes are hostile: they are bounded
// before and after inflating, parsed with no network, no DTD and no
// entity expansion, and nothing of them reaches a message.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::run {

constexpr size_t kSitemapMaxBytes = 50u << 20;  // a sitemap's bytes, uncompressed, at most
constexpr size_t kSitemapMaxUrls = 50000;       // URLs kept of one file

struct SitemapRead {
  enum class Kind { UrlSet, Index, Feed, Text } kind = Kind::Text;
  // UrlSet, Feed, Text: page URLs; Index: the sitemaps it names. Absolute http(s) URLs only (valid UTF-8, no
  // control characters), in document order, surrounding white space trimmed; others left out.
  std::vector<std::string> urls;
  // Why nothing of the file is used: one line, no line break, no bytes of the file in it.
  std::optional<std::string> refused;
  // Something was left out but the rest is used ("more than 50000 URLs: the first 50000 are kept").
  std::optional<std::string> notice;
};

// `bytes`: the file as fetched (gzip-compressed when it begins with the magic bytes 1f 8b, whatever its name or
// type says); `address`: its URL, against which the relative links of feeds are resolved. Messages are
// lower-case fragments for the caller to put after the sitemap's URL.
SitemapRead ReadSitemap(std::string_view bytes, std::string_view address);

// The `Sitemap:` lines of a robots.txt body (of its first kRobotsMaxBytes): field name case-insensitive, value
// trimmed, comments dropped, in order, each once; values that are not absolute http(s) URLs left out.
std::vector<std::string> SitemapsInRobots(std::string_view robotsBody);

}  // namespace app::run
