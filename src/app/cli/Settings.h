#pragma once
// The run's settings: every PAGESIFTER_* variable, TMPDIR and TERM, read and
// checked here once, before anything is fetched, into one value that is
// passed down. Nothing else reads the environment for them.
//
// A new setting is a field below and one line in the table of
// Settings.cpp, with the parser for its kind of value.
#include <functional>
#include <string>

#include "EngineSettings.h"
#include "SettingFile.h"

namespace app::cli {

enum class OutputFormat {
  Text,       // headers, the texts and a closing empty line, for people
  JsonLines,  // one JSON object per entry, for programs
};

// PAGESIFTER_CRAWL_SCOPE: what a crawl follows from a listed entry.
enum class CrawlScopeSetting {
  Prefix,  // its scheme, host and port, and its path up to the last '/'
  Host,    // its host, over http or https
  Site,    // its registrable domain (the public suffix list's), over http or https
};

constexpr int kMaxJobs = 64;
constexpr int kMaxCrawlDepth = 100;
constexpr int kMaxPerHost = 64;
constexpr int kMostRetries = 10;  // PAGESIFTER_RETRIES at most

struct Settings {
  OutputFormat format = OutputFormat::Text;  // PAGESIFTER_FORMAT
  int jobs = 1;                              // PAGESIFTER_JOBS: entries fetched at once, each in a page of its own
  bool dumbTerminal = false;                 // TERM is "dumb": it cannot erase a line
  size_t recycleAfter = 0;                   // PAGESIFTER_RECYCLE: a fresh browser after this many pages; 0: never
  size_t recycleOverMiB = 0;                 // PAGESIFTER_RECYCLE_MEMORY: ... or once it holds more; 0: never
  std::string urls;                          // PAGESIFTER_URLS: a file of URLs, "-" for standard input; empty: none
  std::string skip;                          // PAGESIFTER_SKIP: an earlier run's JSON Lines output; empty: none
  int retries = 0;                           // PAGESIFTER_RETRIES: further tries for a cause that passes
  bool retriesGiven = false;                 // ... set at all: records say how many tries there were
  size_t perHost = 0;                        // PAGESIFTER_PER_HOST: entries of one host at once; 0: no bound
  bool robots = false;                       // PAGESIFTER_ROBOTS: robots.txt obeyed
  bool pdf = false;                          // PAGESIFTER_DOCUMENTS=pdf: a PDF's text is read
  bool links = false;                        // PAGESIFTER_LINKS: records list the page's links
  int crawl = 0;                             // PAGESIFTER_CRAWL: links followed this deep; 0: none
  CrawlScopeSetting crawlScope = CrawlScopeSetting::Prefix;  // PAGESIFTER_CRAWL_SCOPE
  size_t crawlMax = 10000;                   // PAGESIFTER_CRAWL_MAX: pages of a crawl at most
  bool sitemaps = false;                     // PAGESIFTER_SITEMAPS: the sites' sitemaps and feeds join the crawl
  // Whether the entries are a crawl's first step rather than the whole run.
  bool Crawling() const { return crawl > 0 || sitemaps; }
  // PAGESIFTER_BROWSER, PAGESIFTER_DEBUG, PAGESIFTER_WAIT, TMPDIR; PAGESIFTER_USER_AGENT, PAGESIFTER_HEADERS,
  // PAGESIFTER_COOKIES, PAGESIFTER_PROXY for every request of the pages
  engine::EngineSettings engine;
};

// The value of an environment variable; unset reads as empty.
using GetEnv = std::function<std::string(const std::string& name)>;

// Reads every setting. An unset or empty variable keeps its default.
// Raises ESettingError for a value the program does not know, naming the
// setting and the value ("PAGESIFTER_JOBS must be ..., not: 0") unless the
// value may hold a secret.
Settings ReadSettings(const GetEnv& getenv);


}  // namespace app::cli
