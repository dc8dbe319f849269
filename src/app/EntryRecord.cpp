#include "EntryRecord.h"

#include <nlohmann/json.hpp>

#include "LineStore.h"
#include "LocaleText.h"

namespace app {
namespace {

using Json = nlohmann::ordered_json;  // fields in the order a reader sees them documented

Json StringOrNull(const std::string& value) { return value.empty() ? Json(nullptr) : Json(value); }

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

std::string EntryRecord(const std::string& url, const std::optional<std::string>& failure,
                        const PageDetails& page) {
  Json record;
  record["url"] = platform::Utf16ToUtf8(platform::LocaleToUtf16(url));
  record["ok"] = !failure;
  record["error"] = failure ? Json(*failure) : Json(nullptr);
  record["text"] = LinesJoinedByLf(page.utf8Text);
  record["final_url"] = StringOrNull(page.finalUrl);
  record["elapsed_ms"] = page.elapsed.count();
  // The engine's strings are UTF-8 already; should one not be, a U+FFFD
  // keeps the record whole rather than ending the run.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

}  // namespace app
