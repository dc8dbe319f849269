#pragma once
// The program block: arguments in, help or one result per entry out.
#include <functional>
#include <memory>
#include <string>

#include "OutputStream.h"
#include "PageSlots.h"
#include "RunProgress.h"
#include "Settings.h"
#include "SignalWatch.h"

namespace app {

constexpr size_t kEntriesNotKnown = static_cast<size_t>(-1);

struct DriverEnvironment {
  output::OutputStream& out;
  std::function<void(const std::string&)> writeError;  // standard error
  cli::GetEnv getenv;  // where the settings come from; none: every variable unset
  // The engine's pages for a run of `entries` entries (kEntriesNotKnown
  // when they are read as the run goes), made once the settings are read;
  // owned by the caller.
  std::function<run::PageSlots*(const cli::Settings&, size_t entries)> makeSlots;
  // Told of each entry awaited and written, where the settings want it;
  // none, or a null answer: nobody is.
  std::function<output::RunProgress*(const cli::Settings&)> makeProgress;
  // Ends a wait for URLs from a file or standard input once a signal has
  // come; none: such a wait ends only with its input.
  const platform::SignalWatch* signals = nullptr;
};

// Exit codes: 0 a normal run; 1 an error ended it (the report is written);
// 2 the run completed but some entry's page could not be loaded; 128+n a
// signal ended it.
int RunDriver(int argc, const char* const* argv, DriverEnvironment& env);

}  // namespace app
