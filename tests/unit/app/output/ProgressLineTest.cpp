#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "Application.h"
#include "LocaleText.h"
#include "ProgressLine.h"
#include "TerminalColumns.h"
#include "VirtualTime.h"

namespace {

using namespace std::chrono_literals;

// Each test runs in the C locale, which counts as UTF-8.
TEST(FitToColumns, CutsWholeCharactersByTheirDisplayWidth) {
  struct Case {
    const char* text;
    size_t columns;
    const char* shown;
  };
  // A text that does not fit gives up one column to the ellipsis. Four wide characters need 8
  // columns: in 7, three of them and the ellipsis fill the row exactly; in 6, a third would make
  // 7, so two stay and one column is left unused. With 0 columns there is no room even for the
  // ellipsis, and the result is empty.
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"abcd", 0, ""},
      {"\u6771\u4eac\u6771\u4eac", 8, "\u6771\u4eac\u6771\u4eac"},  // wide: two columns each
      {"\u6771\u4eac\u6771\u4eac", 7, "\u6771\u4eac\u6771\u2026"},
      {"\u6771\u4eac\u6771\u4eac", 6, "\u6771\u4eac\u2026"},
      {"\U0001F600\U0001F600x", 4, "\U0001F600\u2026"},  // beyond UTF-16's first plane
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},  // two bytes each
      // A combining mark stays with its letter and takes no column.
      {"e\u0301e\u0301e\u0301e\u0301", 4, "e\u0301e\u0301e\u0301e\u0301"},
      {"e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301\u2026"},
      // Nothing of the text may move the cursor or clear the screen.
      {"a\x1b[2J\rb\n\x7f", 20, "a?[2J?b??"},
      {"a\xc2\x9b" "b", 20, "a?b"},  // C1 control
      {"a\xff" "b", 20, "a\ufffd" "b"},  // no character: shown as the engine gets it
  };
  for (const Case& c : cases) EXPECT_EQ(app::output::FitToColumns(c.text, c.columns), c.shown) << c.text << " in " << c.columns;
}

// A status line on a recorded terminal, in virtual time.
struct Terminal {
  vcl::VirtualTime time;
  std::string bytes;
  // Asked for through a callback, so a test can change the width while the line is shown.
  size_t columns = 60;
  // Declared last because it uses the members above: they exist before it is built and outlive it.
  // Its callbacks hold the address of this object, which must therefore stay where it is.
  app::output::ProgressLine line{[this](const std::string& b) { bytes += b; }, [this] { return columns; }, time};

  // Empties the record as it returns it, so each check sees only what was written since the one
  // before.
  std::string Take() { return std::exchange(bytes, ""); }
  void Wait(std::chrono::milliseconds span) {
    // The condition never holds, so the loop runs for the whole span and any refresh due within it
    // takes place.
    vcl::Application().RunUntil([] { return false; }, time.Now() + span);
  }
};

// CR goes back to the start of the row, and the sequence after the text clears the rest of it, so
// a shorter status leaves nothing of a longer one behind.
std::string Status(const std::string& text) { return "\r" + text + "\x1b[K"; }
const std::string kErase = "\r\x1b[K";

TEST(ProgressLine, ShowsTheAwaitedEntryAndTheTimeSoFarRewrittenInPlace) {
  Terminal terminal;
  // The time shown counts from the start of the line, not from the entry: this second is already
  // in the first status.
  terminal.Wait(1s);
  EXPECT_EQ(terminal.Take(), "") << "nothing before an entry is awaited";
  terminal.line.Awaiting(0, 3, "http://a/");
  EXPECT_EQ(terminal.Take(), Status("[1/3] http://a/ 1.0 s"));
  // Refreshes come every 200 ms, so 650 ms hold three of them. The next entry then starts at 1.65
  // s and shows 1.6.
  terminal.Wait(650ms);
  EXPECT_EQ(terminal.Take(),
            Status("[1/3] http://a/ 1.2 s") + Status("[1/3] http://a/ 1.4 s") + Status("[1/3] http://a/ 1.6 s"));
  terminal.line.Written(0);
  terminal.line.Awaiting(1, 3, "http://b/");
  EXPECT_EQ(terminal.Take(), kErase + Status("[2/3] http://b/ 1.6 s"));
}

// URLs read as the run goes: how many there are is not known ahead.
TEST(ProgressLine, ACountNotKnownAheadShowsTheEntryAlone) {
  Terminal terminal;
  // Entries are numbered from 0 and shown from 1, so 41 reads as 42; a total of 0 stands for an
  // unknown one.
  terminal.line.Awaiting(41, 0, "http://a/");
  EXPECT_EQ(terminal.Take(), Status("[42] http://a/ 0.0 s"));
}

TEST(ProgressLine, AnotherLineGoesOutOnAnEmptyRowAndTheStatusComesBackAtTheNextRefresh) {
  Terminal terminal;
  const std::string failure = "pageSifter: cannot load http://bad/: net::ERR_CONNECTION_REFUSED\r\n";
  terminal.line.WriteLine(failure);
  EXPECT_EQ(terminal.Take(), failure) << "no status to erase yet";
  terminal.line.Awaiting(1, 2, "http://bad/");
  terminal.Take();
  terminal.line.WriteLine(failure);
  EXPECT_EQ(terminal.Take(), kErase + failure);
  terminal.line.WriteLine("a warning\r\n");
  EXPECT_EQ(terminal.Take(), "a warning\r\n") << "the status is already out of the way";
  // The warning did not bring the status back by itself; the refresh at 0.2 s does.
  terminal.Wait(200ms);
  EXPECT_EQ(terminal.Take(), Status("[2/2] http://bad/ 0.2 s"));
}

