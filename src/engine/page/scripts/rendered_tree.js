// The tree as it is rendered below `body`: a host shows its shadow root's
// children (`roots`: host → its shadow root) and a slot the nodes given to
// it. Included before the scripts that walk that tree (rendered_text.js,
// markdown_text.js).
//
// `keep`, where only a part of the body is wanted: `keep.text(textNode)`
// says whether a text counts, `keep.share(element)` whether all of an
// element's text does (KEEP_ALL), some (KEEP_SOME) or none (KEEP_NONE).
const KEEP_NONE = 0;
const KEEP_SOME = 1;
const KEEP_ALL = 2;

function renderedTree(roots) {
  // Slots and what each shows; a closed root hides assignedSlot, so the map
  // is made from the slots' side.
  const slotOf = new Map();
  const slots = new Set();
  for (const root of roots.values()) {
    for (const slot of root.querySelectorAll("slot")) {
      slots.add(slot);
      for (const node of slot.assignedNodes()) slotOf.set(node, slot);
    }
  }
  const renderedParent = (node) => {
    const slot = slotOf.get(node);
    if (slot) return slot;
    const parent = node.parentNode;
    return parent instanceof ShadowRoot ? parent.host : parent;
  };
  const renderedChildren = (node) => {
    const root = roots.get(node);
    if (root) return root.childNodes;
    if (slots.has(node)) {
      const assigned = node.assignedNodes();
      return assigned.length ? assigned : node.childNodes;
    }
    return node.childNodes;
  };
  return { slots, renderedParent, renderedChildren };
}
