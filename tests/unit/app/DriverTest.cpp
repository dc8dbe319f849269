/*
 * Runs the whole driver in process through RunDriver, with its surroundings replaced: a pipe for
 * standard output, a string for standard error, a map for the variables and a table of pages for
 * the fetcher. RunWith wires these together and returns what came out, so a test gives arguments
 * and compares bytes. FakeFetcher answers within Begin, while DelayedSlots answers later in
 * virtual time, for a run with several jobs. The exit codes expected are 0 for success, 1 for an
 * error that ends the run, 2 when a page failed and 130 for an interrupt.
 */
#include <fcntl.h>
#include <limits.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Application.h"
#include "Driver.h"
#include "Exception.h"
#include "HelpText.h"
#include "OutputStream.h"
#include "ScopeExit.h"
#include "app/Pipe.h"
#include "VirtualTime.h"

namespace {

using testing_support::Pipe;

// One slot that answers from a table within Begin, as the one-at-a-time
// fetch does, and records the order of calls.
class FakeFetcher : public app::run::PageSlots {
 public:
  std::map<std::string, std::string> pages;
  // An entry here makes the page fail and the run go on, whereas throwOn raises out of Begin and
  // ends the run.
  std::map<std::string, std::string> failures;
  std::map<std::string, app::run::PageDetails> details;
  std::string throwOn;
  // Not owned. It points into the DriverRun, so the record outlives the fetcher, which is
  // destroyed when RunWith returns.
  std::vector<std::string>* calls;
  std::function<void()> atFetch;
  explicit FakeFetcher(std::vector<std::string>* c) : calls(c) {}
  size_t Count() const override { return 1; }
  void Prepare(size_t, std::function<void(engine::Result<void>)> done) override { done({}); }
  void Begin(size_t, const std::string& url, std::function<void(app::run::SlotResult)> done) override {
    // The hook comes before the URL is recorded, so a hook that throws leaves no call behind.
    if (atFetch) atFetch();
    // Recorded before the raise below, so the URL that ends a run is still listed: with throwOn
    // set to "b", the calls are "a" and "b".
    calls->push_back(url);
    if (url == throwOn) vcl::Raise(vcl::ENavigateError("Protocol error (Page.navigate): Cannot navigate to invalid URL"));
    app::run::SlotResult result;
    // A URL missing from the table gets an empty text and counts as a page that loaded, not as a
    // failure.
    result.text = pages[url];
    if (auto it = failures.find(url); it != failures.end()) result.failure = it->second;
    if (auto it = details.find(url); it != details.end()) result.details = it->second;
    done(std::move(result));
  }
  void Cancel() override {}
};

struct DriverRun {
  int code = -1;
  std::string out, err;
  std::vector<std::string> outAtFetch;  // what had reached the reader as each fetch began
  std::vector<std::string> calls;
  bool fetcherMade = false;
};

// What the driver tells of its entries, in order with the fetches and the
// lines for standard error.
struct ProgressLog : app::output::RunProgress {
  std::vector<std::string> events;
  void Awaiting(size_t entry, size_t count, const std::string& url) override {
    events.push_back("awaiting " + std::to_string(entry) + "/" + std::to_string(count) + " " + url);
  }
  void Written(size_t entry) override { events.push_back("written " + std::to_string(entry)); }
  void End() override { events.push_back("end"); }
};

// Runs the driver once. `setUp` is called only when the driver asks for its fetcher, so it has no
// effect in a run refused earlier. `slots` is used only if the settings ask for more than one job
// and there is more than one entry; otherwise the table fetcher serves.
DriverRun RunWith(std::vector<std::string> args, std::function<void(FakeFetcher&)> setUp = {},
                  std::map<std::string, std::string> variables = {}, ProgressLog* progress = nullptr,
                  app::run::PageSlots* slots = nullptr) {
  DriverRun run;
  Pipe pipe;
  app::output::OutputStream out(pipe.write);
  std::unique_ptr<FakeFetcher> fetcher;
  app::DriverEnvironment env{out,
                             [&](const std::string& s) {
                               run.err += s;
                               // Only the text before the first carriage return is logged, so a
                               // report of several lines becomes one short event.
                               if (progress) progress->events.push_back("stderr " + s.substr(0, s.find('\r')));
                             },
                             [&](const std::string& name) { return variables[name]; },
                             [&](const app::cli::Settings& settings, size_t entries) -> app::run::PageSlots* {
                               run.fetcherMade = true;
                               if (slots && settings.jobs > 1 && entries > 1) return slots;
                               fetcher = std::make_unique<FakeFetcher>(&run.calls);
                               fetcher->atFetch = [&] {
                                 // Draining as the fetch begins captures just what the driver has
                                 // already passed to the pipe; text still held in its buffer does
                                 // not show up.
                                 run.out += pipe.Drain();
                                 run.outAtFetch.push_back(run.out);
                                 if (progress) progress->events.push_back("fetch");
                               };
                               // Called after the default hook is installed, so a test can replace
                               // atFetch. Such a run then logs no "fetch" events and fills no
                               // outAtFetch.
                               if (setUp) setUp(*fetcher);
                               return fetcher.get();
                             },
                             [&](const app::cli::Settings&) -> app::output::RunProgress* { return progress; }};
  args.insert(args.begin(), "pageSifter");
  std::vector<const char*> argv;
  // The pointers stay valid because `args` is not changed after the program name has been
  // inserted.
  for (auto& a : args) argv.push_back(a.c_str());
  run.code = app::RunDriver(static_cast<int>(argv.size()), argv.data(), env);
  // Picks up what was written after the last fetch began, which includes the last entry's text.
  run.out += pipe.Drain();
  return run;
}

TEST(Driver, HelpFetchesNothing) {
  // The switch counts in upper case and after two URLs, neither of which is fetched.
  DriverRun run = RunWith({"a", "b", "-HELP"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, app::cli::HelpText());
  EXPECT_FALSE(run.fetcherMade);
  EXPECT_EQ(run.err, "");
}

TEST(Driver, OneEntryHasNoHeader) {
  DriverRun run = RunWith({"u"}, [](FakeFetcher& f) { f.pages["u"] = "line 1\r\nline 2"; });
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "line 1\r\nline 2\r\n\r\n");
}

TEST(Driver, SeveralEntriesGetHeadersInOrder) {
  DriverRun run = RunWith({"u1", "u2", "u1"}, [](FakeFetcher& f) {
    f.pages["u1"] = "one";
    f.pages["u2"] = "";
  });
  EXPECT_EQ(run.code, 0);
  // The empty page still gets its line end, which shows as a blank line under its header. The
  // extra line end after the last entry closes the whole run. u1 is given twice and is fetched and
  // printed twice.
  EXPECT_EQ(run.out, "RESULTS FOR: u1\r\none\r\nRESULTS FOR: u2\r\n\r\nRESULTS FOR: u1\r\none\r\n\r\n");
  EXPECT_EQ(run.calls, (std::vector<std::string>{"u1", "u2", "u1"}));
}

TEST(Driver, BytesGoOutUnconverted) {
  // These bytes are not valid UTF-8 and include a control character, so a conversion on the way in
  // or out would alter them.
  std::string bytes = "\xC4\xE4 \xFF\x01";
  DriverRun run = RunWith({bytes}, [&](FakeFetcher& f) { f.pages[bytes] = bytes; });
  EXPECT_EQ(run.out, bytes + "\r\n\r\n");
}

TEST(Driver, AFailedPageIsAnEmptyResultAStderrLineAndExitTwo) {
  DriverRun run = RunWith({"bad", "good"}, [](FakeFetcher& f) {
    f.pages["good"] = "fine";
    f.failures["bad"] = "net::ERR_CONNECTION_REFUSED";
  });
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "RESULTS FOR: bad\r\n\r\nRESULTS FOR: good\r\nfine\r\n\r\n");
  EXPECT_EQ(run.err, "pageSifter: cannot load bad: net::ERR_CONNECTION_REFUSED\r\n");
}

