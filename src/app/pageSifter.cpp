// pageSifter: prints the readable text of web pages.
#include <unistd.h>

#include <boost/asio/signal_set.hpp>
#include <clocale>
#include <csignal>

#include "Application.h"
#include "BrowserSource.h"
#include "Driver.h"
#include "EngineFactory.h"
#include "Exception.h"

namespace {

class BrowserPageFetcher : public app::PageFetcher {
 public:
  std::string GetPageText(const std::string& url) override { return source_.GetPageText(url, ""); }
  std::optional<std::string> LastFailure() const override {
    auto result = source_.LastResult();
    return result && result->failure ? std::optional<std::string>(result->failure->reason) : std::nullopt;
  }

 private:
  fetch::bSource source_{nullptr};
};

void WriteToStandardError(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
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

  // Signals end the run from inside the loop, where a fetch waits: the
  // handler's exception unwinds to the driver, which maps it to 128+n.
  boost::asio::signal_set signals(vcl::Application().Io(), SIGINT, SIGTERM, SIGHUP);
  signals.async_wait([](const boost::system::error_code& ec, int signal) {
    if (!ec) throw vcl::EInterrupted(signal);
  });

  fetch::SetBrowserFactory(engine::MakeDefaultBrowser);
  app::OutputStream out(STDOUT_FILENO);
  app::DriverEnvironment env{out, WriteToStandardError,
                             [] { return std::make_unique<BrowserPageFetcher>(); }};
  int code = app::RunDriver(argc, argv, env);
  ShutDownEngine(code < 128);
  return code;
}
