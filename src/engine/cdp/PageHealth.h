#pragma once
// Whether the page can be trusted with the next navigation. A page whose
// document may still hold on (the entry timed out, a read went unanswered,
// a URL ran inside the shown document) is replaced before it is used again:
// the cheapest sure step. While a navigation has not committed, the page is
// probed now and then; an old document that does not answer (stuck in a
// handler while it is left, or in a loop of its own) is reported as stuck.
#include <functional>
#include <memory>

#include "Session.h"
#include "TimeLimits.h"
#include "TimeSource.h"

namespace engine::cdp {

class PageHealth {
 public:
  PageHealth(vcl::TimeSource& time, const TimeLimits& limits) : time_(time), limits_(limits) {}

  void MarkSuspect() { suspect_ = true; }
  void MarkFresh() { suspect_ = false; }
  bool Suspect() const { return suspect_; }

  // Probes `session` every stallCheck until `settled()` holds; `stuck` runs
  // once when a probe goes unanswered, or when `looks` probes (0: no limit)
  // were answered and it has still not settled.
  void Watch(Session& session, std::function<bool()> settled, std::function<void()> stuck, int looks = 0);
  void StopWatching();

 private:
  void Arm();
  void Probe();

  vcl::TimeSource& time_;
  const TimeLimits& limits_;
  bool suspect_ = false;
  Session* session_ = nullptr;
  std::function<bool()> settled_;
  std::function<void()> stuck_;
  int looksLeft_ = 0;  // 0: no limit
  std::unique_ptr<vcl::Alarm> alarm_;
  uint64_t watch_ = 0;  // answers to the probes of an earlier watch are ignored
};

}  // namespace engine::cdp
