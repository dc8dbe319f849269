#pragma once
// The driver's slots on the page text fetcher: one host through
// bSource::GetPageText, one entry at a time, or a host per job.
#include <memory>
#include <vector>

#include "BrowserSource.h"
#include "EngineFactory.h"
#include "Scheduler.h"
#include "Settings.h"

namespace app {

// The one host: Begin fetches the entry with GetPageText and answers within
// the call.
class SourceSlot : public PageSlots {
 public:
  SourceSlot(const Settings& settings, engine::EngineFactory& engines);
  size_t Count() const override { return 1; }
  // Waits until the engine is ready (a pool's browser); raises when none
  // can be had.
  void Prepare(size_t slot, std::function<void(std::optional<std::string> error)> done) override;
  void Begin(size_t slot, const std::string& url, std::function<void(SlotResult)> done) override;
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

// A host per slot, each with a page of its own.
class BrowserSlots : public PageSlots {
 public:
  BrowserSlots(const Settings& settings, size_t count, engine::EngineFactory& engines);
  size_t Count() const override { return hosts_.size(); }
  void Prepare(size_t slot, std::function<void(std::optional<std::string> error)> done) override;
  void Begin(size_t slot, const std::string& url, std::function<void(SlotResult)> done) override;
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
