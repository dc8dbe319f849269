/*
 * Checks two readers of text input: one gives URLs line by line from a descriptor, the other turns
 * the JSON Lines output of an earlier run into the URLs to skip and the links to follow. The URL
 * reader gets its bytes either whole from an in-memory file or in pieces through a pipe, so that
 * splitting into lines and waiting for more are tested apart. The skip list is read from strings
 * built out of sample records, some of them cut short or damaged. Refused input must throw with
 * the exact message, which names the source and, for a bad line, its number.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Settings.h"
#include "SignalWatch.h"
#include "SkipList.h"
#include "UrlFile.h"

namespace {

// A file holding `content`, read from its start; closed when it goes.
class FileWith {
 public:
  // The file lives in memory only, so it has no path to choose or remove.
  explicit FileWith(const std::string& content) : fd_(memfd_create("urls", MFD_CLOEXEC)) {
    EXPECT_EQ(write(fd_, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // Writing leaves the offset at the end, where a reader would find the file empty.
    lseek(fd_, 0, SEEK_SET);
  }
  ~FileWith() { close(fd_); }
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// A blocking pipe the test writes to in pieces.
struct Pipe {
  // -1 marks an end that is not open.
  int read = -1, write = -1;
  // The flags go to both ends: O_NONBLOCK affects the writer as well as the reader.
  explicit Pipe(int flags = 0) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, flags), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close(read);
    CloseWriter();
  }
  // The bytes must go in with one call, so pieces have to be small enough for the pipe's buffer.
  // The :: is needed because the member of the same name hides the function.
  void Write(const std::string& bytes) const {
    EXPECT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Closing the writer is what lets the reader see the end of the input. The reset to -1 makes a
  // second call, such as the destructor's, do nothing instead of closing a number that may have
  // been reused.
  void CloseWriter() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// Reads until the first nullopt, then asks once more, since a reader at its end must not start
// over or fail.
std::vector<std::string> AllUrls(app::run::UrlFile& urls) {
  std::vector<std::string> all;
  while (std::optional<std::string> url = urls.Next()) all.push_back(*url);
  EXPECT_EQ(urls.Next(), std::nullopt) << "the end stays the end";
  return all;
}

std::vector<std::string> UrlsIn(const std::string& content) {
  // Declared before the reader so that the descriptor is closed only after the reader has gone.
  FileWith file(content);
  app::run::UrlFile urls(file.Fd(), "urls.txt");
  return AllUrls(urls);
}

TEST(UrlFile, GivesTheLinesThatAreNeitherBlankNorComments) {
  struct Case {
    const char* content;
    std::vector<std::string> urls;
  };
  // Lines are trimmed but not checked for being URLs: "help" and "-" come through as they are. A #
  // starts a comment only as the first character after blanks, so "#top" stays. In a new case,
  // split the literal after the byte order mark if a hex digit follows, or the escape will swallow
  // it.
  const Case cases[] = {
      {"", {}},
      {"\n\n", {}},
      {"http://a.test/\nhttp://b.test/\n", {"http://a.test/", "http://b.test/"}},
      {"http://a.test/\r\nhttp://b.test/", {"http://a.test/", "http://b.test/"}},
      {"http://a.test/\r", {"http://a.test/"}},
      {" \t http://a.test/ \t\r\n", {"http://a.test/"}},
      {"http://a.test/a b\n", {"http://a.test/a b"}},
      {"# list\n  # indented\n \t \r\n\nhttp://a.test/#top\n#last", {"http://a.test/#top"}},
      {"help\n-\n", {"help", "-"}},
      // A byte order mark is skipped before the first line only.
      {"\xEF\xBB\xBFhttp://a.test/\n\xEF\xBB\xBFhttp://b.test/\n", {"http://a.test/", "\xEF\xBB\xBFhttp://b.test/"}},
      {"\xEF\xBB\xBF# list\nhttp://a.test/\n", {"http://a.test/"}},
      {"\xEF\xBB\xBF\r\nhttp://a.test/\n", {"http://a.test/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(UrlsIn(c.content), c.urls);
  }
}

// The bound is on a line without its line end; a longer line is refused by
// its number once it is read, after the URLs before it have been given.
TEST(UrlFile, ALineLongerThanTheBoundIsRefusedByItsNumber) {
  const std::string atBound(app::run::kMaxUrlLine, 'x');
  const std::string over(app::run::kMaxUrlLine + 1, 'x');
  const std::string head = "http://a.test/\n# comment\n";
  // The input is one byte over the bound, but the final CR belongs to the line end even though no
  // LF follows it.
  EXPECT_EQ(UrlsIn(atBound + "\r"), std::vector<std::string>{atBound});  // read whole before its LF came
  for (const char* end : {"\n", "\r\n", ""}) {  // the last: the file ends with the long line
    SCOPED_TRACE(std::string(end).size());
    // The line end goes with the text after the long line; with an empty end nothing follows at
    // all.
    const std::string next = *end ? end + std::string("http://b.test/") : "";
    const std::vector<std::string> all = *end ? std::vector<std::string>{"http://a.test/", atBound, "http://b.test/"}
                                              : std::vector<std::string>{"http://a.test/", atBound};
    EXPECT_EQ(UrlsIn(head + atBound + next), all);
    // One byte over, and three times that length, so that a line far beyond the bound is still
    // counted as one line.
    for (const std::string& tooLong : {over, over + over + over}) {
      FileWith file(head + tooLong + next);
      app::run::UrlFile urls(file.Fd(), "standard input");
      EXPECT_EQ(urls.Next(), "http://a.test/");
      try {
        urls.Next();
        ADD_FAILURE() << "accepted";
      } catch (const app::cli::ESettingError& e) {
        EXPECT_STREQ(e.what(),
                     "PAGESIFTER_URLS must be a file of URLs, one a line of at most 65536 bytes, not: "
                     "standard input line 3");
      }
    }
  }
}

// A run starts on the first URL while the list is still being written.
TEST(UrlFile, GivesEachLineAsSoonAsItIsComplete) {
  Pipe pipe;
  app::run::UrlFile urls(pipe.read, "urls.fifo");
  // The second line is left unfinished. The first must come back without waiting for more bytes or
  // for the end.
  pipe.Write("http://a.test/\nhttp://b.");
  EXPECT_EQ(urls.Next(), "http://a.test/");
  pipe.Write("test/\nhttp://c.test/");
  EXPECT_EQ(urls.Next(), "http://b.test/");
  // The last line has no LF, so only the end of the input completes it. With the writer open, the
  // next call would go on waiting.
  pipe.CloseWriter();
  EXPECT_EQ(urls.Next(), "http://c.test/");
  EXPECT_EQ(urls.Next(), std::nullopt);
}

// An empty pipe with O_NONBLOCK fails a read with EAGAIN, which must count neither as an error nor
// as the end.
TEST(UrlFile, WaitsOnANonBlockingDescriptorInsteadOfFailing) {
  Pipe pipe(O_NONBLOCK);
  app::run::UrlFile urls(pipe.read, "standard input");
  pipe.Write("http://a.test/\nhttp://b.");
  EXPECT_EQ(urls.Next(), "http://a.test/");
  // Whether the rest comes before or during the wait, the line is the same.
  std::thread writer([&pipe] {
    pipe.Write("test/\n");
    pipe.CloseWriter();
  });
  EXPECT_EQ(urls.Next(), "http://b.test/");
  // The thread uses the pipe, so it must finish before the pipe is destroyed. The check above is
  // an EXPECT because an ASSERT would return past this join, and destroying a joinable thread ends
  // the process.
  writer.join();
  EXPECT_EQ(urls.Next(), std::nullopt);
}

TEST(UrlFile, AReadThatFailsIsReportedWithTheReason) {
  Pipe pipe;
  app::run::UrlFile urls(pipe.write, "urls.txt");  // the end that cannot be read
  try {
    urls.Next();
    ADD_FAILURE() << "accepted";
  } catch (const app::cli::ESettingError& e) {
    EXPECT_STREQ(e.what(), "PAGESIFTER_URLS cannot be read: urls.txt: Bad file descriptor");
  }
}

TEST(UrlFile, ACaughtSignalEndsTheWaitForTheNextLine) {
  Pipe pipe;
  // Made before the signal is raised, as SIGTERM would by default end the test process.
  platform::SignalWatch signals;
  app::run::UrlFile urls(pipe.read, "standard input", &signals);
  pipe.Write("http://a.test/\n");
  EXPECT_EQ(urls.Next(), "http://a.test/");
  // The pipe is now empty and its writer still open, so nothing but the signal can end the next
  // call.
  std::raise(SIGTERM);
  try {
    urls.Next();
    ADD_FAILURE() << "went on";
  } catch (const vcl::EInterrupted& e) {
    EXPECT_EQ(e.Signal, SIGTERM);
  }
}

// One record without its line end. The \n in the raw string stays a backslash and an n, which
// keeps the record on one line. The URL is put in unescaped, so it must hold no quotes or
// backslashes.
std::string Record(const std::string& url, const std::string& outcome) {
  return R"({"url":")" + url + R"(","ok":true,"error":null,"text":"a\nb","final_url":")" + url +
         R"(","elapsed_ms":12,"outcome":")" + outcome + R"(","status":200})";
}

app::output::SkipList SkipIn(const std::string& content) {
  std::istringstream in(content);
  return app::output::ReadSkipList(in, "earlier.jsonl");
}

TEST(SkipList, HoldsTheUrlsWhoseTextIsInAlready) {
  // Outcomes are compared exactly, so "OK" does not count as "ok". Whole records lacking a usable
  // URL or outcome are passed over without an error.
  const app::output::SkipList skip =
      SkipIn(Record("http://ok.test/", "ok") + "\n" + Record("http://empty.test/", "empty") + "\n\n" +
             Record("http://failed.test/", "failed") + "\n" + Record("http://http-error.test/", "http_error") + "\n" +
             Record("http://challenge.test/", "challenge") + "\n" + Record("http://partial.test/", "partial") + "\n" +
             Record("http://OK.test/", "OK") + "\n" +
             R"({"url":"http://no-outcome.test/","ok":true})" "\n"
             R"({"outcome":"ok","ok":true})" "\n"
             R"({"url":null,"outcome":"ok"})" "\n"
             R"({"url":"http://outcome-null.test/","outcome":null})" "\n" +
             Record("http://ok.test/", "failed") + "\r\n");  // fetched once already: still skipped
  EXPECT_EQ(skip.urls, (std::unordered_set<std::string>{"http://ok.test/", "http://empty.test/"}));
  EXPECT_FALSE(skip.damagedEnd);
  EXPECT_FALSE(skip.endsWithoutLineFeed);
}

// A crawl taken up again follows the links of what it skips, those that
// say nofollow aside; a record without links gives none.
TEST(SkipList, KeepsTheLinksAnEarlierCrawlMayFollow) {
  // Entries that are no object, or whose url is no string, are dropped without losing the links
  // after them. The failed record gives neither its URL nor its links.
  const app::output::SkipList skip = SkipIn(
      R"({"url":"http://a.test/","outcome":"ok","links":[{"url":"http://a.test/1"},{"url":"http://a.test/2","rel":"nofollow"},)"
      R"("junk",{"url":3},{"url":"http://a.test/3"}]})" "\n"
      R"({"url":"http://b.test/","outcome":"empty","links":null})" "\n"
      R"({"url":"http://c.test/","outcome":"failed","links":[{"url":"http://c.test/1"}]})" "\n");
  EXPECT_EQ(skip.urls, (std::unordered_set<std::string>{"http://a.test/", "http://b.test/"}));
  // The record with null links has no entry here, not an empty one.
  EXPECT_EQ(skip.links, (std::unordered_map<std::string, std::vector<std::string>>{
                            {"http://a.test/", {"http://a.test/1", "http://a.test/3"}}}));
}

// A run killed while writing leaves part of a record as the last line.
TEST(SkipList, IgnoresALastLineCutShortAndSaysHowTheFileEnds) {
  const std::string whole = Record("http://a.test/", "ok") + "\n";
  // The first 40 bytes end inside the "error" key. The URL is complete by then but the outcome is
  // not, so it must not be skipped.
  const std::string cut = Record("http://b.test/", "ok").substr(0, 40);
  struct Case {
    std::string content;
    bool damagedEnd, endsWithoutLineFeed;
    size_t urls;
  };
  // The two flags are independent: a whole record without LF still counts, and a cut one may be
  // followed by LF. Blank lines after the cut do not stop it from being the last line.
  const Case cases[] = {
      {"", false, false, 0},
      {whole, false, false, 1},
      {whole + Record("http://b.test/", "ok"), false, true, 2},
      {whole + cut, true, true, 1},
      {whole + cut + "\n", true, false, 1},
      {whole + cut + "\n\n", true, false, 1},
      {whole + "{", true, true, 1},
      {whole + "\n", false, false, 1},
      {cut, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const app::output::SkipList skip = SkipIn(c.content);
    EXPECT_EQ(skip.damagedEnd, c.damagedEnd);
    EXPECT_EQ(skip.endsWithoutLineFeed, c.endsWithoutLineFeed);
    EXPECT_EQ(skip.urls.size(), c.urls);
  }
}

// Killed, resumed (its records appended on a new line), and resumed again.
// The cut may fall anywhere in the record, its first key too.
TEST(SkipList, ARecordCutShortBeforeRecordsOfALaterRunIsIgnored) {
  const std::string record = Record("http://b.test/", "ok");
  // The shorter cuts leave {"url": then {"url" then {"u and finally a lone brace.
  for (size_t cutAt : {40, 7, 6, 3, 1}) {
    SCOPED_TRACE(record.substr(0, cutAt));
    const app::output::SkipList skip = SkipIn(Record("http://a.test/", "ok") + "\n" + record.substr(0, cutAt) + "\n" +
                                      Record("http://c.test/", "ok") + "\n");
    EXPECT_EQ(skip.urls, (std::unordered_set<std::string>{"http://a.test/", "http://c.test/"}));
    // The last line is whole, so the cut before it does not mark the end as damaged.
    EXPECT_FALSE(skip.damagedEnd);
  }
}

TEST(SkipList, ADamagedLineBeforeTheLastIsRefusedByItsNumber) {
  const std::string first = Record("http://a.test/", "ok") + "\n\n";
  for (const std::string& damaged : {std::string("[1,2]"), std::string("\"text\""), std::string("url http://b.test/"),
                                     std::string("{\"ur!"), std::string("{\"outcome\":")}) {
    SCOPED_TRACE(damaged);
    try {
      SkipIn(first + damaged + "\n\n" + Record("http://c.test/", "ok") + "\n");
      ADD_FAILURE() << "accepted";
    } catch (const app::cli::ESettingError& e) {
      EXPECT_STREQ(e.what(), "PAGESIFTER_SKIP must be a JSON Lines output of pageSifter, not: earlier.jsonl line 3");
    }
  }
}

}  // namespace
