#include <gtest/gtest.h>

#include "BrowserSource.h"
#include "Exception.h"
#include "fetch/FakeWebBrowser.h"
#include "VirtualTime.h"

namespace {

using namespace std::chrono_literals;
using Clock = vcl::TimeSource::Clock;
using Kind = engine::NavigationFailure::Kind;

// Remembers what the host asked of the window system.
class RecordingWindows : public platform::NullWindowSystem {
 public:
  std::vector<std::string> calls;
  platform::WindowHandle FindWindow(const std::string& title) override {
    calls.push_back("find " + title);
    return title == "Editor" ? 42 : 0;
  }
  bool ShowWindow(platform::WindowHandle w, int cmd) override {
    calls.push_back("show " + std::to_string(w) + " " + std::to_string(cmd));
    return true;
  }
  bool SetForegroundWindow(platform::WindowHandle w) override {
    calls.push_back("foreground " + std::to_string(w));
    return true;
  }
  platform::WindowHandle SetFocus(platform::WindowHandle w) override {
    calls.push_back("focus " + std::to_string(w));
    return 0;
  }
  int ScreenWidth() override { return 1920; }
};

engine::TimeLimits Limits(std::chrono::milliseconds repoll = 75ms) {
  engine::TimeLimits limits;
  limits.repoll = repoll;
  return limits;
}

// The host with its real limits, in virtual time.
struct Host : testing::Test {
  explicit Host(engine::TimeLimits limits = Limits())
      : host(new fetch::TSource(
            nullptr,
            [this](vcl::TComponent* owner) {
              browser = new FakeWebBrowser(owner);
              return browser;
            },
            windows, limits)) {}
  vcl::VirtualTime time;
  std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>();
  FakeWebBrowser* browser = nullptr;
  std::unique_ptr<fetch::TSource> host;
  Clock::duration took{};

  std::string Fetch(const std::string& url, const std::string& title = "") {
    auto start = time.Now();
    std::string text = host->Fetch(url, title);
    took = time.Now() - start;
    return text;
  }
  bool EndedByTimeOut() const { return took >= 10s; }
  // A page that completes after `delay` with `text` as its body.
  void PageLoads(std::u16string text, std::chrono::milliseconds delay = 5ms) {
    browser->onNavigate = [text, delay](FakeWebBrowser& b, const std::u16string&) {
      b.body.reset();
      b.After(delay, [&b, text] {
        b.body = text;
        b.busy = false;
        b.Complete();
      });
    };
  }
};

TEST_F(Host, OneWordBodyEndsAtTheFirstIdlePoll) {
  PageLoads(u"word");
  EXPECT_EQ(Fetch("http://x/"), "word");
  EXPECT_FALSE(EndedByTimeOut());
  EXPECT_FALSE(host->LastFailure());
  EXPECT_EQ(browser->navigations, std::vector<std::u16string>{u"http://x/"});
  EXPECT_TRUE(browser->silent);
  EXPECT_EQ(browser->stops, 0);
}

TEST_F(Host, StoreRulesShapeTheResult) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"a\nb\rc", "a\r\nb\r\nc"},
      {u"a\n\rb", "a\r\n\r\nb"},
      {u"one break at the end\n", "one break at the end"},
      {u"two at the end\n\n", "two at the end\r\n"},
      {std::u16string(u"ab\0cd", 5), "ab"},
      {u"\n", ""},
      {u"caf\u00e9", "caf\xC3\xA9"},
  };
  for (const auto& [body, expected] : cases) {
    PageLoads(body);
    EXPECT_EQ(Fetch("u"), expected);
    EXPECT_FALSE(EndedByTimeOut()) << expected;  // a store of one empty line ends the fetch too
  }
}

// The locale's bytes are for the default output; the record of an entry
// takes the engine's text in UTF-8, which no locale narrows.
TEST_F(Host, TheUtf8OfTheStoredTextIsKeptBesideTheLocaleBytesWhenAsked) {
  PageLoads(u"caf\u00e9\r\n\xD800 end");  // a lone surrogate
  EXPECT_EQ(Fetch("a"), "caf\xC3\xA9\r\n? end");
  EXPECT_EQ(host->LastResult().utf8Text, "");
  host->KeepUtf8Text = true;
  EXPECT_EQ(Fetch("a"), "caf\xC3\xA9\r\n? end");
  EXPECT_EQ(host->LastResult().utf8Text, "caf\xC3\xA9\r\n\xEF\xBF\xBD end");
  // A failed fetch keeps nothing of the page before it.
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body = u"old page text";
    b.After(5ms, [&b] { b.Fail(Kind::NotLoaded, "net::ERR_CONNECTION_REFUSED"); });
  };
  EXPECT_EQ(Fetch("b"), "");
  EXPECT_EQ(host->LastResult().utf8Text, "");
}

