#pragma once
// What a document holds beside its light tree, as the protocol's pierced
// document tree shows it: its shadow roots (open and closed, nested ones
// too; the browser's own controls aside) and its frames' owner elements, in
// document order. A frame whose document lives in the same renderer comes
// with that document; one that lives in another process comes without.
#include <string>
#include <vector>

#include "cdp/Connection.h"

namespace engine::page {

struct FrameOwner {
  int backendNodeId = 0;
  std::string frameId;
  const cdp::Json* document = nullptr;  // its document in this tree; null: out of process
};

struct DocumentParts {
  std::vector<int> shadowRoots;  // backend node ids
  std::vector<FrameOwner> frames;
  bool Empty() const { return shadowRoots.empty() && frames.empty(); }
};

// The parts of `document` (a node of DOM.getDocument's tree, pierced), not
// of the documents inside its frames. The owners point into `document`.
DocumentParts PartsOf(const cdp::Json& document);

}  // namespace engine::page
