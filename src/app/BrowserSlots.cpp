/*
 * Runs page jobs side by side by giving each slot number a fetch host of its own. The constructor
 * creates all hosts, and later calls index them without a bounds check, so a slot must be below
 * the count given there. Outcomes come back through the host's callbacks, which convert them to
 * the driver's result types before calling done.
 */
#include "BrowserSlots.h"

#include "FetchedResult.h"
#include "WindowSystem.h"

namespace app {

BrowserSlots::BrowserSlots(const cli::Settings& settings, size_t count, engine::EngineFactory& engines)
    : engines_(engines), refusedFailsAlone_(RefusedFailsAlone(settings)) {
  auto windows = platform::DefaultWindowSystem();
  // The factory is captured by reference, so it must outlive every use of this function.
  auto makeBrowser = [&engines](vcl::TComponent* owner) { return engines.MakeBrowser(owner); };
  for (size_t i = 0; i < count; ++i) {
    hosts_.push_back(std::make_unique<fetch::TSource>(nullptr, makeBrowser, windows));
    hosts_.back()->KeepUtf8Text = settings.format == cli::OutputFormat::JsonLines;
  }
}

void BrowserSlots::Prepare(size_t slot, std::function<void(engine::Result<void> ready)> done) {
  hosts_[slot]->Prepare([done = std::move(done)](std::optional<engine::NavigationFailure> failure) {
    // No failure becomes a default Result, which stands for ready; otherwise only the reason text
    // is carried over.
    done(failure ? engine::Result<void>::Failure(engine::Failure(failure->reason)) : engine::Result<void>{});
  });
}

void BrowserSlots::Begin(size_t slot, const std::string& url, std::function<void(run::SlotResult)> done) {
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
  std::vector<fetch::TSource*> hosts;
  for (auto& host : hosts_) hosts.push_back(host.get());
  fetch::FinalizeHosts(hosts, graceful);
}

}  // namespace app
