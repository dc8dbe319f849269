#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Application.h"
#include "Exception.h"
#include "EntryList.h"
#include "Scheduler.h"
#include "VirtualTime.h"

namespace {

using namespace std::chrono_literals;

// Slots whose pages answer after a scripted delay, in virtual time.
class FakeSlots : public app::run::PageSlots {
 public:
  struct Page {
    std::chrono::milliseconds delay{10};
    std::string text;
    std::optional<std::string> failure;
    bool runEnding = false;
    std::optional<int> status;
    std::string retryAfter;
    bool browserFailed = false;  // as a resource: our browser failed, the server unheard
  };
  std::map<std::string, Page> pages;
  std::map<std::string, std::vector<Page>> tries;  // a page per try, the last one again after them
  std::map<std::string, int> hostInFlight, hostMost;
  std::vector<std::optional<std::string>> prepareErrors;  // per slot; missing: ready
  std::vector<std::pair<size_t, std::string>> begun;      // (slot, url) in order
  std::vector<vcl::TimeSource::Clock::time_point> begunAt;  // when, in the same order
  int inFlight = 0, mostInFlight = 0, cancels = 0;
  std::function<void()> onResult;  // runs as each result comes in

  explicit FakeSlots(size_t count) : count_(count) {}
  size_t Count() const override { return count_; }
  void Prepare(size_t slot, std::function<void(engine::Result<void>)> done) override {
    std::optional<std::string> error = slot < prepareErrors.size() ? prepareErrors[slot] : std::nullopt;
    Later(1ms, [done, error] {
      done(error ? engine::Result<void>::Failure(engine::Failure(*error)) : engine::Result<void>{});
    });
  }
  void Begin(size_t slot, const std::string& url, std::function<void(app::run::SlotResult)> done) override {
    mostInFlight = std::max(mostInFlight, ++inFlight);
    const Page page = Begun(slot, url);
    const std::string host = Host(url);
    Later(page.delay, [this, done, page, host] {
      --inFlight;
      --hostInFlight[host];
      if (onResult) onResult();
      app::run::SlotResult result;
      result.text = page.text;
      result.failure = page.failure;
      result.details.facts.status = page.status;
      result.details.facts.retryAfter = page.retryAfter;
      if (page.runEnding) {
        try {
          vcl::Raise(vcl::ENavigateError("refused"));
        } catch (...) {
          result.error = std::current_exception();
        }
      }
      done(result);
    });
  }
  // A page of `pages` as bytes: its status and text, or a failure that is
  // the network's ("net::...") or, where marked, the browser's.
  void FetchResource(size_t slot, const std::string& url, size_t, std::function<void(engine::ResourceFetch)> done,
                     std::chrono::milliseconds = {}) override {
    const Page page = Begun(slot, url);
    const std::string host = Host(url);
    Later(page.delay, [this, done, page, host] {
      --hostInFlight[host];
      engine::ResourceFetch fetched;
      using Kind = engine::NavigationFailure::Kind;
      if (page.runEnding)
        fetched.failure = engine::NavigationFailure{Kind::EngineFailed, "no browser"};
      else if (page.browserFailed)
        fetched.failure = engine::NavigationFailure{Kind::NotLoaded, page.failure.value_or("")};
      else if (page.failure)
        fetched.unreachable = *page.failure;
      else
        fetched.status = page.status;
      fetched.body = page.text;
      done(fetched);
    });
  }
  void Cancel() override {
    ++cancels;
    alarms_.clear();
  }

