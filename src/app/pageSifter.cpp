// pageSifter: prints the readable text of web pages.
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <clocale>
#include <csignal>

#include "Application.h"
#include "BrowserFetchers.h"
#include "BrowserSource.h"
#include "Driver.h"
#include "EngineFactory.h"
#include "Environment.h"
#include "Exception.h"
#include "ProgressLine.h"
#include "SignalEnd.h"
#include "SignalWatch.h"
#include "TerminalColumns.h"

namespace {

void WriteToStandardError(const std::string& text, const platform::SignalWatch& signals) {
  size_t done = 0;
  while (done < text.size() && platform::WaitUntilReady(STDERR_FILENO, POLLOUT, &signals)) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The status line's own bytes: once a signal has been caught, the terminal
// gets what it takes at once, so the line is still erased on the way out.
void WriteToTerminal(const std::string& text, const platform::SignalWatch& signals) {
  if (!signals.Caught()) return WriteToStandardError(text, signals);
  for (size_t done = 0; done < text.size() && platform::ReadyNow(STDERR_FILENO, POLLOUT);) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::unique_ptr<app::BrowserSlots> slots;  // a host per job, when there are several

void ShutDownEngine(bool graceful) {
  try {
    fetch::FinalizeBrowserSource(graceful);
    if (slots) slots->Finalize(graceful);
  } catch (...) {
    // A signal during the goodbye: just end it.
    fetch::FinalizeBrowserSource(false);
    if (slots) slots->Finalize(false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE on the write

  // SIGINT, SIGTERM and SIGHUP end the run as 128+n wherever it waits: in
  // the loop (a fetch) or in a write to an output nobody reads.
  platform::SignalWatch signals;
  app::EndLoopOnSignal endLoop(vcl::Application().Io(), signals);

  fetch::SetBrowserFactory(engine::MakeDefaultBrowser);
  app::OutputStream out(STDOUT_FILENO, &signals);
  const app::GetEnv getenv = [](const std::string& name) { return platform::ProcessEnvironment()->Get(name); };
  std::unique_ptr<app::ProgressLine> progress;
  if (app::ProgressWanted(isatty(STDERR_FILENO), isatty(STDOUT_FILENO), getenv))
    progress = std::make_unique<app::ProgressLine>(
        [&signals](const std::string& bytes) { WriteToTerminal(bytes, signals); },
        [] { return app::TerminalColumns(STDERR_FILENO); }, vcl::Application().Time());
  // Every line for standard error goes through the status line, which makes way for it.
  auto writeError = [&signals, &progress](const std::string& text) {
    if (progress)
      progress->WriteLine(text);
    else
      WriteToStandardError(text, signals);
  };
  app::DriverEnvironment env{out, writeError,
                             [](const app::Settings& s) { return std::make_unique<app::BrowserPageFetcher>(s); },
                             getenv,
                             [](const app::Settings& s) {
                               slots = std::make_unique<app::BrowserSlots>(s, engine::MakeDefaultBrowser);
                               return slots.get();
                             },
                             [] {
                               return engine::CheckBrowserSetting(
                                   platform::ProcessEnvironment()->Get("PAGESIFTER_BROWSER"));
                             },
                             progress.get()};
  engine::SetWarningSink(writeError);
  int code = app::RunDriver(argc, argv, env);
  return app::FinishRun(code, signals, ShutDownEngine);
}
