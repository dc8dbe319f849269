// The rendered text of the body with the text of its shadow roots and frames
// in place, read in our own world. `nodes` are the document's shadow roots
// (open and closed, handed over by the protocol) and its frames' owner
// elements, whose texts are `frameTexts` at the same index. `markdown`:
// the text is Markdown, and so are the frames' texts.
function (frameTexts, markdown, ...nodes) {
  // include: rendered_tree.js
  // include: rendered_text.js
  // include: markdown_text.js
  // include: all_sections.js

  const body = document.body;
  if (!body) return null;
  const roots = new Map();   // host → its shadow root
  const frames = new Map();  // frame owner → the frame's text
  nodes.forEach((node, i) => {
    if (node instanceof ShadowRoot) roots.set(node.host, node);
    else if (node instanceof Element) frames.set(node, frameTexts[i] || "");
  });
  if (markdown) return markdownText(body, roots, frames);
  return withAllSections(() => renderedText(body, roots, frames));
}
