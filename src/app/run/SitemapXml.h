#pragma once
// A sitemap, a sitemap index or a feed written in XML, parsed by libxml2
// with the network off, no DTD loaded and no entity expanded, and its
// errors kept off standard error.
#include <string_view>

#include "Sitemap.h"

namespace app::run {

// Reads `xml` (its white space and byte order mark before the first '<' may be gone already); the links of a
// feed are resolved against `address`. Refuses a document that is not well-formed XML or whose root is none of
// <urlset>, <sitemapindex>, <rss>, <rdf:RDF> and <feed>, whatever their namespaces.
SitemapRead ReadSitemapXml(std::string_view xml, std::string_view address);

}  // namespace app::run
