/*
 * Scrolls a page through, then polls it until it has been quiet long enough. The scroll script's
 * answer starts a loop of probes, which ends in the done callback or in Stop(). Page changes and
 * network requests feed the same quiet watch, which decides when the loop may end.
 */
#include "page/PageSettler.h"

#include "page/PageScripts.h"

namespace engine::page {

PageSettler::PageSettler(vcl::TimeSource& time, const TimeLimits& limits)
    : time_(time), limits_(limits), quiet_(limits.settleQuiet, limits.settleLongRequest) {
  quiet_.Reset(time_.Now());
}

void PageSettler::Start(PageTarget& page, const std::string& document, std::function<void(bool settled)> done) {
  // A settling still under way is dropped here, and its callback does not run.
  Stop();
  page_ = &page;
  document_ = document;
  settled_ = false;
  done_ = std::move(done);
  quiet_.Changed(time_.Now());
  // The watch goes on first, so that what the scrolling brings counts as a change.
  page.CallInWorld(scripts::kWatch, cdp::Json::array(), limits_.command, false, liveness_.Guard([this](Result<cdp::Json>) {
    page_->CallInWorld(scripts::kScroll,
                       {limits_.settleViewports, limits_.settleScroll.count(), limits_.settlePause.count()},
                       limits_.settleScroll + limits_.settlePause + limits_.command, true,
                       liveness_.Guard([this](Result<cdp::Json> stopped) {
                         Scrolled(stopped.Ok() && stopped.value.is_boolean() && stopped.value.get<bool>());
                       }));
  }));
}

void PageSettler::Stop() {
  liveness_.Revoke();
  next_.reset();
  page_ = nullptr;
  done_ = nullptr;
}

void PageSettler::RequestStarted(const std::string& id) { quiet_.RequestStarted(id, time_.Now()); }

void PageSettler::RequestEnded(const std::string& id) { quiet_.RequestEnded(id, time_.Now()); }

void PageSettler::Scrolled(bool stoppedGrowing) {
  stoppedGrowing_ = stoppedGrowing;
  Probe();
}

// Asks the page how long it has been unchanged, now and then, until it
// has been quiet long enough.
void PageSettler::Probe() {
  page_->CallInWorld(scripts::kWatch, cdp::Json::array(), limits_.command, false,
                     liveness_.Guard([this](Result<cdp::Json> quietFor) { Probed(std::move(quietFor)); }));
}

void PageSettler::Probed(Result<cdp::Json> quietFor) {
  const auto now = time_.Now();
  // The page answers in milliseconds since its last change: 300 puts that change at 300 ms before
  // now.
  if (quietFor.Ok() && quietFor.value.is_number())
    quiet_.Changed(now - std::chrono::duration_cast<vcl::TimeSource::Clock::duration>(
                             std::chrono::duration<double, std::milli>(quietFor.value.get<double>())));
  else
    quiet_.Changed(now);  // a page that cannot say (a new document) is not quiet yet
  if (quiet_.Quiet(now)) {
    // Stop() clears the callback, so it is moved out first. It runs last because it may start
    // another settling.
    auto done = std::move(done_);
    Stop();
    settled_ = stoppedGrowing_;
    return done(settled_);
  }
  // With 40 ms left until quiet and a probe interval of 100, the next probe comes after 40. A
  // remainder that rounds down to 0 becomes 1, so the loop does not spin.
  auto wait = std::min(limits_.settleProbe, std::chrono::duration_cast<std::chrono::milliseconds>(quiet_.QuietAt() - now));
  next_ = time_.After(std::max(wait, std::chrono::milliseconds(1)), liveness_.Guard([this] { Probe(); }));
}

}  // namespace engine::page
