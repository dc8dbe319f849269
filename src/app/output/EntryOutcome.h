#pragma once
// What an entry's result amounts to, told apart honestly: a page that was
// not loaded, a bot check shown instead of the page, an HTTP error page, a
// page read before it was complete or quiet, a page with no text, or a page.
#include <string>

#include "SlotResult.h"

namespace app::output {

enum class Outcome { Failed, Challenge, HttpError, Partial, Empty, Ok };

// The first that holds, in this order: failed, challenge, http_error,
// partial, empty, ok. `settle`: the page was to be settled before its read.
Outcome Classify(const run::SlotResult& result, bool settle);

// As records write it: "failed", "challenge", "http_error", "partial",
// "empty", "ok".
const char* OutcomeName(Outcome outcome);

// What ended the wait for the entry's text: "load", "quiet" or "time-out";
// empty for an entry that failed before any wait ended.
std::string WaitEnded(const run::SlotResult& result, bool settle);

}  // namespace app::output
