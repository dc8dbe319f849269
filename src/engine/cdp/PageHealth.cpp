#include "PageHealth.h"

namespace engine::cdp {

void PageHealth::Watch(Session& session, std::function<bool()> settled, std::function<void()> stuck) {
  StopWatching();
  session_ = &session;
  settled_ = std::move(settled);
  stuck_ = std::move(stuck);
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
                   if (r.Ok() || (r.error && r.error->kind == CallError::Kind::Protocol)) return Arm();
                   auto stuck = std::move(stuck_);
                   StopWatching();
                   suspect_ = true;
                   if (stuck) stuck();
                 });
}

}  // namespace engine::cdp
