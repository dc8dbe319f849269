/*
 * Reads "Name: value" lines from a stream into an ordered list of pairs. ReadHeaderFile checks
 * both halves of each line, and a line that fails goes to RefuseLine, which throws, so one bad
 * line discards the whole list.
 */
#include "HeaderFile.h"

#include "AsciiCase.h"
#include "SettingFile.h"

namespace app::cli {
namespace {

[[noreturn]] void RefuseLine(const std::string& path, size_t number) {
  vcl::Raise(ESettingError("PAGESIFTER_HEADERS must be a file of \"Name: value\" lines, not: " + path + " line " +
                           std::to_string(number)));
}

// No byte the request could not carry or that would end the header early.
bool FieldValue(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace

HeaderList ReadHeaderFile(std::istream& in, const std::string& path) {
  HeaderList headers;
  std::string line;
  // Skipped lines are counted too, so the number in an error matches the line in the file.
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    // Only the first colon splits: "X-Time: 10:30" gives the value "10:30".
    const size_t colon = line.find(':');
    if (colon == std::string::npos) RefuseLine(path, number);
    std::string name = line.substr(0, colon);
    std::string value(vcl::TrimBlanks(line.substr(colon + 1)));
    if (!vcl::IsToken(name) || !FieldValue(value)) RefuseLine(path, number);
    headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

}  // namespace app::cli
