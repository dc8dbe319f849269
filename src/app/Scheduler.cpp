#include "Scheduler.h"

#include <deque>
#include <utility>

#include "Application.h"
#include "Exception.h"
#include "ScopeExit.h"

namespace app {
namespace {

class Scheduler {
 public:
  Scheduler(EntrySource& entries, PageSlots& slots, ResultSink& sink, Recycling recycling)
      : entries_(entries), slots_(slots), sink_(sink), recycling_(recycling), ready_(slots.Count()),
        busy_(slots.Count()), maxHeld_(kHeldPerSlot * slots.Count()) {}

  void Run() {
    // Whatever unwinds the wait (an error, a signal), no callback of ours
    // may run afterwards.
    auto cancel = vcl::ScopeExit([this] { slots_.Cancel(); });
    for (size_t slot = 0; slot < slots_.Count(); ++slot)
      slots_.Prepare(slot, [this, slot](std::optional<std::string> error) { Prepared(slot, std::move(error)); });
    while (!exhausted_ || !window_.empty()) {
      if (std::exchange(resume_, false)) {
        Dispatch();
        continue;
      }
      vcl::Application().HandleMessage();
    }
  }

 private:
  // An entry from the first one not yet written on.
  struct Entry {
    std::string url;
    std::optional<SlotResult> result;  // in, not yet written
  };

  void Prepared(size_t slot, std::optional<std::string> error) {
    if (!error) {
      ready_[slot] = true;
      return Dispatch();
    }
    if (!firstError_) firstError_ = error;
    // Entries wait for the slots that have a page; with none at all, the run ends.
    if (++unusable_ == slots_.Count()) vcl::Raise(vcl::EBrowserError(*firstError_));
  }

  bool RoomToHold() const { return held_ < maxHeld_ && heldBytes_ < kMaxHeldBytes; }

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
      if (draining_) Recycle();
      for (size_t slot = 0; slot < slots_.Count() && !exhausted_ && !draining_ && RoomToHold(); ++slot) {
        if (!ready_[slot] || busy_[slot]) continue;
        std::optional<std::string> url = NextEntry();
        if (!url) {
          exhausted_ = true;
          break;
        }
        busy_[slot] = true;
        ++inFlight_;
        if (recycling_.afterEntries && ++sinceRecycled_ >= recycling_.afterEntries) draining_ = true;
        const size_t entry = written_ + window_.size();
        window_.push_back({std::move(*url), std::nullopt});
        if (entry == written_) HeaderOnce();
        slots_.Begin(slot, window_.back().url, [this, entry, slot](SlotResult result) {
          busy_[slot] = false;
          --inFlight_;
          if (recycling_.overBytes && slots_.BrowserMemory() > recycling_.overBytes) draining_ = true;
          ++held_;
          heldBytes_ += result.text.size() + result.details.utf8Text.size();
          window_[entry - written_].result = std::move(result);
          WriteReady();
          Dispatch();
        });
      }
    } while (again_);
  }

  std::optional<std::string> NextEntry() {
    if (lookahead_) return std::exchange(lookahead_, std::nullopt);
    return entries_.Next();
  }

  // Once the slots are drained, the browsers are replaced; then entries go on.
  void Recycle() {
    if (inFlight_ > 0 || recyclingNow_) return;
    // No fresh browser for no more entries.
    if (!lookahead_) lookahead_ = entries_.Next();
    if (!lookahead_) {
      exhausted_ = true;
      draining_ = false;
      return;
    }
    recyclingNow_ = true;
    // Entries go on from Run()'s own wait, not from inside the engine's
    // goodbye to the old browsers: a slot may wait in the loop within
    // Begin, and a wait inside a handler would hold back what the handler
    // posted.
    slots_.Recycle([this] {
      recyclingNow_ = false;
      draining_ = false;
      sinceRecycled_ = 0;
      resume_ = true;
    });
  }

  // The header of the entry awaited next, once.
  void HeaderOnce() {
    if (headed_ > written_) return;
    headed_ = written_ + 1;
    sink_.Header(window_.front().url);
  }

  void WriteReady() {
    while (!window_.empty() && window_.front().result) {
      HeaderOnce();
      Entry entry = std::move(window_.front());
      window_.pop_front();
      --held_;
      heldBytes_ -= entry.result->text.size() + entry.result->details.utf8Text.size();
      if (entry.result->error) std::rethrow_exception(entry.result->error);
      ++written_;
      sink_.Result(entry.url, *entry.result);
    }
    // The entry awaited next is under way already: its header goes out now.
    if (!window_.empty()) HeaderOnce();
  }

  EntrySource& entries_;
  PageSlots& slots_;
  ResultSink& sink_;
  const Recycling recycling_;
  std::vector<bool> ready_, busy_;
  std::deque<Entry> window_;  // begun and not yet written, in order
  const size_t maxHeld_;
  size_t held_ = 0;       // results in, not yet written
  size_t heldBytes_ = 0;  // their text
  size_t written_ = 0;    // entries written so far
  size_t headed_ = 0;     // entries whose header is written
  size_t unusable_ = 0;
  bool exhausted_ = false;  // the source has no more entries
  size_t inFlight_ = 0;     // entries begun, not in yet
  size_t sinceRecycled_ = 0;
  bool draining_ = false;       // no entry begins until the browsers are replaced
  bool recyclingNow_ = false;  // they are being replaced
  std::optional<std::string> lookahead_;  // taken from the source to know there is more
  bool resume_ = false;                   // the browsers are fresh: entries may go on
  bool dispatching_ = false, again_ = false;
  std::optional<std::string> firstError_;
};

}  // namespace

void RunEntries(EntrySource& entries, PageSlots& slots, ResultSink& sink, Recycling recycling) {
  Scheduler(entries, slots, sink, recycling).Run();
}

void RunEntries(const std::vector<std::string>& urls, PageSlots& slots, ResultSink& sink, Recycling recycling) {
  EntryList entries(urls);
  RunEntries(entries, slots, sink, recycling);
}

}  // namespace app
