/*
 * Runs timers on the real clock through the application's loop, and checks that a component owns
 * its children. The time limits are real milliseconds, so the margins matter.
 */
#include <gtest/gtest.h>

#include "Application.h"
#include "Component.h"
#include "Timer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Timer, EnablingAnEnabledTimerDoesNotRestartIt) {
  vcl::TTimer timer(nullptr);
  timer.SetInterval(60ms);
  Clock::time_point fired{};
  timer.OnTimer = [&](vcl::TComponent*) {
    fired = Clock::now();
    timer.SetEnabled(false);
  };
  auto start = Clock::now();
  timer.SetEnabled(true);
  vcl::Application().RunUntil([] { return false; }, start + 40ms);
  // The tick is due at 60 ms. A restart here, at 40 ms, would move it to 100 ms, beyond the 95 ms
  // limit below.
  timer.SetEnabled(true);  // must not push the tick back
  vcl::Application().RunUntil([&] { return fired != Clock::time_point{}; }, start + 1s);
  EXPECT_LT(fired - start, 95ms);
}

TEST(Timer, DisabledTimerNeverTicksAndTicksRepeatWhileEnabled) {
  vcl::TTimer timer(nullptr);
  timer.SetInterval(5ms);
  int ticks = 0;
  timer.OnTimer = [&](vcl::TComponent*) {
    // The timer is disabled from inside its own handler. At 5 ms an interval, the 100 ms run has
    // room for many more than three ticks.
    if (++ticks == 3) timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  vcl::Application().RunUntil([] { return false; }, Clock::now() + 100ms);
  EXPECT_EQ(ticks, 3);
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
    // If the child stayed in the list, the owner's destructor would delete it a second time.
    delete second;  // a child freed early leaves its owner's list
    EXPECT_EQ(owner.Components().size(), 1u);
  }
  EXPECT_TRUE(firstGone);
  EXPECT_TRUE(secondGone);
}

}  // namespace
