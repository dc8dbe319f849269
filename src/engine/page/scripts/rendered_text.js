// The rendered text of `body` with innerText's rules, where innerText alone
// cannot give it: with the text of shadow roots and frames in place, or of
// a chosen part of the body only. Included, after rendered_tree.js, in the
// scripts that need it.
//
// `roots`: host → its shadow root; `frames`: frame owner → the frame's text;
// `keep`: the part wanted (see rendered_tree.js), or nothing for all.
//
// The parts without a shadow root, slot or frame inside, and wholly kept,
// are read with innerText itself; the way down to those parts follows
// innerText's rules (required line breaks around blocks and paragraphs, tabs
// between cells, hidden and undisplayed elements left out, white space
// collapsed) on the tree as it is rendered.
function renderedText(body, roots, frames, keep) {
  if (roots.size === 0 && frames.size === 0 && !keep) return body.innerText;

  const { slots, renderedParent, renderedChildren } = renderedTree(roots);

  // Elements on the way down to a host, a slot or a frame.
  const onTheWay = new Set();
  for (const start of [...roots.keys(), ...slots, ...frames.keys()]) {
    for (let node = renderedParent(start); node && !onTheWay.has(node); node = renderedParent(node)) {
      if (node === body) {
        onTheWay.add(node);
        break;
      }
      if (node.nodeType === Node.ELEMENT_NODE) onTheWay.add(node);
    }
  }

  const blockLevel = (display) =>
    !display.startsWith("inline") && !display.startsWith("table-") && display !== "contents" && display !== "none" &&
    display !== "ruby" && display !== "ruby-text";
  const ownBreaks = (element, style) => {
    if (element.localName === "p") return 2;
    return blockLevel(style.display) || style.display === "table-caption" ? 1 : 0;
  };

  // The line breaks innerText leaves out at the start (or end) of a part it
  // reads alone; in the whole they meet the breaks around the part.
  const edgeBreaks = (element, fromStart) => {
    const style = getComputedStyle(element);
    let breaks = ownBreaks(element, style);
    const children = Array.from(element.childNodes);
    if (!fromStart) children.reverse();
    for (const child of children) {
      if (child.nodeType === Node.TEXT_NODE) {
        if (/[^ \t\n\r\f]/.test(child.data)) return { breaks, text: true };
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE) continue;
      if (child.localName === "br") return { breaks, text: true };
      if (getComputedStyle(child).display === "none") continue;
      const inner = edgeBreaks(child, fromStart);
      breaks = Math.max(breaks, inner.breaks);
      if (inner.text) return { breaks, text: true };
    }
    return { breaks, text: false };
  };

  const collapse = (text, whiteSpace) => {
    if (whiteSpace === "pre" || whiteSpace === "pre-wrap" || whiteSpace === "break-spaces") return text;
    if (whiteSpace === "pre-line") return text.replace(/[ \t]+/g, " ").replace(/ ?\n ?/g, "\n");
    return text.replace(/[ \t\n\r\f]+/g, " ");
  };

  const items = [];  // strings, and numbers: required line breaks
  const collect = (node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      if (keep && !keep.text(node)) return;
      const parent = renderedParent(node);
      if (!(parent instanceof Element)) return;
      // In SVG only text elements show their text (a title or desc is no text on screen).
      if (parent instanceof SVGElement && !(parent instanceof SVGTextContentElement)) return;
      const style = getComputedStyle(parent);
      if (style.visibility === "visible" && style.display !== "none") items.push(collapse(node.data, style.whiteSpace));
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    if (keep && node.localName === "br") return void items.push("\n");
    const share = keep ? keep.share(node) : KEEP_ALL;
    if (share === KEEP_NONE) return;
    const style = getComputedStyle(node);
    if (style.display === "none") return;
    if (frames.has(node)) {
      if (node.checkVisibility({ visibilityProperty: true })) items.push(1, frames.get(node), 1);
      return;
    }
    // SVG and MathML elements have no innerText of their own: their text is
    // gathered as the way down's is.
    const alone = share === KEEP_ALL && !onTheWay.has(node) && !roots.has(node) && !slots.has(node) &&
                  style.display !== "contents" && typeof node.innerText === "string";
    if (alone) {
      if (!node.checkVisibility()) return;
      items.push(edgeBreaks(node, true).breaks, node.innerText, edgeBreaks(node, false).breaks);
      return;
    }
    if (node.localName === "br") return void items.push("\n");
    const breaks = ownBreaks(node, style);
    items.push(breaks);
    // A closed details shows its summary alone.
    const shown = node.localName === "details" && !node.open
                    ? [Array.from(renderedChildren(node)).find((child) => child.localName === "summary")]
                    : renderedChildren(node);
    for (const child of shown) if (child) collect(child);
    if (style.display === "table-cell" && node.nextElementSibling) items.push("\t");
    if (style.display === "table-row" && node.nextElementSibling) items.push("\n");
    items.push(breaks);
  };
  for (const child of renderedChildren(body)) collect(child);

  // Runs of required breaks become that many line feeds (the most asked
  // for), none at either end; spaces next to a line end go. The text is
  // kept in pieces, joined once: only the last pieces are ever looked at
  // again, so a page of many blocks costs no more than its length.
  const pieces = [];
  const last = () => (pieces.length ? pieces[pieces.length - 1] : "");
  const trimEnd = () => {
    while (pieces.length) {
      const trimmed = last().replace(/ +$/, "");
      if (trimmed !== "") return void (pieces[pieces.length - 1] = trimmed);
      pieces.pop();
    }
  };
  let breaks = 0;
  for (const item of items) {
    if (typeof item === "number") {
      breaks = Math.max(breaks, item);
      continue;
    }
    let piece = item;
    if (breaks > 0) {
      piece = piece.replace(/^ +/, "");
      if (piece === "") continue;
      trimEnd();
      if (pieces.length) pieces.push("\n".repeat(breaks));
      breaks = 0;
    } else if (!pieces.length || last().endsWith("\n")) {
      piece = piece.replace(/^ +/, "");
    } else if (last().endsWith(" ") && piece.startsWith(" ")) {
      piece = piece.slice(1);
    }
    if (piece !== "") pieces.push(piece);
  }
  trimEnd();
  return pieces.join("");
}