TEST(Driver, AnErrorEndsTheRunWithTheReport) {
  DriverRun run = RunWith({"a", "b", "c"}, [](FakeFetcher& f) {
    f.pages["a"] = "A";
    f.throwOn = "b";
  });
  EXPECT_EQ(run.code, 1);
  // What was written stays written, the failing entry's header included.
  EXPECT_EQ(run.out, "RESULTS FOR: a\r\nA\r\nRESULTS FOR: b\r\n");
  EXPECT_EQ(run.calls, (std::vector<std::string>{"a", "b"}));
  // rfind with position 0 is a test for how the string starts; the rest of the line is left
  // unchecked.
  EXPECT_EQ(run.err.rfind("Exception ENavigateError in module ", 0), 0u) << run.err;
  // The raised message has no full stop of its own, so the one after "URL" comes from the report.
  EXPECT_NE(run.err.find(".\r\nProtocol error (Page.navigate): Cannot navigate to invalid URL.\r\n\r\n"),
            std::string::npos);
}

TEST(Driver, TooManyArgumentsEndTheRunBeforeAnyFetch) {
  // One more than the limit of 100.
  DriverRun run = RunWith(std::vector<std::string>(101, "u"));
  EXPECT_EQ(run.code, 1);
  EXPECT_FALSE(run.fetcherMade);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Exception EArgumentError in module "), std::string::npos);
  EXPECT_NE(run.err.find("\r\nToo many arguments: at most 100 URLs can be given in one run.\r\n\r\n"),
            std::string::npos);
}

