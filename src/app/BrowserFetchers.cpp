#include "BrowserFetchers.h"

#include "Exception.h"
#include "WindowSystem.h"

namespace app {
namespace {

// An error that ends the run, made where its report says it arose.
std::exception_ptr RunEnding(const engine::NavigationFailure& failure) {
  try {
    if (failure.kind == engine::NavigationFailure::Kind::Refused) vcl::Raise(vcl::ENavigateError(failure.reason));
    vcl::Raise(vcl::EBrowserError(failure.reason));
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

BrowserPageFetcher::BrowserPageFetcher(const Settings& settings) {
  source_.KeepUtf8Text = settings.format == OutputFormat::JsonLines;
}

std::optional<std::string> BrowserPageFetcher::LastFailure() const {
  if (!fetch::SourceCreated) return std::nullopt;
  const auto& failure = fetch::Source->LastResult().failure;  // no copy of the page's text
  return failure ? std::optional<std::string>(failure->reason) : std::nullopt;
}

PageDetails BrowserPageFetcher::LastDetails() const {
  if (!fetch::SourceCreated) return {};
  const fetch::FetchResult& result = fetch::Source->LastResult();
  return {result.utf8Text, result.finalUrl, result.elapsed};
}

BrowserSlots::BrowserSlots(const Settings& settings, fetch::TSource::BrowserFactory makeBrowser) {
  auto windows = platform::DefaultWindowSystem();
  for (int i = 0; i < settings.jobs; ++i) {
    hosts_.push_back(std::make_unique<fetch::TSource>(nullptr, makeBrowser, windows));
    hosts_.back()->KeepUtf8Text = settings.format == OutputFormat::JsonLines;
  }
}

void BrowserSlots::Prepare(size_t slot, std::function<void(std::optional<std::string> error)> done) {
  hosts_[slot]->Prepare([done = std::move(done)](std::optional<engine::NavigationFailure> failure) {
    done(failure ? std::optional<std::string>(failure->reason) : std::nullopt);
  });
}

void BrowserSlots::Begin(size_t slot, const std::string& url, std::function<void(SlotResult)> done) {
  hosts_[slot]->BeginFetch(url, "", [done = std::move(done)](fetch::FetchResult fetched) {
    SlotResult result;
    result.text = std::move(fetched.text);
    if (fetched.failure) {
      using Kind = engine::NavigationFailure::Kind;
      if (fetched.failure->kind == Kind::Refused || fetched.failure->kind == Kind::EngineFailed)
        result.error = RunEnding(*fetched.failure);
      else
        result.failure = fetched.failure->reason;
    }
    result.details = {std::move(fetched.utf8Text), std::move(fetched.finalUrl), fetched.elapsed};
    done(std::move(result));
  });
}

void BrowserSlots::Cancel() {
  for (auto& host : hosts_) {
    host->CancelPrepare();
    host->CancelFetch();
  }
}

void BrowserSlots::Finalize(bool graceful) {
  std::vector<fetch::TSource*> hosts;
  for (auto& host : hosts_) hosts.push_back(host.get());
  fetch::FinalizeHosts(hosts, graceful);
}

}  // namespace app
