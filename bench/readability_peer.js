// Mozilla Readability alone: playwright-core on the same Chromium binary loads each URL
// (waitUntil 'load'), then runs Readability.js in an isolated world of the main frame,
// so the page's own scripts neither see it nor change what it finds.
// Usage: node readability_peer.js URL...
// Prints one JSON line per URL, in command-line order: {url, text, elapsed_ms, error};
// text is the article's textContent, "" where Readability finds none, null on a failure.
// Two pages at once; a page has 10 s from its navigation to its text: the load is
// stopped at the bound and the page is read as it stands, with at least 1 s to read.
const fs = require('fs');
const path = require('path');
const launchPeerBrowser = require('./peer_browser');

const BINARY = process.env.PAGESIFTER_BROWSER || '/usr/lib/chromium/chromium-headless-shell';
const READABILITY = process.env.READABILITY_JS ||
  path.join(__dirname, '..', 'third_party', 'readability', 'node_modules', '@mozilla', 'readability', 'Readability.js');
const JOBS = 2;
const PAGE_MS = 10000;
const LEAST_READ_MS = 1000;
// What the protocol may take beyond the script's own bound before the page is given up.
const SLACK_MS = 2000;

const source = fs.readFileSync(READABILITY, 'utf8');
const extract = `${source}
;(() => {
  const article = new Readability(document.cloneNode(true)).parse();
  return article ? article.textContent : null;
})()`;

function within(promise, ms) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('no answer in time')), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function openPage(context) {
  const page = await context.newPage();
  return { page, cdp: await context.newCDPSession(page) };
}

async function readabilityText({ page, cdp }, url) {
  const start = Date.now();
  const left = () => PAGE_MS - (Date.now() - start);
  try {
    await page.goto(url, { waitUntil: 'load', timeout: PAGE_MS });
  } catch (e) {
    if (e.name !== 'TimeoutError') throw e;
    await within(cdp.send('Page.stopLoading'), SLACK_MS);
  }
  const readMs = Math.max(left(), LEAST_READ_MS);
  const { frameTree } = await within(cdp.send('Page.getFrameTree'), readMs + SLACK_MS);
  const { executionContextId } = await within(
    cdp.send('Page.createIsolatedWorld', { frameId: frameTree.frame.id, worldName: 'readability' }), readMs + SLACK_MS);
  const reply = await within(cdp.send('Runtime.evaluate', {
    expression: extract, contextId: executionContextId, returnByValue: true, timeout: Math.max(left(), LEAST_READ_MS),
  }), readMs + SLACK_MS);
  if (reply.exceptionDetails) {
    const thrown = reply.exceptionDetails.exception;
    throw new Error((thrown && thrown.description) || reply.exceptionDetails.text);
  }
  return { text: typeof reply.result.value === 'string' ? reply.result.value : '', elapsed_ms: Date.now() - start };
}

(async () => {
  const urls = process.argv.slice(2);
  const browser = await launchPeerBrowser(BINARY);
  try {
    const context = await browser.newContext({ viewport: null });
    const records = new Array(urls.length);
    let next = 0;
    let written = 0;
    const flush = () => {
      // In command-line order: a record waits for those before it.
      while (written < urls.length && records[written]) process.stdout.write(JSON.stringify(records[written++]) + '\n');
    };
    const worker = async () => {
      let tab = await openPage(context);
      while (next < urls.length) {
        const i = next++;
        const start = Date.now();
        try {
          records[i] = { url: urls[i], ...(await readabilityText(tab, urls[i])), error: null };
        } catch (e) {
          records[i] = { url: urls[i], text: null, elapsed_ms: Date.now() - start, error: String(e && e.message || e) };
          // A page that failed may still be busy: the next URL gets a fresh one.
          tab.page.close({ runBeforeUnload: false }).catch(() => {});
          tab = await openPage(context);
        }
        flush();
      }
      await tab.page.close().catch(() => {});
    };
    await Promise.all(Array.from({ length: Math.min(JOBS, urls.length) }, worker));
  } finally {
    await browser.close();
  }
})().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
