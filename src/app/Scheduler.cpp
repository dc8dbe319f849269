#include "Scheduler.h"

#include <deque>
#include <map>
#include <random>
#include <utility>

#include "Application.h"
#include "AsciiCase.h"
#include "Exception.h"
#include "RetryPolicy.h"
#include "RobotsTxt.h"
#include "ScopeExit.h"

namespace app {
namespace {

using Clock = vcl::TimeSource::Clock;

// The host an address names, in lower case ("" when it names none, as a
// file: URL): the unit of per-host bounds and Retry-After holds.
std::string HostOf(const std::string& address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string::npos) return "";
  const size_t start = scheme + 3;
  std::string authority = address.substr(start, address.find_first_of("/?#", start) - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  const size_t colon = authority[0] == '[' ? authority.find(']') + 1 : authority.find(':');
  // Folded as ASCII, whatever the locale.
  return vcl::FoldCase(authority.substr(0, colon));
}

class Scheduler {
 public:
  Scheduler(EntrySource& entries, PageSlots& slots, ResultSink& sink, Recycling recycling, Politeness politeness)
      : entries_(entries), slots_(slots), sink_(sink), recycling_(recycling), politeness_(std::move(politeness)),
        ready_(slots.Count()), busy_(slots.Count()), maxHeld_(kHeldPerSlot * slots.Count()) {
    if (!politeness_.jitter)
      politeness_.jitter = [random = std::mt19937(std::random_device()())]() mutable {
        return std::uniform_real_distribution<double>(0, 1)(random);
      };
  }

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
    std::string host;    // its host, where politeness needs it
    std::string origin;  // its robots.txt address, where robots.txt is obeyed
    enum class State { Waiting, Running, Done } state = State::Waiting;
    int tries = 0;
    Clock::time_point notBefore{};    // a retry waits until then
    Clock::time_point firstBegun{};
    std::optional<SlotResult> result;  // in, not yet written
  };
  // What is known of an origin's robots.txt.
  struct Robots {
    bool fetching = false;
    int failedTries = 0;                 // fetches our browser failed, the server unheard
    std::optional<RobotsRules> rules;
    std::optional<std::string> failure;  // the browser failed every try: the entries fail with it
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
  bool Polite() const { return politeness_.perHost || politeness_.retries || politeness_.robots; }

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
      WriteReady();
      if (draining_) Recycle();
      for (size_t slot = 0; slot < slots_.Count() && !draining_; ++slot) {
        if (!ready_[slot] || busy_[slot]) continue;
        if (!StartSomething(slot)) break;
      }
      WriteReady();
    } while (again_);
    WakeForWaits();
  }

  // Gives slot `slot` the first entry that may go (or its origin's
  // robots.txt), taking entries from the source as room allows. False
  // when nothing can go now.
  bool StartSomething(size_t slot) {
    for (size_t i = 0;; ++i) {
      if (i == window_.size() && !TakeEntry()) return false;
      Entry& entry = window_[i];
      if (entry.state != Entry::State::Waiting || !MayGo(entry)) continue;
      if (!entry.origin.empty()) {
        Robots& robots = robots_[entry.origin];
        if (robots.fetching) continue;
        if (robots.failure) {
          SlotResult failed;
          failed.failure = *robots.failure;
          Finish(written_ + i, std::move(failed));
          continue;
        }
        if (!robots.rules) {
          FetchRobots(slot, entry.origin, entry.host);
          return true;
        }
        if (!robots.rules->Allows(PathAndQueryOf(Address(entry.url)))) {
          SlotResult refused;
          refused.failure = kDisallowedByRobots;
          Finish(written_ + i, std::move(refused));
          continue;
        }
      }
      Start(slot, written_ + i);
      return true;
    }
  }

  // Takes the next entry from the source into the window, while there is
  // room to hold what comes of it.
  bool TakeEntry() {
    if (exhausted_ || !RoomToHold() || waiting_ >= maxHeld_) return false;
    // Input still to come (a pipe, a FIFO) is waited for in the loop, so
    // that the pages in flight go on and their results are written.
    if (!lookahead_ && entries_.Waiting([this] { resume_ = true; })) return false;
    std::optional<std::string> url = NextEntry();
    if (!url) {
      exhausted_ = true;
      return false;
    }
    Entry entry;
    entry.url = std::move(*url);
    if (Polite()) {
      const std::string address = Address(entry.url);
      entry.host = HostOf(address);
      if (politeness_.robots) entry.origin = RobotsUrlFor(address).value_or("");
    }
    window_.push_back(std::move(entry));
    ++waiting_;
    return true;
  }

  std::string Address(const std::string& url) const {
    return politeness_.address ? politeness_.address(url) : url;
  }

  // An entry of `host` is no longer under way; hosts with none are forgotten.
  void LeaveHost(const std::string& host) {
    if (host.empty()) return;
    auto running = running_.find(host);
    if (running != running_.end() && --running->second == 0) running_.erase(running);
  }

  // Whether an entry's host and its own wait let it go now.
  bool MayGo(const Entry& entry) const {
    const auto now = vcl::Application().Time().Now();
    if (entry.notBefore > now) return false;
    if (entry.host.empty()) return true;
    if (auto hold = holds_.find(entry.host); hold != holds_.end() && hold->second > now) return false;
    if (!politeness_.perHost) return true;
    auto running = running_.find(entry.host);
    return running == running_.end() || running->second < politeness_.perHost;
  }

