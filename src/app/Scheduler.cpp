#include "Scheduler.h"

#include "Application.h"
#include "Exception.h"
#include "ScopeExit.h"

namespace app {
namespace {

class Scheduler {
 public:
  Scheduler(const std::vector<std::string>& urls, PageSlots& slots, ResultSink& sink)
      : urls_(urls), slots_(slots), sink_(sink), ready_(slots.Count()), busy_(slots.Count()),
        results_(urls.size()), slotOf_(urls.size()) {}

  void Run() {
    // Whatever unwinds the wait (an error, a signal), no callback of ours
    // may run afterwards.
    auto cancel = vcl::ScopeExit([this] { slots_.Cancel(); });
    for (size_t slot = 0; slot < slots_.Count(); ++slot)
      slots_.Prepare(slot, [this, slot](std::optional<std::string> error) { Prepared(slot, std::move(error)); });
    while (written_ < urls_.size()) vcl::Application().HandleMessage();
  }

 private:
  void Prepared(size_t slot, std::optional<std::string> error) {
    if (!error) {
      ready_[slot] = true;
      return Dispatch();
    }
    if (!firstError_) firstError_ = error;
    // Entries wait for the slots that have a page; with none at all, the run ends.
    if (++unusable_ == slots_.Count()) vcl::Raise(vcl::EBrowserError(*firstError_));
  }

  // A slot that answers within Begin comes back here from inside it: the
  // outer call goes round again instead of going deeper.
  void Dispatch() {
    if (dispatching_) {
      again_ = true;
      return;
    }
    dispatching_ = true;
    auto done = vcl::ScopeExit([this] { dispatching_ = false; });
    do {
      again_ = false;
      for (size_t slot = 0; slot < slots_.Count() && next_ < urls_.size(); ++slot) {
        if (!ready_[slot] || busy_[slot]) continue;
        busy_[slot] = true;
        size_t entry = next_++;
        slotOf_[entry] = slot;
        if (entry == written_) HeaderOnce(entry);
        slots_.Begin(slot, urls_[entry], [this, entry](SlotResult result) {
          results_[entry] = std::move(result);
          WriteReady();
          Dispatch();
        });
      }
    } while (again_);
  }

  void HeaderOnce(size_t entry) {
    if (headed_ > entry) return;
    headed_ = entry + 1;
    sink_.Header(urls_[entry]);
  }

  void WriteReady() {
    while (written_ < urls_.size() && results_[written_]) {
      SlotResult result = std::move(*results_[written_]);
      results_[written_].reset();
      HeaderOnce(written_);
      if (result.error) std::rethrow_exception(result.error);
      busy_[slotOf_[written_]] = false;
      const std::string& url = urls_[written_++];
      sink_.Result(url, result);
    }
    // The entry awaited next is under way already: its header goes out now.
    if (written_ < next_) HeaderOnce(written_);
  }

  const std::vector<std::string>& urls_;
  PageSlots& slots_;
  ResultSink& sink_;
  std::vector<bool> ready_, busy_;
  std::vector<std::optional<SlotResult>> results_;
  std::vector<size_t> slotOf_;
  size_t next_ = 0;     // the next entry to hand out
  size_t written_ = 0;  // entries written so far
  size_t headed_ = 0;   // entries whose header is written
  size_t unusable_ = 0;
  bool dispatching_ = false, again_ = false;
  std::optional<std::string> firstError_;
};

}  // namespace

void RunEntries(const std::vector<std::string>& urls, PageSlots& slots, ResultSink& sink) {
  Scheduler(urls, slots, sink).Run();
}

}  // namespace app