TEST(DriverProgress, EachEntryIsAwaitedWhileItIsFetchedAndTheRunEndsBeforeTheReport) {
  ProgressLog progress;
  DriverRun run = RunWith({"u1", "bad", "u2"}, [](FakeFetcher& f) { f.failures["bad"] = "net::ERR_CONNECTION_REFUSED"; },
                          {}, &progress);
  EXPECT_EQ(run.code, 2);
  // For the failed entry the line on standard error comes after the fetch and before "written", so
  // the entry is still the awaited one while its error is printed.
  EXPECT_EQ(progress.events,
            (std::vector<std::string>{"awaiting 0/3 u1", "fetch", "written 0", "awaiting 1/3 bad", "fetch",
                                      "stderr pageSifter: cannot load bad: net::ERR_CONNECTION_REFUSED", "written 1",
                                      "awaiting 2/3 u2", "fetch", "written 2", "end"}));

  ProgressLog ended;
  RunWith({"a", "b", "c"}, [](FakeFetcher& f) { f.throwOn = "b"; }, {}, &ended);
  // The seven are three for a, then awaiting and fetch for b, then "end" and the report. "end" has
  // to come first so that the progress display is finished before the report is printed.
  ASSERT_EQ(ended.events.size(), 7u);
  EXPECT_EQ(ended.events[5], "end");
  EXPECT_EQ(ended.events[6].rfind("stderr Exception ENavigateError in module ", 0), 0u) << ended.events[6];

  ProgressLog interrupted;
  // This replaces the hook that logs "fetch", so the log goes from "awaiting" directly to "end".
  // The signal number 2 gives exit code 130, which is 128 + 2, and no report is written.
  DriverRun signalled = RunWith({"a", "b"}, [](FakeFetcher& f) { f.atFetch = [] { throw vcl::EInterrupted(2); }; }, {},
                                &interrupted);
  EXPECT_EQ(signalled.code, 130);
  EXPECT_EQ(interrupted.events, (std::vector<std::string>{"awaiting 0/2 a", "end"}));
}

// Slots whose pages answer after a delay of their own, in virtual time.
class DelayedSlots : public app::run::PageSlots {
 public:
  std::map<std::string, std::chrono::milliseconds> delays;
  explicit DelayedSlots(size_t count) : count_(count) {}
  size_t Count() const override { return count_; }
  void Prepare(size_t, std::function<void(engine::Result<void>)> done) override {
    alarms_.push_back(vcl::Application().Time().After({}, [done] { done({}); }));
  }
  void Begin(size_t, const std::string& url, std::function<void(app::run::SlotResult)> done) override {
    // The page's text is its own URL, so the output shows which page landed under which header. A
    // URL without a delay of its own gets zero.
    alarms_.push_back(vcl::Application().Time().After(delays[url], [done, url] { done({url, {}, {}, {}}); }));
  }
  void Cancel() override { alarms_.clear(); }

