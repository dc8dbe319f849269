// Notes the time of every change of what the page shows, once per document:
// the page is quiet once nothing has changed for a while.
function () {
  if (globalThis.pageSifterChanged === undefined) {
    globalThis.pageSifterChanged = performance.now();
    new MutationObserver(() => {
      globalThis.pageSifterChanged = performance.now();
    }).observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
  }
  return performance.now() - globalThis.pageSifterChanged;
}
