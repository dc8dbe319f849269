#include "page/QuietWatch.h"

#include <algorithm>

namespace engine::page {

void QuietWatch::Reset(Clock::time_point now) {
  open_.clear();
  lastActivity_ = now;
}

void QuietWatch::RequestStarted(const std::string& id, Clock::time_point now) {
  open_[id] = now;
  lastActivity_ = std::max(lastActivity_, now);
}

void QuietWatch::RequestEnded(const std::string& id, Clock::time_point now) {
  auto it = open_.find(id);
  if (it == open_.end()) return;  // one that started before watching, or ended twice
  // The end of a request that had stopped counting is no news: what it
  // brings shows as a change of the page.
  if (now - it->second < longRequest_) lastActivity_ = std::max(lastActivity_, now);
  open_.erase(it);
}

void QuietWatch::Changed(Clock::time_point when) { lastActivity_ = std::max(lastActivity_, when); }

QuietWatch::Clock::time_point QuietWatch::QuietAt() const {
  Clock::time_point at = lastActivity_ + quietFor_;
  for (const auto& [id, started] : open_) at = std::max(at, started + longRequest_);
  return at;
}

}  // namespace engine::page