 private:
  size_t count_;
  std::vector<std::unique_ptr<vcl::Alarm>> alarms_;
};

TEST(DriverProgress, WithSeveralJobsTheFirstEntryNotYetWrittenIsAwaited) {
  vcl::VirtualTime time;
  DelayedSlots slots(3);
  // The delays run against the order of the arguments: quicker is ready at 5 ms and quick at 10
  // ms, but both must be held until slow arrives at 300 ms.
  slots.delays = {{"slow", std::chrono::milliseconds(300)}, {"quick", std::chrono::milliseconds(10)},
                  {"quicker", std::chrono::milliseconds(5)}};
  ProgressLog progress;
  // Three jobs and three entries together meet RunWith's condition for handing over `slots`.
  DriverRun run = RunWith({"slow", "quick", "quicker"}, {}, {{"PAGESIFTER_JOBS", "3"}}, &progress, &slots);
  EXPECT_EQ(run.out, "RESULTS FOR: slow\r\nslow\r\nRESULTS FOR: quick\r\nquick\r\nRESULTS FOR: quicker\r\nquicker\r\n\r\n");
  EXPECT_EQ(progress.events,
            (std::vector<std::string>{"awaiting 0/3 slow", "written 0", "awaiting 1/3 quick", "written 1",
                                      "awaiting 2/3 quicker", "written 2", "end"}));
}

const std::map<std::string, std::string> kJsonLines = {{"PAGESIFTER_FORMAT", "jsonl"}};

// The fields after elapsed_ms, for a page read with the default waiting
// (the fake engine tells no status) and for a failed entry.
std::string PageTail(const std::string& outcome) {
  return ",\"status\":null,\"content_type\":\"\",\"title\":\"\",\"outcome\":\"" + outcome +
         "\",\"settled\":null,\"wait\":\"load\",\"content\":\"body\",\"article\":null,\"byline\":null,"
         "\"published\":null,\"lang\":null,\"site_name\":null,\"headline\":null}\n";
}
// A failed entry has null for content type and title, where a page that was read has empty
// strings, so a reader can tell the two cases apart.
const std::string kFailedTail =
    ",\"status\":null,\"content_type\":null,\"title\":null,\"outcome\":\"failed\",\"settled\":null,\"wait\":null,\"content\":null"
    ",\"article\":null,\"byline\":null,\"published\":null,\"lang\":null,\"site_name\":null,\"headline\":null}\n";

// Two pages and a failure between them: the same page twice, in order.
void TwoPagesAndAFailure(FakeFetcher& f) {
  f.pages["u1"] = "caf\xC3\xA9\r\nRESULTS FOR: x";
  // The record takes its text from here and not from `pages`. The lone carriage return comes out
  // as \n and the final line feed is dropped. The line that looks like a header must stay inside
  // the JSON string.
  f.details["u1"] = {"caf\xC3\xA9\rRESULTS FOR: x\n", "http://u1/final", std::chrono::milliseconds(12)};
  f.failures["bad"] = "net::ERR_CONNECTION_REFUSED";
  // The empty final URL appears in the record as null.
  f.details["bad"] = {"", "", std::chrono::milliseconds(3)};
}

