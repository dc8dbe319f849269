#pragma once
// The engine's pages as the scheduler sees them: each slot is one page;
// an entry goes to a slot that is ready.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Result.h"
#include "SlotResult.h"
#include "WebBrowser.h"

namespace app::run {

class PageSlots {
 public:
  virtual ~PageSlots() = default;
  virtual size_t Count() const = 0;
  // Gets slot `slot` ready; `done` runs once, from the loop or within the
  // call, with success or why it cannot be had.
  virtual void Prepare(size_t slot, std::function<void(engine::Result<void> ready)> done) = 0;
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

}  // namespace app::run