  void Start(size_t slot, size_t index) {
    Entry& entry = window_[index - written_];
    entry.state = Entry::State::Running;
    --waiting_;
    if (entry.tries++ == 0) entry.firstBegun = vcl::Application().Time().Now();
    if (!entry.host.empty()) ++running_[entry.host];
    busy_[slot] = true;
    ++inFlight_;
    if (recycling_.afterEntries && ++sinceRecycled_ >= recycling_.afterEntries) draining_ = true;
    if (index == written_) HeaderOnce();
    slots_.Begin(slot, entry.url, [this, index, slot](SlotResult result) { Ended(slot, index, std::move(result)); });
  }

  void Ended(size_t slot, size_t index, SlotResult result) {
    busy_[slot] = false;
    --inFlight_;
    if (recycling_.overBytes && slots_.BrowserMemory() > recycling_.overBytes) draining_ = true;
    Entry& entry = window_[index - written_];
    LeaveHost(entry.host);
    const auto now = vcl::Application().Time().Now();
    if (entry.tries <= politeness_.retries && WorthRetrying(result)) {
      auto wait = Backoff(entry.tries, politeness_.jitter());
      // The site says how long it wants left alone: the whole host waits.
      if (auto asked = RetryAfterWait(result.details.facts.retryAfter, std::chrono::system_clock::now())) {
        wait = std::max(wait, *asked);
        holds_[entry.host] = std::max(holds_[entry.host], now + *asked);
      }
      entry.state = Entry::State::Waiting;
      entry.notBefore = now + wait;
      ++waiting_;
    } else {
      result.tries = entry.tries;
      if (entry.tries > 1)
        result.details.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.firstBegun);
      Finish(index, std::move(result));
    }
    Dispatch();
  }

  // The entry's result is in: it is held until its turn.
  void Finish(size_t index, SlotResult result) {
    Entry& entry = window_[index - written_];
    if (entry.state == Entry::State::Waiting) --waiting_;
    entry.state = Entry::State::Done;
    ++held_;
    heldBytes_ += result.text.size() + result.details.utf8Text.size();
    entry.result = std::move(result);
  }

  // robots.txt comes through a slot as bytes, requested as the pages are:
  // the engine's proxy, user agent, headers and cookies are the pages'.
  // Only the server's word counts: its status, or that it could not be
  // reached (which keeps every entry of its origin out). A failure of our
  // own browser says nothing of the site: the fetch is tried again as an
  // entry would be, and then the origin's entries fail with it; an error
  // that ends the run is met by the entries themselves.
  void FetchRobots(size_t slot, const std::string& origin, const std::string& host) {
    robots_[origin].fetching = true;
    busy_[slot] = true;
    ++inFlight_;
    if (!host.empty()) ++running_[host];
    // One byte over the bound tells a longer file from one that ends there.
    slots_.FetchResource(slot, origin, kRobotsMaxBytes + 1, [this, slot, origin, host](engine::ResourceFetch fetched) {
      busy_[slot] = false;
      --inFlight_;
      LeaveHost(host);
      Robots& robots = robots_[origin];
      robots.fetching = false;
      using Kind = engine::NavigationFailure::Kind;
      if (!fetched.failure)
        robots.rules = RulesFromFetch(fetched.status.value_or(0), fetched.body);
      else if (fetched.failure->kind != Kind::NotLoaded)
        robots.rules = RobotsRules::AllowAll();
      else if (++robots.failedTries > politeness_.retries)
        robots.failure = "robots.txt could not be fetched: " + fetched.failure->reason;
      Dispatch();
    });
  }

  // Entries held back by a wait go on when it is over, from Run()'s own
  // wait (never inside the alarm's handler: a slot may wait in the loop
  // within Begin).
  void WakeForWaits() {
    const auto now = vcl::Application().Time().Now();
    std::optional<Clock::time_point> earliest;  // of the waits not over yet
    for (const Entry& entry : window_) {
      if (entry.state != Entry::State::Waiting) continue;
      Clock::time_point at = entry.notBefore;
      if (auto hold = holds_.find(entry.host); hold != holds_.end()) at = std::max(at, hold->second);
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
    if (waiting_ == 0 && !lookahead_ && !exhausted_ && !entries_.Waiting([this] { resume_ = true; })) {
      lookahead_ = entries_.Next();
      if (!lookahead_) exhausted_ = true;
    }
    if (waiting_ == 0 && !lookahead_ && exhausted_) {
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
    if (!window_.empty() && window_.front().state == Entry::State::Running) HeaderOnce();
  }

  EntrySource& entries_;
  PageSlots& slots_;
  ResultSink& sink_;
  const Recycling recycling_;
  Politeness politeness_;
  std::vector<bool> ready_, busy_;
  std::deque<Entry> window_;  // taken from the source and not yet written, in order
  const size_t maxHeld_;
  size_t held_ = 0;       // results in, not yet written
  size_t heldBytes_ = 0;  // their text
  size_t waiting_ = 0;    // entries in the window not under way and not done
  size_t written_ = 0;    // entries written so far
  size_t headed_ = 0;     // entries whose header is written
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
  std::map<std::string, size_t> running_;            // entries under way per host
  std::map<std::string, Clock::time_point> holds_;   // a host left alone until then (Retry-After)
  std::map<std::string, Robots> robots_;             // per robots.txt address
  std::unique_ptr<vcl::Alarm> wake_;                 // when the earliest wait is over
};

}  // namespace

void RunEntries(EntrySource& entries, PageSlots& slots, ResultSink& sink, Recycling recycling,
                Politeness politeness) {
  Scheduler(entries, slots, sink, recycling, std::move(politeness)).Run();
}

void RunEntries(const std::vector<std::string>& urls, PageSlots& slots, ResultSink& sink, Recycling recycling) {
  EntryList entries(urls);
  RunEntries(entries, slots, sink, recycling);
}

}  // namespace app
