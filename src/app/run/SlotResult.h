#pragma once
// One entry's outcome in a slot, and what a fetch gave beside its text.
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "WebBrowser.h"

namespace app::run {

// What a fetch gave beside its text, for the entry's record.
struct PageDetails {
  std::string utf8Text;  // the text stored last, as the engine gave it, in UTF-8
  std::string finalUrl;  // the address of the document read; empty when not known
  std::chrono::milliseconds elapsed{0};  // from the fetch's start to its result, every wait included
  engine::DocumentFacts facts;           // what was known of the document read
  bool timedOut = false;                 // read after the entry's time-out
};

// Where a crawl found an entry: how many links away from a listed entry,
// and the page (or sitemap) that first named it; empty for a listed entry.
struct CrawlPlace {
  int depth = 0;
  std::string foundOn;
};

struct SlotResult {
  std::string text;
  std::optional<std::string> failure;  // why no page of its own was read
  PageDetails details;
  std::exception_ptr error;  // an error that ends the run, raised when the entry's turn comes
  int tries = 1;             // how many times the entry was fetched; the result is the last try's
  std::optional<CrawlPlace> place;  // where a crawl found it; none outside a crawl
};

}  // namespace app::run
