#pragma once
// Whether the page can be trusted with the next navigation. A page whose
// document may still hold on (the entry timed out, a read went unanswered,
// a URL ran inside the shown document) is replaced before it is used again:
// the cheapest sure step. A step that must end within a bound (the blank
// document between entries) is watched: an old document that holds it off
// (stuck in a handler while it is left, or in a loop of its own) is
// reported as stuck. The page is not probed meanwhile: while a navigation
// is under way the engine holds back every command for the page, so an
// unanswered probe would say nothing.
#include <chrono>
#include <functional>
#include <memory>

#include "TimeSource.h"

namespace engine::page {

class PageHealth {
 public:
  explicit PageHealth(vcl::TimeSource& time) : time_(time) {}

  void MarkSuspect() { suspect_ = true; }
  void MarkFresh() { suspect_ = false; }
  bool Suspect() const { return suspect_; }

  // `stuck` runs once, and the page becomes suspect, unless StopWatching()
  // comes within `bound`.
  void Watch(std::chrono::milliseconds bound, std::function<void()> stuck);
  void StopWatching() { alarm_.reset(); }

 private:
  vcl::TimeSource& time_;
  bool suspect_ = false;
  std::unique_ptr<vcl::Alarm> alarm_;
};

}  // namespace engine::page
