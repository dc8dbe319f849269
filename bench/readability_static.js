// Mozilla Readability on the saved HTML alone, in node: a linkedom document made from each file's
// text (no script runs, nothing is fetched), then Readability's parse().
// Usage: node readability_static.js PAGES_FILE
// PAGES_FILE has one line a page: its URL (the record's key), a tab,
// its HTML file (gzip-compressed where the name ends in .gz).
// Prints one JSON line a page, in the file's order: {url, text, blocks_text, elapsed_ms, error};
// text is the article's textContent, blocks_text the article's HTML as text with a line break
// around each block, both "" where Readability finds none and null on a failure.
// One process reads the whole list, one page at a time.
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { parseHTML } = require('linkedom');

const READABILITY = process.env.READABILITY_JS ||
  path.join(__dirname, '..', 'third_party', 'readability', 'node_modules', '@mozilla', 'readability', 'Readability.js');
const Readability = require(READABILITY);

const BLOCKS = new Set(['ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'BR', 'DD', 'DIV', 'DL', 'DT', 'FIGCAPTION',
  'FIGURE', 'FOOTER', 'FORM', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'MAIN', 'NAV', 'OL', 'P',
  'PRE', 'SECTION', 'TABLE', 'TD', 'TH', 'TR', 'UL']);
const UNSHOWN = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE']);

// The bytes as text, decoded as the corpus server has the browser decode them: UTF-8 where they are
// UTF-8 (the server says so), otherwise by the charset a <meta> near the start names, else windows-1252.
function decode(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (e) {
    // not UTF-8: look further
  }
  const head = bytes.subarray(0, 4096).toString('latin1');
  const named = /<meta[^>]*charset\s*=\s*["']?\s*([\w.:-]+)/i.exec(head);
  try {
    return new TextDecoder(named ? named[1] : 'windows-1252').decode(bytes);
  } catch (e) {
    return new TextDecoder('windows-1252').decode(bytes);  // a charset TextDecoder does not know
  }
}

// Text with a line break around each block, so that a heading and the paragraph after it do not
// run together into one word, as they do in textContent.
function blocksText(node, out) {
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 3) {
      out.push(child.data);
    } else if (child.nodeType === 1 && !UNSHOWN.has(child.tagName)) {
      const block = BLOCKS.has(child.tagName);
      if (block) out.push('\n');
      blocksText(child, out);
      if (block) out.push('\n');
    }
  }
  return out;
}

function readPage(url, file) {
  let bytes = fs.readFileSync(file);
  if (file.endsWith('.gz')) bytes = zlib.gunzipSync(bytes);
  const { document } = parseHTML(decode(bytes));
  const article = new Readability(document).parse();
  if (!article) return { text: '', blocks_text: '' };
  const holder = parseHTML('<!doctype html><html><body></body></html>').document.body;
  holder.innerHTML = article.content || '';
  return { text: article.textContent || '', blocks_text: blocksText(holder, []).join('') };
}

function main() {
  const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line.trim());
  for (const line of lines) {
    const [url, file] = line.split('\t');
    const start = Date.now();
    let record;
    try {
      record = { url, ...readPage(url, file), elapsed_ms: Date.now() - start, error: null };
    } catch (e) {
      const error = String(e && e.message || e);
      record = { url, text: null, blocks_text: null, elapsed_ms: Date.now() - start, error };
    }
    process.stdout.write(JSON.stringify(record) + '\n');
  }
}

main();
