#pragma once
// The entries of a run through the engine's slots: entries go to the slots
// that are ready, and results are written in the entries' order, each as
// soon as it and every entry before it are done (ResultWindow). A slot is
// free again as soon as its result is in, so that a slow page holds up no
// other slot until the window's bound. One slot that answers within Begin
// is the fetch one entry at a time, each written before the next begins.
//
// On long runs the scheduler is also polite to the sites (Politeness):
// entries waiting for it stay in the window while later ones go ahead.
// With Recycling, the slots are drained now and then and the browsers
// replaced.
#include <string>
#include <vector>

#include "EntrySource.h"
#include "PageSlots.h"
#include "Politeness.h"
#include "Recycling.h"
#include "ResultSink.h"

namespace app::run {

// Fetches every entry of `entries` through `slots`, waiting in the loop
// until all are written. When no slot can be had at all, raises the first
// slot's reason as EBrowserError; an entry's run-ending error is raised when
// its turn comes, after the entries before it are written.
void RunEntries(EntrySource& entries, PageSlots& slots, ResultSink& sink, Recycling recycling = {},
                PolitenessSettings politeness = {});
void RunEntries(const std::vector<std::string>& urls, PageSlots& slots, ResultSink& sink, Recycling recycling = {});

}  // namespace app::run
