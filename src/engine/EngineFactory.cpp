#include "EngineFactory.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Application.h"
#include "BrowserInstance.h"
#include "ChromiumBrowser.h"
#include "PipeAllocator.h"

namespace engine {
namespace {

bool TraceWanted() {
  const char* value = std::getenv("PAGESIFTER_DEBUG");
  return value && *value && std::string(value) != "0";
}

void TraceToStandardError(std::string_view line) {
  std::string text = "pageSifter: trace: ";
  text.append(line);
  text += '\n';
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

WebBrowser* MakeDefaultBrowser(vcl::TComponent* owner) {
  static const TimeLimits limits;
  auto allocator = std::make_unique<cdp::PipeAllocator>(vcl::Application().Io());
  auto instance = std::make_shared<cdp::BrowserInstance>(std::move(allocator), vcl::Application().Time(), limits);
  auto* browser = new cdp::ChromiumBrowser(owner, instance);
  if (TraceWanted()) {
    instance->Trace = TraceToStandardError;
    browser->Trace = TraceToStandardError;
  }
  return browser;
}

}  // namespace engine
