/*
 * Builds browser instances from the settings and pages on top of them. MakeBrowser takes the
 * shared instance, or has MakeInstance choose an allocator and make one, then copies the reading
 * and request settings into a new page. The factory holds instances by weak pointer alone, so it
 * keeps none alive itself; Recycle and BrowserMemory lock each pointer and pass over those already
 * gone.
 */
#include "EngineFactory.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "Application.h"
#include "FileDescriptor.h"
#include "browser/BrowserInstance.h"
#include "browser/EndpointAllocator.h"
#include "browser/HttpAddressAllocator.h"
#include "browser/PipeAllocator.h"
#include "page/ChromiumBrowser.h"

namespace engine {
namespace {

const TimeLimits kLimits;
using cdp::Json;

// A cookie as Storage.setCookies takes it: one for its host alone names
// the host's URL, one for its subdomains too names the domain.
Json CookieParam(const Cookie& cookie) {
  Json param = {{"name", cookie.name}, {"value", cookie.value}, {"path", cookie.path.empty() ? "/" : cookie.path},
                {"secure", cookie.secure}, {"httpOnly", cookie.httpOnly}};
  if (cookie.hostOnly)
    param["url"] = (cookie.secure ? "https://" : "http://") + cookie.domain + param["path"].get<std::string>();
  else
    param["domain"] = "." + cookie.domain;
  // Without "expires" the cookie lasts for the session, which is what 0 stands for.
  if (cookie.expires > 0) param["expires"] = cookie.expires;
  return param;
}

// Each line carries the milliseconds since the first, to show where time goes.
void TraceToStandardError(std::string_view line) {
  // Set on the first call and shared by all pages and instances, so their lines count from one
  // zero.
  static const auto start = std::chrono::steady_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::string text = "pageSifter: trace: " + std::to_string(ms) + " ms: ";
  text.append(line);
  text += '\n';
  platform::WriteAll(STDERR_FILENO, text, {});
}

}  // namespace

EngineFactory::EngineFactory(EngineSettings settings, std::function<void(const std::string& line)> warn)
    : settings_(std::move(settings)), warn_(std::move(warn)) {}

EngineFactory::~EngineFactory() = default;

std::shared_ptr<browser::BrowserInstance> EngineFactory::MakeInstance() {
  boost::asio::io_context& io = vcl::Application().Io();
  const std::string proxy = settings_.proxy ? settings_.proxy->ProxyServer() : "";
  std::unique_ptr<browser::Allocator> allocator;
  if (!settings_.remote)
    allocator = std::make_unique<browser::PipeAllocator>(io, settings_.binary, settings_.tmpdir, proxy);
  else if (settings_.remote->scheme == "ws" || settings_.remote->scheme == "wss")
    allocator = std::make_unique<browser::EndpointAllocator>(io, *settings_.remote, kLimits);
  else
    allocator = std::make_unique<browser::HttpAddressAllocator>(io, *settings_.remote, kLimits, warn_, proxy);
  auto instance = std::make_shared<browser::BrowserInstance>(std::move(allocator), vcl::Application().Time(), kLimits);
  if (settings_.trace) instance->Trace = TraceToStandardError;
  instance->Warn = warn_;
  for (const Cookie& cookie : settings_.cookies) instance->startCookies.push_back(CookieParam(cookie));
  // A browser elsewhere takes the proxy for our context.
  instance->contextProxy = proxy;
  made_.push_back(instance);
  return instance;
}

void EngineFactory::Recycle(std::function<void()> done) {
  // If the first of two live browsers answers within its own Recycle call, the count goes 1, 2, 1
  // and not to 0, so `done` cannot run before the second is asked.
  auto left = std::make_shared<size_t>(1);  // one for the loop below, so `done` waits for all
  // Each copy of this callback shares the one counter through the pointer; a count captured by
  // value would be separate in each.
  auto oneGone = [left, done = std::move(done)] {
    if (--*left == 0) done();
  };
  for (const auto& made : made_)
    if (auto instance = made.lock()) {
      ++*left;
      instance->Recycle(oneGone);
    }
  oneGone();
}

size_t EngineFactory::BrowserMemory() const {
  size_t total = 0;
  for (const auto& made : made_)
    if (auto instance = made.lock()) total += instance->MemoryInUse();
  return total;
}

WebBrowser* EngineFactory::MakeBrowser(vcl::TComponent* owner) {
  // One browser for every page, except a Grid's: a session per page.
  std::shared_ptr<browser::BrowserInstance> instance = settings_.PrepareAhead() ? nullptr : shared_.lock();
  if (!instance) {
    instance = MakeInstance();
    // Being weak, this expires with the instance's last owner, and the next call then makes a new
    // one.
    if (!settings_.PrepareAhead()) shared_ = instance;
  }
  auto* browser = new page::ChromiumBrowser(owner, instance, kLimits);
  browser->prepareAhead = settings_.PrepareAhead();
  browser->settle = settings_.wait == EngineSettings::Wait::Settle;
  browser->content = settings_.content;
  browser->markup = settings_.markup;
  browser->documentFacts = settings_.documentFacts;
  browser->links = settings_.links;
  browser->requests = settings_.requests;
  // ProxyServer() leaves the credentials out, so they travel here, to answer the proxy's
  // challenges. This has to follow the assignment of `requests`, which would overwrite them.
  if (settings_.proxy) {
    browser->requests.proxyUser = settings_.proxy->user;
    browser->requests.proxyPassword = settings_.proxy->password;
  }
  if (settings_.trace) browser->Trace = TraceToStandardError;
  return browser;
}

}  // namespace engine
