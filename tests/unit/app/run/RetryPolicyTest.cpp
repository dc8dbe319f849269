#include <gtest/gtest.h>

#include "Politeness.h"
#include "RetryPolicy.h"

namespace {

using namespace std::chrono_literals;

app::run::SlotResult Failed(const std::string& why) {
  app::run::SlotResult result;
  result.failure = why;
  return result;
}

app::run::SlotResult Answered(int status, bool challenge = false) {
  app::run::SlotResult result;
  result.details.facts.status = status;
  result.details.facts.challenge = challenge;
  return result;
}

TEST(RetryPolicy, OnlyCausesThatPassAreTriedAgain) {
  struct Case {
    app::run::SlotResult result;
    bool retried;
  };
  const Case cases[] = {
      {Failed("net::ERR_CONNECTION_REFUSED"), true},
      {Failed("net::ERR_CONNECTION_RESET"), true},
      {Failed("net::ERR_EMPTY_RESPONSE"), true},
      {Failed("no page within the time limit (net::ERR_TIMED_OUT)"), true},
      {Failed("net::ERR_NAME_RESOLUTION_FAILED"), true},
      {Failed("the browser exited (signal 9)"), true},
      {Failed("the page's renderer crashed"), true},
      {Failed("net::ERR_NAME_NOT_RESOLVED"), false},
      {Failed("net::ERR_CERT_AUTHORITY_INVALID"), false},
      {Failed("net::ERR_TIMED_OUT_SOMETHING_ELSE"), false},
      {Failed("no readable page within the time limit"), false},
      {Failed(app::run::kDisallowedByRobots), false},
      {Answered(429), true},
      {Answered(502), true},
      {Answered(503), true},
      {Answered(504), true},
      {Answered(503, true), false},  // a challenge is never tried again
      {Answered(404), false},
      {Answered(403), false},
      {Answered(500), false},
      {Answered(200), false},
      {app::run::SlotResult{}, false},  // a file: page has no status
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.failure.value_or("status " + std::to_string(c.result.details.facts.status.value_or(0))));
    EXPECT_EQ(app::run::WorthRetrying(c.result), c.retried);
  }
}

TEST(RetryPolicy, WaitsDoubleWithJitterAndStopAtAMinute) {
  EXPECT_EQ(app::run::Backoff(1, 0.5), 1000ms);
  EXPECT_EQ(app::run::Backoff(2, 0.5), 2000ms);
  EXPECT_EQ(app::run::Backoff(3, 0.5), 4000ms);
  EXPECT_EQ(app::run::Backoff(1, 0.0), 750ms);
  EXPECT_EQ(app::run::Backoff(1, 1.0), 1250ms);
  EXPECT_EQ(app::run::Backoff(6, 0.5), 32000ms);
  EXPECT_EQ(app::run::Backoff(7, 0.5), 60000ms);
  EXPECT_EQ(app::run::Backoff(10, 1.0), 60000ms);
}

TEST(RetryPolicy, RetryAfterInSecondsOrAsADateUpToAMinute) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    const char* value;
    std::optional<std::chrono::milliseconds> wait;
  };
  const Case cases[] = {
      {"3", 3000ms},
      {" 0 ", 0ms},
      {"120", 60000ms},
      {"99999999999", 60000ms},
      {"Sun, 06 Nov 1994 08:49:47 GMT", 10000ms},
      {"Sun, 06 Nov 1994 08:49:00 GMT", 0ms},  // in the past
      {"Sun, 06 Nov 1994 09:49:37 GMT", 60000ms},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"soon", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(app::run::RetryAfterWait(c.value, now), c.wait);
  }
}

}  // namespace
