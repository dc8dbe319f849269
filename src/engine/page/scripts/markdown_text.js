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
// the start of a line needs. A colon before `//` and the dot of `www.` are
// escaped so that GitHub's extended autolinks leave the text as text; the
// noncharacters the writer marks its own syntax with are written as
// character references. A text may go on in the next text node: what could
// start a reference or an autolink there is escaped at the end too.
function markdownEscape(text) {
  return text
    .replace(/[\\`*_[\]<|~]/g, "\\$&")
    .replace(/&(?=#?[0-9A-Za-z]+;|#?[0-9A-Za-z]*$)/g, "\\&")
    .replace(/:(?=\/\/|\/?$)/g, "\\:")
    .replace(/(^|www)\./gi, "$1\\.")
    .replace(/[\uFDD0-\uFDEF]/g, (c) => "&#x" + c.charCodeAt(0).toString(16).toUpperCase() + ";");
}

// A line of escaped text, safe where it starts a line too: no heading,
// quote, list item, rule or setext underline.
function markdownLine(line) {
  return line.replace(/^([#>+=-])/, "\\$1").replace(/^(\d{1,9})([.)])/, "$1\\$2");
}

// Emphasis is written first as marks (noncharacters, which page text never
// holds once escaped) and given its delimiters when the whole paragraph is
// known: whether `*`, `_` or `~~` opens or closes depends on the characters
// on both sides (CommonMark's flanking rules). A picture's `!` (and one in
// code) is marked too, so that a `!` of the text before a link can be told
// from it.
const MARKDOWN_MARKS = [
  { open: "\uFDD0", close: "\uFDD1", delimiters: ["*", "_"] },
  { open: "\uFDD2", close: "\uFDD3", delimiters: ["**", "__"] },
  { open: "\uFDD4", close: "\uFDD5", delimiters: ["~~"] },
  // Emphasis and strong emphasis that open and close together, where
  // their own delimiters cannot touch (inside a word).
  { delimiters: ["***", "___"] },
];
const MARKDOWN_BANG = "\uFDD6";
// Where a code span opens and closes; its fences are given with the
// paragraph too.
const MARKDOWN_CODE = "\uFDD8";
const MARKDOWN_CODE_END = "\uFDD9";

// Inline Markdown with its marks turned into delimiters. Where no delimiter
// can open and close at a pair's places, the pair is left out and its text
// stays plain: emphasis the page did not have is never written. Two
// delimiters side by side never share a character (a run of `*` reads
// otherwise), and a pair closed right where one of its kind opens is one.
function markdownMarks(inline) {
  const tokens = [];
  for (const part of inline.split(/([\uFDD0-\uFDD5])/)) {
    if (!part) continue;
    const kind = MARKDOWN_MARKS.findIndex((mark) => mark.open === part || mark.close === part);
    tokens.push(kind < 0 ? { text: part } : { kind, opens: MARKDOWN_MARKS[kind].open === part });
  }
  // Pairs, by the nesting the writer gives them.
  const stack = [];
  for (const token of tokens) {
    if (token.text !== undefined) continue;
    if (token.opens) {
      stack.push(token);
      continue;
    }
    const opener = stack.pop();
    if (!opener || opener.kind !== token.kind) return markdownStrip(inline);
    opener.pair = token;
    token.pair = opener;
  }
  if (stack.length) return markdownStrip(inline);

  // A close and an open of one kind side by side: the two pairs are one
  // (also where what stood between them is left out).
  const joinTouching = (tokens) => {
    const joined = [];
    for (const token of tokens) {
      const last = joined[joined.length - 1];
      if (token.opens && last && last.text === undefined && !last.opens && last.kind === token.kind) {
        joined.pop();
        last.pair.pair = token.pair;
        token.pair.pair = last.pair;
        continue;
      }
      joined.push(token);
    }
    return joined;
  };
  let live = tokens;

  // The characters beside a mark, a mark beside it counting as punctuation
  // (every delimiter is); the line's ends count as white space. Beside `*`
  // or `_`, cmark-gfm reads a `~~` as if the character past it stood there
  // too: all of them must fit.
  const shown = (char) => (char === MARKDOWN_BANG ? "!" : char === MARKDOWN_CODE || char === MARKDOWN_CODE_END ? "`" : char);
  const lastChar = (text) => {
    const code = text.codePointAt(text.length - 1);
    return shown(code >= 0xdc00 && code <= 0xdfff && text.length > 1 ? String.fromCodePoint(text.codePointAt(text.length - 2)) : text.slice(-1));
  };
  const firstChar = (text) => shown(String.fromCodePoint(text.codePointAt(0)));
  const beside = (i, step) => {
    const chars = [];
    for (let j = i + step; ; j += step) {
      if (j < 0 || j >= live.length) return [...chars, " "];
      const token = live[j];
      if (token.text !== undefined) return [...chars, step < 0 ? lastChar(token.text) : firstChar(token.text)];
      chars.push("*");
      if (token.kind !== 2 || live[i].kind === 2) return chars;
    }
  };
  const drop = (gone) => {
    live = live.filter((token) => !gone.has(token));
  };
  // Pairs that no delimiter fits are left out, and the others are looked
  // at again: a left-out mark's place shows its neighbours other
  // characters (never ones that fit more, as a mark is punctuation). Then
  // delimiters side by side are made to differ in their character:
  // emphasis and strong emphasis that touch take `*` and `_` in turn, where
  // both fit; a pair that cannot is left out too.
  for (;;) {
    live = joinTouching(live);
    const at = new Map(live.map((token, i) => [token, i]));
    const fits = (delimiter, token) => {
      const [before, after] = [beside(at.get(token), -1), beside(at.get(token), 1)];
      return before.every((b) => after.every((a) => markdownFlanks(delimiter[0], b, a, token.opens)));
    };
    // Emphasis right around strong emphasis (or the other way) where the
    // two cannot have delimiters of their own (inside a word: `*` touching
    // `**` would make one run) is written as one run of three.
    const nested = (outer, inner) =>
      outer && inner && outer.text === undefined && inner.text === undefined && outer.opens && inner.opens &&
      outer.kind + inner.kind === 1 && live[at.get(outer) + 1] === inner && live[at.get(inner.pair) + 1] === outer.pair;
    const joined = (token) => {
      const outer = nested(token, live[at.get(token) + 1]) ? token : nested(live[at.get(token) - 1], token) ? live[at.get(token) - 1] : null;
      if (!outer) return false;
      const inner = live[at.get(outer) + 1];
      drop(new Set([inner, inner.pair]));
      outer.kind = outer.pair.kind = 3;
      return true;
    };
    const openers = live.filter((token) => token.text === undefined && token.opens);
    const unfit = new Set();
    for (const token of openers) {
      token.fitting = MARKDOWN_MARKS[token.kind].delimiters.filter((delimiter) => fits(delimiter, token) && fits(delimiter, token.pair));
      if (!token.fitting.length) unfit.add(token).add(token.pair);
    }
    if (openers.some((token) => unfit.has(token) && joined(token))) continue;
    if (unfit.size) {
      drop(unfit);
      continue;
    }
    const neighbours = (token) =>
      [token, token.pair].flatMap((end) =>
        [live[at.get(end) - 1], live[at.get(end) + 1]]
          .filter((other) => other && other.text === undefined)
          .map((other) => (other.opens ? other : other.pair)));
    // The delimiters of the pairs that touch `first`, and those that touch
    // them, with `first` given `choice`; else the pair left without one.
    const spread = (first, choice) => {
      const given = new Map([[first, choice]]);
      const queue = [first];
      while (queue.length) {
        const token = queue.shift();
        const taken = given.get(token)[0];
        for (const other of neighbours(token)) {
          if (given.has(other)) {
            if (given.get(other)[0] === taken) return { stuck: other };
            continue;
          }
          const free = other.fitting.find((delimiter) => delimiter[0] !== taken);
          if (!free) return { stuck: other };
          given.set(other, free);
          queue.push(other);
        }
      }
      return { given };
    };
    const delimiters = new Map();
    let stuck = null;
    for (const first of openers) {
      if (delimiters.has(first)) continue;
      let tried = null;
      for (const choice of first.fitting) if ((tried = spread(first, choice)).given) break;
      if (!tried.given) {
        stuck = tried.stuck;
        break;
      }
      for (const [token, delimiter] of tried.given) delimiters.set(token, delimiter).set(token.pair, delimiter);
    }
    if (!stuck) {
      return live.map((token) => (token.text !== undefined ? token.text : delimiters.get(token))).join("");
    }
    if (!joined(stuck)) drop(new Set([stuck, stuck.pair]));
  }
}

// Inline Markdown without its marks (for nesting the writer never gives).
function markdownStrip(inline) {
  return inline.replace(/[\uFDD0-\uFDD5]/g, "");
}

// Whether a delimiter character opens (or closes) between two characters,
// by CommonMark's flanking rules. Punctuation is read both with and without
// Unicode's symbols (parsers differ there); it must fit either way.
function markdownFlanks(char, before, after, opens) {
  const space = /[\p{Zs}\t\n\f\r]/u;
  return [/[\p{P}!-\/:-@[-`{-~]/u, /[\p{P}\p{S}!-\/:-@[-`{-~]/u].every((punctuation) => {
    const left = !space.test(after) && (!punctuation.test(after) || space.test(before) || punctuation.test(before));
    const right = !space.test(before) && (!punctuation.test(before) || space.test(after) || punctuation.test(after));
    if (char === "_") return opens ? left && (!right || punctuation.test(before)) : right && (!left || punctuation.test(after));
    return opens ? left : right;
  });
}

// A paragraph's inline Markdown made final: its marks are delimiters, its
// code spans have fences, and a `!` of the text that stands before a link
// is escaped (it would make the link a picture).
function markdownInline(inline) {
  return markdownCode(markdownMarks(inline)).replace(/!(?=\[)/g, "\\!").replace(/\uFDD6/g, "!");
}

// Code spans with their fences: one backtick more than the longest run
// inside. Two spans that touch are one (their fences would make one run).
// A space at both ends is padded, as one is taken off; the pad is a
// noncharacter until the paragraph's spaces are folded.
function markdownCode(inline) {
  return inline.replace(/\uFDD9\uFDD8/g, "").replace(/\uFDD8([^\uFDD9]*)\uFDD9/g, (_, code) => {
    const fence = "`".repeat(Math.max(0, ...(code.match(/`+/g) || []).map((run) => run.length)) + 1);
    const pad = code.startsWith("`") || code.endsWith("`") ? " " : code.startsWith(" ") && code.endsWith(" ") ? "\uFDD7" : "";
    return fence + pad + code + pad + fence;
  });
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
    return core ? before + mark.open + core + mark.close + after : inner;
  };
  const address = (url, schemes) => {
    let parsed;
    try {
      parsed = new URL(url, document.baseURI);
    } catch {
      return null;
    }
    if (!schemes.includes(parsed.protocol)) return null;
    // What a destination may not hold bare: white space, unbalanced
    // parentheses, a pipe in a table, a backslash that would be read as an
    // escape, and what could start code or HTML. A reference is read
    // before escapes there: an `&` that would start one is written as one.
    return parsed.href
      .replace(/[()|\\`<> ]/g, (c) => (c === " " ? "%20" : "\\" + c))
      .replace(/&(?=#?[0-9A-Za-z]+;)/g, "&amp;");
  };
  let inLink = 0;
  const linkOf = (element) =>
    element.localName === "a" && element.hasAttribute("href")
      ? address(element.getAttribute("href"), ["http:", "https:", "mailto:"])
      : null;
  // A table's cells are split at every pipe before code is read, so inside
  // a table a pipe in code is escaped too.
  let inTable = 0;
  const longestTicks = (code) => Math.max(0, ...(code.match(/`+/g) || []).map((run) => run.length));
  // Code keeps its characters as they are (a no-break space too), but for
  // the noncharacters the writer marks with; its fences come with the
  // paragraph (markdownCode).
  const codeSpan = (text) => {
    const spaced = text.replace(/[ \t\n\r\f]+/g, " ").replace(/[\uFDD0-\uFDEF]/g, "\uFFFD").replace(/!/g, MARKDOWN_BANG);
    const code = inTable ? spaced.replace(/\|/g, "\\|") : spaced;
    return code.trim() ? MARKDOWN_CODE + code + MARKDOWN_CODE_END : code;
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
  const [emphasis, strong, struck] = MARKDOWN_MARKS;
  const inlineMarks = new Map([["em", emphasis], ["i", emphasis], ["strong", strong], ["b", strong], ["del", struck], ["s", struck], ["strike", struck]]);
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
      return `${MARKDOWN_BANG}[${markdownEscape(alt)}](${src})`;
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
    const href = linkOf(element);
    // A link inside a link would end the outer one: its text alone stays.
    if (href) inLink++;
    const inner = inlineChildren(element);
    if (href) inLink--;
    if (inner === null || !href || inLink) return inner;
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
    markdownInline(inline)
      .split("\n")
      .map((line) => line.replace(/ {2,}/g, " ").trim())
      .filter(Boolean)
      .map(markdownLine)
      .join("\\\n");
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
  // Emphasis around blocks (struck paragraphs, say), outermost first: each
  // paragraph inside takes its marks.
  const around = [];
  // The blocks of an element's content, each a string.
  const blocksOf = (element) => {
    const blocks = [];
    let run = "";
    const flush = () => {
      const text = paragraph(around.reduceRight((inline, mark) => marked(inline, mark), run));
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
        inLink++;
        const inner = blocksOf(node);
        inLink--;
        append(blocks, inLink ? inner : inner.map((block) => linked(block, href)));
        return;
      }
      const mark = inlineMarks.get(node.localName);
      if (mark && !openMarks.get(mark)) {
        flush();
        openMarks.set(mark, 1);
        around.push(mark);
        for (const child of renderedChildren(node)) visit(child);
        flush();
        around.pop();
        openMarks.set(mark, 0);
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
    if (!href || inLink) return blocksOf(element);
    inLink++;
    const blocks = blocksOf(element);
    inLink--;
    return blocks.map((block) => linked(block, href));
  };

  // Code as it is, but for the noncharacters the writer marks with.
  const codeBlock = (pre) => {
    const code = plainOf(pre).replace(/\n+$/, "").replace(/[\uFDD0-\uFDEF]/g, "\uFFFD");
    if (!code.trim()) return [];
    const named = (element) => {
      if (!element) return "";
      const given = /(?:^|\s)lang(?:uage)?-(\S+)/.exec(element.getAttribute("class") || "");
      return given ? given[1] : (element.getAttribute("data-lang") || "").replace(/\s/g, "");
    };
    // An info string reads references (before escapes), and after
    // backticks may hold no backtick.
    const language = (named(pre) || named(pre.querySelector("code")))
      .replace(/\\/g, "\\\\")
      .replace(/&(?=#?[0-9A-Za-z]+;)/g, "&amp;")
      .replace(/[`\uFDD0-\uFDEF]/g, (c) => "&#x" + c.charCodeAt(0).toString(16).toUpperCase() + ";");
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
      // A list item's number has nine digits at most, and no sign.
      const marker = ordered ? `${Math.min(Math.max(at, 0), 999999999)}. ` : "- ";
      const indent = " ".repeat(marker.length);
      // A list inside an item follows its text without a blank line, so
      // that the outer list stays tight. A rule first in an item is written
      // `___`: `- ---` (or `* ***`) is a rule, not an item holding one.
      let text = blocks[0] === "---" ? "___" : blocks[0];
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

  return blocksOf(body).join("\n\n").replace(/\uFDD7/g, " ");
}
