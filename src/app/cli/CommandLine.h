#pragma once
// Turns the program's arguments into URL entries and the help decision.
#include <string>
#include <vector>

namespace app::cli {

constexpr size_t kMaxEntries = 100;

struct CommandLine {
  std::vector<std::string> UrlEntries;
  bool HelpWanted = false;  // a help switch, or no entry at all
  bool HelpSwitch = false;  // a help switch among the entries
};

// True for "/h", "-h", "/help", "-help", "/?", "-?", "help" and "?", with
// ASCII letters in any case.
bool IsHelpSwitch(const std::string& entry);

// argv[0] names the program and is skipped, as is an empty argument. Raises
// EArgumentError for more entries than the table holds.
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace app::cli