 private:
  // Notes a fetch of `url` in `slot` and gives the page of this try of it.
  Page Begun(size_t slot, const std::string& url) {
    begun.emplace_back(slot, url);
    begunAt.push_back(vcl::Application().Time().Now());
    const std::string host = Host(url);
    hostMost[host] = std::max(hostMost[host], ++hostInFlight[host]);
    Page page = pages[url];
    if (auto it = tries.find(url); it != tries.end()) {
      const size_t tried = std::count_if(begun.begin(), begun.end(), [&](const auto& b) { return b.second == url; });
      page = it->second[std::min(tried, it->second.size()) - 1];
    }
    return page;
  }
  static std::string Host(const std::string& url) {
    const size_t start = url.find("//");
    return start == std::string::npos ? "" : url.substr(start + 2, url.find('/', start + 2) - start - 2);
  }
  void Later(std::chrono::milliseconds delay, std::function<void()> action) {
    alarms_.push_back(vcl::Application().Time().After(delay, std::move(action)));
  }
  size_t count_;
  std::vector<std::unique_ptr<vcl::Alarm>> alarms_;
};

// Writes what the driver's writer would, as one string.
class RecordingSink : public app::run::ResultSink {
 public:
  std::string written;
  std::vector<int> tries;
  void Header(const std::string& url) override { written += "[" + url + "]"; }
  void Result(const std::string&, const app::run::SlotResult& result) override {
    written += result.text + (result.failure ? "!" + *result.failure : "") + ";";
    tries.push_back(result.tries);
  }
};

// Entries of a list, run with politeness.
void RunPolitely(const std::vector<std::string>& urls, app::run::PageSlots& slots, app::run::ResultSink& sink,
                 app::run::PolitenessSettings politeness) {
  app::run::EntryList entries(urls);
  politeness.jitter = [] { return 0.5; };  // waits without jitter
  app::run::RunEntries(entries, slots, sink, {}, std::move(politeness));
}

TEST(Scheduler, PagesAnsweringOutOfOrderAreWrittenInOrderWhileTheSlotsGoOn) {
  vcl::VirtualTime time;
  FakeSlots slots(3);
  slots.pages = {{"a", {300ms, "A", {}, false}}, {"b", {10ms, "B", {}, false}}, {"c", {20ms, "C", "gone", false}},
                 {"d", {10ms, "D", {}, false}},  {"e", {50ms, "E", {}, false}}};
  RecordingSink sink;
  app::run::RunEntries({"a", "b", "c", "d", "e"}, slots, sink);
  EXPECT_EQ(sink.written, "[a]A;[b]B;[c]C!gone;[d]D;[e]E;");
  EXPECT_EQ(slots.mostInFlight, 3);
  // b's and c's slots took d and e while a was still loading: the run
  // took a's time, not a's and then the others'.
  EXPECT_EQ(time.Elapsed(), 1ms + 300ms);  // the slots are prepared in 1 ms
}

// One page that takes long, among many quick ones: the other slot goes on
// until the held results reach their bound, and resumes once the slow one
// is written; the results come out in order.
TEST(Scheduler, HeldResultsStayWithinTheirBoundAndOrderIsKept) {
  vcl::VirtualTime time;
  const auto start = time.Now();
  FakeSlots slots(2);
  std::vector<std::string> urls = {"slow"};
  slots.pages["slow"] = {3000ms, "S", {}, false};
  for (int i = 0; i < 40; ++i) {
    urls.push_back("q" + std::to_string(i));
    slots.pages[urls.back()] = {100ms, "Q" + std::to_string(i), {}, false};
  }
  RecordingSink sink;
  app::run::RunEntries(urls, slots, sink);
  std::string expected = "[slow]S;";
  for (int i = 0; i < 40; ++i) expected += "[q" + std::to_string(i) + "]Q" + std::to_string(i) + ";";
  EXPECT_EQ(sink.written, expected);
  // While "slow" loaded (from 1 ms, after the slots were prepared) the
  // other slot fetched 8 per slot and then waited; the other 24 came after
  // it was written, two at a time.
  const auto slowDone = start + 1ms + 3000ms;
  const auto beforeSlowDone =
      std::count_if(slots.begunAt.begin(), slots.begunAt.end(), [&](auto at) { return at < slowDone; });
  EXPECT_EQ(beforeSlowDone, static_cast<long>(app::run::kHeldPerSlot * 2 + 1));
  EXPECT_EQ(time.Elapsed(), 1ms + 3000ms + 24 / 2 * 100ms);
}

TEST(Scheduler, ARunEndingErrorComesInItsTurnAfterTheEntriesBeforeIt) {
  vcl::VirtualTime time;
  FakeSlots slots(2);
  slots.pages = {{"a", {100ms, "A", {}, false}}, {"bad", {5ms, "", {}, true}}, {"c", {5ms, "C", {}, false}}};
  RecordingSink sink;
  EXPECT_THROW(app::run::RunEntries({"a", "bad", "c"}, slots, sink), vcl::ENavigateError);
  EXPECT_EQ(sink.written, "[a]A;[bad]");
  EXPECT_EQ(slots.cancels, 1);
  vcl::Application().RunUntil([] { return false; }, time.Now() + 1s);  // nothing of the run answers any more
}

TEST(Scheduler, EntriesGoToTheSlotsThatCouldBePrepared) {
  vcl::VirtualTime time;
  FakeSlots slots(3);
  slots.prepareErrors = {std::string("queue full"), std::nullopt, std::string("queue full")};
  slots.pages = {{"a", {10ms, "A", {}, false}}, {"b", {10ms, "B", {}, false}}, {"c", {10ms, "C", {}, false}}};
  RecordingSink sink;
  app::run::RunEntries({"a", "b", "c"}, slots, sink);
  EXPECT_EQ(sink.written, "[a]A;[b]B;[c]C;");
  for (const auto& [slot, url] : slots.begun) EXPECT_EQ(slot, 1u) << url;

  FakeSlots none(2);
  none.prepareErrors = {std::string("no session: the Grid is full"), std::string("later")};
  RecordingSink nothing;
  try {
    app::run::RunEntries({"a"}, none, nothing);
    ADD_FAILURE() << "the run goes on";
  } catch (const vcl::EBrowserError& e) {
    EXPECT_STREQ(e.what(), "no session: the Grid is full");
  }
  EXPECT_EQ(nothing.written, "");
}

}  // namespace

