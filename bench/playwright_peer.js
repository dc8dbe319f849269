// The mainstream way: playwright-core driving the same Chromium binary.
// Usage: node playwright_peer.js URL...
const { chromium } = require('playwright-core');

const BINARY = process.env.PAGESIFTER_BROWSER || '/usr/lib/chromium/chromium-headless-shell';

(async () => {
  const urls = process.argv.slice(2);
  const args = ['--window-size=424,342', '--disable-quic', '--block-new-web-contents'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: BINARY, headless: true, args });
  try {
    const context = await browser.newContext({ viewport: null });
    const page = await context.newPage();
    const chunks = [];
    for (const url of urls) {
      if (urls.length >= 2) chunks.push('RESULTS FOR: ' + url + '\r\n');
      let text = null;
      try {
        await page.goto(url, { waitUntil: 'load', timeout: 60000 });
        text = await page.evaluate('document.body ? document.body.innerText : null');
      } catch (e) {
        text = null;
      }
      const lines = typeof text === 'string' ? text.split(/\r\n|\n|\r/) : [];
      if (lines.length && lines[lines.length - 1] === '') lines.pop();
      chunks.push(lines.join('\r\n') + '\r\n');
    }
    chunks.push('\r\n');
    await new Promise((resolve) => process.stdout.write(chunks.join(''), resolve));
  } finally {
    await browser.close();
  }
})().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
