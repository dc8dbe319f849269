#include "SkipList.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "SettingFile.h"

namespace app::output {
namespace {

[[noreturn]] void RefuseLine(const std::string& path, size_t number) {
  vcl::Raise(cli::ESettingError("PAGESIFTER_SKIP must be a JSON Lines output of pageSifter, not: " + path + " line " +
                           std::to_string(number)));
}

// The outcomes a later run need not fetch again.
bool Done(const std::string& outcome) { return outcome == "ok" || outcome == "empty"; }

// The start of a record a run was killed while writing: cut anywhere, even
// within its first key. A later run that resumed appended its records after
// it on a line of their own, so it may stand anywhere.
bool CutRecord(const std::string& line) {
  constexpr std::string_view kRecordStart = "{\"url\":";
  return line.rfind(kRecordStart, 0) == 0 || kRecordStart.substr(0, line.size()) == line;
}

}  // namespace

SkipList ReadSkipList(std::istream& in, const std::string& path) {
  SkipList skip;
  size_t damagedLine = 0;  // the latest line that is not a record; harmless if last or cut short
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    // getline stops at the end of the file only on a line without its LF.
    skip.endsWithoutLineFeed = in.eof();
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (damagedLine != 0) RefuseLine(path, damagedLine);
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    skip.damagedEnd = !record.is_object();  // a discarded parse is not an object either
    if (skip.damagedEnd) {
      if (!CutRecord(line)) damagedLine = number;
      continue;
    }
    const auto url = record.find("url");
    const auto outcome = record.find("outcome");
    if (url == record.end() || outcome == record.end() || !url->is_string() || !outcome->is_string()) continue;
    if (!Done(outcome->get<std::string>())) continue;
    skip.urls.insert(url->get<std::string>());
    if (const auto links = record.find("links"); links != record.end() && links->is_array()) {
      std::vector<std::string>& followed = skip.links[url->get<std::string>()];
      for (const nlohmann::json& link : *links)
        if (link.is_object() && link.contains("url") && link["url"].is_string() && !link.contains("rel"))
          followed.push_back(link["url"].get<std::string>());
    }
  }
  return skip;
}

}  // namespace app::output
