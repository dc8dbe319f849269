// Runs the Markdown writer (markdown_text.js after rendered_tree.js) in node
// on pages given as HTML, with linkedom for the DOM and the browser's default
// style sheet's displays for the layout: every element shown, none hidden.
// Reads a JSON array of HTML bodies on standard input, writes the array of
// their Markdown.
"use strict";
const fs = require("fs");
const path = require("path");

const root = path.join(__dirname, "..", "..", "..");
const { parseHTML } = require(path.join(root, "third_party", "linkedom", "node_modules", "linkedom"));
const scripts = path.join(root, "src", "engine", "page", "scripts");
const source = ["rendered_tree.js", "markdown_text.js"].map((name) => fs.readFileSync(path.join(scripts, name), "utf8")).join("\n");

const displays = {
  "table": /^table$/,
  "table-row": /^tr$/,
  "table-cell": /^t[dh]$/,
  "table-row-group": /^tbody$/,
  "table-header-group": /^thead$/,
  "table-footer-group": /^tfoot$/,
  "table-caption": /^caption$/,
  "list-item": /^li$/,
  "none": /^(head|script|style|template|title|meta|link|noscript)$/,
  "block":
    /^(html|body|div|p|h[1-6]|ul|ol|menu|dl|dt|dd|pre|blockquote|hr|section|article|header|footer|nav|main|aside|figure|figcaption|address|form|fieldset|details|summary|center|listing|plaintext|xmp)$/,
};
const displayOf = (element) => {
  for (const [display, names] of Object.entries(displays)) if (names.test(element.localName)) return display;
  return "inline";
};
const preformatted = (element) => Boolean(element.closest("pre, listing, plaintext, xmp, textarea"));

function markdownOf(html) {
  const { document, window } = parseHTML(`<!doctype html><html><head></head><body>${html}</body></html>`);
  const proto = window.HTMLElement.prototype;
  const define = (name, get) => Object.defineProperty(proto, name, { configurable: true, get });
  define("open", function () {
    return this.hasAttribute("open");
  });
  define("rows", function () {
    return Array.from(this.querySelectorAll("tr")).filter((row) => row.closest("table") === this);
  });
  define("cells", function () {
    return Array.from(this.children).filter((cell) => /^t[dh]$/.test(cell.localName));
  });
  define("caption", function () {
    return Array.from(this.children).find((child) => child.localName === "caption") || null;
  });
  define("colSpan", function () {
    return Math.max(1, parseInt(this.getAttribute("colspan"), 10) || 1);
  });
  define("options", function () {
    return Array.from(this.querySelectorAll("option"));
  });
  define("text", function () {
    return this.textContent;
  });
  // The text as shown: line breaks at `br`, white space kept in code.
  define("innerText", function () {
    let text = "";
    const walk = (node) => {
      if (node.nodeType === 3) text += preformatted(node.parentElement) ? node.data : node.data.replace(/[ \t\n\r\f]+/g, " ");
      else if (node.localName === "br") text += "\n";
      else for (const child of node.childNodes) walk(child);
    };
    walk(this);
    return text;
  });
  proto.checkVisibility = () => true;
  Object.defineProperty(document, "baseURI", { value: "http://example.com/page/" });
  const getComputedStyle = (element) => ({
    display: displayOf(element),
    visibility: "visible",
    whiteSpace: preformatted(element) ? "pre" : "normal",
    textTransform: "none",
  });
  const NodeFilter = { SHOW_TEXT: 4 };
  const run = new Function("document", "getComputedStyle", "Node", "Element", "ShadowRoot", "NodeFilter",
    `${source}\nreturn markdownText(document.body, new Map(), new Map(), null);`);
  return run(document, getComputedStyle, window.Node, window.Element, window.ShadowRoot, NodeFilter);
}

const pages = JSON.parse(fs.readFileSync(0, "utf8"));
process.stdout.write(JSON.stringify(pages.map(markdownOf)));
