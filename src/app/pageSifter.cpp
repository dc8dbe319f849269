// pageSifter: prints the readable text of web pages.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>

#include "Application.h"
#include "BrowserSlots.h"
#include "SourceSlot.h"
#include "BrowserSource.h"
#include "DocumentSlots.h"
#include "Driver.h"
#include "EngineFactory.h"
#include "Environment.h"
#include "Exception.h"
#include "FileDescriptor.h"
#include "ProgressLine.h"
#include "SignalEnd.h"
#include "SignalWatch.h"
#include "TerminalColumns.h"

namespace {

// Lines for standard error wait for room until a signal has been caught;
// after it, what fits at once still goes (the goodbye's warnings).
void WriteToStandardError(const std::string& text, const platform::SignalWatch& signals) {
  platform::WriteAll(STDERR_FILENO, text,
                     {signals.Caught() ? platform::Waiting::NotAtAll : platform::Waiting::InPoll, &signals});
}

// The status line's own bytes: once a signal has been caught, the terminal
// gets what it takes at once, so the line is still erased on the way out.
void WriteToTerminal(const std::string& text, const platform::SignalWatch& signals) {
  platform::WriteAll(STDERR_FILENO, text,
                     {signals.Caught() ? platform::Waiting::NotAtAll : platform::Waiting::InPoll, &signals});
}

void ShutDownEngine(bool graceful, app::BrowserSlots* hosts) {
  try {
    fetch::FinalizeBrowserSource(graceful);
    if (hosts) hosts->Finalize(graceful);
  } catch (...) {
    // A signal during the goodbye: just end it.
    fetch::FinalizeBrowserSource(false);
    if (hosts) hosts->Finalize(false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Texts of megabytes come and go, copy by copy: each goes back to the
  // system when freed, so that the program's size follows the text it holds.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::setlocale(LC_ALL, "");
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE on the write

  // SIGINT, SIGTERM and SIGHUP end the run as 128+n wherever it waits: in
  // the loop (a fetch) or in a write to an output nobody reads.
  platform::SignalWatch signals;
  app::EndLoopOnSignal endLoop(vcl::Application().Io(), signals);

  // What the run makes of the engine, kept to the end of the program.
  std::unique_ptr<engine::EngineFactory> engines;
  std::unique_ptr<app::run::PageSlots> slots;
  app::BrowserSlots* hosts = nullptr;  // `slots`, when it is a host per job
  std::unique_ptr<app::run::PageSlots> documents;  // PAGESIFTER_DOCUMENTS: `slots` seen through it

  app::output::OutputStream out(STDOUT_FILENO, &signals);
  std::unique_ptr<app::output::ProgressLine> progress;
  // Every line for standard error goes through the status line, which makes way for it.
  auto writeError = [&signals, &progress](const std::string& text) {
    if (progress)
      progress->WriteLine(text);
    else
      WriteToStandardError(text, signals);
  };
  app::DriverEnvironment env{
      out, writeError, [](const std::string& name) { return platform::ProcessEnvironment()->Get(name); },
      [&](const app::cli::Settings& settings, size_t entries) -> app::run::PageSlots* {
        engines = std::make_unique<engine::EngineFactory>(settings.engine, writeError);
        fetch::TSource::BrowserFactory makeBrowser = [&engines](vcl::TComponent* owner) {
          return engines->MakeBrowser(owner);
        };
        const size_t count = std::min<size_t>(settings.jobs, entries);
        if (count <= 1) {
          fetch::SetBrowserFactory(makeBrowser);
          slots = std::make_unique<app::SourceSlot>(settings, *engines);
        } else {
          auto made = std::make_unique<app::BrowserSlots>(settings, count, *engines);
          hosts = made.get();
          slots = std::move(made);
        }
        if (settings.pdf) {
          documents = std::make_unique<app::DocumentSlots>(*slots, settings, count <= 1);
          return documents.get();
        }
        return slots.get();
      },
      [&signals, &progress](const app::cli::Settings& settings) -> app::output::RunProgress* {
        if (!app::output::ProgressWanted(isatty(STDERR_FILENO), isatty(STDOUT_FILENO), settings)) return nullptr;
        progress = std::make_unique<app::output::ProgressLine>(
            [&signals](const std::string& bytes) { WriteToTerminal(bytes, signals); },
            [] { return app::output::TerminalColumns(STDERR_FILENO); }, vcl::Application().Time());
        return progress.get();
      },
      &signals};
  int code = app::RunDriver(argc, argv, env);
  return app::FinishRun(code, signals, [hosts](bool graceful) { ShutDownEngine(graceful, hosts); });
}
