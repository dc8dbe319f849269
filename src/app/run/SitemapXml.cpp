#include "SitemapXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "SitemapUrls.h"

namespace app::run {
namespace {

// NONET: nothing is fetched. Without NOENT, DTDLOAD and HUGE, entities stay references, no external DTD or
// entity is read, and libxml2's own bounds on depth, names and entity amplification hold. NOERROR and
// NOWARNING keep the default handlers quiet; errors go to the context's own handler instead.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

struct ParseError {
  int line = 0;
  int code = 0;
};

// The errors that make the document unusable, as the context's handler sees them: the first fatal one says
// best what is wrong; a namespace error alone is no reason to refuse a feed.
struct FirstErrors {
  std::optional<ParseError> fatal, error;
};

// The context's structured error handler: libxml2 hands it the context as its data (a SAX2 context's
// userData), so the record rides in the context's _private.
void KeepFirstErrors(void* context, xmlErrorPtr error) {
  auto* first = static_cast<FirstErrors*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  if (error == nullptr) return;
  if (error->level == XML_ERR_FATAL && !first->fatal) first->fatal = ParseError{error->line, error->code};
  if (error->level == XML_ERR_ERROR && !first->error) first->error = ParseError{error->line, error->code};
}

std::string NotWellFormed(const FirstErrors& errors) {
  const ParseError error = errors.fatal.value_or(errors.error.value_or(ParseError{}));
  // Entities are parsed as documents of their own: the line would be one of the entity's, not the file's.
  if (error.code == XML_ERR_ENTITY_LOOP) return "not well-formed XML: entities that expand without bound";
  std::string message = "not well-formed XML";
  if (error.line > 0) message += " (line " + std::to_string(error.line) + ")";
  return message;
}

bool IsElement(const xmlNode* node, const char* localName) {
  return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST localName);
}

// Calls `visit` with each child element of `parent` whose local name is `localName`, in document order.
template <typename Visit>
void ForEachChild(const xmlNode* parent, const char* localName, Visit visit) {
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next)
    if (IsElement(child, localName)) visit(child);
}

const xmlNode* FirstChild(const xmlNode* parent, const char* localName) {
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next)
    if (IsElement(child, localName)) return child;
  return nullptr;
}

// The text of a list of nodes (an element's or an attribute's children): its text and CDATA; nullopt where an
// entity reference or an element stands in it, as the value is then known only in part.
std::optional<std::string> TextOf(const xmlNode* first) {
  std::string text;
  for (const xmlNode* node = first; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) text += reinterpret_cast<const char*>(node->content);
    } else if (node->type != XML_COMMENT_NODE && node->type != XML_PI_NODE) {
      return std::nullopt;
    }
  }
  return text;
}

// An attribute of `element` in no namespace (as Atom's and RSS's are), or null.
const xmlAttr* AttributeOf(const xmlNode* element, const char* localName) {
  for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next)
    if (attribute->ns == nullptr && xmlStrEqual(attribute->name, BAD_CAST localName)) return attribute;
  return nullptr;
}

// <urlset><url><loc> and <sitemapindex><sitemap><loc>.
void ReadLocations(const xmlNode* root, const char* entryName, SitemapUrls& urls) {
  ForEachChild(root, entryName, [&](const xmlNode* entry) {
    const xmlNode* loc = FirstChild(entry, "loc");
    if (loc == nullptr) return;
    if (std::optional<std::string> text = TextOf(loc->children))
      urls.Add(*text);
    else
      urls.AddUnreadable();
  });
}

