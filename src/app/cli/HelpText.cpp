/*
 * Builds the help text from two banner pieces padded to a fixed width, followed by the usage line.
 */
#include "HelpText.h"

namespace app::cli {
namespace {

constexpr size_t kBannerWidth = 80;

// The two texts together must not exceed kBannerWidth: the subtraction is unsigned and would wrap
// round to a huge padding.
std::string FlushRight(const std::string& left, const std::string& right) {
  return left + std::string(kBannerWidth - left.size() - right.size(), ' ') + right;
}

}  // namespace

std::string HelpText() {
  return FlushRight("pageSifter v1.00", "(c) 2026 the pageSifter developers") +
         FlushRight("", "Prints the text of web pages as a browser shows it") +
         "\r\n\r\n"
         "Usage: pageSifter <URL> <URL> <URL>..\r\n"
         "\r\n";
}

}  // namespace app::cli
