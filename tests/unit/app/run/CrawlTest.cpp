#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Application.h"
#include "Crawl.h"
#include "EntryList.h"
#include "Scheduler.h"
#include "VirtualTime.h"

namespace {

using namespace std::chrono_literals;
using app::run::CrawlSettings;

// A site in virtual time: each page answers after its own delay with its
// links; files (robots.txt, sitemaps) answer with their bytes, others 404.
class SiteSlots : public app::run::PageSlots {
 public:
  struct Page {
    std::chrono::milliseconds delay{10};
    std::vector<std::string> links;  // "!" before a link: nofollow
    std::optional<std::string> failure;
  };
  std::map<std::string, Page> pages;
  std::map<std::string, std::string> files;
  std::map<std::string, std::chrono::milliseconds> fileDelays;  // 5 ms where not said
  std::vector<std::string> begun, fetched;

  explicit SiteSlots(size_t count) : count_(count) {}
  size_t Count() const override { return count_; }
  void Prepare(size_t, std::function<void(engine::Result<void>)> done) override {
    Later(1ms, [done] { done(engine::Result<void>{}); });
  }
  void Begin(size_t, const std::string& url, std::function<void(app::run::SlotResult)> done) override {
    begun.push_back(url);
    const Page page = pages.count(url) ? pages[url] : Page{};
    Later(page.delay, [done, page, url] {
      app::run::SlotResult result;
      result.text = url;
      result.failure = page.failure;
      if (!page.failure) {
        auto& links = result.details.facts.links.emplace();
        for (const std::string& link : page.links)
          links.push_back(link[0] == '!' ? engine::DocumentFacts::Link{link.substr(1), "nofollow"}
                                         : engine::DocumentFacts::Link{link, ""});
      }
      done(result);
    });
  }
  void FetchResource(size_t, const std::string& url, size_t, std::function<void(engine::ResourceFetch)> done,
                     std::chrono::milliseconds = {}) override {
    fetched.push_back(url);
    engine::ResourceFetch answer;
    answer.status = files.count(url) ? 200 : 404;
    answer.body = files.count(url) ? files[url] : "no such file";
    Later(fileDelays.count(url) ? fileDelays[url] : 5ms, [done, answer] { done(answer); });
  }
  void Cancel() override { alarms_.clear(); }