// An RSS item's <link>, or where it has none, its <guid> unless that says isPermaLink="false" (RSS 2.0's
// default is true). An empty <link> (an <atom:link/> beside it) does not count.
void ReadRssItem(const xmlNode* item, std::string_view address, SitemapUrls& urls) {
  for (const xmlNode* child = item->children; child != nullptr; child = child->next) {
    if (!IsElement(child, "link")) continue;
    const std::optional<std::string> text = TextOf(child->children);
    if (!text) return urls.AddUnreadable();
    if (!TrimWhiteSpace(*text).empty()) return urls.AddLink(*text, address);
  }
  const xmlNode* guid = FirstChild(item, "guid");
  if (guid == nullptr) return;
  if (const xmlAttr* permaLink = AttributeOf(guid, "isPermaLink")) {
    const std::optional<std::string> value = TextOf(permaLink->children);
    if (!value || TrimWhiteSpace(*value) != "true") return;
  }
  if (std::optional<std::string> text = TextOf(guid->children))
    urls.Add(*text);
  else
    urls.AddUnreadable();
}

// An Atom entry's first <link> whose rel is absent or "alternate": the entry's page.
void ReadAtomEntry(const xmlNode* entry, std::string_view address, SitemapUrls& urls) {
  for (const xmlNode* child = entry->children; child != nullptr; child = child->next) {
    if (!IsElement(child, "link")) continue;
    if (const xmlAttr* rel = AttributeOf(child, "rel")) {
      const std::optional<std::string> value = TextOf(rel->children);
      if (!value || TrimWhiteSpace(*value) != "alternate") continue;
    }
    const xmlAttr* href = AttributeOf(child, "href");
    if (href == nullptr) continue;
    if (std::optional<std::string> text = TextOf(href->children))
      urls.AddLink(*text, address);
    else
      urls.AddUnreadable();
    return;
  }
}

// A root element's name for a message, where it is one a person can read: the bytes of a file reach no message
// unless they are a short name of ASCII letters, digits, '-', '_' and '.'.
std::string RootNameForMessage(const xmlNode* root) {
  const std::string name = reinterpret_cast<const char*>(root->name);
  constexpr size_t kLongestShown = 40;
  bool plain = !name.empty() && name.size() <= kLongestShown;
  for (const char c : name)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.');
  return plain ? " (root element <" + name + ">)" : "";
}

SitemapRead Refused(std::string why) {
  SitemapRead read;
  read.refused = std::move(why);
  return read;
}

}  // namespace

SitemapRead ReadSitemapXml(std::string_view xml, std::string_view address) {
  if (xml.size() > static_cast<size_t>(INT_MAX)) return Refused("larger than libxml2 reads");
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!context) throw std::bad_alloc();
  FirstErrors errors;
  // On this context's own handler, never the process's: nothing global changes.
  context->sax->serror = KeepFirstErrors;
  context->_private = &errors;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
      xmlCtxtReadMemory(context.get(), xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kParseOptions),
      xmlFreeDoc);
  if (!document || !context->wellFormed) return Refused(NotWellFormed(errors));
  const xmlNode* root = xmlDocGetRootElement(document.get());
  if (root == nullptr) return Refused(NotWellFormed(errors));

  SitemapUrls urls;
  if (IsElement(root, "urlset")) {
    ReadLocations(root, "url", urls);
    return std::move(urls).Finish(SitemapRead::Kind::UrlSet);
  }
  if (IsElement(root, "sitemapindex")) {
    ReadLocations(root, "sitemap", urls);
    return std::move(urls).Finish(SitemapRead::Kind::Index);
  }
  if (IsElement(root, "rss")) {  // RSS 0.9x and 2.0: items in the channel
    ForEachChild(root, "channel", [&](const xmlNode* channel) {
      ForEachChild(channel, "item", [&](const xmlNode* item) { ReadRssItem(item, address, urls); });
    });
    return std::move(urls).Finish(SitemapRead::Kind::Feed);
  }
  if (IsElement(root, "RDF")) {  // RSS 1.0: items beside the channel
    ForEachChild(root, "item", [&](const xmlNode* item) { ReadRssItem(item, address, urls); });
    return std::move(urls).Finish(SitemapRead::Kind::Feed);
  }
  if (IsElement(root, "feed")) {
    ForEachChild(root, "entry", [&](const xmlNode* entry) { ReadAtomEntry(entry, address, urls); });
    return std::move(urls).Finish(SitemapRead::Kind::Feed);
  }
  return Refused("not a sitemap or a feed" + RootNameForMessage(root));
}

}  // namespace app::run