namespace {

// Slots that note when the browsers were replaced, and what was under way then.
class RecyclingSlots : public FakeSlots {
 public:
  using FakeSlots::FakeSlots;
  std::vector<size_t> recycledAfter;  // entries begun before each recycling
  size_t memory = 0;
  void Recycle(std::function<void()> done) override {
    EXPECT_EQ(inFlight, 0) << "nothing may load while the browsers are replaced";
    recycledAfter.push_back(begun.size());
    memory = 0;
    done();
  }
  size_t BrowserMemory() const override { return memory; }
};

TEST(SchedulerRecycling, AfterSoManyEntriesTheSlotsDrainAndTheBrowsersAreReplaced) {
  vcl::VirtualTime time;
  RecyclingSlots slots(2);
  std::vector<std::string> urls;
  for (int i = 0; i < 7; ++i) {
    urls.push_back("u" + std::to_string(i));
    slots.pages[urls.back()] = {std::chrono::milliseconds(10 * (i + 1)), "T" + std::to_string(i), {}, false};
  }
  RecordingSink sink;
  app::run::RunEntries(urls, slots, sink, {3, 0});
  EXPECT_EQ(slots.recycledAfter, (std::vector<size_t>{3, 6}));  // none after the last: no entry needs it
  EXPECT_EQ(sink.written, "[u0]T0;[u1]T1;[u2]T2;[u3]T3;[u4]T4;[u5]T5;[u6]T6;");
}

TEST(SchedulerRecycling, ABrowserHoldingTooMuchIsReplacedBeforeTheNextEntry) {
  vcl::VirtualTime time;
  RecyclingSlots slots(1);
  for (const char* url : {"a", "b", "c", "d"}) slots.pages[url] = {10ms, url, {}, false};
  slots.onResult = [&slots] { slots.memory += 400u << 20; };
  RecordingSink sink;
  app::run::RunEntries({"a", "b", "c", "d"}, slots, sink, {0, 700u << 20});
  EXPECT_EQ(slots.recycledAfter, (std::vector<size_t>{2}));  // over 700 MiB after b: 800 MiB
  EXPECT_EQ(sink.written, "[a]a;[b]b;[c]c;[d]d;");
}

}  // namespace

namespace {

// The times an entry was begun at, from the run's start.
std::vector<std::chrono::milliseconds> BegunAt(const FakeSlots& slots, const std::string& url,
                                               vcl::TimeSource::Clock::time_point start) {
  std::vector<std::chrono::milliseconds> at;
  for (size_t i = 0; i < slots.begun.size(); ++i)
    if (slots.begun[i].second == url)
      at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(slots.begunAt[i] - start));
  return at;
}