TEST_F(Host, FramesArmThePollButTheReadWaitsUntilIdle) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body = u"frames parent";
    for (int i = 1; i <= 3; ++i) b.After(std::chrono::milliseconds(5 * i), [&b] { b.Complete(); });
    b.After(60ms, [&b] { b.BecomeIdle(); });
  };
  EXPECT_EQ(Fetch("u"), "frames parent");
  EXPECT_EQ(browser->readsWhileBusy, 0);
  EXPECT_EQ(browser->reads, 1);
  // While busy the poll waits for the engine instead of ticking every millisecond.
  EXPECT_LT(browser->busyQueries, 15);
  EXPECT_FALSE(EndedByTimeOut());
}

// Slow looks every 2 s: a fetch that ends well before that was read at the idle event.
struct HostWithSlowLooks : Host {
  HostWithSlowLooks() : Host(Limits(2000ms)) {}
};

TEST_F(HostWithSlowLooks, TheIdleEventStartsTheRead) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body = u"read when idle";
    b.After(5ms, [&b] { b.Complete(); });
    b.After(30ms, [&b] { b.BecomeIdle(); });
  };
  EXPECT_EQ(Fetch("u"), "read when idle");
  EXPECT_LT(took, 1000ms);
}

TEST_F(Host, AnEngineThatNeverSaysIdleIsStillPolled) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body = u"quiet engine";
    b.After(5ms, [&b] { b.Complete(); });
    b.After(50ms, [&b] { b.busy = false; });  // no idle event
  };
  EXPECT_EQ(Fetch("u"), "quiet engine");
  EXPECT_FALSE(EndedByTimeOut());
}

TEST_F(Host, FailedReadsKeepPollingUntilTextAppears) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body.reset();  // no body yet
    b.After(5ms, [&b] {
      b.busy = false;
      b.Complete();
    });
    b.After(40ms, [&b] { b.body = u""; });         // a body, still empty
    b.After(100ms, [&b] { b.body = u"late text"; });  // filled by a script
  };
  EXPECT_EQ(Fetch("u"), "late text");
  EXPECT_FALSE(EndedByTimeOut());
  EXPECT_GE(browser->reads, 3);
}

TEST_F(Host, EmptyTextEndsByTheTimeOutWithAnEmptyResult) {
  PageLoads(u"");
  EXPECT_EQ(Fetch("u"), "");
  EXPECT_TRUE(EndedByTimeOut());
  EXPECT_EQ(took, 10s);  // the final read answers at once
  EXPECT_EQ(browser->stops, 1);
  EXPECT_FALSE(host->LastFailure());  // the page was there; it holds no text
}

TEST_F(Host, TimeOutStopsTheLoadAndReadsWhatThePageShows) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) { b.body = u"partial"; };  // busy for ever
  EXPECT_EQ(Fetch("u"), "partial");
  EXPECT_TRUE(EndedByTimeOut());
  EXPECT_EQ(browser->stops, 1);
  EXPECT_EQ(browser->readsWhileBusy, 0);
  EXPECT_FALSE(host->LastFailure());
}

TEST_F(Host, AReadThatFailsAfterTheTimeOutIsMadeAgainWithinItsBudget) {
  // The document is being replaced at the time-out: the first read fails.
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body.reset();
    b.After(10s + 100ms, [&b] { b.body = u"settled"; });
  };
  EXPECT_EQ(Fetch("u"), "settled");
  EXPECT_FALSE(host->LastFailure());
  EXPECT_LE(took, 10s + 150ms);
}

TEST_F(Host, TimeOutWithAPageThatCannotBeReadIsAFailure) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body = u"stuck";
    b.readsHang = true;
  };
  EXPECT_EQ(Fetch("u"), "");
  EXPECT_TRUE(EndedByTimeOut());
  EXPECT_EQ(took, 10s + 500ms);  // the final read keeps to its budget
  ASSERT_TRUE(host->LastFailure());
  EXPECT_EQ(host->LastFailure()->reason, "no readable page within the time limit");
}

TEST_F(Host, NoTextCarriesOverBetweenFetches) {
  PageLoads(u"first page");
  EXPECT_EQ(Fetch("a"), "first page");
  // A late completion of the first page, between the fetches.
  browser->Complete();
  // The second page never completes and cannot be read.
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) { b.body.reset(); };
  size_t readsBefore = browser->readTimes.size();
  auto start = time.Now();
  EXPECT_EQ(Fetch("b"), "");
  EXPECT_TRUE(EndedByTimeOut());
  // No poll ran for the first page's completion: every read of the second
  // fetch came after its time-out.
  ASSERT_GT(browser->readTimes.size(), readsBefore);
  for (size_t i = readsBefore; i < browser->readTimes.size(); ++i) EXPECT_GE(browser->readTimes[i] - start, 10s);
}