 private:
  void Later(std::chrono::milliseconds delay, std::function<void()> action) {
    alarms_.push_back(vcl::Application().Time().After(delay, std::move(action)));
  }
  size_t count_;
  std::vector<std::unique_ptr<vcl::Alarm>> alarms_;
};

struct Written {
  std::string url;
  int depth;
  std::string foundOn;
  bool operator==(const Written&) const = default;
};

class Recorder : public app::run::ResultSink {
 public:
  std::vector<Written> written;
  void Header(const std::string&) override {}
  void Result(const std::string& url, const app::run::SlotResult& result) override {
    ASSERT_TRUE(result.place) << url;
    written.push_back({url, result.place->depth, result.place->foundOn});
  }
};

std::ostream& operator<<(std::ostream& out, const Written& w) {
  return out << "{" << w.url << " " << w.depth << " " << w.foundOn << "}";
}

std::vector<Written> Crawl(SiteSlots& slots, std::vector<std::string> listed, CrawlSettings settings,
                           std::vector<std::string>* warnings = nullptr) {
  vcl::VirtualTime time;
  app::run::EntryList entries(listed);
  settings.warn = [warnings](const std::string& line) {
    if (warnings) warnings->push_back(line);
  };
  app::run::Crawl crawl(entries, std::move(settings));
  Recorder recorder;
  app::run::CrawlSink sink(crawl, recorder);
  app::run::RunEntries(crawl, slots, sink);
  return recorder.written;
}

const std::string H = "http://h.test";

// A site whose pages answer in very different times: links in a loop,
// back to the start, nofollow, fragments and spellings of one URL, and
// pages out of the prefix or on another host.
void Site(SiteSlots& slots) {
  slots.pages[H + "/docs/"] = {300ms, {H + "/docs/a", "!" + H + "/docs/nofollow", H + "/docs/b#part", H + "/out",
                                      "http://other.test/docs/x", "HTTP://H.TEST:80/docs/./a"}};
  slots.pages[H + "/docs/a"] = {5ms, {H + "/docs/", H + "/docs/c", H + "/docs/b"}};
  slots.pages[H + "/docs/b"] = {200ms, {H + "/docs/d", H + "/docs/%7Eb"}};
  slots.pages[H + "/docs/c"] = {1ms, {H + "/docs/deep"}};
  slots.pages[H + "/docs/d"] = {50ms, {}};
  slots.pages[H + "/docs/~b"] = {1ms, {H + "/docs/deeper"}};
  slots.pages[H + "/docs/deep"] = {1ms, {H + "/docs/too-deep"}};
}

TEST(Crawl, BreadthFirstWithinItsPrefixEachUrlOnceInTheSameOrderWhateverTheJobs) {
  const std::vector<Written> expected = {
      {H + "/docs/", 0, ""},          {H + "/docs/a", 1, H + "/docs/"},    {H + "/docs/b", 1, H + "/docs/"},
      {H + "/docs/c", 2, H + "/docs/a"}, {H + "/docs/d", 2, H + "/docs/b"}, {H + "/docs/~b", 2, H + "/docs/b"},
  };
  for (size_t jobs : {1, 3}) {
    SiteSlots slots(jobs);
    Site(slots);
    CrawlSettings settings;
    settings.depth = 2;
    EXPECT_EQ(Crawl(slots, {H + "/docs/"}, settings), expected) << jobs << " jobs";
    EXPECT_EQ(slots.begun.size(), expected.size()) << jobs << " jobs";
    EXPECT_TRUE(slots.fetched.empty());
  }
}

TEST(Crawl, ScopesAndTheBoundOnPages) {
  SiteSlots slots(1);
  Site(slots);
  CrawlSettings host;
  host.depth = 1;
  host.scope = app::run::CrawlScopeKind::Host;
  std::vector<Written> got = Crawl(slots, {H + "/docs/"}, host);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].url, H + "/out");

  SiteSlots bounded(1);
  Site(bounded);
  CrawlSettings two;
  two.depth = 5;
  two.maxPages = 2;
  std::vector<std::string> warnings;
  got = Crawl(bounded, {H + "/docs/"}, two, &warnings);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].url, H + "/docs/a");
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "pageSifter: warning: the crawl stops at PAGESIFTER_CRAWL_MAX=2 pages; more were found\r\n"});
}

// Listed entries are fetched once each, as written, even beyond the bound;
// what is not a web address is fetched but leads nowhere.
TEST(Crawl, ListedEntriesOnceEachAsWritten) {
  SiteSlots slots(2);
  Site(slots);
  CrawlSettings settings;
  settings.depth = 1;
  settings.maxPages = 1;
  settings.address = [](const std::string& url) { return url.find("://") == std::string::npos ? "http://" + url : url; };
  const std::vector<Written> got = Crawl(slots, {"h.test/docs/c", H + "/docs/c", "file:///tmp/x", "h.test/docs/d"}, settings);
  EXPECT_EQ(got, (std::vector<Written>{{"h.test/docs/c", 0, ""}, {"file:///tmp/x", 0, ""}, {"h.test/docs/d", 0, ""}}));
}

