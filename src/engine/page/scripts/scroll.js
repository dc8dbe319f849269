// Goes down one viewport at a time, so that what loads on scroll or on
// becoming visible appears, within the bounds; then back to the top.
// Resolves to whether the page stopped growing: it reached its end and did
// not grow on the last step, or a bound ended the scroll on a page that did
// not grow at all meanwhile (a long page that holds still has stopped
// growing, however far it goes on; one that grew on the way may grow on).
async function (maxViewports, budgetMs, pauseMs) {
  const start = performance.now();
  const root = document.scrollingElement || document.documentElement;
  const first = root.scrollHeight;
  let stopped = false;
  for (let viewports = 0; viewports < maxViewports && performance.now() - start < budgetMs; ++viewports) {
    const height = root.scrollHeight;
    window.scrollBy(0, window.innerHeight);
    await new Promise((resolve) => setTimeout(resolve, pauseMs));
    if (window.scrollY + window.innerHeight >= root.scrollHeight - 1 && root.scrollHeight === height) {
      stopped = true;
      break;
    }
  }
  window.scrollTo(0, 0);
  return stopped || root.scrollHeight === first;
}