TEST_F(Host, AReadStillOnItsWayDoesNotHoldUpTheNextFetch) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body = u"slow";
    b.readsHang = true;  // the first page's read never answers in time
    b.After(5ms, [&b] {
      b.busy = false;
      b.Complete();
    });
    b.After(30ms, [&b] { b.Fail(Kind::NotLoaded, "the page's renderer crashed"); });
  };
  EXPECT_EQ(Fetch("a"), "");
  PageLoads(u"second");
  browser->readsHang = false;
  EXPECT_EQ(Fetch("b"), "second");
  EXPECT_FALSE(EndedByTimeOut());
}

TEST_F(Host, ANavigationFailureEndsTheFetchAtOnce) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.body = u"old page text";
    b.After(5ms, [&b] { b.Fail(Kind::NotLoaded, "net::ERR_CONNECTION_REFUSED"); });
    b.After(20ms, [&b] { b.Complete(); });  // the engine's error page
  };
  EXPECT_EQ(Fetch("u"), "");
  EXPECT_EQ(took, 5ms);
  ASSERT_TRUE(host->LastFailure());
  EXPECT_EQ(host->LastFailure()->reason, "net::ERR_CONNECTION_REFUSED");
  PageLoads(u"next");
  EXPECT_EQ(Fetch("v"), "next");
  EXPECT_FALSE(host->LastFailure());
}

TEST_F(Host, ARefusedUrlIsRaisedToTheCaller) {
  browser->onNavigate = [](FakeWebBrowser& b, const std::u16string&) {
    b.After(1ms, [&b] { b.Fail(Kind::Refused, "Protocol error (Page.navigate): Cannot navigate to invalid URL"); });
  };
  EXPECT_THROW(Fetch("::"), vcl::ENavigateError);
}

TEST_F(Host, ShownOffScreenDuringAFetchAndHiddenAfter) {
  bool visibleDuring = false;
  browser->onNavigate = [&](FakeWebBrowser& b, const std::u16string&) {
    visibleDuring = host->Visible();
    b.body = u"x";
    b.busy = false;
    b.After(1ms, [&b] { b.Complete(); });
  };
  Fetch("u");
  EXPECT_TRUE(visibleDuring);
  EXPECT_FALSE(host->Visible());
  EXPECT_EQ(host->Top, -25);
  EXPECT_EQ(host->Left, 1920);
  EXPECT_TRUE(windows->calls.empty());  // no title, no window touched
}

TEST_F(Host, AWindowTitleBringsThatWindowForward) {
  PageLoads(u"x");
  Fetch("u", "Editor");
  EXPECT_EQ(windows->calls,
            (std::vector<std::string>{"find Editor", "show 42 1", "foreground 42", "focus 42"}));
  windows->calls.clear();
  Fetch("u", "Nobody");
  EXPECT_EQ(windows->calls, std::vector<std::string>{"find Nobody"});
}

TEST_F(Host, ANewWindowRequestGetsTheHostsObjectAndIsNotCancelled) {
  engine::NewWindowRequest request;
  browser->AskForWindow(request);
  EXPECT_EQ(request.ppDisp, static_cast<void*>(host->Browser1));
  EXPECT_FALSE(request.Cancel);
}

TEST(HostForm, ComponentsInDeclarationOrderWithTheirTimers) {
  vcl::VirtualTime time;
  fetch::TSource host(
      nullptr, [](vcl::TComponent* owner) { return new FakeWebBrowser(owner); },
      std::make_shared<platform::NullWindowSystem>());
  EXPECT_EQ(host.Timer1->Interval(), 1ms);
  EXPECT_EQ(host.Timer2->Interval(), 10000ms);
  EXPECT_FALSE(host.Timer1->Enabled());
  EXPECT_FALSE(host.Timer2->Enabled());
  EXPECT_FALSE(host.Visible());
  EXPECT_EQ(host.ListBox1->Items.Count(), 0u);
  EXPECT_EQ(host.Browser1->Owner(), &host);
  ASSERT_NE(host.Sendkeys1, nullptr);
  EXPECT_EQ(host.Components().front(), host.Sendkeys1);
  EXPECT_EQ(host.Sendkeys1->Name, "Sendkeys1");
}

}  // namespace
