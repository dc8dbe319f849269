#pragma once
// Our own world in a frame's document, where our scripts run: the page's
// scripts can neither see them nor redefine what they call. A world is made
// per frame and document; a script is called in it with its arguments, and
// its answer comes back by value.
#include <chrono>
#include <functional>
#include <string>

#include "Result.h"
#include "cdp/Session.h"

namespace engine::page {

inline constexpr const char* kWorldName = "pageSifter";

// Makes our world in the document `frame` shows; `done` gets its execution
// context.
void MakeWorld(cdp::Session& session, const std::string& frame, std::chrono::milliseconds budget,
               std::function<void(Result<int> context)> done);

// Calls `function` (a function declaration) in `context` with `arguments`,
// the protocol's call arguments (values or object ids), waiting for a
// promise it returns when `awaitPromise`; `done` gets the value, or a
// failure when the script threw.
void CallInContext(cdp::Session& session, int context, const char* function, cdp::Json arguments, bool awaitPromise,
                   std::chrono::milliseconds budget, std::function<void(Result<cdp::Json> value)> done);

}  // namespace engine::page
