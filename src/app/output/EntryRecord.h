#pragma once
// An entry's result as one record of JSON Lines, for programs that read
// the output.
#include <optional>
#include <string>
#include <string_view>

#include "EngineSettings.h"
#include "SlotResult.h"

namespace app::output {

// The text's lines as the line store cuts them (CR LF, a lone CR and a lone
// LF end a line; a final line break adds no line; the first NUL ends the
// text), joined by LF.
std::string LinesJoinedByLf(std::string_view text);

// What the run asked for that records show.
struct RecordSettings {
  bool settle = false;  // pages are settled before they are read
  engine::EngineSettings::Content content = engine::EngineSettings::Content::Body;  // what a read gives
  bool tries = false;   // records say how many tries an entry took
  bool pages = false;   // records say how many pages a document has (PAGESIFTER_DOCUMENTS)
  bool links = false;   // records list the page's links and its canonical address
  bool crawl = false;   // records say where a crawl found their entry
};

// The record of entry `url`, whose bytes are in the locale's charset (what
// is no character of it becomes U+FFFD): one JSON object on one line ended
// by LF, with the fields url, ok, error, text, final_url, elapsed_ms,
// status, content_type, title, outcome, settled, wait, content, article,
// byline, published, lang, site_name and headline, in this order (README: "Output for
// programs"), then pages and tries where asked for.
std::string EntryRecord(const std::string& url, const run::SlotResult& result, const RecordSettings& settings);

// An entry's URL as its record's "url" field writes it.
std::string RecordUrl(const std::string& url);

}  // namespace app::output
