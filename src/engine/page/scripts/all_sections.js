// Sections a page renders only near the screen (content-visibility: auto)
// are left out of innerText until then; a person scrolling sees them all.
// While the whole body is selected they are all rendered, as selected
// content is: `read` runs then, and the page's own selection comes back.
// Content hidden on purpose (content-visibility: hidden, a closed details,
// hidden=until-found) stays hidden. Included in the scripts that need it.
function withAllSections(read) {
  const selection = getSelection();
  const body = document.body;
  if (!selection || !body) return read();
  const kept = selection.rangeCount === 1
      ? [selection.anchorNode, selection.anchorOffset, selection.focusNode, selection.focusOffset]
      : null;
  // A text field with the focus keeps a selection of its own.
  const active = document.activeElement;
  const field = active && typeof active.selectionStart === "number"
      ? [active.selectionStart, active.selectionEnd, active.selectionDirection]
      : null;
  selection.selectAllChildren(body);
  try {
    return read();
  } finally {
    selection.removeAllRanges();
    if (field) active.setSelectionRange(...field);
    else if (kept) selection.setBaseAndExtent(...kept);
  }
}