TEST(Crawl, SitemapsNamedByRobotsThenTheUsualOneBeforeAnyLink) {
  SiteSlots slots(2);
  Site(slots);
  slots.files[H + "/robots.txt"] = "User-agent: *\nSitemap: " + H + "/maps/index.xml\nSitemap: " + H + "/maps/missing.xml\n";
  slots.files[H + "/maps/index.xml"] =
      "<sitemapindex><sitemap><loc>" + H + "/maps/inner.xml</loc></sitemap></sitemapindex>";
  slots.files[H + "/maps/inner.xml"] = "<sitemapindex><sitemap><loc>" + H + "/maps/pages.xml</loc></sitemap></sitemapindex>";
  slots.files[H + "/maps/pages.xml"] =
      "<sitemapindex><sitemap><loc>" + H + "/maps/too-deep.xml</loc></sitemap></sitemapindex>";
  slots.files[H + "/sitemap.xml"] = H + "/docs/d\n" + H + "/docs/c\nhttp://other.test/docs/y\n" + H + "/docs/d\n";
  CrawlSettings settings;
  settings.depth = 1;
  settings.sitemaps = true;
  std::vector<std::string> warnings;
  const std::vector<Written> got = Crawl(slots, {H + "/docs/"}, settings, &warnings);
  EXPECT_EQ(got, (std::vector<Written>{{H + "/docs/", 0, ""},
                                       {H + "/docs/d", 0, H + "/sitemap.xml"},
                                       {H + "/docs/c", 0, H + "/sitemap.xml"},
                                       {H + "/docs/a", 1, H + "/docs/"},
                                       {H + "/docs/b", 1, H + "/docs/"},
                                       {H + "/docs/deep", 1, H + "/docs/c"}}));
  EXPECT_EQ(slots.fetched, (std::vector<std::string>{H + "/robots.txt", H + "/maps/index.xml", H + "/maps/missing.xml",
                                                     H + "/sitemap.xml", H + "/maps/inner.xml", H + "/maps/pages.xml"}));
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "pageSifter: warning: sitemap " + H + "/maps/missing.xml left out: the server answered 404\r\n",
                          "pageSifter: warning: sitemap " + H +
                              "/maps/pages.xml left out: a sitemap index nested more than two deep\r\n"}));
}

// Sitemaps fetched side by side still add their URLs in the order they were asked for.
TEST(Crawl, SitemapsAnsweringOutOfOrderAddTheirUrlsInOrder) {
  for (size_t jobs : {1, 2, 3}) {
    SiteSlots slots(jobs);
    Site(slots);
    slots.files[H + "/robots.txt"] = "Sitemap: " + H + "/maps/slow.txt\nSitemap: " + H + "/maps/fast.txt\n";
    slots.files[H + "/maps/slow.txt"] = H + "/docs/b\n";
    slots.files[H + "/maps/fast.txt"] = H + "/docs/d\n";
    slots.files[H + "/sitemap.xml"] = H + "/docs/c\n";
    slots.fileDelays = {{H + "/maps/slow.txt", 50ms}, {H + "/maps/fast.txt", 1ms}, {H + "/sitemap.xml", 2ms}};
    CrawlSettings settings;
    settings.sitemaps = true;
    std::vector<std::string> urls;
    for (const Written& written : Crawl(slots, {H + "/docs/"}, settings)) urls.push_back(written.url);
    EXPECT_EQ(urls, (std::vector<std::string>{H + "/docs/", H + "/docs/b", H + "/docs/d", H + "/docs/c"}))
        << jobs << " jobs";
  }
}

// A run taken up again: what an earlier run read well is not fetched, and
// its links feed the crawl as if it had been.
TEST(Crawl, AnEarlierRunsLinksFeedTheCrawl) {
  SiteSlots slots(1);
  Site(slots);
  const std::map<std::string, std::vector<std::string>> earlier = {
      {H + "/docs/", {H + "/docs/a", H + "/docs/b"}}, {H + "/docs/a", {H + "/docs/c", H + "/docs/b"}}};
  CrawlSettings settings;
  settings.depth = 2;
  settings.earlier = [&earlier](const std::string& url) -> const std::vector<std::string>* {
    auto it = earlier.find(url);
    return it == earlier.end() ? nullptr : &it->second;
  };
  EXPECT_EQ(Crawl(slots, {H + "/docs/"}, settings),
            (std::vector<Written>{{H + "/docs/b", 1, H + "/docs/"}, {H + "/docs/c", 2, H + "/docs/a"},
                                  {H + "/docs/d", 2, H + "/docs/b"}, {H + "/docs/~b", 2, H + "/docs/b"}}));
  EXPECT_EQ(slots.begun, (std::vector<std::string>{H + "/docs/b", H + "/docs/c", H + "/docs/d", H + "/docs/~b"}));
}

}  // namespace
