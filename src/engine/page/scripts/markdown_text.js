// The rendered part of `body` as Markdown (CommonMark, with GitHub's pipe
// tables and strikethrough), from the tree as it is rendered: what is not
// displayed, or not visible, stays out as in the plain text; blocks are
// what the layout makes blocks, and headings, lists, quotes, code, tables,
// links, emphasis and pictures keep their structure. Included, after
// rendered_tree.js, in the scripts that need it; the arguments are those of
// renderedText.
//
// The page's text stays text: every character that Markdown or HTML would
// read as syntax is escaped. Links keep only http:, https: and mailto:
// addresses (absolute), pictures only http: and https: ones and only where
// they have an alternative text.

// Text escaped where it stands inside a line; `markdownLine` adds what only
// the start of a line needs.
function markdownEscape(text) {
  return text.replace(/[\\`*_[\]<|~]/g, "\\$&").replace(/&(?=#?[0-9A-Za-z]+;)/g, "\\&");
}

// A line of escaped text, safe where it starts a line too: no heading,
// quote, list item, rule or setext underline.
function markdownLine(line) {
  return line.replace(/^([#>+=-])/, "\\$1").replace(/^(\d{1,9})([.)])/, "$1\\$2");
}

function markdownText(body, roots, frames, keep) {
  const { renderedParent, renderedChildren: treeChildren } = renderedTree(roots);
  // A closed details element shows its summary alone.
  const renderedChildren = (node) =>
    node.localName === "details" && !node.open
      ? Array.from(node.children).filter((child) => child.localName === "summary").slice(0, 1)
      : treeChildren(node);
  const styles = new Map();
  const styleOf = (element) => {
    let style = styles.get(element);
    if (!style) styles.set(element, (style = getComputedStyle(element)));
    return style;
  };
  const shown = (element) => {
    if (keep && keep.share(element) === KEEP_NONE) return false;
    const display = styleOf(element).display;
    if (display === "none") return false;
    return display === "contents" || element.checkVisibility();
  };
  // Elements whose own text is not shown (a select's options and a
  // picture's texts are read apart).
  const left = new Set(["script", "style", "template", "noscript", "textarea", "input"]);
  const semanticBlock = /^(h[1-6]|p|pre|blockquote|ul|ol|menu|table|hr|li|dl|dt|dd|figure|figcaption|address|select)$/;
  const isBlock = (element) => {
    if (frames.has(element) || semanticBlock.test(element.localName)) return true;
    if (element.localName === "svg") return false;
    const display = styleOf(element).display;
    if (display === "table-cell" || display === "contents" || display === "math") return false;
    return !display.startsWith("inline") && display !== "ruby" && display !== "ruby-text";
  };

  // Text as it is shown: white space collapsed, line breaks only where the
  // element keeps them, letters in the case the style gives them.
  const transformed = (text, transform) => {
    if (transform === "uppercase") return text.toUpperCase();
    if (transform === "lowercase") return text.toLowerCase();
    if (transform === "capitalize") return text.replace(/(^|[^\p{L}\p{N}'’])(\p{L})/gu, (_, before, letter) => before + letter.toUpperCase());
    return text;
  };
  const textOf = (node) => {
    // White space between kept texts stays: it is what sets words apart.
    if (keep && !keep.text(node) && /\S/.test(node.data)) return "";
    const parent = renderedParent(node);
    if (!(parent instanceof Element)) return "";
    const style = styleOf(parent);
    if (style.visibility !== "visible") return "";
    const keepsBreaks = /^(pre|pre-wrap|pre-line|break-spaces)$/.test(style.whiteSpace);
    const text = keepsBreaks ? node.data.replace(/[ \t\r\f]+/g, " ") : node.data.replace(/[ \t\n\r\f]+/g, " ");
    return markdownEscape(transformed(text, style.textTransform));
  };
  // Leading and trailing spaces go outside a mark, where Markdown needs them.
  const marked = (inner, mark) => {
    const [, before, core, after] = /^(\s*)([^]*?)(\s*)$/.exec(inner);
    return core ? before + mark + core + mark + after : inner;
  };
  const address = (url, schemes) => {
    let parsed;
    try {
      parsed = new URL(url, document.baseURI);
    } catch {
      return null;
    }
    if (!schemes.includes(parsed.protocol)) return null;
    return parsed.href.replace(/[()|\\ ]/g, (c) => (c === " " ? "%20" : "\\" + c));
  };
  const linkOf = (element) =>
    element.localName === "a" && element.hasAttribute("href")
      ? address(element.getAttribute("href"), ["http:", "https:", "mailto:"])
      : null;
  // A table's cells are split at every pipe before code is read, so inside
  // a table a pipe in code is escaped too.
  let inTable = 0;
  const longestTicks = (code) => Math.max(0, ...(code.match(/`+/g) || []).map((run) => run.length));
  const codeSpan = (text) => {
    const code = inTable ? text.replace(/\s+/g, " ").replace(/\|/g, "\\|") : text.replace(/\s+/g, " ");
    if (!code.trim()) return code;
    const fence = "`".repeat(longestTicks(code) + 1);
    const pad = code.startsWith("`") || code.endsWith("`") ? " " : "";
    return fence + pad + code + pad + fence;
  };
  // The shown text of an element, with its own line breaks: for code.
  const plainOf = (element) => {
    if (!keep || keep.share(element) === KEEP_ALL) return element.innerText;
    let text = "";
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (keep.text(node) && node.parentElement && styleOf(node.parentElement).visibility === "visible") text += node.data;
    }
    return text;
  };

  // Emphasis marks by element, and how deep each is open: an element
  // inside one of its own kind adds no marks.
  const inlineMarks = new Map([["em", "*"], ["i", "*"], ["strong", "**"], ["b", "**"], ["del", "~~"], ["s", "~~"], ["strike", "~~"]]);
  const openMarks = new Map();
  // Inline Markdown of an element's content, or null where a block is
  // inside (the element is then gone through as a container).
  const inlineOf = (element) => {
    const name = element.localName;
    if (name === "br") return "\n";
    // A picture's texts, each on a line of its own.
    if (name === "svg") {
      const texts = Array.from(element.querySelectorAll("text"))
        .filter((text) => !text.parentElement.closest("text") && styleOf(text).display !== "none" && styleOf(text).visibility === "visible")
        .map((text) => markdownEscape(text.textContent.replace(/\s+/g, " ")).trim())
        .filter(Boolean);
      return texts.length ? "\n" + texts.join("\n") + "\n" : "";
    }
    if (name === "img") {
      const alt = (element.getAttribute("alt") || "").replace(/\s+/g, " ").trim();
      const src = address(element.currentSrc || element.getAttribute("src") || "", ["http:", "https:"]);
      if (!alt || !src || styleOf(element).visibility !== "visible") return "";
      return `![${markdownEscape(alt)}](${src})`;
    }
    if (/^(code|kbd|samp|tt)$/.test(name)) {
      if (Array.from(element.querySelectorAll("*")).some((inner) => shown(inner) && isBlock(inner))) return null;
      return codeSpan(plainOf(element));
    }
    const mark = inlineMarks.get(name);
    if (mark) {
      const depth = openMarks.get(mark) || 0;
      openMarks.set(mark, depth + 1);
      const inner = inlineChildren(element);
      openMarks.set(mark, depth);
      return inner === null || depth > 0 ? inner : marked(inner, mark);
    }
    const inner = inlineChildren(element);
    const href = linkOf(element);
    if (inner === null || !href) return inner;
    const [, before, core, after] = /^(\s*)([^]*?)(\s*)$/.exec(inner.replace(/\n/g, " "));
    if (!core) return inner;
    return `${before}[${core}](${href})${after}`;
  };
  const inlineChildren = (element) => {
    let text = "";
    for (const child of renderedChildren(element)) {
      if (child.nodeType === Node.TEXT_NODE) {
        text += textOf(child);
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE || left.has(child.localName) || !shown(child)) continue;
      if (isBlock(child)) return null;
      const inner = inlineOf(child);
      if (inner === null) return null;
      text += inner;
      if (styleOf(child).display === "table-cell") text += " ";
    }
    return text;
  };

  // A paragraph from inline Markdown (empty where it shows nothing): its
  // line breaks are hard ones.
  const paragraph = (inline) =>
    inline.split("\n").map((line) => line.replace(/ {2,}/g, " ").trim()).filter(Boolean).map(markdownLine).join("\\\n");
  const oneLine = (blocks) => blocks.join(" ").replace(/\\\n/g, " ").replace(/\n/g, " ").replace(/ {2,}/g, " ").trim();

  const listBlock = /^(?:[-*]|\d{1,9}[.)]) /;
  // Blocks added after others. Two lists in a row would be read as one: the
  // second takes the other marks (`*` for `-`, `1)` for `1.` and back).
  const marks = (block) => /^(?:([-*])|\d{1,9}([.)])) /.exec(block)?.slice(1).join("") || "";
  const otherMarks = {
    "-": (block) => block.replace(/^- /gm, "* "),
    "*": (block) => block.replace(/^\* /gm, "- "),
    ".": (block) => block.replace(/^(\d{1,9})\. /gm, "$1) "),
    ")": (block) => block.replace(/^(\d{1,9})\) /gm, "$1. "),
  };
  const append = (blocks, more) => {
    for (const block of more) {
      const kind = marks(block);
      blocks.push(kind && blocks.length && marks(blocks[blocks.length - 1]) === kind ? otherMarks[kind](block) : block);
    }
  };
  // A heading or paragraph as a link; other blocks as they are.
  const linked = (block, href) => {
    const heading = /^(#{1,6} )([^\n]*)$/.exec(block);
    if (heading) return `${heading[1]}[${heading[2]}](${href})`;
    if (/^(#|>|[-*] |\d{1,9}[.)] |```|\| |---$)/.test(block)) return block;
    return `[${block}](${href})`;
  };
  // The blocks of an element's content, each a string.
  const blocksOf = (element) => {
    const blocks = [];
    let run = "";
    const flush = () => {
      const text = paragraph(run);
      if (text) blocks.push(text);
      run = "";
    };
    const visit = (node) => {
      if (node.nodeType === Node.TEXT_NODE) {
        run += textOf(node);
        return;
      }
      if (node.nodeType !== Node.ELEMENT_NODE || left.has(node.localName) || !shown(node)) return;
      if (isBlock(node)) {
        flush();
        append(blocks, blockOf(node));
        return;
      }
      const inner = inlineOf(node);
      if (inner !== null) {
        run += inner;
        if (styleOf(node).display === "table-cell") run += " ";
        return;
      }
      // A link around blocks (a card: a heading and a teaser) links each
      // heading and paragraph of them.
      const href = linkOf(node);
      if (href) {
        flush();
        append(blocks, blocksOf(node).map((block) => linked(block, href)));
        return;
      }
      for (const child of renderedChildren(node)) visit(child);
    };
    for (const child of renderedChildren(element)) visit(child);
    flush();
    return blocks;
  };

  const blockOf = (element) => {
    const name = element.localName;
    if (frames.has(element)) {
      const text = element.checkVisibility({ visibilityProperty: true }) ? frames.get(element).trim() : "";
      return text ? [text] : [];
    }
    const heading = /^h([1-6])$/.exec(name);
    if (heading) {
      const text = oneLine(blocksOf(element)).replace(/(^|\s)(#+)$/, "$1\\$2");
      return text ? ["#".repeat(Number(heading[1])) + " " + text] : [];
    }
    if (name === "hr") return ["---"];
    if (name === "select") {
      const lines = Array.from(element.options)
        .filter((option) => styleOf(option).display !== "none")
        .map((option) => markdownLine(markdownEscape(option.text.replace(/\s+/g, " ").trim())))
        .filter(Boolean);
      return lines.length ? [lines.join("\\\n")] : [];
    }
    if (name === "pre") return codeBlock(element);
    if (name === "blockquote") {
      const inner = blocksOf(element).join("\n\n");
      return inner ? [inner.split("\n").map((line) => (line ? "> " + line : ">")).join("\n")] : [];
    }
    if (name === "ul" || name === "ol" || name === "menu") return listOf(element);
    if (name === "table") return tableOf(element);
    const href = linkOf(element);
    return href ? blocksOf(element).map((block) => linked(block, href)) : blocksOf(element);
  };

  const codeBlock = (pre) => {
    const code = plainOf(pre).replace(/\n+$/, "");
    if (!code.trim()) return [];
    const named = (element) => {
      if (!element) return "";
      const given = /(?:^|\s)lang(?:uage)?-([\w#+.-]+)/.exec(element.getAttribute("class") || "");
      return given ? given[1] : (element.getAttribute("data-lang") || "").replace(/[^\w#+.-]/g, "");
    };
    const language = named(pre) || named(pre.querySelector("code"));
    const fence = "`".repeat(Math.max(3, longestTicks(code) + 1));
    return [`${fence}${language}\n${code}\n${fence}`];
  };

  const listOf = (list) => {
    const ordered = list.localName === "ol";
    const start = parseInt(list.getAttribute("start"), 10);
    let number = ordered && Number.isFinite(start) ? start : 1;
    const items = [];
    for (const child of renderedChildren(list)) {
      let blocks;
      if (child.nodeType === Node.TEXT_NODE) {
        const text = paragraph(textOf(child));
        blocks = text ? [text] : [];
      } else if (child.nodeType === Node.ELEMENT_NODE && !left.has(child.localName) && shown(child)) {
        // A list put straight inside a list belongs to the item before it.
        if (/^(ul|ol|menu)$/.test(child.localName) && items.length) {
          append(items[items.length - 1].blocks, listOf(child));
          continue;
        }
        if (child.localName === "li" && child.hasAttribute("value")) {
          const value = parseInt(child.getAttribute("value"), 10);
          if (Number.isFinite(value)) number = value;
        }
        blocks = child.localName === "li" ? blocksOf(child) : blockOf(child);
      } else {
        continue;
      }
      if (blocks.length) items.push({ blocks, number });
      if (child.nodeType === Node.ELEMENT_NODE) number++;
    }
    const lines = [];
    for (const { blocks, number: at } of items) {
      const marker = ordered ? `${at}. ` : "- ";
      const indent = " ".repeat(marker.length);
      // A list inside an item follows its text without a blank line, so
      // that the outer list stays tight.
      let text = blocks[0];
      for (let b = 1; b < blocks.length; b++) text += (listBlock.test(blocks[b]) ? "\n" : "\n\n") + blocks[b];
      lines.push(text.split("\n").map((line, n) => (n === 0 ? marker + line : line ? indent + line : "")).join("\n"));
    }
    return lines.length ? [lines.join("\n")] : [];
  };

  // A table of data as a pipe table, its first row the head; one used for
  // layout (with a table inside, or said to be for presentation) as the
  // blocks of its cells.
  const tableOf = (table) => {
    const role = table.getAttribute("role");
    if (role === "presentation" || role === "none" || table.querySelector("table")) return blocksOf(table);
    const rows = [];
    for (const row of table.rows) {
      if (!shown(row)) continue;
      const cells = [];
      for (const cell of row.cells) {
        if (!shown(cell)) continue;
        inTable++;
        cells.push(oneLine(blocksOf(cell)));
        inTable--;
        for (let extra = 1; extra < Math.min(cell.colSpan, 100); extra++) cells.push("");
      }
      if (cells.some(Boolean)) rows.push(cells);
    }
    const blocks = [];
    if (table.caption && shown(table.caption)) {
      const caption = oneLine(blocksOf(table.caption));
      if (caption) blocks.push(markdownLine(caption));
    }
    if (!rows.length) return blocks;
    const width = Math.max(...rows.map((cells) => cells.length));
    const line = (cells) => "| " + Array.from({ length: width }, (_, i) => cells[i] || "").join(" | ") + " |";
    blocks.push([line(rows[0]), line(Array(width).fill("---")), ...rows.slice(1).map(line)].join("\n"));
    return blocks;
  };

  return blocksOf(body).join("\n\n");
}