TEST(ProgressLine, TheEndErasesTheLineForGood) {
  // Both ways must leave the same trace, a single erase. Entry 1 is the last of two, as the
  // numbers start at 0.
  const std::pair<const char*, std::function<void(app::output::ProgressLine&)>> ends[] = {
      {"the last entry written", [](app::output::ProgressLine& line) { line.Written(1); }},
      {"the run ended", [](app::output::ProgressLine& line) { line.End(); }},
  };
  for (const auto& [name, end] : ends) {
    Terminal terminal;
    terminal.line.Awaiting(1, 2, "http://last/");
    terminal.Wait(300ms);
    terminal.Take();
    end(terminal.line);
    EXPECT_EQ(terminal.Take(), kErase) << name;
    // A refresh still running would show up in this second, and a second erase would show after
    // the End below; only the plain line may come out.
    terminal.Wait(1s);
    terminal.line.WriteLine("Exception EBrowserError in module pageSifter at 00001234.\r\n");
    terminal.line.End();
    EXPECT_EQ(terminal.Take(), "Exception EBrowserError in module pageSifter at 00001234.\r\n") << name;
  }
  Terminal ended;
  ended.line.End();
  ended.line.Awaiting(0, 1, "http://late/");
  ended.Wait(1s);
  EXPECT_EQ(ended.Take(), "") << "nothing is shown once the run is over";
}

// The line stays one column short of the terminal's width.
TEST(ProgressLine, TheUrlIsCutToTheTerminalsWidth) {
  struct Case {
    size_t columns;
    const char* url;
    const char* shown;  // empty: nothing drawn
  };
  // The count and the time take 12 columns with their spaces, and one column stays free. At 40
  // columns that leaves 27 for the URL: 26 characters and the ellipsis. The whole URL has 43, so
  // it fits from 56 columns on. At 13 nothing is left for it, and it goes together with its space;
  // below that, the rest of the line is cut.
  const Case cases[] = {
      {40, "http://example.com/some/long/path/to/a/page", "[1/9] http://example.com/some/lo\u2026 0.0 s"},
      {56, "http://example.com/some/long/path/to/a/page", "[1/9] http://example.com/some/long/path/to/a/page 0.0 s"},
      {55, "http://example.com/some/long/path/to/a/page", "[1/9] http://example.com/some/long/path/to/a/pa\u2026 0.0 s"},
      {30, "http://\u6771\u4eac\u6771\u4eac\u6771\u4eac.jp/", "[1/9] http://\u6771\u4eac\u6771\u4eac\u2026 0.0 s"},
      {14, "http://a/", "[1/9] \u2026 0.0 s"},
      {13, "http://a/", "[1/9] 0.0 s"},
      {10, "http://a/", "[1/9] 0.\u2026"},
      {1, "http://a/", ""},
  };
  for (const Case& c : cases) {
    Terminal terminal;
    terminal.columns = c.columns;
    terminal.line.Awaiting(0, 9, c.url);
    // An empty expectation means no bytes at all, not even the sequence that erases a row.
    EXPECT_EQ(terminal.Take(), *c.shown ? Status(c.shown) : "") << c.columns;
  }
  // A resized window is followed at the next refresh.
  Terminal terminal;
  terminal.line.Awaiting(0, 9, "http://example.com/some/long/path/to/a/page");
  terminal.Take();
  terminal.columns = 30;
  terminal.Wait(200ms);
  // 30 columns less the free one and the 12 around the URL leave 17: 16 characters and the
  // ellipsis.
  EXPECT_EQ(terminal.Take(), Status("[1/9] http://example.c\u2026 0.2 s"));
}

TEST(ProgressLine, OnlyWhereStandardErrorIsATerminalOfItsOwnAndNoTraceIsOn) {
  struct Case {
    bool errorIsTerminal, outputIsTerminal;
    std::map<std::string, std::string> variables;
    bool wanted;
  };
  // Each row after the first two breaks at least one condition, and one is enough to turn the line
  // off. For the debug variable, "0" counts as off, while "1" and "yes" both count as on.
  const Case cases[] = {
      {true, false, {}, true},
      {true, false, {{"PAGESIFTER_DEBUG", "0"}, {"TERM", "xterm"}}, true},
      {false, false, {}, false},
      {true, true, {}, false},
      {false, true, {}, false},
      {true, false, {{"PAGESIFTER_DEBUG", "1"}}, false},
      {true, false, {{"PAGESIFTER_DEBUG", "yes"}}, false},
      {true, false, {{"TERM", "dumb"}}, false},
  };
  for (const Case& c : cases) {
    // A copy, because looking up a name that is not there adds it to the map, as an empty value,
    // and the row itself is const.
    auto variables = c.variables;
    const app::cli::Settings settings = app::cli::ReadSettings([&](const std::string& name) { return variables[name]; });
    EXPECT_EQ(app::output::ProgressWanted(c.errorIsTerminal, c.outputIsTerminal, settings), c.wanted)
        << c.errorIsTerminal << c.outputIsTerminal << " " << variables["PAGESIFTER_DEBUG"] << variables["TERM"];
  }
}

}  // namespace
