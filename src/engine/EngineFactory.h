#pragma once
// The engine the program uses, made in one place from its settings:
// PAGESIFTER_BROWSER (a Chromium-family binary, found on PATH when unset; a
// ws:// or wss:// DevTools endpoint; an http:// or https:// Selenium Grid
// or DevTools address) and PAGESIFTER_DEBUG (the protocol trace).
#include <functional>
#include <string>

#include "WebBrowser.h"

namespace engine {

// Why a PAGESIFTER_BROWSER value cannot be used, or empty when it can.
std::string CheckBrowserSetting(const std::string& value);

// Gives one page of the engine, owned by `owner`. Pages of the local
// browser or of one endpoint share that browser; pages of a Grid each have
// a session of their own.
WebBrowser* MakeDefaultBrowser(vcl::TComponent* owner);

// Whether a page should get its browser before it is handed an entry (a
// Grid's session may wait in its queue), rather than within the entry.
bool PrepareAhead();

// Where warnings go that no entry's line carries (a Grid that kept a
// session); standard error unless set.
void SetWarningSink(std::function<void(const std::string& line)> sink);

}  // namespace engine
