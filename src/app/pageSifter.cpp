// pageSifter: prints the readable text of web pages.
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <clocale>
#include <csignal>

#include "Application.h"
#include "BrowserSource.h"
#include "Driver.h"
#include "EngineFactory.h"
#include "Environment.h"
#include "Exception.h"
#include "SignalEnd.h"
#include "SignalWatch.h"

namespace {

class BrowserPageFetcher : public app::PageFetcher {
 public:
  explicit BrowserPageFetcher(const app::Settings& settings) {
    source_.KeepUtf8Text = settings.format == app::OutputFormat::JsonLines;
  }
  std::string GetPageText(const std::string& url) override { return source_.GetPageText(url, ""); }
  std::optional<std::string> LastFailure() const override {
    auto result = source_.LastResult();
    return result && result->failure ? std::optional<std::string>(result->failure->reason) : std::nullopt;
  }
  app::PageDetails LastDetails() const override {
    if (!fetch::SourceCreated) return {};
    const fetch::FetchResult& result = fetch::Source->LastResult();  // no copy of the page's text
    return {result.utf8Text, result.finalUrl, result.elapsed};
  }

 private:
  fetch::bSource source_{nullptr};
};

void WriteToStandardError(const std::string& text, const platform::SignalWatch& signals) {
  size_t done = 0;
  while (done < text.size() && platform::WaitUntilReady(STDERR_FILENO, POLLOUT, &signals)) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void ShutDownEngine(bool graceful) {
  try {
    fetch::FinalizeBrowserSource(graceful);
  } catch (...) {
    fetch::FinalizeBrowserSource(false);  // a signal during the goodbye: just end it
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
  app::DriverEnvironment env{out, [&signals](const std::string& text) { WriteToStandardError(text, signals); },
                             [](const app::Settings& s) { return std::make_unique<BrowserPageFetcher>(s); },
                             [](const std::string& name) { return platform::ProcessEnvironment()->Get(name); }};
  int code = app::RunDriver(argc, argv, env);
  return app::FinishRun(code, signals, ShutDownEngine);
}