TEST(DriverJsonLines, OneRecordPerEntryInOrderAndNothingElse) {
  DriverRun run = RunWith({"u1", "bad", "u1"}, TwoPagesAndAFailure, kJsonLines);
  const std::string page =
      "{\"url\":\"u1\",\"ok\":true,\"error\":null,\"text\":\"caf\xC3\xA9\\nRESULTS FOR: x\","
      "\"final_url\":\"http://u1/final\",\"elapsed_ms\":12" + PageTail("ok");
  const std::string failed =
      "{\"url\":\"bad\",\"ok\":false,\"error\":\"net::ERR_CONNECTION_REFUSED\",\"text\":\"\","
      "\"final_url\":null,\"elapsed_ms\":3" + kFailedTail;
  // Records follow one another directly, each with its own line feed, without headers or the blank
  // line that closes the text form.
  EXPECT_EQ(run.out, page + failed + page);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"u1", "bad", "u1"}));
  // Standard error and the exit code are those of the text form.
  DriverRun text = RunWith({"u1", "bad", "u1"}, TwoPagesAndAFailure);
  EXPECT_EQ(run.err, "pageSifter: cannot load bad: net::ERR_CONNECTION_REFUSED\r\n");
  EXPECT_EQ(run.err, text.err);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.code, text.code);
}

// A record is not held in the 128-byte buffer until a later one fills it.
TEST(DriverJsonLines, EachRecordReachesTheReaderBeforeTheNextFetch) {
  DriverRun run = RunWith({"a", "b"}, [](FakeFetcher& f) { f.pages["a"] = "A"; }, kJsonLines);
  ASSERT_EQ(run.outAtFetch.size(), 2u);
  EXPECT_EQ(run.outAtFetch[0], "");
  // The text is empty because no details were set for a, yet the outcome is "ok" because it is
  // judged by the page's own text, "A". In the next test that text is empty as well and the
  // outcome is "empty".
  EXPECT_EQ(run.outAtFetch[1],
            "{\"url\":\"a\",\"ok\":true,\"error\":null,\"text\":\"\",\"final_url\":null,\"elapsed_ms\":0" +
                PageTail("ok"));
}

TEST(DriverJsonLines, AnErrorEndsTheRunAndEntriesNotReachedGetNoRecord) {
  DriverRun run = RunWith({"a", "b", "c"}, [](FakeFetcher& f) { f.throwOn = "b"; }, kJsonLines);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"a", "b"}));
  // b was fetched but leaves nothing here, unlike the text form, where its header was already
  // written when the error came.
  EXPECT_EQ(run.out,
            "{\"url\":\"a\",\"ok\":true,\"error\":null,\"text\":\"\",\"final_url\":null,\"elapsed_ms\":0" +
                PageTail("empty"));
  EXPECT_EQ(run.err.rfind("Exception ENavigateError in module ", 0), 0u) << run.err;
}

TEST(DriverJsonLines, HelpIsPrintedAsInTheTextForm) {
  DriverRun run = RunWith({"a", "/?"}, {}, kJsonLines);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, app::cli::HelpText());
  EXPECT_FALSE(run.fetcherMade);
}

