#include <gtest/gtest.h>

#include "page/QuietWatch.h"

namespace {

using namespace std::chrono_literals;
using engine::page::QuietWatch;

struct Quiet : testing::Test {
  QuietWatch::Clock::time_point t0 = QuietWatch::Clock::time_point() + 100s;
  QuietWatch watch{500ms, 2s};
  void SetUp() override { watch.Reset(t0); }
};

TEST_F(Quiet, NothingHappeningIsQuietAfterTheQuietTime) {
  EXPECT_FALSE(watch.Quiet(t0 + 499ms));
  EXPECT_TRUE(watch.Quiet(t0 + 500ms));
  EXPECT_EQ(watch.QuietAt(), t0 + 500ms);
}

TEST_F(Quiet, EveryChangeStartsTheQuietTimeAgainAndOldNewsDoesNot) {
  watch.Changed(t0 + 300ms);
  EXPECT_EQ(watch.QuietAt(), t0 + 800ms);
  watch.Changed(t0 + 100ms);  // reported late: an earlier change counts for nothing more
  EXPECT_EQ(watch.QuietAt(), t0 + 800ms);
}

TEST_F(Quiet, ARequestInFlightHoldsThePageUntilItEnds) {
  watch.RequestStarted("a", t0 + 100ms);
  EXPECT_FALSE(watch.Quiet(t0 + 1500ms));
  watch.RequestEnded("a", t0 + 1500ms);
  EXPECT_EQ(watch.QuietAt(), t0 + 2000ms);
}

// Long-polls, event streams and sockets never end: after a while they no
// longer hold the page, and their end is no news.
TEST_F(Quiet, ARequestOpenLongerThanTheLongBoundStopsCounting) {
  watch.RequestStarted("poll", t0 + 100ms);
  EXPECT_EQ(watch.QuietAt(), t0 + 2100ms);
  EXPECT_TRUE(watch.Quiet(t0 + 2100ms));
  watch.RequestEnded("poll", t0 + 3000ms);
  EXPECT_TRUE(watch.Quiet(t0 + 3000ms));
}

TEST_F(Quiet, AnEndNeverSeenToStartIsIgnoredAndResetForgetsWhatWasOpen) {
  watch.RequestEnded("unknown", t0 + 400ms);
  EXPECT_EQ(watch.QuietAt(), t0 + 500ms);
  watch.RequestStarted("a", t0 + 100ms);
  watch.Reset(t0 + 1s);
  EXPECT_EQ(watch.QuietAt(), t0 + 1500ms);
}

}  // namespace
