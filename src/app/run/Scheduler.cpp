#include "Scheduler.h"

#include <memory>
#include <optional>
#include <utility>

#include "Application.h"
#include "EntryList.h"
#include "Exception.h"
#include "ResultWindow.h"
#include "RobotsTxt.h"
#include "ScopeExit.h"

namespace app::run {
namespace {

using Clock = vcl::TimeSource::Clock;

class Scheduler {
 public:
  Scheduler(EntrySource& entries, PageSlots& slots, ResultSink& sink, Recycling recycling,
            PolitenessSettings politeness)
      : entries_(entries), slots_(slots), recycling_(recycling), politeness_(std::move(politeness)),
        window_(slots.Count(), sink), ready_(slots.Count()), busy_(slots.Count()) {}

  void Run() {
    // Whatever unwinds the wait (an error, a signal), no callback of ours
    // may run afterwards.
    auto cancel = vcl::ScopeExit([this] { slots_.Cancel(); });
    for (size_t slot = 0; slot < slots_.Count(); ++slot)
      slots_.Prepare(slot, [this, slot](engine::Result<void> ready) { Prepared(slot, std::move(ready)); });
    while (!exhausted_ || !window_.Empty()) {
      if (std::exchange(resume_, false)) {
        Dispatch();
        continue;
      }
      vcl::Application().HandleMessage();
    }
  }

 private:
  void Prepared(size_t slot, engine::Result<void> ready) {
    if (ready.Ok()) {
      ready_[slot] = true;
      return Dispatch();
    }
    if (!firstError_) firstError_ = ready.error->message;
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
      // Results go out before the next entry begins: with one slot that
      // answers within Begin, each is written before the next is fetched.
      window_.WriteReady();
      if (draining_) Recycle();
      for (size_t slot = 0; slot < slots_.Count() && !draining_; ++slot) {
        if (!ready_[slot] || busy_[slot]) continue;
        if (!StartSomething(slot)) break;
      }
      window_.WriteReady();
    } while (again_);
    WakeForWaits();
  }

  // Gives slot `slot` a file the source asks for, or else the first entry
  // that may go (or its origin's robots.txt), taking entries from the
  // source as room allows. False when nothing can go now.
  bool StartSomething(size_t slot) {
    if (std::optional<EntrySource::Resource> resource = entries_.NextResource()) {
      FetchBytes(slot, resource->url, resource->maxBytes, std::move(resource->done));
      return true;
    }
    const auto now = vcl::Application().Time().Now();
    for (size_t i = 0;; ++i) {
      if (i == window_.Size() && !TakeEntry()) return false;
      const size_t index = window_.Written() + i;
      WindowEntry& entry = window_[index];
      if (entry.state != WindowEntry::State::Waiting || !politeness_.MayGo(entry, now)) continue;
      using Kind = Politeness::RobotsVerdict::Kind;
      const Politeness::RobotsVerdict robots = politeness_.Robots(entry);
      if (robots.kind == Kind::Pending) continue;
      if (robots.kind == Kind::Refused) {
        SlotResult refused;
        refused.failure = robots.failure;
        window_.Finish(index, std::move(refused));
        continue;
      }
      if (robots.kind == Kind::Fetch) {
        FetchRobots(slot, entry.origin, entry.host);
        return true;
      }
      Start(slot, index);
      return true;
    }
  }

  // Takes the next entry from the source into the window, while there is
  // room to hold what comes of it.
  bool TakeEntry() {
    if (exhausted_ || !window_.RoomToTake()) return false;
    // Input still to come (a pipe, a FIFO) is waited for in the loop, so
    // that the pages in flight go on and their results are written.
    if (!lookahead_ && entries_.Waiting([this] { resume_ = true; })) return false;
    std::optional<std::string> url = NextEntry();
    if (!url) {
      exhausted_ = true;
      return false;
    }
    WindowEntry entry;
    entry.url = std::move(*url);
    politeness_.Describe(entry);
    window_.Add(std::move(entry));
    return true;
  }

  void Start(size_t slot, size_t index) {
    WindowEntry& entry = window_[index];
    if (entry.tries++ == 0) entry.firstBegun = vcl::Application().Time().Now();
    politeness_.Enter(entry.host);
    busy_[slot] = true;
    ++inFlight_;
    if (recycling_.afterEntries && ++sinceRecycled_ >= recycling_.afterEntries) draining_ = true;
    window_.Started(index);
    slots_.Begin(slot, entry.url, [this, index, slot](SlotResult result) { Ended(slot, index, std::move(result)); });
  }

