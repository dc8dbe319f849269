#pragma once
// PAGESIFTER_DOCUMENTS=pdf: an entry whose address is a download rather
// than a page is looked at again. Its bytes are taken through the same
// slot, as the page's own request would take them (proxy, user agent,
// headers, cookies); a PDF is read out of our process, within what is
// left of the entry's time; any other download fails as before, its
// content type named.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PdfReading.h"
#include "PageSlots.h"
#include "Settings.h"

namespace app {

class DocumentSlots : public run::PageSlots {
 public:
  // Works through `pages`, which must outlive it. `answersWithinBegin`:
  // `pages` answers within Begin (one entry at a time), and so must this.
  DocumentSlots(run::PageSlots& pages, const cli::Settings& settings, bool answersWithinBegin);
  ~DocumentSlots() override;

  size_t Count() const override { return pages_.Count(); }
  void Prepare(size_t slot, std::function<void(engine::Result<void> ready)> done) override {
    pages_.Prepare(slot, std::move(done));
  }
  void Begin(size_t slot, const std::string& url, std::function<void(run::SlotResult)> done) override;
  void FetchResource(size_t slot, const std::string& url, size_t maxBytes,
                     std::function<void(engine::ResourceFetch)> done, std::chrono::milliseconds budget = {}) override {
    pages_.FetchResource(slot, url, maxBytes, std::move(done), budget);
  }
  void Cancel() override;
  void Recycle(std::function<void()> done) override { pages_.Recycle(std::move(done)); }
  size_t BrowserMemory() const override { return pages_.BrowserMemory(); }

 private:
  struct Entry;
  void Downloaded(std::shared_ptr<Entry> entry);
  void Probed(std::shared_ptr<Entry> entry, engine::ResourceFetch probe);
  void Fetched(std::shared_ptr<Entry> entry, engine::ResourceFetch fetched);
  void Read(std::shared_ptr<Entry> entry, documents::PdfRead read);
  void Answer(const std::shared_ptr<Entry>& entry, run::SlotResult result);
  static std::chrono::milliseconds SinceStart(const Entry& entry);
  std::chrono::milliseconds TimeLeft(const Entry& entry) const;

  run::PageSlots& pages_;
  const bool markdown_;
  const bool answersWithinBegin_;
  const std::string tmpdir_;
  const std::string reader_;
  const std::chrono::milliseconds entryTime_;
  std::vector<std::unique_ptr<documents::PdfReading>> readings_;  // per slot, while one runs
  std::vector<std::shared_ptr<Entry>> entries_;                   // per slot, while one is under way
};

}  // namespace app
