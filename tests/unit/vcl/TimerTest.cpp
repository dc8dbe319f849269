/*
 * Timers are driven through the application's loop, mostly on virtual time so that tick times can
 * be compared exactly; one test uses the real clock. Handlers record the elapsed time or a flag
 * and often disable their own timer. The last test covers ownership between components.
 */
#include <gtest/gtest.h>

#include "Application.h"
#include "Component.h"
#include "Timer.h"
#include "VirtualTime.h"

namespace {

using namespace std::chrono_literals;
using Clock = vcl::TimeSource::Clock;

TEST(Timer, EnablingAnEnabledTimerDoesNotRestartIt) {
  vcl::VirtualTime time;
  vcl::TTimer timer(nullptr);
  timer.SetInterval(60ms);
  Clock::duration fired{};
  timer.OnTimer = [&](vcl::TComponent*) {
    fired = time.Elapsed();
    timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  // The predicate is never true, so this runs to the 40 ms deadline. A restart by the next call
  // would move the tick from 60 ms to 100 ms.
  vcl::Application().RunUntil([] { return false; }, time.Now() + 40ms);
  timer.SetEnabled(true);  // must not push the tick back
  vcl::Application().RunUntil([&] { return fired != Clock::duration{}; }, time.Now() + 1s);
  EXPECT_EQ(fired, 60ms);
}

TEST(Timer, DisabledTimerNeverTicksAndTicksRepeatWhileEnabled) {
  vcl::VirtualTime time;
  vcl::TTimer timer(nullptr);
  timer.SetInterval(5ms);
  std::vector<Clock::duration> ticks;
  timer.OnTimer = [&](vcl::TComponent*) {
    ticks.push_back(time.Elapsed());
    if (ticks.size() == 3) timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  // The loop runs well past the third tick at 15 ms, so a tick after disabling would add a fourth
  // entry, at 20 ms.
  vcl::Application().RunUntil([] { return false; }, time.Now() + 100ms);
  EXPECT_EQ(ticks, (std::vector<Clock::duration>{5ms, 10ms, 15ms}));
}

TEST(Timer, ATickAlreadyDueWhenTheTimerGoesIsHarmless) {
  vcl::VirtualTime time;
  bool ticked = false;
  {
    vcl::TTimer timer(nullptr);
    timer.SetInterval(5ms);
    timer.OnTimer = [&](vcl::TComponent*) { ticked = true; };
    timer.SetEnabled(true);
    // Due and queued on the loop, but not yet run, when the timer is destroyed.
    ASSERT_TRUE(time.Advance(time.Now() + 5ms));
  }
  // The flag outlives the timer, so a late tick would show in it.
  vcl::Application().ProcessMessages();
  EXPECT_FALSE(ticked);
}

TEST(Timer, TheRealClockTicksToo) {
  vcl::TTimer timer(nullptr);
  timer.SetInterval(1ms);
  bool ticked = false;
  timer.OnTimer = [&](vcl::TComponent*) {
    ticked = true;
    timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  // Ten seconds is only an upper limit; the wait ends once the handler has set the flag.
  EXPECT_TRUE(vcl::Application().RunUntil([&] { return ticked; }, Clock::now() + 10s));
}

TEST(Component, OwnerDestroysWhatItOwns) {
  struct Probe : vcl::TComponent {
    bool* gone;
    Probe(vcl::TComponent* owner, bool* g) : TComponent(owner), gone(g) {}
    ~Probe() override { *gone = true; }
  };
  bool firstGone = false, secondGone = false;
  {
    vcl::TComponent owner(nullptr);
    new Probe(&owner, &firstGone);
    auto* second = new Probe(&owner, &secondGone);
    EXPECT_EQ(owner.Components().size(), 2u);
    // If the entry stayed, the owner would delete this child again at the end of the block.
    delete second;  // a child freed early leaves its owner's list
    EXPECT_EQ(owner.Components().size(), 1u);
  }
  EXPECT_TRUE(firstGone);
  EXPECT_TRUE(secondGone);
}

}  // namespace
