#pragma once
#include <string>

namespace app::cli {

// Two 80-column banner pieces, two line ends, the usage line and an empty line.
std::string HelpText();

}  // namespace app::cli
