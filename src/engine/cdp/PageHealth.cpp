#include "PageHealth.h"

namespace engine::cdp {

void PageHealth::Watch(Session& session, std::function<bool()> settled, std::function<void()> stuck, int looks) {
  StopWatching();
  session_ = &session;
  settled_ = std::move(settled);
  stuck_ = std::move(stuck);
  looksLeft_ = looks;
  Arm();
}

void PageHealth::StopWatching() {
  ++watch_;
  alarm_.reset();
  session_ = nullptr;
  settled_ = nullptr;
  stuck_ = nullptr;
}

void PageHealth::Arm() {
  alarm_ = time_.After(limits_.stallCheck, [this] { Probe(); });
}

void PageHealth::Probe() {
  if (!session_ || settled_()) return StopWatching();
  session_->Call("Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}}, limits_.probe,
                 [this, watch = watch_](CallResult r) {
                   if (watch != watch_ || !session_) return;
                   if (settled_() || (r.error && r.error->kind == CallError::Kind::Closed)) return StopWatching();
                   const bool answered = r.Ok() || (r.error && r.error->kind == CallError::Kind::Protocol);
                   if (answered && (looksLeft_ == 0 || --looksLeft_ > 0)) return Arm();
                   auto stuck = std::move(stuck_);
                   StopWatching();
                   if (!answered) suspect_ = true;
                   if (stuck) stuck();
                 });
}

}  // namespace engine::cdp
