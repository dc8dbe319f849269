#pragma once
// The driver's slots on the page text fetcher: a host per job, each with a
// page of its own.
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

// A host per slot, each with a page of its own.
class BrowserSlots : public run::PageSlots {
 public:
  BrowserSlots(const cli::Settings& settings, size_t count, engine::EngineFactory& engines);
  size_t Count() const override { return hosts_.size(); }
  void Prepare(size_t slot, std::function<void(engine::Result<void> ready)> done) override;
  void Begin(size_t slot, const std::string& url, std::function<void(run::SlotResult)> done) override;
  void FetchResource(size_t slot, const std::string& url, size_t maxBytes,
                     std::function<void(engine::ResourceFetch)> done, std::chrono::milliseconds budget = {}) override;
  void Cancel() override;
  void Recycle(std::function<void()> done) override { engines_.Recycle(std::move(done)); }
  size_t BrowserMemory() const override { return engines_.BrowserMemory(); }
  // Ends every host's engine, as at program end.
  void Finalize(bool graceful);

 private:
  std::vector<std::unique_ptr<fetch::TSource>> hosts_;
  engine::EngineFactory& engines_;
  bool refusedFailsAlone_;
};

}  // namespace app
