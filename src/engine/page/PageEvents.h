#pragma once
// The page's protocol events that the adapter acts on, decoded once from
// their messages, and what the navigation watcher follows of them.
#include <optional>
#include <string>

#include "cdp/Connection.h"
#include "page/NavigationWatcher.h"

namespace engine::page {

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
  std::string unreachableUrl;  // FrameNavigated to the engine's error page: the address that failed
};

PageEvent DecodePageEvent(const std::string& method, const cdp::Json& params);

// A response of the top frame's document (Network.responseReceived): its
// loader and its Retry-After header as sent (empty when it has none).
struct DocumentResponse {
  std::string loaderId, retryAfter;
};
std::optional<DocumentResponse> DecodeTopDocumentResponse(const std::string& method, const cdp::Json& params,
                                                          const std::string& mainFrame);

// Tells `watcher` what it follows of `event`: frames, documents, loading.
void Tell(NavigationWatcher& watcher, const PageEvent& event);

}  // namespace engine::page
