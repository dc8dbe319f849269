/*
 * Builds a result by hand for each row of a table and checks the two words derived from it: the
 * outcome, and what ended the wait. Both calls get the same result and the same settle flag, so
 * one row pins how the two answers fit together. Several rows make two conditions hold at once, so
 * the order in which they are tested shows, not just each condition alone.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "EntryOutcome.h"

namespace {

struct Case {
  const char* name;
  std::optional<std::string> failure;
  std::optional<int> status;
  bool challenge, loaded, timedOut;
  std::optional<bool> settled;  // set: the run settles its pages
  const char* text;
  const char* outcome;
  const char* wait;
  bool leftOut = false;  // a frame's text was left out
};

// Precedence where two could hold: failed, challenge, http_error, partial, empty, ok.
TEST(EntryOutcome, TheFirstThatHoldsInOrder) {
  const Case cases[] = {
      {"refused", std::string("net::ERR_CONNECTION_REFUSED"), {}, false, false, false, {}, "", "failed", ""},
      {"nothing by the time-out", std::string("no readable page"), {}, false, false, true, {}, "", "failed",
       "time-out"},
      {"503 challenge", {}, 503, true, true, false, {}, "Checking", "challenge", "load"},
      {"challenge read at the time-out", {}, 403, true, false, true, {}, "", "challenge", "time-out"},
      {"404 with text", {}, 404, false, true, false, {}, "custom 404", "http_error", "load"},
      {"500 empty at the time-out", {}, 500, false, true, true, {}, "", "http_error", "time-out"},
      {"half a page at the time-out", {}, 200, false, false, true, {}, "half", "partial", "time-out"},
      {"empty at the time-out, loaded", {}, 200, false, true, true, {}, "", "empty", "time-out"},
      {"never quiet", {}, 200, false, true, true, false, "ticking", "partial", "time-out"},
      {"still growing at the bounds", {}, 200, false, true, false, false, "items", "partial", "quiet"},
      {"settled", {}, 200, false, true, false, true, "all of it", "ok", "quiet"},
      {"settled and empty", {}, 200, false, true, false, true, "", "empty", "quiet"},
      {"a file", {}, {}, false, true, false, {}, "local", "ok", "load"},
      {"a frame left out", {}, 200, false, true, false, {}, "most", "partial", "load", true},
      {"a 404 with a frame left out", {}, 404, false, true, false, {}, "gone", "http_error", "load", true},
  };
  for (const Case& c : cases) {
    app::run::SlotResult result;
    result.failure = c.failure;
    // Only this text is set, not the one inside the details, so it alone must tell ok from empty
    // in the two settled rows.
    result.text = c.text;
    result.details.facts.status = c.status;
    result.details.facts.challenge = c.challenge;
    result.details.facts.loaded = c.loaded;
    result.details.facts.settled = c.settled;
    result.details.facts.leftOut = c.leftOut;
    result.details.timedOut = c.timedOut;
    // An empty settled stands for a run that does not settle, where a loaded page ends the wait
    // with load. With a value, true or false, the wait ends with quiet unless the time-out came
    // first: "still growing at the bounds" gives quiet though settled is false, and is partial for
    // that false.
    const bool settle = c.settled.has_value();
    EXPECT_STREQ(app::output::OutcomeName(app::output::Classify(result, settle)), c.outcome) << c.name;
    EXPECT_EQ(app::output::WaitEnded(result, settle), c.wait) << c.name;
  }
}

}  // namespace