TEST(DriverSettings, TheFormatIsTextOrJsonLinesAndAnythingElseEndsTheRunBeforeAnyFetch) {
  struct Case {
    // A map and not a plain string, so that the unset variable can be a case of its own.
    std::map<std::string, std::string> variables;
    const char* out;  // nullptr: refused
  };
  const std::string record =
      "{\"url\":\"u\",\"ok\":true,\"error\":null,\"text\":\"\",\"final_url\":null,\"elapsed_ms\":0" +
      PageTail("empty");
  // Unset and empty both mean text. Otherwise the match is exact: a capital letter or a trailing
  // space is enough for a refusal.
  const Case cases[] = {
      {{}, "\r\n\r\n"},
      {{{"PAGESIFTER_FORMAT", ""}}, "\r\n\r\n"},
      {{{"PAGESIFTER_FORMAT", "text"}}, "\r\n\r\n"},
      {{{"PAGESIFTER_FORMAT", "jsonl"}}, record.c_str()},
      {{{"PAGESIFTER_FORMAT", "xml"}}, nullptr},
      {{{"PAGESIFTER_FORMAT", "JSONL"}}, nullptr},
      {{{"PAGESIFTER_FORMAT", "json"}}, nullptr},
      {{{"PAGESIFTER_FORMAT", "jsonl "}}, nullptr},
      {{{"PAGESIFTER_FORMAT", "Text"}}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string value = c.variables.empty() ? "(unset)" : c.variables.begin()->second;
    DriverRun run = RunWith({"u"}, {}, c.variables);
    if (c.out) {
      EXPECT_EQ(run.code, 0) << value;
      EXPECT_EQ(run.out, c.out) << value;
      continue;
    }
    EXPECT_EQ(run.code, 1) << value;
    EXPECT_FALSE(run.fetcherMade) << value;
    EXPECT_EQ(run.out, "") << value;
    // This prefix includes the module name too, so it depends on the test program being called
    // unit_tests.
    EXPECT_EQ(run.err.rfind("Exception ESettingError in module unit_tests at ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(".\r\nPAGESIFTER_FORMAT must be text or jsonl, not: " + value + ".\r\n\r\n"),
              std::string::npos)
        << run.err;
    // A help switch still wins.
    EXPECT_EQ(RunWith({"u", "-h"}, {}, c.variables).out, app::cli::HelpText()) << value;
  }
}

TEST(DriverSettings, JobsAreAWholeNumberFromOneTo64) {
  struct Case {
    const char* value;
    int jobs;  // 0: refused
  };
  // An empty value gives the default of one job. The bounds are tested on both sides, 1 and 64
  // against 0 and 65, and a space before or after the digit is refused.
  const Case cases[] = {{"", 1}, {"1", 1}, {"4", 4}, {"64", 64}, {"0", 0},   {"65", 0},
                        {"-1", 0}, {"2.5", 0}, {"four", 0}, {" 4", 0}, {"100", 0}, {"4 ", 0}};
  for (const Case& c : cases) {
    std::map<std::string, std::string> variables{{"PAGESIFTER_JOBS", c.value}};
    if (c.jobs) {
      // An accepted value is read straight from the settings, since the output of a run would not
      // show the number of jobs.
      EXPECT_EQ(app::cli::ReadSettings([&](const std::string& name) { return variables[name]; }).jobs, c.jobs) << c.value;
      continue;
    }
    DriverRun run = RunWith({"u", "v"}, {}, variables);
    EXPECT_EQ(run.code, 1) << c.value;
    EXPECT_FALSE(run.fetcherMade) << c.value;
    EXPECT_NE(run.err.find(".\r\nPAGESIFTER_JOBS must be a whole number from 1 to 64, not: " + std::string(c.value) +
                           ".\r\n\r\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(RunWith({"u", "/?"}, {}, variables).out, app::cli::HelpText()) << c.value;
  }
}

// A directory opens like a file and reads as an empty one: the run would go
// without its headers or cookies, or fetch every URL of an earlier run again.
TEST(DriverSettings, ADirectoryNamedForAFileEndsTheRunBeforeAnyFetch) {
  std::string folder = (std::filesystem::temp_directory_path() / "pageSifter-unit-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // Set up only once the folder exists, and runs however the test is left. A plain remove is
  // enough because the folder stays empty.
  auto removed = vcl::ScopeExit([&] { std::filesystem::remove(folder); });
  for (const std::string name : {"PAGESIFTER_HEADERS", "PAGESIFTER_COOKIES", "PAGESIFTER_SKIP", "PAGESIFTER_URLS"}) {
    SCOPED_TRACE(name);
    const bool urls = name == "PAGESIFTER_URLS";  // the URLs come from there alone
    // PAGESIFTER_URLS is tested without arguments, so the unreadable source is the only one that
    // could supply a URL; the other three need a URL to have something to run.
    DriverRun run = RunWith(urls ? std::vector<std::string>{} : std::vector<std::string>{"u"}, {},
                            {{name, folder}, {"PAGESIFTER_FORMAT", "jsonl"}});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(run.out, "");
    // The ending is the system's own wording for EISDIR, which the driver adds after the
    // variable's name and the path.
    EXPECT_NE(run.err.find(".\r\n" + name + " cannot be read: " + folder + ": Is a directory.\r\n"), std::string::npos)
        << run.err;
  }
}

}  // namespace
