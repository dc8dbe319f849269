#pragma once
// The page's protocol events that the adapter acts on, decoded once from
// their messages, and what the navigation watcher follows of them.
#include <string>

#include "cdp/Connection.h"
#include "page/NavigationWatcher.h"

namespace engine::cdp {

struct PageEvent {
  enum class Kind {
    Other,                    // nothing the adapter acts on
    Lifecycle,                // Page.lifecycleEvent: `name` is the step ("load", ...)
    FrameNavigated,           // a document committed in a frame
    FrameStartedLoading,
    FrameStoppedLoading,
    FrameDetached,
    FrameStartedNavigating,   // `name` is the navigation's type
    NavigatedWithinDocument,  // a step inside the shown document (a #fragment)
    WindowOpen,               // the page asked for a new window
    Crashed,                  // the page's renderer crashed
    RequestStarted,           // the page asked for something over the network: `requestId`
    RequestEnded,             // it came, or failed
  };
  Kind kind = Kind::Other;
  std::string frameId, parentId, loaderId, url, name, requestId;
};

PageEvent DecodePageEvent(const std::string& method, const Json& params);

// Tells `watcher` what it follows of `event`: frames, documents, loading.
void Tell(NavigationWatcher& watcher, const PageEvent& event);

}  // namespace engine::cdp
