#include "page/DocumentParts.h"

namespace engine::page {

namespace {

constexpr int kElement = 1;

bool IsFrameOwner(const cdp::Json& node) {
  if (node.value("nodeType", 0) != kElement || !node.contains("frameId")) return false;
  // The document's own element carries its frame's id too.
  const std::string name = node.value("nodeName", "");
  return name == "IFRAME" || name == "FRAME";
}

}  // namespace

// A page's scripts can nest elements far deeper than a call stack goes: the
// walk keeps its own stack.
DocumentParts PartsOf(const cdp::Json& document) {
  DocumentParts parts;
  std::vector<const cdp::Json*> stack = {&document};
  while (!stack.empty()) {
    const cdp::Json& node = *stack.back();
    stack.pop_back();
    if (!node.is_object()) continue;
    if (IsFrameOwner(node)) {
      FrameOwner owner{node.value("backendNodeId", 0), node.value("frameId", ""), nullptr};
      if (auto inside = node.find("contentDocument"); inside != node.end() && inside->is_object())
        owner.document = &*inside;
      parts.frames.push_back(std::move(owner));
      continue;
    }
    // Pushed last to first, to come off in document order: a host's shadow
    // root, then its children. A template's content is never rendered:
    // "templateContent" is not walked.
    if (auto children = node.find("children"); children != node.end() && children->is_array())
      for (auto child = children->rbegin(); child != children->rend(); ++child) stack.push_back(&*child);
    if (auto roots = node.find("shadowRoots"); roots != node.end() && roots->is_array()) {
      for (auto root = roots->rbegin(); root != roots->rend(); ++root) {
        if (!root->is_object() || root->value("shadowRootType", "") == "user-agent") continue;
        stack.push_back(&*root);
      }
    }
    if (!node.value("shadowRootType", "").empty()) parts.shadowRoots.push_back(node.value("backendNodeId", 0));
  }
  return parts;
}

}  // namespace engine::page
