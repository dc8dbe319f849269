#pragma once
// A fetch of the host as the scheduler takes it.
#include "BrowserSource.h"
#include "Settings.h"
#include "SlotResult.h"

namespace app {

// An address the engine refuses ends a run of listed URLs, as a bad
// argument does; in a file of URLs it is one bad line, and fails alone.
inline bool RefusedFailsAlone(const cli::Settings& settings) { return !settings.urls.empty(); }

// The entry's result from what the host fetched: a failure that ends the
// run becomes the result's error, raised when the entry's turn comes.
run::SlotResult ToSlotResult(fetch::FetchResult fetched, bool refusedFailsAlone);

}  // namespace app
