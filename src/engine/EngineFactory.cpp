#include "EngineFactory.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "Application.h"
#include "browser/BrowserInstance.h"
#include "page/ChromiumBrowser.h"
#include "EndpointAddress.h"
#include "browser/EndpointAllocator.h"
#include "browser/HttpAddressAllocator.h"
#include "browser/PipeAllocator.h"

namespace engine {
namespace {

const TimeLimits kLimits;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool TraceWanted() {
  std::string value = Setting("PAGESIFTER_DEBUG");
  return !value.empty() && value != "0";
}

void WriteToStandardError(std::string_view text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Each line carries the milliseconds since the first, to show where time goes.
void TraceToStandardError(std::string_view line) {
  static const auto start = std::chrono::steady_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::string text = "pageSifter: trace: " + std::to_string(ms) + " ms: ";
  text.append(line);
  text += '\n';
  WriteToStandardError(text);
}

std::function<void(const std::string&)>& Warnings() {
  static std::function<void(const std::string&)> sink = [](const std::string& line) { WriteToStandardError(line); };
  return sink;
}

bool IsUrl(const std::string& value) { return value.find("://") != std::string::npos; }

std::unique_ptr<cdp::Allocator> MakeAllocator() {
  boost::asio::io_context& io = vcl::Application().Io();
  std::string value = Setting("PAGESIFTER_BROWSER");
  if (!IsUrl(value)) return std::make_unique<cdp::PipeAllocator>(io);
  std::string why;
  auto address = ParseEndpoint(value, &why);  // checked before the run
  auto warn = [](const std::string& line) { Warnings()(line); };
  if (address->scheme == "ws" || address->scheme == "wss")
    return std::make_unique<cdp::EndpointAllocator>(io, *address, kLimits);
  return std::make_unique<cdp::HttpAddressAllocator>(io, *address, kLimits, warn);
}

std::shared_ptr<cdp::BrowserInstance> MakeInstance() {
  auto instance = std::make_shared<cdp::BrowserInstance>(MakeAllocator(), vcl::Application().Time(), kLimits);
  if (TraceWanted()) instance->Trace = TraceToStandardError;
  return instance;
}

}  // namespace

std::string CheckBrowserSetting(const std::string& value) {
  if (!IsUrl(value)) return "";  // a binary: looked for when the browser starts
  std::string why;
  if (!ParseEndpoint(value, &why))
    return "PAGESIFTER_BROWSER names a Chromium-family binary, a ws:// or wss:// DevTools endpoint, or an "
           "http:// or https:// Selenium Grid or DevTools address; this one is unusable: " + why;
  return "";
}

bool PrepareAhead() {
  std::string value = Setting("PAGESIFTER_BROWSER");
  std::string why;
  auto address = IsUrl(value) ? ParseEndpoint(value, &why) : std::nullopt;
  return address && (address->scheme == "http" || address->scheme == "https");
}

WebBrowser* MakeDefaultBrowser(vcl::TComponent* owner) {
  // One browser for every page, except a Grid's: a session per page.
  static std::weak_ptr<cdp::BrowserInstance> shared;
  std::shared_ptr<cdp::BrowserInstance> instance = PrepareAhead() ? nullptr : shared.lock();
  if (!instance) {
    instance = MakeInstance();
    if (!PrepareAhead()) shared = instance;
  }
  auto* browser = new cdp::ChromiumBrowser(owner, instance, kLimits);
  browser->prepareAhead = PrepareAhead();
  if (TraceWanted()) browser->Trace = TraceToStandardError;
  return browser;
}

void SetWarningSink(std::function<void(const std::string& line)> sink) { Warnings() = std::move(sink); }

}  // namespace engine
