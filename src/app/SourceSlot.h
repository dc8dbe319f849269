#pragma once
// The driver's one slot on the page text fetcher: the host through
// bSource::GetPageText, one entry at a time.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BrowserSource.h"
#include "EngineFactory.h"
#include "PageSlots.h"
#include "Settings.h"

namespace app {

// The one host: Begin fetches the entry with GetPageText and answers within
// the call.
class SourceSlot : public run::PageSlots {
 public:
  SourceSlot(const cli::Settings& settings, engine::EngineFactory& engines);
  size_t Count() const override { return 1; }
  // Waits until the engine is ready (a pool's browser); raises when none
  // can be had.
  void Prepare(size_t slot, std::function<void(engine::Result<void> ready)> done) override;
  void Begin(size_t slot, const std::string& url, std::function<void(run::SlotResult)> done) override;
  // Answers within the call, as Begin does.
  void FetchResource(size_t slot, const std::string& url, size_t maxBytes,
                     std::function<void(engine::ResourceFetch)> done, std::chrono::milliseconds budget = {}) override;
  void Cancel() override {}
  void Recycle(std::function<void()> done) override { engines_.Recycle(std::move(done)); }
  size_t BrowserMemory() const override { return engines_.BrowserMemory(); }

 private:
  fetch::bSource source_{nullptr};
  engine::EngineFactory& engines_;
  bool refusedFailsAlone_;
};

}  // namespace app
