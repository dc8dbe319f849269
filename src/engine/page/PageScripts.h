#pragma once
// The scripts we run in a page, always in a world of our own; their sources
// are in page/scripts/, embedded at build time.
namespace engine::page::scripts {

extern const char* const kRead;    // read.js: the body's text and what is known of its document
extern const char* const kBodyText;  // body_text.js: the body's text alone
extern const char* const kWatch;   // watch.js: notes changes; how long the page has been unchanged
extern const char* const kWhole;   // whole.js: the body's text with its shadow roots and frames in place
extern const char* const kScroll;  // scroll.js: through the page one viewport at a time, and back
extern const char* const kArticle;  // article.js: the page's main content and what is known of it
extern const char* const kLinks;    // links.js: the links one can follow, and the canonical address

}  // namespace engine::page::scripts
