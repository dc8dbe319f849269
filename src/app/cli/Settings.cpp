/*
 * Reads the run's settings from the environment in two stages. First ReadSettings walks a table of
 * names and readers, and each reader parses one non-empty value into its field; for headers and
 * cookies it also opens and parses the file that the value names. Then, with every value in place,
 * ReadSettings derives the engine switches that depend on more than one setting and refuses a
 * combination that makes no sense. A refused value leaves as an ESettingError, so the caller gets
 * a complete Settings or none.
 */
#include "Settings.h"

#include <fstream>
#include <initializer_list>
#include <vector>

#include "CookieFile.h"
#include "HeaderFile.h"

namespace app::cli {
namespace {

// The value goes into the message, so the readers for the browser and the proxy raise an
// ESettingError of their own instead. Since this never returns, Choice can end with a call to it.
[[noreturn]] void Refuse(const std::string& name, const std::string& what, const std::string& value) {
  vcl::Raise(ESettingError(name + " must be " + what + ", not: " + value));
}

// One of a few words, exactly as written.
template <typename T>
T Choice(const std::string& name, const std::string& value, std::initializer_list<std::pair<const char*, T>> words) {
  std::string listed;
  // Counts the words still to come, which picks the separator. For body, page and article it drops
  // to 2, 1 and 0, so the list reads "body, page or article"; a single word, as for
  // PAGESIFTER_DOCUMENTS, stands alone.
  size_t left = words.size();
  for (const auto& [word, meaning] : words) {
    if (value == word) return meaning;
    --left;
    listed += std::string(listed.empty() ? "" : left == 0 ? " or " : ", ") + word;
  }
  Refuse(name, listed, value);
}

// A whole number in decimal digits, from `least` to `most`.
int WholeNumber(const std::string& name, const std::string& value, int least, int most) {
  // The length is checked before std::stol runs, so no value can overflow it. Ten digits, "+5" and
  // "1.5" all become -1, which is below the smallest `least` in use, 0. Leading zeros are
  // accepted: "007" is 7. An empty value would pass the digit test and make std::stol throw, so it
  // must not get here.
  const bool digits = value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
  const long number = digits ? std::stol(value) : -1;
  if (number < least || number > most)
    Refuse(name, "a whole number from " + std::to_string(least) + " to " + std::to_string(most), value);
  // Loses nothing, as the range check has put the number between two ints.
  return static_cast<int>(number);
}

// On unless empty or "0".
bool Switch(const std::string& value) { return value != "0"; }

// The readers capture nothing, so a plain function pointer can hold them. A reader sees a Settings
// that is still being filled, so whatever depends on two settings belongs after the loop in
// ReadSettings.
struct Setting {
  const char* name;
  void (*read)(const std::string& value, Settings& settings);  // called only for a value that is not empty
};

// The name that opens a row is the one looked up, while the name given to Choice, WholeNumber or
// OpenSettingFile only appears in errors; the two have to be kept the same by hand.
const Setting kSettings[] = {
    {"PAGESIFTER_FORMAT",
     [](const std::string& v, Settings& s) {
       s.format = Choice<OutputFormat>("PAGESIFTER_FORMAT", v,
                                       {{"text", OutputFormat::Text}, {"jsonl", OutputFormat::JsonLines}});
     }},
    {"PAGESIFTER_JOBS", [](const std::string& v, Settings& s) { s.jobs = WholeNumber("PAGESIFTER_JOBS", v, 1, kMaxJobs); }},
    {"PAGESIFTER_BROWSER",
     [](const std::string& v, Settings& s) {
       // The message never repeats the value: an address may carry credentials.
       if (auto read = engine::ReadBrowserSetting(v, s.engine); !read.Ok()) vcl::Raise(ESettingError(read.error->message));
     }},
    {"PAGESIFTER_DEBUG", [](const std::string& v, Settings& s) { s.engine.trace = Switch(v); }},
    {"PAGESIFTER_WAIT",
     [](const std::string& v, Settings& s) {
       using Wait = engine::EngineSettings::Wait;
       s.engine.wait = Choice<Wait>("PAGESIFTER_WAIT", v, {{"load", Wait::Load}, {"settle", Wait::Settle}});
     }},
    {"PAGESIFTER_CONTENT",
     [](const std::string& v, Settings& s) {
       using Content = engine::EngineSettings::Content;
       s.engine.content = Choice<Content>("PAGESIFTER_CONTENT", v,
                                          {{"body", Content::Body}, {"page", Content::Page}, {"article", Content::Article}});
     }},
    {"PAGESIFTER_MARKUP",
     [](const std::string& v, Settings& s) {
       using Markup = engine::EngineSettings::Markup;
       s.engine.markup = Choice<Markup>("PAGESIFTER_MARKUP", v, {{"plain", Markup::Plain}, {"markdown", Markup::Markdown}});
     }},
    {"PAGESIFTER_RECYCLE",
     [](const std::string& v, Settings& s) { s.recycleAfter = WholeNumber("PAGESIFTER_RECYCLE", v, 1, 1000000); }},
    {"PAGESIFTER_RECYCLE_MEMORY",
     [](const std::string& v, Settings& s) {
       s.recycleOverMiB = WholeNumber("PAGESIFTER_RECYCLE_MEMORY", v, 1, 1000000);
     }},
    {"PAGESIFTER_URLS", [](const std::string& v, Settings& s) { s.urls = v; }},
    {"PAGESIFTER_SKIP", [](const std::string& v, Settings& s) { s.skip = v; }},
    {"PAGESIFTER_RETRIES",
     [](const std::string& v, Settings& s) {
       s.retries = WholeNumber("PAGESIFTER_RETRIES", v, 0, kMostRetries);
       // Zero is a valid number of retries, so `retries` alone could not show whether the variable
       // was set.
       s.retriesGiven = true;
       // A retry needs the document's Retry-After.
       s.engine.requests.watchResponses = s.retries > 0;
     }},
    {"PAGESIFTER_PER_HOST",
     [](const std::string& v, Settings& s) { s.perHost = WholeNumber("PAGESIFTER_PER_HOST", v, 1, kMaxPerHost); }},
    {"PAGESIFTER_ROBOTS",
     [](const std::string& v, Settings& s) { s.robots = Choice<bool>("PAGESIFTER_ROBOTS", v, {{"0", false}, {"1", true}}); }},
    {"PAGESIFTER_DOCUMENTS",
     [](const std::string& v, Settings& s) { s.pdf = Choice<bool>("PAGESIFTER_DOCUMENTS", v, {{"pdf", true}}); }},
    {"PAGESIFTER_LINKS",
     [](const std::string& v, Settings& s) { s.links = Choice<bool>("PAGESIFTER_LINKS", v, {{"0", false}, {"1", true}}); }},
    {"PAGESIFTER_CRAWL",
     [](const std::string& v, Settings& s) { s.crawl = WholeNumber("PAGESIFTER_CRAWL", v, 0, kMaxCrawlDepth); }},
    {"PAGESIFTER_CRAWL_SCOPE",
     [](const std::string& v, Settings& s) {
       s.crawlScope = Choice<CrawlScopeSetting>(
           "PAGESIFTER_CRAWL_SCOPE", v,
           {{"prefix", CrawlScopeSetting::Prefix}, {"host", CrawlScopeSetting::Host}, {"site", CrawlScopeSetting::Site}});
     }},
    {"PAGESIFTER_CRAWL_MAX",
     [](const std::string& v, Settings& s) { s.crawlMax = WholeNumber("PAGESIFTER_CRAWL_MAX", v, 1, 100000000); }},
    {"PAGESIFTER_SITEMAPS",
     [](const std::string& v, Settings& s) {
       // Stricter than Switch: "yes" is refused here as neither "0" nor "1", while
       // PAGESIFTER_DEBUG takes it as on.
       s.sitemaps = Choice<bool>("PAGESIFTER_SITEMAPS", v, {{"0", false}, {"1", true}});
     }},
    {"PAGESIFTER_USER_AGENT",
     [](const std::string& v, Settings& s) {
       // The bytes are compared as unsigned: where char is signed, those from 0x80 up would be
       // negative, count as control characters and get UTF-8 text refused.
       for (unsigned char c : v)
         if (c < ' ' || c == 0x7f) Refuse("PAGESIFTER_USER_AGENT", "one line of text without control characters", v);
       s.engine.requests.userAgent = v;
     }},
    {"PAGESIFTER_HEADERS",
     [](const std::string& v, Settings& s) {
       // The file is read while the settings are, so one that cannot be opened or holds a bad line
       // fails before ReadSettings returns. ReadHeaderFile gets the path only to name it in an
       // error.
       std::ifstream in = OpenSettingFile("PAGESIFTER_HEADERS", v);
       s.engine.requests.headers = ReadHeaderFile(in, v);
     }},
    {"PAGESIFTER_COOKIES",
     [](const std::string& v, Settings& s) {
       std::ifstream in = OpenSettingFile("PAGESIFTER_COOKIES", v);
       s.engine.cookies = ReadCookieFile(in, v);
     }},
    {"PAGESIFTER_PROXY",
     [](const std::string& v, Settings& s) {
       // The message never repeats the value: it may hold credentials.
       engine::Result<engine::EndpointAddress> proxy = engine::ParseProxy(v);
       if (!proxy.Ok())
         vcl::Raise(ESettingError("PAGESIFTER_PROXY must be an http://, https:// or socks5:// proxy address; this one "
                                  "is unusable: " + proxy.error->message));
       s.engine.proxy = std::move(proxy.value);
     }},
    {"TMPDIR", [](const std::string& v, Settings& s) { s.engine.tmpdir = v; }},
    {"TERM", [](const std::string& v, Settings& s) { s.dumbTerminal = v == "dumb"; }},
};

}  // namespace

Settings ReadSettings(const GetEnv& getenv) {
  Settings settings;
  if (!getenv) return settings;
  // Rows run in table order and the first reader to raise ends the loop, so only one bad value is
  // reported. An unset or empty variable leaves its field at the default. The steps below need the
  // finished loop: documentFacts, for one, looks at both the format and the retries, which come
  // from different rows.
  for (const Setting& setting : kSettings)
    if (std::string value = getenv(setting.name); !value.empty()) setting.read(value, settings);
  // Only records and retries look at the document's status, type, title and bot check.
  settings.engine.documentFacts = settings.format == OutputFormat::JsonLines || settings.retries > 0;
  // A crawl follows links whatever it writes; its records carry them for a run that takes it up again.
  settings.engine.links = settings.links || settings.Crawling();
  // Only records say which URLs were read well.
  if (!settings.skip.empty() && settings.format != OutputFormat::JsonLines)
    vcl::Raise(ESettingError("PAGESIFTER_SKIP must be used with PAGESIFTER_FORMAT=jsonl, not: " +
                             std::string(settings.format == OutputFormat::Text ? "text" : "jsonl")));
  return settings;
}

}  // namespace app::cli
