// The mainstream way: playwright-core driving the same Chromium binary.
// Usage: node playwright_peer.js URL...
// PEER_JOBS=N loads up to N pages at once, each in a page of its own, and
// prints the texts in command-line order.
const launchPeerBrowser = require('./peer_browser');

const BINARY = process.env.PAGESIFTER_BROWSER || '/usr/lib/chromium/chromium-headless-shell';
const JOBS = Math.max(1, parseInt(process.env.PEER_JOBS || '1', 10));

async function textOf(page, url) {
  try {
    await page.goto(url, { waitUntil: 'load', timeout: 60000 });
    return await page.evaluate('document.body ? document.body.innerText : null');
  } catch (e) {
    return null;
  }
}

(async () => {
  const urls = process.argv.slice(2);
  const browser = await launchPeerBrowser(BINARY);
  try {
    const context = await browser.newContext({ viewport: null });
    const texts = new Array(urls.length);
    let next = 0;
    const worker = async () => {
      const page = await context.newPage();
      while (next < urls.length) {
        const i = next++;
        texts[i] = await textOf(page, urls[i]);
      }
    };
    await Promise.all(Array.from({ length: Math.min(JOBS, urls.length) }, worker));
    const chunks = [];
    urls.forEach((url, i) => {
      if (urls.length >= 2) chunks.push('RESULTS FOR: ' + url + '\r\n');
      const lines = typeof texts[i] === 'string' ? texts[i].split(/\r\n|\n|\r/) : [];
      if (lines.length && lines[lines.length - 1] === '') lines.pop();
      chunks.push(lines.join('\r\n') + '\r\n');
    });
    chunks.push('\r\n');
    await new Promise((resolve) => process.stdout.write(chunks.join(''), resolve));
  } finally {
    await browser.close();
  }
})().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
