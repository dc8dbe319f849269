#pragma once
// The driver's fetchers on the page text fetcher: one host through
// bSource::GetPageText, or a host per job slot.
#include <memory>
#include <vector>

#include "BrowserSource.h"
#include "Driver.h"
#include "ParallelRun.h"

namespace app {

class BrowserPageFetcher : public PageFetcher {
 public:
  explicit BrowserPageFetcher(const Settings& settings);
  std::string GetPageText(const std::string& url) override { return source_.GetPageText(url, ""); }
  std::optional<std::string> LastFailure() const override;
  PageDetails LastDetails() const override;
  void Prepare() override { source_.PrepareEngine(); }

 private:
  fetch::bSource source_{nullptr};
};

// A host per slot, each with a page of its own.
class BrowserSlots : public PageSlots {
 public:
  BrowserSlots(const Settings& settings, fetch::TSource::BrowserFactory makeBrowser);
  size_t Count() const override { return hosts_.size(); }
  void Prepare(size_t slot, std::function<void(std::optional<std::string> error)> done) override;
  void Begin(size_t slot, const std::string& url, std::function<void(SlotResult)> done) override;
  void Cancel() override;
  // Ends every host's engine, as at program end.
  void Finalize(bool graceful);

 private:
  std::vector<std::unique_ptr<fetch::TSource>> hosts_;
};

}  // namespace app
