/*
 * Turns raw protocol messages into flat records and routes those about frames and documents to the
 * navigation watcher. Decoding keeps no state and sends nothing; an unknown method gives a record
 * of kind Other, which the routing drops. Responses of the top document are decoded separately,
 * because telling them from a subframe's takes the main frame's id.
 */
#include "page/PageEvents.h"

#include "AsciiCase.h"

namespace engine::page {

PageEvent DecodePageEvent(const std::string& method, const cdp::Json& params) {
  using Kind = PageEvent::Kind;
  PageEvent event;
  event.frameId = params.value("frameId", "");
  if (method == "Page.lifecycleEvent") {
    event.kind = Kind::Lifecycle;
    event.loaderId = params.value("loaderId", "");
    event.name = params.value("name", "");
  } else if (method == "Page.frameNavigated") {
    event.kind = Kind::FrameNavigated;
    // This message nests its data under `frame`, so the id read above is replaced from there. A
    // top frame has no parentId, and the empty string that results is what marks it as top.
    const cdp::Json& frame = params.contains("frame") ? params["frame"] : params;
    event.frameId = frame.value("id", "");
    event.parentId = frame.value("parentId", "");
    event.loaderId = frame.value("loaderId", "");
    event.url = frame.value("url", "");
    event.unreachableUrl = frame.value("unreachableUrl", "");
  } else if (method == "Page.frameStartedLoading") {
    event.kind = Kind::FrameStartedLoading;
  } else if (method == "Page.frameStoppedLoading") {
    event.kind = Kind::FrameStoppedLoading;
  } else if (method == "Page.frameDetached") {
    event.kind = Kind::FrameDetached;
  } else if (method == "Page.frameStartedNavigating") {
    event.kind = Kind::FrameStartedNavigating;
    event.loaderId = params.value("loaderId", "");
    // The type travels in `name`, the field that holds the step of a lifecycle event; Tell()
    // passes it on as the watcher's `type`.
    event.name = params.value("navigationType", "");
  } else if (method == "Page.navigatedWithinDocument") {
    event.kind = Kind::NavigatedWithinDocument;
    event.url = params.value("url", "");
  } else if (method == "Page.windowOpen") {
    event.kind = Kind::WindowOpen;
  } else if (method == "Inspector.targetCrashed") {
    event.kind = Kind::Crashed;
  } else if (method == "Network.requestWillBeSent") {
    event.kind = Kind::RequestStarted;
    event.requestId = params.value("requestId", "");
  } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
    event.kind = Kind::RequestEnded;
    event.requestId = params.value("requestId", "");
  }
  return event;
}

void Tell(NavigationWatcher& watcher, const PageEvent& e) {
  using Kind = PageEvent::Kind;
  switch (e.kind) {
    case Kind::Lifecycle: return watcher.Lifecycle(e.frameId, e.loaderId, e.name);
    case Kind::FrameNavigated: return watcher.FrameNavigated(e.frameId, e.parentId, e.loaderId, e.url);
    case Kind::FrameStartedLoading: return watcher.StartedLoading(e.frameId);
    case Kind::FrameStoppedLoading: return watcher.StoppedLoading(e.frameId);
    case Kind::FrameDetached: return watcher.Detached(e.frameId);
    case Kind::FrameStartedNavigating: return watcher.StartedNavigating(e.frameId, e.loaderId, e.name);
    case Kind::NavigatedWithinDocument: return watcher.NavigatedWithinDocument(e.frameId, e.url);
    // Listed by name instead of under a default, so that a compiler warning about switches can
    // point to a new kind not yet placed here.
    case Kind::Other:
    case Kind::WindowOpen:
    case Kind::Crashed:
    case Kind::RequestStarted:
    case Kind::RequestEnded: return;
  }
}

std::optional<DocumentResponse> DecodeTopDocumentResponse(const std::string& method, const cdp::Json& params,
                                                          const std::string& mainFrame) {
  // An empty main frame id would equal the empty default of a message without a frameId, so it is
  // ruled out before the comparison.
  if (method != "Network.responseReceived" || params.value("type", "") != "Document" || mainFrame.empty() ||
      params.value("frameId", "") != mainFrame)
    return std::nullopt;
  DocumentResponse response{params.value("loaderId", ""), ""};
  const cdp::Json headers = params.value("response", cdp::Json::object()).value("headers", cdp::Json::object());
  // HTTP header names ignore case, so "Retry-After" and "retry-after" both match; a value that is
  // not a string is passed over.
  for (const auto& [name, value] : headers.items())
    if (vcl::FoldCase(name) == "retry-after" && value.is_string()) response.retryAfter = value.get<std::string>();
  return response;
}

}  // namespace engine::page
