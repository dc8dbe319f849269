#include "EntryRecord.h"

#include <nlohmann/json.hpp>

#include "EntryOutcome.h"
#include "LineStore.h"
#include "LocaleText.h"

namespace app::output {
namespace {

using Json = nlohmann::ordered_json;  // fields in the order a reader sees them documented

Json StringOrNull(const std::string& value) { return value.empty() ? Json(nullptr) : Json(value); }

const char* ContentName(engine::EngineSettings::Content content) {
  using Content = engine::EngineSettings::Content;
  switch (content) {
    case Content::Page: return "page";
    case Content::Article: return "article";
    case Content::Body: break;
  }
  return "body";
}

}  // namespace

std::string LinesJoinedByLf(std::string_view text) {
  vcl::LineStore lines;
  lines.SetText(text);
  std::string joined;
  joined.reserve(text.size());
  for (size_t i = 0; i < lines.Count(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::string RecordUrl(const std::string& url) { return platform::Utf16ToUtf8(platform::LocaleToUtf16(url)); }

std::string EntryRecord(const std::string& url, const run::SlotResult& result, const RecordSettings& settings) {
  const bool settle = settings.settle;
  const std::optional<std::string>& failure = result.failure;
  const run::PageDetails& page = result.details;
  Json record;
  record["url"] = RecordUrl(url);
  record["ok"] = !failure;
  record["error"] = failure ? Json(*failure) : Json(nullptr);
  record["text"] = LinesJoinedByLf(page.utf8Text);
  record["final_url"] = StringOrNull(page.finalUrl);
  record["elapsed_ms"] = page.elapsed.count();
  // Appended fields: always there, null where they do not apply.
  const bool read = !failure;  // a document of its own was read
  record["status"] = page.facts.status ? Json(*page.facts.status) : Json(nullptr);
  // A download that was no page may still say what it was.
  record["content_type"] = read ? Json(page.facts.contentType) : StringOrNull(page.facts.contentType);
  record["title"] = read ? Json(page.facts.title) : Json(nullptr);
  record["outcome"] = OutcomeName(Classify(result, settle));
  record["settled"] = settle ? Json(page.facts.settled.value_or(false)) : Json(nullptr);
  record["wait"] = StringOrNull(WaitEnded(result, settle));
  record["content"] = read ? Json(ContentName(settings.content)) : Json(nullptr);
  // What was learnt of the article, where one was asked for.
  const std::optional<engine::DocumentFacts::Article>& article = read ? page.facts.article : std::nullopt;
  record["article"] = article ? Json(article->found) : Json(nullptr);
  record["byline"] = article ? StringOrNull(article->byline) : Json(nullptr);
  record["published"] = article ? StringOrNull(article->published) : Json(nullptr);
  record["lang"] = article ? StringOrNull(article->lang) : Json(nullptr);
  record["site_name"] = article ? StringOrNull(article->siteName) : Json(nullptr);
  record["headline"] = article ? StringOrNull(article->headline) : Json(nullptr);
  if (settings.pages) record["pages"] = page.facts.pages ? Json(*page.facts.pages) : Json(nullptr);
  if (settings.tries) record["tries"] = result.tries;
  if (settings.links) {
    const auto& links = read ? page.facts.links : std::nullopt;
    record["links"] = links ? Json::array() : Json(nullptr);
    if (links)
      for (const engine::DocumentFacts::Link& link : *links)
        record["links"].push_back(link.rel.empty() ? Json{{"url", link.url}} : Json{{"url", link.url}, {"rel", link.rel}});
    record["canonical"] = read ? StringOrNull(page.facts.canonical) : Json(nullptr);
  }
  if (settings.crawl) {
    record["depth"] = result.place ? Json(result.place->depth) : Json(nullptr);
    record["found_on"] = result.place ? StringOrNull(RecordUrl(result.place->foundOn)) : Json(nullptr);
  }
  // The engine's strings are UTF-8 already; should one not be, a U+FFFD
  // keeps the record whole rather than ending the run.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

}  // namespace app::output
