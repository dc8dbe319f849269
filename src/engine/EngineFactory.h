#pragma once
// The engine the program uses, made in one place.
#include "WebBrowser.h"

namespace engine {

// The default engine: headless Chromium, started on first use, owned by
// `owner`. Throws EBrowserError when a setting names no usable engine.
WebBrowser* MakeDefaultBrowser(vcl::TComponent* owner);

}  // namespace engine
