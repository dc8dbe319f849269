/*
 * Collects the non-empty arguments as URL entries, then decides about help from the finished list:
 * one help switch anywhere in it, or an empty list, asks for help.
 */
#include "CommandLine.h"

#include "AsciiCase.h"
#include "Exception.h"

namespace app::cli {

bool IsHelpSwitch(const std::string& entry) {
  static const char* const kSwitches[] = {"/h", "-h", "/help", "-help", "/?", "-?", "help", "?"};
  const std::string folded = vcl::FoldCase(entry);
  for (const char* sw : kSwitches)
    if (folded == sw) return true;
  return false;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string entry = argv[i];
    if (entry.empty()) continue;
    // Checked before the entry is added, so the hundredth is still taken and the next non-empty
    // argument raises.
    if (line.UrlEntries.size() == kMaxEntries)
      vcl::Raise(vcl::EArgumentError("Too many arguments: at most " + std::to_string(kMaxEntries) +
                                     " URLs can be given in one run"));
    line.UrlEntries.push_back(std::move(entry));
  }
  for (const auto& entry : line.UrlEntries)
    if (IsHelpSwitch(entry)) line.HelpSwitch = true;
  line.HelpWanted = line.HelpSwitch || line.UrlEntries.empty();
  return line;
}

}  // namespace app::cli