  void Ended(size_t slot, size_t index, SlotResult result) {
    busy_[slot] = false;
    --inFlight_;
    if (recycling_.overBytes && slots_.BrowserMemory() > recycling_.overBytes) draining_ = true;
    WindowEntry& entry = window_[index];
    politeness_.Leave(entry.host);
    const auto now = vcl::Application().Time().Now();
    if (auto wait = politeness_.RetryWait(entry, result, now)) {
      window_.WaitsAgain(index);
      entry.notBefore = now + *wait;
    } else {
      result.tries = entry.tries;
      if (entry.tries > 1)
        result.details.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.firstBegun);
      window_.Finish(index, std::move(result));
    }
    Dispatch();
  }

  // robots.txt comes through a slot as bytes, requested as the pages are:
  // the engine's proxy, user agent, headers and cookies are the pages'. An
  // error that ends the run is met by the entries themselves.
  void FetchRobots(size_t slot, const std::string& origin, const std::string& host) {
    politeness_.RobotsFetching(origin);
    politeness_.Enter(host);
    // One byte over the bound tells a longer file from one that ends there.
    FetchBytes(slot, origin, kRobotsMaxBytes + 1, [this, origin, host](const engine::ResourceFetch& fetched) {
      politeness_.Leave(host);
      politeness_.RobotsFetched(origin, fetched);
    });
  }

  // Bytes through slot `slot` (robots.txt, a file the source asked for):
  // the slot is busy until they are in and `done` has taken them.
  void FetchBytes(size_t slot, const std::string& url, size_t maxBytes,
                  std::function<void(const engine::ResourceFetch& fetched)> done) {
    busy_[slot] = true;
    ++inFlight_;
    slots_.FetchResource(slot, url, maxBytes, [this, slot, done = std::move(done)](engine::ResourceFetch fetched) {
      busy_[slot] = false;
      --inFlight_;
      done(fetched);
      Dispatch();
    });
  }

  // Entries held back by a wait go on when it is over, from Run()'s own
  // wait (never inside the alarm's handler: a slot may wait in the loop
  // within Begin).
  void WakeForWaits() {
    const auto now = vcl::Application().Time().Now();
    std::optional<Clock::time_point> earliest;  // of the waits not over yet
    for (const WindowEntry& entry : window_) {
      if (entry.state != WindowEntry::State::Waiting) continue;
      const Clock::time_point at = politeness_.EarliestStart(entry);
      if (at > now && (!earliest || at < *earliest)) earliest = at;
    }
    if (!earliest) {
      wake_.reset();
      return;
    }
    wake_ = vcl::Application().Time().After(*earliest - now, [this] { resume_ = true; });
  }

  std::optional<std::string> NextEntry() {
    if (lookahead_) return std::exchange(lookahead_, std::nullopt);
    return entries_.Next();
  }

  // Once the slots are drained, the browsers are replaced; then entries go on.
  void Recycle() {
    if (inFlight_ > 0 || recyclingNow_) return;
    // No fresh browser for no more entries (entries still to come on the
    // input may well be more: the browsers are replaced meanwhile).
    if (window_.Waiting() == 0 && !lookahead_ && !exhausted_ && !entries_.Waiting([this] { resume_ = true; })) {
      lookahead_ = entries_.Next();
      if (!lookahead_) exhausted_ = true;
    }
    if (window_.Waiting() == 0 && !lookahead_ && exhausted_) {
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

  EntrySource& entries_;
  PageSlots& slots_;
  const Recycling recycling_;
  Politeness politeness_;
  ResultWindow window_;  // taken from the source and not yet written, in order
  std::vector<bool> ready_, busy_;
  size_t unusable_ = 0;
  bool exhausted_ = false;  // the source has no more entries
  size_t inFlight_ = 0;     // fetches begun, not in yet
  size_t sinceRecycled_ = 0;
  bool draining_ = false;       // no entry begins until the browsers are replaced
  bool recyclingNow_ = false;  // they are being replaced
  std::optional<std::string> lookahead_;  // taken from the source to know there is more
  bool resume_ = false;                   // the browsers are fresh, or a wait is over: entries may go on
  bool dispatching_ = false, again_ = false;
  std::optional<std::string> firstError_;
  std::unique_ptr<vcl::Alarm> wake_;  // when the earliest wait is over
};

}  // namespace

void RunEntries(EntrySource& entries, PageSlots& slots, ResultSink& sink, Recycling recycling,
                PolitenessSettings politeness) {
  Scheduler(entries, slots, sink, recycling, std::move(politeness)).Run();
}

void RunEntries(const std::vector<std::string>& urls, PageSlots& slots, ResultSink& sink, Recycling recycling) {
  EntryList entries(urls);
  RunEntries(entries, slots, sink, recycling);
}

}  // namespace app::run
