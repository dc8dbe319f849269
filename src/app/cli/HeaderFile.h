#pragma once
// PAGESIFTER_HEADERS: the request headers every page is fetched with.
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace app::cli {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Reads "Name: value" lines, in order; blank lines and lines starting with
// '#' are skipped, a CR before the LF is dropped and the value is trimmed of
// spaces and tabs. The name is an HTTP token; the value holds no control
// character but the tab. Raises ESettingError naming `path` and the line,
// never a header.
HeaderList ReadHeaderFile(std::istream& in, const std::string& path);

}  // namespace app::cli
