/*
 * Adapts page fetch hosts to the driver's numbered slots, in a blocking form and a callback form.
 * SourceSlot finishes each job before it returns, so its callbacks run inside the call and some
 * failures leave as exceptions instead. BrowserSlots starts the job on the slot's own host and
 * passes the outcome on from that host's callback. Both turn a page's outcome into a SlotResult
 * through ToSlotResult, which separates errors that end the run from failures of a single entry.
 */
#include "BrowserFetchers.h"

#include "Exception.h"
#include "WindowSystem.h"

namespace app {
namespace {

// An address the engine refuses ends a run of listed URLs, as a bad
// argument does; in a file of URLs it is one bad line, and fails alone.
bool RefusedFailsAlone(const Settings& settings) { return !settings.urls.empty(); }

// A failed fetch sets exactly one of two fields: error when it ends the run, failure when only
// this entry is lost. With refusedFailsAlone, a refused address whose reason is "bad port" gives
// the failure "invalid URL (bad port)". In the other cases RunEndingError decides, and if it
// yields nothing the bare reason becomes the failure.
SlotResult ToSlotResult(fetch::FetchResult fetched, bool refusedFailsAlone) {
  SlotResult result;
  result.text = std::move(fetched.text);
  if (fetched.failure) {
    const bool refused = fetched.failure->kind == engine::NavigationFailure::Kind::Refused;
    if (refused && refusedFailsAlone)
      result.failure = "invalid URL (" + fetched.failure->reason + ")";
    else
      result.error = fetch::RunEndingError(*fetched.failure);
    if (!result.error && !result.failure) result.failure = fetched.failure->reason;
  }
  result.details = {std::move(fetched.utf8Text), std::move(fetched.finalUrl), fetched.elapsed,
                    std::move(fetched.facts), fetched.timedOut};
  return result;
}

}  // namespace

SourceSlot::SourceSlot(const Settings& settings, engine::EngineFactory& engines)
    : engines_(engines), refusedFailsAlone_(RefusedFailsAlone(settings)) {
  source_.KeepUtf8Text = settings.format == OutputFormat::JsonLines;
}

void SourceSlot::Prepare(size_t, std::function<void(std::optional<std::string> error)> done) {
  // If this raises, done is never called.
  source_.PrepareEngine();
  done(std::nullopt);
}

// GetPageText raises a run-ending failure itself; what it hands back is the
// entry's own.
void SourceSlot::Begin(size_t, const std::string& url, std::function<void(SlotResult)> done) {
  std::string text;
  try {
    text = source_.GetPageText(url, "");
  } catch (const vcl::ENavigateError&) {
    // Rethrowing leaves before done is called. When the exception is swallowed, text stays empty
    // and the result taken below supplies the failure.
    if (!refusedFailsAlone_) throw;
  }
  SlotResult result = ToSlotResult(source_.TakeLastResult(), refusedFailsAlone_);
  result.text = std::move(text);
  done(std::move(result));
}

// Answered within the call, as Begin is: the loop is waited in here, never
// inside a handler of the loop's own.
void SourceSlot::FetchResource(size_t, const std::string& url, size_t maxBytes,
                               std::function<void(engine::ResourceFetch)> done, std::chrono::milliseconds budget) {
  done(source_.GetResource(url, maxBytes, budget));
}

BrowserSlots::BrowserSlots(const Settings& settings, size_t count, engine::EngineFactory& engines)
    : engines_(engines), refusedFailsAlone_(RefusedFailsAlone(settings)) {
  auto windows = platform::DefaultWindowSystem();
  auto makeBrowser = [&engines](vcl::TComponent* owner) { return engines.MakeBrowser(owner); };
  for (size_t i = 0; i < count; ++i) {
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
  // The callback reads a member through this, so the object must still exist when a pending fetch
  // answers.
  hosts_[slot]->BeginFetch(url, "", [this, done = std::move(done)](fetch::FetchResult fetched) {
    done(ToSlotResult(std::move(fetched), refusedFailsAlone_));
  });
}

void BrowserSlots::FetchResource(size_t slot, const std::string& url, size_t maxBytes,
                                 std::function<void(engine::ResourceFetch)> done, std::chrono::milliseconds budget) {
  hosts_[slot]->BeginResource(url, maxBytes, std::move(done), budget);
}

void BrowserSlots::Cancel() {
  for (auto& host : hosts_) {
    host->CancelPrepare();
    host->CancelFetch();
    host->CancelResource();
  }
}

void BrowserSlots::Finalize(bool graceful) {
  // These pointers are borrowed: hosts_ keeps ownership throughout the call.
  std::vector<fetch::TSource*> hosts;
  for (auto& host : hosts_) hosts.push_back(host.get());
  fetch::FinalizeHosts(hosts, graceful);
}

}  // namespace app
