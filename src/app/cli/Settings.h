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

constexpr int kMaxJobs = 64;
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
