#pragma once
// A crawl of the sites of a run's entries: after the entries themselves, the
// links of the pages read, breadth first, down to a depth and within a
// scope, each URL once; and with sitemaps, the URLs of each entry's site's
// sitemaps and feeds. The entries it hands out go through the scheduler as
// any other; their results come back through CrawlSink, in the run's order,
// and their links feed what comes next, so that the order of the entries
// does not depend on how many are fetched at once.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "CrawlScope.h"
#include "EntrySource.h"
#include "Frontier.h"
#include "ResultSink.h"
#include "SeenUrls.h"

namespace app::run {

struct CrawlSettings {
  int depth = 0;                 // links followed this far from an entry; 0: none
  CrawlScopeKind scope = CrawlScopeKind::Prefix;
  size_t maxPages = 10000;       // entries of the crawl at most, the listed ones included
  bool sitemaps = false;         // the sitemaps of every entry's origin join the crawl
  std::string spillFolder = "/tmp";  // where URLs waiting beyond the queue's memory go (the run's TMPDIR)
  // The address the engine loads for a listed entry (its scheme made explicit). Unset: the entry as it is.
  std::function<std::string(const std::string& entry)> address;
  // An earlier run's record of `url` that was read well: the links it may follow; null where there is none
  // (the URL is fetched).
  std::function<const std::vector<std::string>*(const std::string& url)> earlier;
  // A line for standard error (a refused sitemap, the crawl's bound met).
  std::function<void(const std::string& line)> warn;
};

class Crawl : public EntrySource {
 public:
  Crawl(EntrySource& listed, CrawlSettings settings);

  bool Waiting(std::function<void()> ready) override;
  std::optional<std::string> Next() override;
  std::optional<Resource> NextResource() override;

  // Entry `url`'s result is in: its links join the crawl. Where the crawl found it.
  CrawlPlace Fetched(const std::string& url, const SlotResult& result);

 private:
  enum class FileKind { Robots, Sitemap };
  struct File {
    std::string url;
    FileKind kind;
    int level = 0;  // sitemaps named by an index are one level down
    bool named = false;  // named by robots.txt or an index, not guessed: its absence is worth a word
    std::string origin;  // of the listed entry it was asked for
  };

  void Admit(const std::string& entry);
  void Discover(const std::string& url, int depth, const std::string& foundOn);
  bool InScope(const std::string& normalized) const;
  bool Counted();
  void WantFile(File file);
  void FileFetched(const File& file, const engine::ResourceFetch& fetched);
  void Skip(const FrontierEntry& entry, const std::vector<std::string>& links);
  void Wake();

  EntrySource& listed_;
  CrawlSettings settings_;
  bool listedDone_ = false;
  std::unordered_map<std::string, std::vector<CrawlScope>> scopes_;  // by their unit (CrawlScope::UnitOf)
  SeenUrls seen_;
  Frontier frontier_;
  size_t counted_ = 0;          // entries admitted, against maxPages
  bool boundMet_ = false;
  std::optional<FrontierEntry> next_;  // popped, to be fetched, not yet handed out
  std::unordered_map<std::string, CrawlPlace> out_;  // handed out, result not yet in
  std::deque<File> files_;      // sitemaps and robots.txt to fetch
  size_t filesUnderWay_ = 0;    // handed out, their answers not yet taken in
  // Answers are taken in the order their files were handed out, whichever
  // comes first, so that what they add comes in the same order however many
  // slots fetch them.
  size_t filesHandedOut_ = 0, filesTaken_ = 0;
  std::map<size_t, std::pair<File, engine::ResourceFetch>> answers_;
  std::set<std::string> origins_, fileUrls_;  // origins whose sitemaps were asked for; files asked for
  std::function<void()> ready_;
};

// Passes each result on with the place the crawl found its entry, once the
// crawl has taken its links.
class CrawlSink : public ResultSink {
 public:
  CrawlSink(Crawl& crawl, ResultSink& out) : crawl_(crawl), out_(out) {}
  void Header(const std::string& url) override { out_.Header(url); }
  void Result(const std::string& url, const SlotResult& result) override;

 private:
  Crawl& crawl_;
  ResultSink& out_;
};

}  // namespace app::run
