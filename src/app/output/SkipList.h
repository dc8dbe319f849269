#pragma once
// PAGESIFTER_SKIP: the URLs an earlier run already has, read from its JSON
// Lines output, so that a run taken up again fetches only the rest.
#include <istream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace app::output {

struct SkipList {
  std::unordered_set<std::string> urls;  // the `url` of every record whose "outcome" is "ok" or "empty"
  // Of those with a "links" list: the links that may be followed (none that says nofollow), for a crawl.
  std::unordered_map<std::string, std::vector<std::string>> links;
  bool damagedEnd = false;               // the last line is not a whole record (a run killed mid-write): ignored
  bool endsWithoutLineFeed = false;      // the last byte is not '\n': an appending writer starts a new line first
};

// Reads a JSON Lines output of an earlier run whole. Empty lines are
// skipped, and so are records without a string "url" or "outcome". Raises
// ESettingError, naming `path` and the line, for a line that is not a JSON
// object unless it is the last.
SkipList ReadSkipList(std::istream& in, const std::string& path);

}  // namespace app::output
