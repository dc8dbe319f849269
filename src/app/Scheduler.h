#pragma once
// The entries of a run through the engine's slots: each slot is one page of
// the engine; entries go to the slots that are ready, and results are
// written in the entries' order, each as soon as it and every entry before
// it are done. A slot is free again as soon as its result is in: results
// finished ahead of the next one to be written are held, at most
// 8 x (slots) of them and kMaxHeldBytes of text, so that a slow page holds
// up no other slot until that bound. One slot that answers within Begin is
// the fetch one entry at a time, each written before the next begins.
//
// On long runs the scheduler is also polite to the sites (Politeness): at
// most so many entries of one host at once, robots.txt obeyed, and entries
// that failed for a cause that passes tried again after a wait. Entries
// waiting for any of these stay in the window while later ones go ahead.
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WebBrowser.h"

namespace app {

// What a fetch gave beside its text, for the entry's record.
struct PageDetails {
  std::string utf8Text;  // the text stored last, as the engine gave it, in UTF-8
  std::string finalUrl;  // the address of the document read; empty when not known
  std::chrono::milliseconds elapsed{0};  // from the fetch's start to its result, every wait included
  engine::DocumentFacts facts;           // what was known of the document read
  bool timedOut = false;                 // read after the entry's time-out
};

// One entry's outcome in a slot.
struct SlotResult {
  std::string text;
  std::optional<std::string> failure;  // why no page of its own was read
  PageDetails details;
  std::exception_ptr error;  // an error that ends the run, raised when the entry's turn comes
  int tries = 1;             // how many times the entry was fetched; the result is the last try's
};

class PageSlots {
 public:
  virtual ~PageSlots() = default;
  virtual size_t Count() const = 0;
  // Gets slot `slot` ready; `done` runs once, from the loop or within the
  // call, with nothing or why it cannot be had.
  virtual void Prepare(size_t slot, std::function<void(std::optional<std::string> error)> done) = 0;
  // Fetches `url` in slot `slot`; `done` runs once, from the loop or within
  // the call.
  virtual void Begin(size_t slot, const std::string& url, std::function<void(SlotResult)> done) = 0;
  // Takes at most `maxBytes` of `url` in slot `slot` as bytes, without
  // showing them as a page (robots.txt); `done` runs once, from the loop or
  // within the call, within `budget` (zero: an entry's whole time).
  virtual void FetchResource(size_t slot, const std::string& url, size_t maxBytes,
                             std::function<void(engine::ResourceFetch)> done, std::chrono::milliseconds budget = {}) {
    (void)budget;
    (void)slot;
    (void)url;
    (void)maxBytes;
    engine::ResourceFetch none;
    none.failure = engine::NavigationFailure{engine::NavigationFailure::Kind::NotLoaded, "no resource fetch here"};
    done(std::move(none));
  }
  // Forgets every callback still to come: none of them runs.
  virtual void Cancel() = 0;
  // Replaces the engine's browsers with fresh ones, with no entry under
  // way; `done` runs once, from the loop or within the call.
  virtual void Recycle(std::function<void()> done) { done(); }
  // What the engine's browsers hold in memory, in bytes, where known.
  virtual size_t BrowserMemory() const { return 0; }
};

// When the browsers are replaced between entries: after so many entries,
// or once they hold more memory than so many bytes (0: never). The slots
// are drained first: no entry is under way when it happens.
struct Recycling {
  size_t afterEntries = 0;
  size_t overBytes = 0;
};

// How a run treats the sites it visits; nothing of it applies by default.
struct Politeness {
  size_t perHost = 0;   // at most this many entries of one host under way at once; 0: no bound
  int retries = 0;      // further tries of an entry that failed for a cause that passes (RetryPolicy)
  // robots.txt obeyed: fetched once per origin, through a slot; a fetch
  // the browser failed is tried again as often as an entry would be.
  bool robots = false;
  // The address the engine loads for an entry: its host and origin come
  // from it. Unset: the entry as it is.
  std::function<std::string(const std::string& entry)> address;
  // A number from 0 to 1 for a wait's jitter; unset: a random one.
  std::function<double()> jitter;
};

// An entry robots.txt keeps out fails with this.
constexpr const char* kDisallowedByRobots = "disallowed by robots.txt";

// Where the results go, in order.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // The entry awaited next has begun: comes before its result, and before
  // its fetch where the fetch begins as the entry awaited next.
  virtual void Header(const std::string& url) = 0;
  virtual void Result(const std::string& url, const SlotResult& result) = 0;
};

// Where the entries come from, one at a time, as the run goes.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // The next entry, or nothing when there are no more.
  virtual std::optional<std::string> Next() = 0;
  // Whether Next() would wait for its input now; if so, `ready` runs once,
  // from the loop, when it may not. A list never waits.
  virtual bool Waiting(std::function<void()> ready) {
    (void)ready;
    return false;
  }
};

// The entries of a list.
class EntryList : public EntrySource {
 public:
  explicit EntryList(const std::vector<std::string>& urls) : urls_(urls) {}
  std::optional<std::string> Next() override {
    return next_ < urls_.size() ? std::optional<std::string>(urls_[next_++]) : std::nullopt;
  }

 private:
  const std::vector<std::string>& urls_;
  size_t next_ = 0;
};

// Held results: at most this many per slot, and this much text in all (a
// single result larger than that is still held, alone).
constexpr size_t kHeldPerSlot = 8;
constexpr size_t kMaxHeldBytes = 64u << 20;

// Fetches every entry of `entries` through `slots`, waiting in the loop
// until all are written. When no slot can be had at all, raises the first
// slot's reason as EBrowserError; an entry's run-ending error is raised when
// its turn comes, after the entries before it are written.
void RunEntries(EntrySource& entries, PageSlots& slots, ResultSink& sink, Recycling recycling = {},
                Politeness politeness = {});
void RunEntries(const std::vector<std::string>& urls, PageSlots& slots, ResultSink& sink, Recycling recycling = {});

}  // namespace app
