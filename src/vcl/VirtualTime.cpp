#include "VirtualTime.h"

#include "Application.h"

namespace vcl {

class VirtualTime::Handle : public Alarm {
 public:
  Handle(VirtualTime* owner, std::pair<Clock::time_point, uint64_t> key,
         std::shared_ptr<std::function<void()>> fire, Liveness::Token owner_alive)
      : owner_(owner), key_(key), fire_(std::move(fire)), ownerAlive_(std::move(owner_alive)) {}
  ~Handle() override {
    *fire_ = nullptr;  // also when it is already queued on the loop
    if (ownerAlive_.Alive()) owner_->alarms_.erase(key_);
  }

 private:
  VirtualTime* owner_;
  std::pair<Clock::time_point, uint64_t> key_;
  std::shared_ptr<std::function<void()>> fire_;
  Liveness::Token ownerAlive_;
};

// Starts from the real clock's reading so that time points look ordinary.
VirtualTime::VirtualTime() : start_(Clock::now()), now_(start_), previous_(&Application().Time()) {
  Application().SetTime(this);
}

VirtualTime::~VirtualTime() {
  Application().SetTime(previous_);
}

std::unique_ptr<Alarm> VirtualTime::After(Clock::duration delay, std::function<void()> fire) {
  if (delay < Clock::duration::zero()) delay = Clock::duration::zero();
  std::pair<Clock::time_point, uint64_t> key{now_ + delay, next_++};
  auto shared = std::make_shared<std::function<void()>>(std::move(fire));
  alarms_.emplace(key, Entry{shared});
  return std::make_unique<Handle>(this, key, shared, liveness_.token());
}

bool VirtualTime::Advance(Clock::time_point limit) {
  if (alarms_.empty() || alarms_.begin()->first.first > limit) {
    if (limit > now_) now_ = limit;
    return false;
  }
  auto it = alarms_.begin();
  if (it->first.first > now_) now_ = it->first.first;
  auto fire = it->second.fire;
  alarms_.erase(it);
  Application().Post([fire] {
    if (!*fire) return;
    auto call = std::move(*fire);
    *fire = nullptr;
    call();
  });
  return true;
}

}  // namespace vcl
