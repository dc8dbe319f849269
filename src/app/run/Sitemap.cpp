#include "Sitemap.h"

#include <algorithm>
#include <unordered_set>

#include "AsciiCase.h"
#include "Gunzip.h"
#include "RobotsTxt.h"
#include "SitemapUrls.h"
#include "SitemapXml.h"

namespace app::run {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

SitemapRead Refused(std::string why) {
  SitemapRead read;
  read.refused = std::move(why);
  return read;
}

std::string MiB(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Calls `visit` with each line of `text`, whatever its line ends (LF, CR LF or CR alone), without them.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    visit(text.substr(0, end));
    const size_t next = text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
    text.remove_prefix(std::min(next, text.size()));
  }
}

// A text sitemap: one URL a line.
SitemapRead ReadText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return Refused("not a sitemap or a feed (binary data)");
  SitemapUrls urls;
  ForEachLine(text, [&](std::string_view line) {
    if (!TrimWhiteSpace(line).empty()) urls.Add(line);
  });
  return std::move(urls).Finish(SitemapRead::Kind::Text);
}

// Whether `bytes` begin with the byte order mark of UTF-16: such a file can only be XML, and libxml2 reads
// its encoding from the mark.
bool StartsAsUtf16(std::string_view bytes) {
  return bytes.substr(0, 2) == "\xFE\xFF" || bytes.substr(0, 2) == "\xFF\xFE";
}

}  // namespace

SitemapRead ReadSitemap(std::string_view bytes, std::string_view address) {
  if (bytes.size() > kSitemapMaxBytes) return Refused("larger than " + MiB(kSitemapMaxBytes));
  Gunzipped inflated;
  if (IsGzip(bytes)) {
    inflated = Gunzip(bytes, kSitemapMaxBytes);
    switch (inflated.problem) {
      case Gunzipped::Problem::None:
        break;
      case Gunzipped::Problem::TooLarge:
        return Refused("larger than " + MiB(kSitemapMaxBytes) + " uncompressed");
      case Gunzipped::Problem::Corrupt:
        return Refused("not valid gzip data");
      case Gunzipped::Problem::CutShort:
        return Refused("not valid gzip data (cut short)");
    }
    bytes = inflated.bytes;
  }
  if (StartsAsUtf16(bytes)) return ReadSitemapXml(bytes, address);
  // Servers and editors put a byte order mark or white space before the XML declaration, where XML allows none.
  if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) bytes.remove_prefix(kUtf8ByteOrderMark.size());
  bytes.remove_prefix(std::min(bytes.find_first_not_of(" \t\r\n"), bytes.size()));
  if (bytes.empty()) return Refused("empty");
  if (bytes.front() == '<') return ReadSitemapXml(bytes, address);
  return ReadText(bytes);
}

std::vector<std::string> SitemapsInRobots(std::string_view robotsBody) {
  // As RobotsRules reads it: the first kRobotsMaxBytes, without the line cut through.
  std::string_view text = robotsBody;
  if (text.size() > kRobotsMaxBytes) {
    text = text.substr(0, kRobotsMaxBytes);
    text = text.substr(0, std::min(text.find_last_of("\r\n") + 1, text.size()));
  }
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) text.remove_prefix(kUtf8ByteOrderMark.size());
  std::vector<std::string> sitemaps;
  std::unordered_set<std::string> seen;
  ForEachLine(text, [&](std::string_view line) {
    line = line.substr(0, line.find('#'));
    const size_t colon = line.find(':');
    if (colon == line.npos || vcl::FoldCase(TrimWhiteSpace(line.substr(0, colon))) != "sitemap") return;
    const std::string url(TrimWhiteSpace(line.substr(colon + 1)));
    if (IsFetchableUrl(url) && seen.insert(url).second) sitemaps.push_back(url);
  });
  return sitemaps;
}

}  // namespace app::run
