// The links a person can follow on the document as its scripts left it:
// `a` and `area` elements with an href (SVG's too), in open shadow roots,
// and with `frames`, in the frames this document may reach; made absolute
// against their own document's base, fragment removed, http(s) only, in
// document order, each once. A link is said to be nofollow (its rel kept)
// only when every occurrence of it says so. Also the document's canonical
// address, from its first <link rel=canonical>. At most kMostLinks
// addresses: a page of more is a trap, not a site's page.
function (frames) {
  const kMostLinks = 100000;
  const links = [];
  const seen = new Map();  // address → its index in links

  function absolute(value, base) {
    try {
      const url = new URL(value, base);
      if (url.protocol !== "http:" && url.protocol !== "https:") return null;
      url.hash = "";
      return url.href;
    } catch (e) {
      return null;
    }
  }

  function add(element) {
    const href = element.getAttribute("href") ?? element.getAttributeNS("http://www.w3.org/1999/xlink", "href");
    if (href === null) return;
    const url = absolute(href, element.baseURI);
    if (url === null) return;
    const rel = (element.getAttribute("rel") || "").trim();
    const nofollow = /(^|\s)nofollow(\s|$)/i.test(rel);
    const known = seen.get(url);
    if (known === undefined) {
      if (links.length >= kMostLinks) return;
      seen.set(url, links.length);
      links.push(nofollow ? { url, rel } : { url });
    } else if (!nofollow) {
      delete links[known].rel;
    }
  }

  function walk(root) {
    const walker = (root.ownerDocument || root).createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const tag = node.localName;
      if (tag === "a" || tag === "area") add(node);
      if (node.shadowRoot) walk(node.shadowRoot);
      if (frames && (tag === "iframe" || tag === "frame")) {
        let inner = null;
        try {
          inner = node.contentDocument;  // null for a frame of another origin
        } catch (e) {}
        if (inner && inner.documentElement) walk(inner.documentElement);
      }
    }
  }

  if (document.documentElement) walk(document.documentElement);
  const canonical = document.querySelector('link[rel~="canonical" i][href]');
  return {
    links,
    canonical: canonical ? absolute(canonical.getAttribute("href"), canonical.baseURI) : null,
  };
}
