// The body's text and what is known of its document, read in our own world:
// the page's scripts can neither see this nor change what it calls.
// `countElements`: the answer says how many elements the document holds;
// `markdown`: the text is the body's as Markdown; `allSections`: sections
// rendered only near the screen are read too (all_sections.js).
function (countElements, markdown, allSections) {
  // include: rendered_tree.js
  // include: markdown_text.js
  // include: all_sections.js

  const has = (selector) => document.querySelector(selector) !== null;
  const scriptFrom = (part) => Array.from(document.scripts).some((script) => script.src.includes(part));
  const frameFrom = (part) => Array.from(document.querySelectorAll("iframe")).some((frame) => frame.src.includes(part));

  // A bot check shown instead of the page asked for: a vendor's own marker
  // (an element or script that only its interstitial has) and its status or
  // title. Words on a page never count: an article about bot checks stays one.
  function challenge(status) {
    const title = document.title;
    const vendors = [
      // Cloudflare's managed and JavaScript challenges.
      () => (has("#challenge-form, #challenge-running, #challenge-stage, #cf-challenge-running, .cf-browser-verification") ||
             scriptFrom("/cdn-cgi/challenge-platform/")) &&
            (/^(Just a moment|Attention Required|One more step|Please wait)/i.test(title) || [403, 429, 503].includes(status)),
      // DataDome.
      () => (frameFrom("captcha-delivery.com") || scriptFrom("captcha-delivery.com")) && [403, 429].includes(status),
      // HUMAN (PerimeterX).
      () => has("#px-captcha, #px-captcha-wrapper") &&
            ([403, 429].includes(status) || /Access to this page has been denied/i.test(title)),
      // Imperva (Incapsula).
      () => (frameFrom("_Incapsula_Resource") || scriptFrom("_Incapsula_Resource")) && [403, 429, 503].includes(status),
      // AWS WAF's challenge.
      () => (scriptFrom("awswaf.com") || has("#challenge-container")) && [202, 403, 405].includes(status),
      // Vercel's security checkpoint.
      () => /^Vercel Security Checkpoint/i.test(title) && [403, 429].includes(status),
      // DDoS-Guard.
      () => scriptFrom("/.well-known/ddos-guard/") && [403, 503].includes(status),
    ];
    return vendors.some((matches) => matches());
  }

  const body = document.body;
  const navigation = performance.getEntriesByType("navigation")[0];
  // Only a document that came over HTTP has a status (data: says 200).
  const overHttp = location.protocol === "http:" || location.protocol === "https:";
  const status = navigation && overHttp ? navigation.responseStatus || 0 : 0;
  return {
    text: body ? (markdown ? markdownText(body, new Map(), new Map(), null)
                           : allSections ? withAllSections(() => body.innerText) : body.innerText) : null,
    status,
    type: document.contentType || "",
    title: document.title || "",
    challenge: challenge(status),
    elements: countElements ? document.getElementsByTagName("*").length : undefined,
  };
}
