// The main content of the page (its headline and text) with what is known of
// the article, read in our own world: the page's scripts can neither see this
// nor change what it calls.
//
// Readability picks the content on a copy of the document. The copy is made
// from the page as it is rendered: what is not shown is not in it, a shadow
// root's content stands where it is shown, and parts that the layout shows
// to be no part of a text (fixed bars and banners, text sized away for
// screen readers) are left out. Each text of the copy is known to stand for
// a live text, so that the text is then read from the live nodes kept, with
// innerText's rules; the live page is never changed.
//
// The answer: { found, text, title, byline, published, lang, siteName,
// headline }; `found` is false where the page has no main content to tell
// apart; `headline` is the article's headline as the page shows it, or null.
// `markdown`: the text is Markdown.
function (markdown) {
  // include: Readability.js
  // include: Readability-readerable.js
  // include: rendered_tree.js
  // include: rendered_text.js
  // include: markdown_text.js

  const body = document.body;
  if (!body) return { found: false };

  // The copy, element by element: the copy's i-th element stands for
  // `live[i]`, whose rendered parent is `live[up[i]]`; i is its mark.
  const copy = document.implementation.createHTMLDocument("");
  const live = [];
  const up = [];
  const texts = [];    // [live text node, its parent's mark] of every shown text
  const copiedText = new Map();  // the copy's text → its index in texts
  const leftOut = [];  // marks of the rendered parents of elements left out for their layout
  const roots = new Map();
  const styles = new Map();
  const styleOf = (element) => {
    let style = styles.get(element);
    if (!style) styles.set(element, (style = getComputedStyle(element)));
    return style;
  };
  const bodyText = body.textContent.length;

  // Not part of any text, as the layout shows: fixed bars, banners and
  // overlays, and sticky page headers, menus and footers (unless they hold
  // most of the page; a sticky table head stays), and text clipped to a
  // pixel or moved out of the page for screen readers.
  const pageFurniture = /^(header|nav|aside|footer)$/;
  const laidAside = (element, style) => {
    if (style.position === "fixed" || (style.position === "sticky" && pageFurniture.test(element.localName)))
      return element.textContent.length < bodyText / 2;
    if (style.position !== "absolute") return false;
    const box = element.getBoundingClientRect();
    if (box.width <= 1 || box.height <= 1) return style.overflow !== "visible" || style.clip !== "auto";
    return box.right + scrollX <= 0 || box.bottom + scrollY <= 0;
  };
  // The nearest element with a box of its own around an element's text.
  const blockOf = (mark) => {
    for (let at = mark; at >= 0; at = up[at]) {
      const display = styleOf(live[at]).display;
      if (display === "block" || display === "list-item" || display === "table-cell" || live[at].localName === "p") return at;
    }
    return 0;
  };
  const renderedChildren = (element) => {
    if (element.shadowRoot) {
      roots.set(element, element.shadowRoot);
      return element.shadowRoot.childNodes;
    }
    if (element.localName === "slot") {
      const assigned = element.assignedNodes();
      if (assigned.length) return assigned;
    }
    return element.childNodes;
  };
  const copyOf = (element, parent) => {
    const mark = live.length;
    live.push(element);
    up.push(parent);
    const copied = copy.importNode(element, false);
    for (const child of renderedChildren(element)) {
      if (child.nodeType === Node.TEXT_NODE) {
        if (styleOf(element).visibility !== "visible") continue;
        const text = copy.createTextNode(child.data);
        copied.appendChild(text);
        if (/\S/.test(child.data)) {
          copiedText.set(text, texts.length);
          texts.push([child, mark]);
        }
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        // Structured data in the body is read for the article's facts.
        if (child.localName === "script") {
          if (child.type === "application/ld+json") copied.appendChild(copy.importNode(child, true));
          continue;
        }
        if (!child.checkVisibility()) continue;
        if (laidAside(child, styleOf(child))) {
          leftOut.push(mark);
          continue;
        }
        copied.appendChild(copyOf(child, mark));
      }
    }
    return copied;
  };
  if (document.head) copy.documentElement.replaceChild(copy.importNode(document.head, true), copy.head);
  for (const name of ["lang", "dir"]) {
    const value = document.documentElement.getAttribute(name);
    if (value !== null) copy.documentElement.setAttribute(name, value);
  }
  copy.documentElement.replaceChild(copyOf(body, -1), copy.body);
  // A title or meta tag that the parser put in the body (after something
  // that may not stand in a head) is not shown, so not copied with it; the
  // copy's head gets them, as the page's own facts.
  if (!copy.querySelector("title") && document.title) copy.title = document.title;
  for (const meta of body.querySelectorAll("meta")) copy.head.appendChild(copy.importNode(meta, false));

  // Where each headline (h1) stands among the texts: at the first text
  // whose parent is the headline or comes after it, in one pass (the
  // headlines not placed yet are always the last ones).
  const headlineMarks = [];
  live.forEach((element, mark) => {
    if (element.localName === "h1") headlineMarks.push(mark);
  });
  const headlines = [];
  texts.forEach(([, parent], at) => {
    while (headlines.length < headlineMarks.length && headlineMarks[headlines.length] <= parent) headlines.push(at);
  });
  // The headlines that name the page, where some do (the page's title
  // holds them or they hold it): the others head teasers of other stories.
  const squeezed = (s) => s.replace(/\s+/g, " ").trim();
  const titleKey = (s) => squeezed(s).toLowerCase();
  const pageTitle = titleKey(document.title);
  const naming = headlines.filter((at, i) => {
    const h = titleKey(live[headlineMarks[i]].textContent);
    return h.length >= 10 && (pageTitle.includes(h) || (pageTitle.length >= 10 && h.includes(pageTitle)));
  });
  const titled = naming.length ? naming : headlines;
  // Readability changes the copy it reads: a spare one, for a second look,
  // its texts known by a walk beside the first.
  const spare = headlines.length ? copy.cloneNode(true) : null;
  const spareText = new Map();
  if (spare) {
    const walker = copy.createTreeWalker(copy.body, NodeFilter.SHOW_TEXT);
    const spareWalker = spare.createTreeWalker(spare.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(), twin = spareWalker.nextNode(); node && twin;
         node = walker.nextNode(), twin = spareWalker.nextNode()) {
      const at = copiedText.get(node);
      if (at !== undefined) spareText.set(twin, at);
    }
  }

  const readable = isProbablyReaderable(copy);
  const article = new Readability(copy, { serializer: (content) => content }).parse();
  if (!article) return { found: false };
  // A page that does not look like an article, where Readability found little.
  const little = !readable && article.textContent.trim().length < 500;

  // The captions and credits of pictures, and the box about the author,
  // and what is inside them; a caption's name alone does not make a long
  // block one. A short block that says where a picture or a text comes
  // from ("Foto:", "©") is a credit too.
  const creditName = /caption|copyright|credit/i;
  const authorBoxName = /author[-_]?(bio|box|info|description|card|summary|profile)|about[-_]?(the[-_]?)?author/i;
  const credit = new Uint8Array(live.length);
  const creditLine =
    /©|(?<![\p{L}\p{N}])(fotos?|photos?|bild|bilder|image|picture|abbildung|titelbild|credits?|quelle|source|źródło|fuente)\s*(\d+\s*)?:/iu;
  live.forEach((element, mark) => {
    const name = `${element.getAttribute("class") || ""} ${element.id}`;
    credit[mark] = (up[mark] >= 0 && credit[up[mark]]) || authorBoxName.test(name) ||
      ((element.localName === "figcaption" || creditName.test(name)) && element.textContent.length <= 300) ? 1 : 0;
  });

  // The indices of the texts a mark per text keeps.
  const keptIndicesOf = (kept) => {
    const indices = [];
    kept.forEach((on, i) => on && indices.push(i));
    return indices;
  };
  // Texts grouped by the block that holds them: block's mark → their indices.
  const byBlock = (indices) => {
    const blocks = new Map();
    for (const i of indices) {
      const block = blockOf(texts[i][1]);
      if (!blocks.has(block)) blocks.set(block, []);
      blocks.get(block).push(i);
    }
    return blocks;
  };
  // The text of some texts (a block's, by their indices), as the page has it.
  const textOf = (indices) => indices.map((i) => texts[i][0].data).join("");
  // How many characters of an element's text are inside links.
  const linkedLength = (element) => {
    let linked = 0;
    for (const link of element.querySelectorAll("a")) linked += link.textContent.trim().length;
    return linked;
  };
  const markOf = new Map(live.map((element, mark) => [element, mark]));

  // What Readability kept of a copy (`found`, its result; `copied`, the
  // copy's texts → their index in texts), as a mark per text: `picked`, its
  // own pick, and `kept`, what of it and around it is the article's text.
  const keptOf = (found, copied) => {
    // What was kept: each text of the content is its live text where it is
    // the copy's own node; Readability may also have made the content anew
    // from markup (a retry), so the others are found by their characters,
    // in order, after the last one known (texts it joined are taken in turn).
    const kept = new Uint8Array(texts.length);
    let next = 0;
    const walker = found.content.ownerDocument.createTreeWalker(found.content, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!/\S/.test(node.data)) continue;
      const own = copied.get(node);
      if (own !== undefined) {
        kept[own] = 1;
        next = own + 1;
        continue;
      }
      let rest = node.data;
      for (let at = next; at < texts.length && at < next + 5000 && rest; at++) {
        const data = texts[at][0].data;
        if (!rest.startsWith(data) || !data) continue;
        kept[at] = 1;
        next = at + 1;
        rest = rest.slice(data.length);
        if (/^\s*$/.test(rest)) break;
      }
    }
    const picked = kept.slice();
    // Short blocks of the content that are mostly links ("read also" lines,
    // lists of other stories) are no part of its text.
    for (const [block, list] of byBlock(keptIndicesOf(kept))) {
      const element = live[block];
      const length = element.textContent.trim().length;
      if (length === 0 || length > 300) continue;
      if (linkedLength(element) / length > 0.4) for (const i of list) kept[i] = 0;
    }
    // The standfirst: Readability often leaves out the paragraphs between the
    // headline and the block it chose (a standfirst, a teaser in the article's
    // header). Blocks there of some length, with few links and outside page
    // furniture, are part of the text, where the headline is near the content.
    const first = kept.indexOf(1);
    const firstMark = first >= 0 ? texts[first][1] : -1;
    let headline = -1;
    for (const mark of headlineMarks) if (mark < firstMark) headline = mark;
    const below = (mark, ancestor) => {
      for (let at = mark; at >= 0; at = up[at]) if (at === ancestor) return true;
      return false;
    };
    let after = 0;
    while (headline >= 0 && after < first && (texts[after][1] <= headline || below(texts[after][1], headline))) after++;
    if (headline >= 0 && first - after <= 40) {
      const leadIn = [];
      for (let i = after; i < first; i++) leadIn.push(i);
      const furniture = /^(nav|aside|footer|form|button|figure|figcaption)$/;
      for (const [block, list] of byBlock(leadIn)) {
        let aside = false;
        for (let at = block; at >= 0 && !aside; at = up[at]) aside = furniture.test(live[at].localName);
        if (aside) continue;
        if (squeezed(textOf(list)).length < 80) continue;
        const element = live[block];
        if (linkedLength(element) / Math.max(1, element.textContent.trim().length) > 0.3) continue;
        for (const i of list) kept[i] = 1;
      }
    }

    // Captions, credits and the author's box are no part of the text.
    texts.forEach(([, mark], i) => {
      if (credit[mark]) kept[i] = 0;
    });
    for (const list of byBlock(keptIndicesOf(kept)).values()) {
      const shown = textOf(list);
      if (shown.trim().length <= 300 && creditLine.test(shown)) for (const i of list) kept[i] = 0;
    }
    return { kept, picked };
  };
  // The kept part as the text writers (renderedText, markdownText) take it,
  // to read it from the live page.
  const keepOf = (kept) => {
    const some = new Uint8Array(live.length);  // 1: some text below is kept; 2: some is not; 3: both
    const note = (mark, bit) => {
      for (let at = mark; at >= 0 && !(some[at] & bit); at = up[at]) some[at] |= bit;
    };
    texts.forEach(([, mark], i) => note(mark, kept[i] ? 1 : 2));
    for (const mark of leftOut) note(mark, 2);
    const keptText = new Set(texts.filter((_, i) => kept[i]).map(([node]) => node));
    return {
      text: (node) => keptText.has(node),
      share: (element) => {
        const mark = markOf.get(element);
        if (mark === undefined) return KEEP_NONE;
        return some[mark] === 1 ? KEEP_ALL : some[mark] & 1 ? KEEP_SOME : KEEP_NONE;
      },
    };
  };
  // A pick near a headline that names the page (any headline, where none
  // does): one starts at most 40 texts before it, or inside it.
  const nearHeadline = (kept) => {
    const first = kept.indexOf(1);
    const last = kept.lastIndexOf(1);
    return first >= 0 && titled.some((at) => first - 40 <= at && at <= last);
  };

  let { kept, picked } = keptOf(article, copiedText);
  // Little is the main content still where it holds a paragraph (a block
  // of 80 characters) near the headline that names the page (a short
  // post); else the page has none to tell apart (a home page, a search).
  const paragraphKept = () => [...byBlock(keptIndicesOf(kept)).values()].some((list) => squeezed(textOf(list)).length >= 80);
  if (little && !(nearHeadline(kept) && paragraphKept())) return { found: false };
  let keep = keepOf(kept);
  let text = renderedText(body, roots, new Map(), keep);
  // A pick far from the headlines that name the page (from every headline,
  // where none does) is looked at again: with Readability's texts taken
  // out, its next pick is taken instead where that one is near such a
  // headline and not much shorter (a third at least).
  if (spare && !nearHeadline(kept)) {
    for (const [node, at] of spareText) if (picked[at]) node.data = "";
    const other = new Readability(spare, { serializer: (content) => content }).parse();
    const otherFound = other && keptOf(other, spareText);
    const otherKept = otherFound && otherFound.kept;
    if (otherKept && nearHeadline(otherKept)) {
      const otherKeep = keepOf(otherKept);
      const otherText = renderedText(body, roots, new Map(), otherKeep);
      if (otherText.length * 3 > text.length) [kept, picked, keep, text] = [otherKept, otherFound.picked, otherKeep, otherText];
    }
  }
  // The pick is made on the plain text; Markdown is then written of it.
  if (markdown) text = markdownText(body, roots, new Map(), keep);
  // The headline is only ever a heading the page shows: one with the words
  // of the title Readability found, by the text (from 40 texts before it
  // to its end); else the last headline (h1) up to 40 texts before the
  // text, or the first one inside it; else a heading that starts the text.
  // Where the page shows none (the title alone, which may be no text of
  // the page), nothing leads the text.
  const headings = new Map();  // a heading's mark → the indices of its texts
  texts.forEach(([, parent], i) => {
    for (let at = parent; at >= 0; at = up[at]) {
      if (!/^h[1-6]$/.test(live[at].localName)) continue;
      if (!headings.has(at)) headings.set(at, []);
      headings.get(at).push(i);
      break;
    }
  });
  const first = kept.indexOf(1);
  const last = kept.lastIndexOf(1);
  const byText = [...headings].filter(([, list]) => first - 40 <= list[0] && list[0] <= last);
  const titleWords = titleKey(article.title || "");
  const shownTitle = titleWords && byText.find(([, list]) => titleKey(textOf(list)) === titleWords);
  const h1s = byText.filter(([mark]) => live[mark].localName === "h1");
  const headlineAt =
    shownTitle ||
    h1s.filter(([, list]) => list[0] < first).pop() ||
    h1s.find(([, list]) => list[0] >= first) ||
    byText.find(([, list]) => list.includes(first));
  const headline = headlineAt ? squeezed(textOf(headlineAt[1])) : "";
  // It leads, unless the text shows it already. In Markdown, a line is
  // measured by the text it shows.
  const shownOf = markdown
    ? (line) => line.replace(/\]\([^)]*\)/g, "]").replace(/^(#{1,6}|>|[-*]|\d+[.)]) /, "").replace(/\\?[\\*_`[\]|~]/g, "")
    : (line) => line;
  const inText = headlineAt && headlineAt[1].some((i) => kept[i]);
  const startsWithHeadline = squeezed(shownOf(text.slice(0, headline.length * (markdown ? 3 : 2)))).startsWith(headline);
  const lead = !headline || inText || startsWithHeadline ? "" : (markdown ? "# " + markdownEscape(headline) : headline) + "\n\n";

  // The kept blocks in order, each as [its mark, the bare text it shows].
  // Bare: white space squeezed and without the characters Markdown may
  // escape, so that a line of either text compares with the page's own.
  const bare = (s) => squeezed(s.replace(/[\\*_`[\]|~]/g, ""));
  const keptBlocks = () =>
    [...byBlock(keptIndicesOf(kept))].map(([block, list]) => [block, bare(textOf(list))]);
  // The texts of the blocks that stand beside a paragraph's block as its
  // siblings, going one way from it (step -1 before it, 1 after it), and of
  // its own block where `own`: the article goes on through them (an opening
  // line, a sign-off, a last short paragraph), where a date, a share prompt
  // or the heading of other stories stands in a box of its own.
  const besideParagraph = (blocks, paragraph, step, own) => {
    let at = step > 0 ? blocks.length - 1 : 0;
    while (at >= 0 && at < blocks.length && !blocks[at][1].includes(paragraph)) at -= step;
    if (at < 0 || at >= blocks.length) return [];
    const beside = own ? [blocks[at][1]] : [];
    for (let next = at + step; next >= 0 && next < blocks.length && up[blocks[next][0]] === up[blocks[at][0]]; next += step)
      beside.push(blocks[next][1]);
    return beside;
  };

  // Headings that lead away from the article, in the languages most met.
  const otherThanArticle = new RegExp("^(?=.{1,60}$)(" + [
    "related( (stories|articles|posts|coverage|content|reading|news|topics))?", "read (more|also|next)", "see also",
    "more (stories|articles|news|posts)", "more (from|on|about) .+", "you (may|might) also (like|enjoy|be interested in)",
    "recommended( (for you|reading|articles|stories))?", "further reading", "about the authors?",
    "share( this)?( (article|post|story|page))?", "(\\d+ )?comments?", "leave a (reply|comment)", "tags", "categories", "topics",
    "trending( now)?", "popular( (stories|articles|posts))?", "latest (news|articles|posts|stories)",
    "ähnliche (beiträge|artikel|themen|rezepte)",
    "weitere \\S*(tipps|artikel|themen|beiträge|infos|informationen|links|news|nachrichten|meldungen|geschichten|storys|stories|rezepte)( .+)?",
    "das könnte (sie|dich|euch) auch interessieren", "(auch|ebenfalls) interessant", "mehr (zum thema|themen|artikel|nachrichten|news)",
    "mehr (zu|aus|von|über) .+", "(zum )?weiterlesen", "weiterführende links", "siehe auch", "lesen sie auch",
    "über (den|die) autor(in|en)?", "autor(in|en)?", "kommentare?( \\S+){0,2}", "kommentar (verfassen|schreiben|hinterlassen)",
    "kommentieren", "neueste (artikel|beiträge)", "kategorien", "schlagw(o|ö)rter", "schlagworte", "((seite|artikel|beitrag) )?teilen",
    "(à )?lire aussi", "à voir aussi", "sur le même sujet", "articles similaires", "commentaires",
    "(audios et vidéos|articles|plus) sur le sujet",
    "czytaj (także|też|również)", "zobacz (też|także|również)", "komentarze", "podobne artykuły", "polecane",
    "(noticias|artículos) relacionad[oa]s", "comentarios", "te puede interesar", "lee también",
    "leggi anche", "articoli correlati", "commenti",
  ].join("|") + ")$", "iu");
  // Names of months, and a line that is a date alone (with a word for
  // published or updated, a weekday, a time).
  const month =
    "(jan\\p{L}*|feb\\p{L}*|mär\\p{L}*|mar\\p{L}*|apr\\p{L}*|ma[iy]\\p{L}*|jun\\p{L}*|jul\\p{L}*|aug\\p{L}*|sep\\p{L}*|o[ck]t\\p{L}*|" +
    "nov\\p{L}*|de[cz]\\p{L}*|janvier|février|avril|juin|juillet|août|enero|febrero|marzo|abril|mayo|junio|julio|agosto|" +
    "septiembre|octubre|noviembre|diciembre|stycznia|lutego|marca|kwietnia|maja|czerwca|lipca|sierpnia|września|" +
    "października|listopada|grudnia|gennaio|febbraio|aprile|maggio|giugno|luglio|settembre|ottobre|dicembre)";
  const dateAlone = new RegExp(
    "^[^\\p{L}\\p{N}]*((published|updated|veröffentlicht|aktualisiert|opublikowano|publié|publicado|erstellt)( am| on| le| el)?:?\\s*)?" +
    "([\\p{L}\\p{N}]+,?\\s+)?(\\d{1,2}\\.?\\s+" + month + "\\.?\\s+\\d{4}|" + month + "\\.?\\s+\\d{1,2},?\\s+\\d{4}|" +
    "\\d{4}-\\d{2}-\\d{2}[\\sT\\d:.+-]*|\\d{1,2}\\.\\d{1,2}\\.\\d{2,4})(,?\\s*(um\\s+)?\\d{1,2}[:.]\\d{2}(\\s*uhr)?)?[^\\p{L}\\p{N}]*$",
    "iu");

  // Short lines at either end belong to the page rather than to the
  // article: bylines, dates and reading times between the headline and the
  // first paragraph; share prompts, credits and headings of other stories
  // after the last one. A paragraph is a line of 80 characters at the start
  // and of 100 at the end; the short lines go where they hold 200 at most
  // (and never a part of a block of code). Lines of the blocks beside the
  // paragraph stay; at the start, so do those of its own block (an opening
  // line before a break), where at the end a line after a break in the
  // last paragraph is a credit or a note.
  const trimmed = (whole) => {
    const lines = whole.split("\n");
    const length = (line) => shownOf(line).trim().length;
    const size = (some) => some.reduce((sum, line) => sum + shownOf(line).length + 1, -1);
    const removable = (some) => size(some) <= 200 && !(markdown && some.some((line) => /^[\s>]*```/.test(line)));
    let madeBlocks;  // the kept blocks, made once where either end needs them
    const blocksOnce = () => madeBlocks || (madeBlocks = keptBlocks());
    // The farthest line from `from`, going one way, up to which every
    // line shown is one of the blocks' (empty lines between them count
    // with them, not those beyond them).
    const reach = (from, step, blocks, bound) => {
      let to = from;
      for (let at = from + step; at !== bound; at += step) {
        const shown = bare(shownOf(lines[at]));
        if (!shown) continue;
        if (!blocks.some((block) => block.includes(shown))) break;
        to = at;
      }
      return to;
    };
    let last = lines.length - 1;
    while (last >= 0 && length(lines[last]) < 100) last--;
    if (last >= 0) {
      last = reach(last, 1, besideParagraph(blocksOnce(), bare(shownOf(lines[last])), 1, false), lines.length);
      if (removable(lines.slice(last + 1))) lines.length = last + 1;
    }
    let firstLong = lines.findIndex((line) => length(line) >= 80);
    if (firstLong > 1) firstLong = reach(firstLong, -1, besideParagraph(blocksOnce(), bare(shownOf(lines[firstLong])), -1, true), 0);
    if (firstLong > 1 && removable(lines.slice(1, firstLong))) lines.splice(1, firstLong - 1, "");
    // From a heading that leads to other stories, comments, the author or
    // sharing, in the later part of the text and with no paragraph after
    // it, the rest is the page's.
    const leadingAway = (line) => otherThanArticle.test(squeezed(shownOf(line)).replace(/[\s:!.…»]+$/, ""));
    const leadsAway = lines.findIndex((line, at) =>
      at > lines.length * 0.3 && leadingAway(line) && lines.slice(at + 1).every((after) => length(after) < 200));
    const endAtText = () => {
      while (lines.length > 1 && !lines[lines.length - 1].trim()) lines.length--;
    };
    if (leadsAway > 0) {
      lines.length = leadsAway;
      endAtText();
    }
    // A line taken out takes an empty line beside it where it stood apart.
    const dropLine = (at) => {
      const apart = (at === 0 || !lines[at - 1].trim()) && at + 1 < lines.length && !lines[at + 1].trim();
      lines.splice(at, apart ? 2 : 1);
      if (at >= lines.length) endAtText();
    };
    // Such a heading where the text goes on after it (a box of other
    // stories between paragraphs, its links gone) is no part of the text
    // either; the headline leads, whatever it says.
    for (let at = lines.length - 1; at > 0; at--) if (at < lines.length && leadingAway(lines[at])) dropLine(at);
    // A date alone on a line, where it is the text's only one, is the
    // article's date rather than its text (the record's `published` gives
    // it, from the page's metadata); a text with several (a diary, a list
    // of events) keeps them.
    const dates = [];
    lines.forEach((line, at) => {
      const shown = squeezed(shownOf(line));
      if (shown.length <= 60 && dateAlone.test(shown)) dates.push(at);
    });
    if (dates.length === 1) dropLine(dates[0]);
    const joined = lines.join("\n");
    return markdown ? joined.replace(/\n+$/, "") : joined;
  };

  const published = (() => {
    const given = (article.publishedTime || "").trim();
    if (!given) return null;
    if (/^\d{4}-\d{2}-\d{2}(T[\d:.]+(Z|[+-]\d{2}:?\d{2})?)?$/.test(given)) return given;
    const time = Date.parse(given);
    return Number.isNaN(time) ? null : new Date(time).toISOString();
  })();
  const fact = (value) => (typeof value === "string" && value.trim() ? value.trim() : null);
  return {
    found: true,
    text: trimmed(lead + text),
    title: fact(article.title),
    byline: fact(article.byline),
    published,
    lang: fact(article.lang),
    siteName: fact(article.siteName),
    headline: fact(headline),
  };
}
