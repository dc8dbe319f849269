#pragma once
// Settles a loaded page before it is read: goes through it one viewport at
// a time (so that what loads on scroll or on becoming visible appears),
// back to the top, then waits until it is quiet: nothing of its own in
// flight and nothing changed on it for a while. Every step runs in our
// world on the page, from the loop; the entry's own time-out bounds it all.
#include <functional>
#include <memory>
#include <string>

#include "Liveness.h"
#include "TimeLimits.h"
#include "TimeSource.h"
#include "page/PageTarget.h"
#include "page/QuietWatch.h"

namespace engine::page {

class PageSettler {
 public:
  PageSettler(vcl::TimeSource& time, const TimeLimits& limits);

  // Settles `document`, the shown document of `page`. `done` runs once,
  // from the loop, unless Stop() comes first: with true when the page
  // stopped growing within the bounds and then became quiet, false when it
  // was still growing at the bounds and then became quiet.
  void Start(PageTarget& page, const std::string& document, std::function<void(bool settled)> done);
  // Gives up: nothing of it runs any more, and the document counts as not settled.
  void Stop();
  bool Running() const { return page_ != nullptr; }
  // Whether settling `document` has been started (and so is not started again).
  bool Tried(const std::string& document) const { return !document.empty() && document == document_; }
  // Whether `document` was settled: it stopped growing and became quiet.
  bool Settled(const std::string& document) const { return settled_ && document == document_; }
  // A new navigation: no document has been tried.
  void Forget() {
    Stop();
    document_.clear();
  }

  // The page's requests, while settling or not: those open when the
  // watching begins still count.
  void RequestStarted(const std::string& id);
  void RequestEnded(const std::string& id);

 private:
  void Scrolled(bool stoppedGrowing);
  void Probe();
  void Probed(Result<cdp::Json> quietFor);

  vcl::TimeSource& time_;
  const TimeLimits& limits_;
  QuietWatch quiet_;
  PageTarget* page_ = nullptr;
  std::string document_;  // the document tried last
  bool stoppedGrowing_ = false;
  bool settled_ = false;  // `document_` was settled
  std::function<void(bool)> done_;
  std::unique_ptr<vcl::Alarm> next_;
  vcl::Liveness liveness_;  // revoked by Stop(): answers of a settling given up are dropped
};

}  // namespace engine::page
