#pragma once
// The URLs of one sitemap or feed as its reader finds them: those fit to
// fetch kept in document order up to kSitemapMaxUrls, the others counted
// for the notice that says what was left out.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Sitemap.h"

namespace app::run {

// `text` without the white space of XML and of line ends around it.
std::string_view TrimWhiteSpace(std::string_view text);

// Whether `url` is an absolute http or https URL with a host, in valid UTF-8 with no control characters: one
// the run may hand to the browser and write out as it is.
bool IsFetchableUrl(std::string_view url);

class SitemapUrls {
 public:
  // Keeps `candidate`, trimmed, when it is fetchable as it stands.
  void Add(std::string_view candidate);
  // Keeps a feed's link, trimmed, resolved against `base` when it is relative.
  void AddLink(std::string_view candidate, std::string_view base);
  // Counts a value that could not be read whole (an entity reference stands in it).
  void AddUnreadable() { ++unreadable_; }

  SitemapRead Finish(SitemapRead::Kind kind) &&;

 private:
  void Keep(std::string url);

  std::vector<std::string> urls_;
  size_t overLimit_ = 0;  // fetchable URLs after the first kSitemapMaxUrls
  size_t notUrls_ = 0;
  size_t unreadable_ = 0;
};

}  // namespace app::run