TEST(SchedulerPoliteness, AFailureThatPassesIsTriedAgainAfterWaitsThatDouble) {
  vcl::VirtualTime time;
  const auto start = time.Now();
  FakeSlots slots(1);
  slots.tries["http://h/r"] = {{10ms, "", "net::ERR_CONNECTION_RESET"}, {10ms, "", "net::ERR_CONNECTION_RESET"},
                               {10ms, "R", {}}};
  slots.pages["http://h/gone"] = {10ms, "", "net::ERR_CONNECTION_REFUSED"};
  slots.pages["http://h/404"] = {10ms, "missing", {}, false, 404};
  RecordingSink sink;
  app::run::PolitenessSettings politeness;
  politeness.retries = 2;
  RunPolitely({"http://h/r", "http://h/gone", "http://h/404"}, slots, sink, politeness);
  EXPECT_EQ(sink.written, "[http://h/r]R;[http://h/gone]!net::ERR_CONNECTION_REFUSED;[http://h/404]missing;");
  EXPECT_EQ(sink.tries, (std::vector<int>{3, 3, 1}));  // a 404 is never tried again
  // Prepared at 1 ms; each try takes 10 ms; then 1 s, then 2 s.
  EXPECT_EQ(BegunAt(slots, "http://h/r", start), (std::vector<std::chrono::milliseconds>{1ms, 1011ms, 3021ms}));
}

TEST(SchedulerPoliteness, RetryAfterHoldsTheWholeHostWhileOthersGoOn) {
  vcl::VirtualTime time;
  const auto start = time.Now();
  FakeSlots slots(1);
  slots.tries["http://h/r"] = {{10ms, "busy", {}, false, 503, "3"}, {10ms, "R", {}, false, 200}};
  slots.pages["http://h/x"] = {10ms, "X", {}};
  slots.pages["http://g/y"] = {10ms, "Y", {}};
  slots.pages["http://h/last"] = {10ms, "", {}, false, 503, "1"};
  RecordingSink sink;
  app::run::PolitenessSettings politeness;
  politeness.retries = 1;
  RunPolitely({"http://h/r", "http://h/x", "http://g/y", "http://h/last"}, slots, sink, politeness);
  // After its last try, a 503 page is a page.
  EXPECT_EQ(sink.written, "[http://h/r]R;[http://h/x]X;[http://g/y]Y;[http://h/last];");
  EXPECT_EQ(BegunAt(slots, "http://g/y", start), (std::vector<std::chrono::milliseconds>{11ms}));
  // r asked for 3 s at 11 ms: nothing of h before 3011 ms.
  EXPECT_EQ(BegunAt(slots, "http://h/r", start), (std::vector<std::chrono::milliseconds>{1ms, 3011ms}));
  EXPECT_GE(BegunAt(slots, "http://h/x", start).front(), 3011ms);
}

TEST(SchedulerPoliteness, AtMostSoManyEntriesOfAHostAtOnce) {
  vcl::VirtualTime time;
  FakeSlots slots(3);
  for (const char* url : {"http://a/1", "http://a/2", "http://a/3", "http://b/1", "http://b/2"})
    slots.pages[url] = {100ms, url, {}};
  RecordingSink sink;
  app::run::PolitenessSettings politeness;
  politeness.perHost = 1;
  RunPolitely({"http://a/1", "http://a/2", "http://a/3", "http://b/1", "http://b/2"}, slots, sink, politeness);
  EXPECT_EQ(sink.written,
            "[http://a/1]http://a/1;[http://a/2]http://a/2;[http://a/3]http://a/3;[http://b/1]http://b/1;"
            "[http://b/2]http://b/2;");
  EXPECT_EQ(slots.hostMost["a"], 1);
  EXPECT_EQ(slots.hostMost["b"], 1);
  EXPECT_EQ(time.Elapsed(), 1ms + 300ms);  // a's three one after another, b's beside them
}

TEST(SchedulerPoliteness, RobotsTxtIsFetchedOncePerOriginAndKeepsOutWhatItDisallows) {
  vcl::VirtualTime time;
  FakeSlots slots(2);
  slots.pages["http://r/robots.txt"] = {10ms, "User-agent: *\nDisallow: /private\n", {}, false, 200};
  slots.pages["http://down/robots.txt"] = {10ms, "", "net::ERR_CONNECTION_REFUSED"};
  slots.pages["http://none/robots.txt"] = {10ms, "Not found", {}, false, 404};
  slots.pages["http://busy/robots.txt"] = {10ms, "", {}, false, 503};
  const std::vector<std::string> urls = {"http://r/a",        "http://r/private/x", "http://down/a",
                                         "http://none/private", "http://busy/a",      "http://r/b"};
  for (const std::string& url : urls) slots.pages[url] = {10ms, "T", {}, false, 200};
  RecordingSink sink;
  app::run::PolitenessSettings politeness;
  politeness.robots = true;
  RunPolitely(urls, slots, sink, politeness);
  EXPECT_EQ(sink.written,
            "[http://r/a]T;[http://r/private/x]!disallowed by robots.txt;[http://down/a]!disallowed by robots.txt;"
            "[http://none/private]T;[http://busy/a]!disallowed by robots.txt;[http://r/b]T;");
  std::vector<std::string> begun;
  for (const auto& [slot, url] : slots.begun) begun.push_back(url);
  EXPECT_EQ(std::count(begun.begin(), begun.end(), "http://r/robots.txt"), 1);
  for (const char* never : {"http://r/private/x", "http://down/a", "http://busy/a"})
    EXPECT_EQ(std::count(begun.begin(), begun.end(), never), 0) << never;
}

// Our browser failing says nothing of the site: robots.txt is fetched again
// as often as an entry would be, and if the browser keeps failing, the
// origin's entries fail with its error, not as disallowed.
TEST(SchedulerPoliteness, ABrowserFailureWhileFetchingRobotsTxtIsRetriedAndNeverReadAsTheSitesWord) {
  using Page = FakeSlots::Page;
  const Page crashed{10ms, "", "the browser exited (signal 9)", false, std::nullopt, "", true};
  const Page rules{10ms, "User-agent: *\nDisallow: /private\n", {}, false, 200};
  struct Case {
    int retries;
    std::vector<Page> robotsTries;
    const char* written;
    int robotsFetches;
  };
  const Case cases[] = {
      {1, {crashed, rules}, "[http://r/a]T;[http://r/private]!disallowed by robots.txt;", 2},
      {0, {crashed, rules},
       "[http://r/a]!robots.txt could not be fetched: the browser exited (signal 9);"
       "[http://r/private]!robots.txt could not be fetched: the browser exited (signal 9);",
       1},
      {2, {crashed, crashed, crashed},
       "[http://r/a]!robots.txt could not be fetched: the browser exited (signal 9);"
       "[http://r/private]!robots.txt could not be fetched: the browser exited (signal 9);",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retries);
    vcl::VirtualTime time;
    FakeSlots slots(1);
    slots.tries["http://r/robots.txt"] = c.robotsTries;
    for (const char* url : {"http://r/a", "http://r/private"}) slots.pages[url] = {10ms, "T", {}, false, 200};
    RecordingSink sink;
    app::run::PolitenessSettings politeness;
    politeness.robots = true;
    politeness.retries = c.retries;
    RunPolitely({"http://r/a", "http://r/private"}, slots, sink, politeness);
    EXPECT_EQ(sink.written, c.written);
    EXPECT_EQ(std::count_if(slots.begun.begin(), slots.begun.end(),
                            [](const auto& b) { return b.second == "http://r/robots.txt"; }),
              c.robotsFetches);
  }
}

}  // namespace

namespace {

// Entries that come in as a pipe feeds them: the first at once, the rest
// only when the test hands them over.
class FedEntries : public app::run::EntrySource {
 public:
  std::vector<std::string> fed;
  bool closed = false;
  size_t next = 0;
  std::function<void()> ready;

  std::optional<std::string> Next() override {
    if (next < fed.size()) return fed[next++];
    EXPECT_TRUE(closed) << "Next() would wait for its input";
    return std::nullopt;
  }
  bool Waiting(std::function<void()> whenReady) override {
    if (next < fed.size() || closed) return false;
    ready = std::move(whenReady);
    return true;
  }
  void Feed(std::optional<std::string> url) {
    if (url)
      fed.push_back(*url);
    else
      closed = true;
    if (auto r = std::exchange(ready, nullptr)) r();
  }
};

TEST(Scheduler, AWaitForInputHoldsNoPageInFlight) {
  vcl::VirtualTime time;
  FakeSlots slots(2);
  slots.pages = {{"a", {100ms, "A", {}, false}}, {"b", {100ms, "B", {}, false}}};
  RecordingSink sink;
  FedEntries entries;
  entries.fed = {"a"};
  std::string writtenWhenFed;
  auto feed = time.After(500ms, [&] {
    writtenWhenFed = sink.written;
    entries.Feed("b");
  });
  auto close = time.After(700ms, [&] { entries.Feed(std::nullopt); });
  app::run::RunEntries(entries, slots, sink);
  EXPECT_EQ(writtenWhenFed, "[a]A;");  // written while the input had nothing more
  EXPECT_EQ(sink.written, "[a]A;[b]B;");
  EXPECT_EQ(time.Elapsed(), 700ms);  // the end of the input ends the run
}

}  // namespace
