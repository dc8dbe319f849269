/*
 * Drives the ChromiumBrowser adapter through whole fetches against a scripted fake engine and
 * checks the text, the failure, the time taken and the commands sent. A test steers the engine
 * with `onCommand`: a handler that returns true has taken the command over, answered or not, while
 * false leaves it to the fake's usual behaviour. A handler stays in place until it is replaced or
 * set to nullptr, and `Sent` and `starts` add up over a test, so counts cover its earlier fetches
 * too. The later tests build their own engine, clock and host, because they need a remote browser,
 * an early deletion or a recycled instance.
 */
#include <gtest/gtest.h>

#include "Exception.h"
#include "engine/page/AdapterFixture.h"

namespace {

using namespace std::chrono_literals;
using fake::Json;
using testing_support::Adapter;
using testing_support::Instance;

// Two fetches share one start: the second finds the browser already running, so `starts` is still
// 1 after it. The download behaviour is set once, as part of bringing the browser up.
TEST_F(Adapter, APageIsLoadedAndReadOnTheBrowsersOwnBlankPage) {
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/");
  EXPECT_EQ(Failure(), "");
  EXPECT_LT(took, 100ms);
  EXPECT_EQ(engine.starts, 1);
  EXPECT_TRUE(engine.Sent("Target.createTarget").empty());  // the initial page is used
  EXPECT_EQ(engine.Sent("Browser.setDownloadBehavior").size(), 1u);
  EXPECT_EQ(host->LastResult().finalUrl, "http://a/");
  EXPECT_EQ(Fetch("http://b/"), "text of http://b/");
  EXPECT_EQ(engine.starts, 1);
}

// The default output needs the text alone: its reads send the small
// script, and the document's facts stay unknown.
TEST_F(Adapter, WithoutTheDocumentsFactsAReadAsksForTheTextAlone) {
  browser->documentFacts = false;
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    // Matches the small script alone. A read sent with any other script would fall through to the
    // fake's usual answer, and the text expected below would not come back.
    if (call.value("method", "") != "Runtime.callFunctionOn" ||
        call["params"].value("functionDeclaration", "") != engine::page::scripts::kBodyText)
      return false;
    e.Answer(call, {{"result", {{"type", "object"}, {"value", {{"text", "the text alone"}}}}}});
    return true;
  };
  EXPECT_EQ(Fetch("http://a/"), "the text alone");
  // The scripted answer carries neither a status nor a title, so the one stays unset and the other
  // empty instead of being filled with a made-up value.
  EXPECT_FALSE(host->LastResult().facts.status);
  EXPECT_EQ(host->LastResult().facts.title, "");
  for (const Json& call : engine.Sent("Runtime.callFunctionOn"))
    EXPECT_NE(call["params"].value("functionDeclaration", ""), engine::page::scripts::kRead);
}

TEST_F(Adapter, AnEarlierPagesDocumentNeverCountsForTheNextEntry) {
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/");
  // While b is on its way, page a navigates itself and its new document
  // commits and loads before b's reply names b's document.
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    // Set after the first fetch and limited to b's URL, so the blank document that comes before b
    // still loads in the usual way.
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://b/") return false;
    std::string s = call["sessionId"];
    e.Later(fake::StartedLoading(s, fake::Engine::Frame(s)));
    e.Later(fake::FrameNavigated(s, fake::Engine::Frame(s), "Lold", "http://a/again"));
    e.shown[s] = "http://a/again";
    e.Later(fake::Lifecycle(s, fake::Engine::Frame(s), "Lold"));
    // Runs after the handler has returned, so the command and the session are captured by copy; a
    // reference to either would dangle by then.
    e.After(50ms, [&e, call, s] {
      e.Answer(call, {{"frameId", fake::Engine::Frame(s)}, {"loaderId", "Lb"}});
      e.Later(fake::FrameNavigated(s, fake::Engine::Frame(s), "Lb", "http://b/"));
      e.shown[s] = "http://b/";
      e.Later(fake::Lifecycle(s, fake::Engine::Frame(s), "Lb"));
      e.Later(fake::StoppedLoading(s, fake::Engine::Frame(s)));
    });
    return true;
  };
  EXPECT_EQ(Fetch("http://b/"), "text of http://b/");
  // Exactly the delay of the reply: less would mean that Lold was read, more that the adapter
  // waited on after Lb had loaded.
  EXPECT_EQ(took, 50ms);
}

// A document that commits and then loads for a while: our world is made as
// it commits, so that its read is one round trip once it has loaded.
TEST_F(Adapter, OurWorldIsMadeAsTheDocumentCommitsNotWhenItIsRead) {
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://slow-load/") return false;
    std::string s = call["sessionId"];
    // The reply, the start and the commit come without delay; only the load event and the stop are
    // held back for 100 ms. That leaves a gap in which the document exists but may not be read
    // yet.
    e.Answer(call, {{"frameId", fake::Engine::Frame(s)}, {"loaderId", "Ls"}});
    e.Later(fake::StartedLoading(s, fake::Engine::Frame(s)));
    e.Later(fake::FrameNavigated(s, fake::Engine::Frame(s), "Ls", "http://slow-load/"));
    e.shown[s] = "http://slow-load/";
    e.After(100ms, [&e, s] {
      e.Later(fake::Lifecycle(s, fake::Engine::Frame(s), "Ls"));
      e.Later(fake::StoppedLoading(s, fake::Engine::Frame(s)));
    });
    return true;
  };
  size_t worldsWhileLoading = 0;
  // Halfway through the load: the commit has happened, and the load event is still 50 ms away. A
  // world counted here cannot have been made by the read.
  auto look = time.After(50ms, [&] { worldsWhileLoading = engine.Sent("Page.createIsolatedWorld").size(); });
  EXPECT_EQ(Fetch("http://slow-load/"), "text of http://slow-load/");
  EXPECT_EQ(worldsWhileLoading, 1u);
  EXPECT_EQ(engine.Sent("Page.createIsolatedWorld").size(), 1u);  // the read used it
}

TEST_F(Adapter, HistoryIsCutWhenTheDocumentCommitsAndATraversalIsStopped) {
  Fetch("http://a/");
  // Counted before the handler is set, so it covers the first entry alone. It is a lower bound, as
  // further cuts do no harm to what is tested.
  size_t cuts = engine.Sent("Page.resetNavigationHistory").size();
  EXPECT_GE(cuts, 2u);  // before the navigation and at its commit
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate") return false;
    std::string s = call["sessionId"];
    // The navigation itself goes ahead as usual; the event queued after it then reports a history
    // traversal beginning in the same frame under another loader. True is returned because
    // `Default` has already dealt with the command.
    e.Default(call);
    e.Later(fake::Event("Page.frameStartedNavigating",
                        {{"frameId", fake::Engine::Frame(s)}, {"loaderId", "Lback"},
                         {"navigationType", "historyDifferentDocument"}},
                        s));
    return true;
  };
  // Taken before the second fetch because the first may have sent stops of its own; the check
  // below counts from here.
  size_t stops = engine.Sent("Page.stopLoading").size();
  EXPECT_EQ(Fetch("http://b/"), "text of http://b/");
  // One ahead of the navigation, one for the traversal.
  EXPECT_EQ(engine.Sent("Page.stopLoading").size(), stops + 2);
}

// Every entry after the first starts from a blank document: even a URL
// that would run inside the shown one finds nothing of the earlier entry.
TEST_F(Adapter, EveryEntryStartsFromABlankDocument) {
  Fetch("http://a/");
  EXPECT_EQ(Fetch("http://a/#part"), "text of http://a/#part");
  // The first entry has no about:blank ahead of it, since it starts on the browser's own blank
  // page.
  EXPECT_EQ(NavigatedTo(), (std::vector<std::string>{"http://a/", "about:blank", "http://a/#part"}));

  // A javascript: URL makes no document; whatever it did to its page, the
  // next entry gets a fresh one.
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "javascript:spin()") return false;
    e.Answer(call, {{"frameId", "F"}, {"errorText", "net::ERR_ABORTED"}});
    return true;
  };
  EXPECT_EQ(Fetch("javascript:spin()"), "");
  EXPECT_EQ(Failure(), "net::ERR_ABORTED");
  EXPECT_EQ(NavigatedTo().end()[-2], "about:blank");
  EXPECT_EQ(engine.Sent("Target.createTarget").size(), 0u);
  EXPECT_EQ(Fetch("http://c/"), "text of http://c/");
  EXPECT_EQ(engine.Sent("Target.createTarget").size(), 1u);
  EXPECT_EQ(engine.Sent("Target.closeTarget").size(), 1u);
}

TEST_F(Adapter, ACrashOrADetachDuringAReadEndsTheEntryAtOnce) {
  // Each case pairs the event that ends the page with the failure it must give. The array outlives
  // the loop, so the handler and its delayed lambda can refer to an event maker by reference.
  const std::pair<std::function<Json(const std::string&)>, std::string> cases[] = {
      {[](const std::string& s) { return fake::Crashed(s); }, "the page's renderer crashed"},
      {[](const std::string& s) { return fake::Detached(s); }, "the page was closed"},
  };
  for (const auto& [event, reason] : cases) {
    // Reads stay unanswered, so the entry can end in time only through the event. The handler
    // below returns false even for a read: it just schedules the event for 20 ms later and leaves
    // the command to the fake, which keeps silent.
    engine.answerReads = false;
    engine.onCommand = [&event = event](fake::Engine& e, const Json& call) {
      if (fake::IsRead(call))
        e.After(20ms, [&e, &event, s = call.value("sessionId", "")] { e.Later(event(s)); });
      return false;
    };
    EXPECT_EQ(Fetch("http://stuck/"), "") << reason;
    EXPECT_EQ(Failure(), reason);
    // The entry ends with the event itself and does not run on to its 10 s limit.
    EXPECT_EQ(took, 20ms) << reason;
    // The fake is put back to normal so that the next fetch shows the adapter recovering by itself
    // from the lost page.
    engine.answerReads = true;
    engine.onCommand = nullptr;
    EXPECT_EQ(Fetch("http://next/"), "text of http://next/") << reason;
  }
}

TEST_F(Adapter, TextWithAHalfSurrogateIsReadAtOnce) {
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (!fake::IsRead(call)) return false;
    e.LaterRaw(R"({"id":)" + std::to_string(call["id"].get<int>()) +
               R"(,"result":{"result":{"type":"object","value":{"text":"cut \ud83d here","status":200}}},"sessionId":")" +
               call.value("sessionId", "") + R"("})");
    return true;
  };
  // The three bytes are U+FFFD in UTF-8. Only the broken half is replaced; the words around it are
  // kept, and the answer is not dropped and waited for again.
  EXPECT_EQ(Fetch("http://emoji/"), "cut \xEF\xBF\xBD here");
  EXPECT_LT(took, 100ms);
}

TEST_F(Adapter, AFailedStartIsTriedOnceMoreAndTwoInARowEndTheRun) {
  // Start 1 fails and start 2 works, so the entry succeeds without the caller learning of the
  // failed attempt.
  engine.startWorks = [](int start) { return start != 1; };
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/") << Failure();
  EXPECT_EQ(engine.starts, 2);

  // A second engine, none of whose starts works, with a host of its own; the fixture's browser is
  // already running and could not show this.
  fake::Engine never;
  never.startWorks = [](int) { return false; };
  vcl::VirtualTime clock;
  fetch::TSource other(
      nullptr, [&](vcl::TComponent* owner) { return new engine::page::ChromiumBrowser(owner, Instance(never)); },
      std::make_shared<platform::NullWindowSystem>());
  try {
    // Two failed starts in a row throw instead of giving an empty text with a failure, because
    // later entries would fare no better. Reaching the line after this one means that nothing was
    // thrown.
    other.Fetch("http://a/", "");
    ADD_FAILURE() << "the run goes on";
  } catch (const vcl::EBrowserError& e) {
    EXPECT_STREQ(e.what(), "The browser fake could not be started: it exited during start-up");
  }
  EXPECT_EQ(never.starts, 2);
  // The second attempt follows the first without a pause worth noticing.
  EXPECT_LT(clock.Elapsed(), 100ms);
}

TEST_F(Adapter, ThePipeClosingWhileThePageIsSetUpIsAFailedStart) {
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    // Closes the pipe in the middle of the set-up, and for the first browser only: once `starts`
    // is 2 the command goes through. The browser had started, but no page was ready, so the same
    // entry is tried again on a new one.
    if (call.value("method", "") != "Page.getFrameTree" || e.starts > 1) return false;
    e.CloseLater();
    return true;
  };
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/");
  EXPECT_EQ(engine.starts, 2);
  // The first browser was let go; the second is still in use.
  EXPECT_EQ(engine.releases, 1);
}

// Unlike a pipe that closes during set-up, a browser lost while it loads a page costs that entry:
// b is not tried again, and the new browser serves c.
TEST_F(Adapter, ABrowserThatDiesAfterItServedFailsTheEntryAndStartsAgain) {
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/");
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://b/") return false;
    e.CloseLater();
    return true;
  };
  EXPECT_EQ(Fetch("http://b/"), "");
  EXPECT_EQ(Failure(), "the browser exited (the engine closed its pipe)");
  EXPECT_EQ(Fetch("http://c/"), "text of http://c/");
  EXPECT_EQ(engine.starts, 2);
}

TEST_F(Adapter, ABrowserThatNeverAnswersEndsTheRunWithinTheEntrysTime) {
  engine.onCommand = [](fake::Engine&, const Json&) { return true; };  // silence
  EXPECT_THROW(Fetch("http://a/"), vcl::EBrowserError);
  // The limit covers the entry as a whole: however many browsers were started in vain, their waits
  // together come to 10 s.
  EXPECT_EQ(took, 10s);
  EXPECT_EQ(engine.releases, engine.starts);  // every browser started was let go
}

TEST_F(Adapter, AStartThatTakesMostOfTheTimeStillLeavesTheRestForThePage) {
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Target.getTargets") return false;
    // Holds up a command of the start, not of the page. The 4 s count towards the entry's 10 s,
    // and about 6 s are left for the page, which needs no time here.
    e.After(4s, [&e, call] { e.Default(call); });
    return true;
  };
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/");
  EXPECT_EQ(took, 4s);
}

TEST_F(Adapter, AfterATimeOutThePageIsReplacedBeforeTheNextNavigation) {
  engine.onCommand = [](fake::Engine&, const Json& call) {
    return call.value("method", "") == "Page.navigate" && call["params"]["url"] == "http://hang/";
  };
  EXPECT_EQ(Fetch("http://hang/"), "");
  EXPECT_EQ(Failure(), "no readable page within the time limit");
  EXPECT_EQ(took, 10s + 500ms);  // the time-out, then reads for the final budget
  EXPECT_EQ(Fetch("http://next/"), "text of http://next/");
  // One page closed and one created over both fetches: the page that hung is given up, while the
  // browser goes on. The short time below shows that the next entry does not pay for the earlier
  // hang.
  EXPECT_EQ(engine.Sent("Target.closeTarget").size(), 1u);
  EXPECT_EQ(engine.Sent("Target.createTarget").size(), 1u);
  EXPECT_TRUE(engine.Sent("Page.crash").empty());
  EXPECT_LT(took, 100ms);
}

// The top document loaded, a frame of it never did: read at the time-out,
// the page is not one that had completed.
TEST_F(Adapter, AFrameStillLoadingAtTheTimeOutLeavesThePageNotLoaded) {
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://framed/") return false;
    const std::string s = call["sessionId"];
    // The reply must name the loader that `Load` is about to use, so its id is worked out ahead of
    // the call: with `loaders` at 1, it says L2.
    e.Answer(call, {{"frameId", fake::Engine::Frame(s)}, {"loaderId", "L" + std::to_string(e.loaders + 1)}});
    // The child frame starts and is given no stop, so the page as a whole stays unfinished
    // although its top document loads.
    e.Later(fake::StartedLoading(s, "child-frame"));
    e.Load(s, "http://framed/");
    return true;
  };
  EXPECT_EQ(Fetch("http://framed/"), "text of http://framed/");
  // The time-out does not make the entry fail: the text is there, and the two flags tell the
  // caller that the page was read before it was complete.
  EXPECT_TRUE(host->LastResult().timedOut);
  EXPECT_FALSE(host->LastResult().facts.loaded);

  engine.onCommand = nullptr;
  EXPECT_EQ(Fetch("http://plain/"), "text of http://plain/");
  EXPECT_FALSE(host->LastResult().timedOut);
  EXPECT_TRUE(host->LastResult().facts.loaded);
}

// The page's own script sends it on before it has loaded, to an address
// that fails: the engine's error page ends the entry, with that address.
TEST_F(Adapter, APageSentOnToAnAddressThatFailsEndsAtTheErrorPage) {
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://away/") return false;
    const std::string s = call["sessionId"], frame = fake::Engine::Frame(s);
    e.Answer(call, {{"frameId", frame}, {"loaderId", "Laway"}});
    e.Later(fake::StartedLoading(s, frame));
    // Laway commits but gets no load event, so there is nothing of it to read before the error
    // page takes its place.
    e.Later(fake::FrameNavigated(s, frame, "Laway", "http://away/"));
    // The frame's own URL is the engine's internal error address. The address that failed is in
    // `unreachableUrl`, and that is the one the failure has to name.
    e.Later(fake::Event("Page.frameNavigated",
                        {{"frame", {{"id", frame}, {"loaderId", "Lerror"}, {"url", "chrome-error://chromewebdata/"},
                                    {"unreachableUrl", "https://nowhere/"}}}},
                        s));
    e.Later(fake::Lifecycle(s, frame, "Lerror"));
    e.Later(fake::StoppedLoading(s, frame));
    return true;
  };
  EXPECT_EQ(Fetch("http://away/"), "");
  EXPECT_EQ(Failure(), "the page went on to https://nowhere/, which could not be loaded");
  EXPECT_LT(took, 100ms);
  engine.onCommand = nullptr;
  EXPECT_EQ(Fetch("http://next/"), "text of http://next/");
}

// A 204 leaves the engine with nothing but "aborted": the server is asked
// once more for its status (the answer taken, never shown), within a
// command's bound, and the failure names it.
TEST_F(Adapter, AnAnswerWithNoPageIsNamedByItsStatus) {
  bool answerAgain = true;
  int asked = 0;  // the page's navigation, then the question again, for each fetch
  engine.onCommand = [&answerAgain, &asked](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://none/") return false;
    const std::string s = call["sessionId"];
    // Odd calls are the page's navigation, even ones the question asked again: 1 and 2 belong to
    // the first fetch, 3 and 4 to the second. A change in how often the adapter asks would shift
    // this and break the test.
    if (++asked % 2 == 1) {
      e.Answer(call, {{"frameId", fake::Engine::Frame(s)}, {"loaderId", "Lnone"}, {"errorText", "net::ERR_ABORTED"}});
    } else if (answerAgain) {
      // The status arrives through a paused response; the second navigation command itself gets no
      // reply. The adapter then fails the paused request, which is the single Fetch.failRequest
      // counted below.
      e.Later(fake::Event("Fetch.requestPaused", {{"requestId", "again"}, {"responseStatusCode", 204},
                                                  {"responseHeaders", Json::array()}}, s));
    }
    return true;
  };
  EXPECT_EQ(Fetch("http://none/"), "");
  EXPECT_EQ(Failure(), "the server answered 204, with no page to show (net::ERR_ABORTED)");
  EXPECT_EQ(host->LastResult().facts.status, 204);
  EXPECT_TRUE(engine.Sent("IO.read").empty());  // its bytes left alone
  EXPECT_EQ(engine.Sent("Fetch.failRequest").size(), 1u);
  EXPECT_LT(took, 100ms);

  // No answer the second time: the engine's word alone, within the bound.
  answerAgain = false;
  EXPECT_EQ(Fetch("http://none/"), "");
  EXPECT_EQ(Failure(), "net::ERR_ABORTED");
  // The 204 of the fetch before must not linger in the new result.
  EXPECT_FALSE(host->LastResult().facts.status);
  // The question has a bound of 5 s, well inside the entry's 10 s, so a silent server cannot use
  // up the rest.
  EXPECT_EQ(took, 5s);
  engine.onCommand = nullptr;
  EXPECT_EQ(Fetch("http://next/"), "text of http://next/");
}

TEST_F(Adapter, AnOldPageThatDoesNotLetGoIsReplacedWithinTheEntrysTime) {
  // The old document hangs while it is left, so the page answers nothing
  // any more and the blank document that replaces it never commits.
  const std::pair<std::string, std::chrono::milliseconds> stages[] = {{"about:blank", 1500ms}};
  for (const auto& [stage, bound] : stages) {
    Fetch("http://a/");
    std::string oldSession = LastSession();
    engine.onCommand = [oldSession, stage = stage](fake::Engine& e, const Json& call) {
      // Tied to the old session, so a replacement page, which has a session of its own, is
      // answered normally.
      if (call.value("sessionId", "") != oldSession) return false;
      std::string method = call.value("method", "");
      if (method == "Page.navigate" && call["params"]["url"] == stage) {
        if (stage != "about:blank") e.Answer(call, {{"frameId", "F"}, {"loaderId", "Lstuck"}});
        return true;
      }
      // Reads on the old page are swallowed as well, so nothing shows that it is still alive.
      return fake::IsRead(call);
    };
    EXPECT_EQ(Fetch("http://b/"), "text of http://b/") << stage;
    EXPECT_NE(LastSession(), oldSession) << stage;
    // The old page gets 1500 ms to come to its blank document; then a new page takes over, and the
    // entry still succeeds.
    EXPECT_EQ(took, bound) << stage;
    engine.onCommand = nullptr;
  }
}

TEST_F(Adapter, ABlankDocumentThatNeverComesToAPageThatAnswersIsGivenUpAtItsBound) {
  Fetch("http://a/");
  std::string oldSession = LastSession();
  // Differs from the test before in that reads are answered here. A page that still answers must
  // not stretch the wait, so the bound is the same 1500 ms.
  engine.onCommand = [oldSession](fake::Engine&, const Json& call) {
    return call.value("sessionId", "") == oldSession && call.value("method", "") == "Page.navigate" &&
           call["params"]["url"] == "about:blank";  // swallowed: the page answers, the blank never comes
  };
  EXPECT_EQ(Fetch("http://b/"), "text of http://b/");
  EXPECT_NE(LastSession(), oldSession);
  EXPECT_EQ(took, 1500ms);
}

TEST_F(Adapter, ABlankDocumentThatTakesItsTimeIsWaitedFor) {
  // A blank document in a new renderer can take a while; meanwhile the
  // engine answers no script on the page.
  Fetch("http://a/");
  std::string oldSession = LastSession();
  // Shared by the handler and the delayed lambda. The engine belongs to the fixture and keeps the
  // handler after this test's locals are gone, so a reference to a local flag could dangle.
  auto waiting = std::make_shared<bool>(false);
  engine.onCommand = [waiting](fake::Engine& e, const Json& call) {
    const std::string method = call.value("method", "");
    // While the flag is set, the read counts as taken and stays unanswered; otherwise it goes to
    // the fake as usual.
    if (fake::IsRead(call)) return *waiting;
    if (method != "Page.navigate" || call["params"]["url"] != "about:blank") return false;
    *waiting = true;
    // 1 s is below the 1500 ms after which the page would be replaced, so the adapter must wait
    // and keep it, even though its reads go unanswered meanwhile.
    e.After(1s, [&e, call, waiting] {
      *waiting = false;
      e.Default(call);
    });
    return true;
  };
  EXPECT_EQ(Fetch("http://b/"), "text of http://b/");
  EXPECT_EQ(LastSession(), oldSession) << "the page was kept";
  EXPECT_EQ(took, 1s);
}

TEST_F(Adapter, ANavigationTheOldPageHadBegunDoesNotTakeTheBlankPagesPlace) {
  Fetch("http://a/");
  int blanks = 0;
  engine.onCommand = [&blanks](fake::Engine& e, const Json& call) {
    // The order of the conditions matters: `blanks` goes up only for a navigation to about:blank.
    // The first finds 0 and is taken over here; the second finds 1 and loads normally, which
    // leaves the count at 2.
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "about:blank" || blanks++ > 0)
      return false;
    // Answered, but the old page's own navigation commits instead.
    std::string s = call["sessionId"];
    // The reply promises Lblank-lost, but the document that commits is Lold. Taking any commit for
    // the blank one would start b on a page of the old entry; asking again settles it without a
    // new page.
    e.Answer(call, {{"frameId", fake::Engine::Frame(s)}, {"loaderId", "Lblank-lost"}});
    e.Later(fake::FrameNavigated(s, fake::Engine::Frame(s), "Lold", "http://a/elsewhere"));
    e.Later(fake::Lifecycle(s, fake::Engine::Frame(s), "Lold"));
    return true;
  };
  EXPECT_EQ(Fetch("http://b/"), "text of http://b/");
  EXPECT_EQ(blanks, 2);
  EXPECT_TRUE(engine.Sent("Target.createTarget").empty());
}

TEST_F(Adapter, APageThatReloadsItselfBeforeItIsReadIsHeldOnItsDocument) {
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://reloads/") return false;
    std::string s = call["sessionId"], f = fake::Engine::Frame(s);
    // L1 is the document to be read. The reload announces L2 before L1 has loaded, and L2 never
    // commits, so waiting for it would use up the entry's time.
    e.Answer(call, {{"frameId", f}, {"loaderId", "L1"}});
    e.Later(fake::StartedLoading(s, f));
    e.Later(fake::FrameNavigated(s, f, "L1", "http://reloads/"));
    e.shown[s] = "http://reloads/";
    // The reload begins in the load handler, before the load event.
    e.Later(fake::Event("Page.frameStartedNavigating",
                        {{"frameId", f}, {"loaderId", "L2"}, {"navigationType", "reload"}}, s));
    e.Later(fake::Lifecycle(s, f, "L1"));
    return true;
  };
  EXPECT_EQ(Fetch("http://reloads/"), "text of http://reloads/");
  EXPECT_LT(took, 100ms);
  EXPECT_FALSE(engine.Sent("Page.stopLoading").empty());
}

TEST(RemoteBrowser, PagesLiveInAContextOfTheirOwnSetUpAsOurFlagsWouldAndNothingIsLeftBehind) {
  // Declared first and so destroyed last: the engine, the instance and the host all run on this
  // clock.
  vcl::VirtualTime time;
  fake::Engine engine;
  auto instance = Instance(engine, /*remote=*/true);
  engine::page::ChromiumBrowser* browser = nullptr;
  {
    // The host lives in a block of its own so that the checks after it also see what its
    // destruction sends. `browser` points to an object made for that host and is not used outside
    // the block.
    fetch::TSource host(
        nullptr,
        [&](vcl::TComponent* owner) { return browser = new engine::page::ChromiumBrowser(owner, instance); },
        std::make_shared<platform::NullWindowSystem>());
    EXPECT_EQ(host.Fetch("http://a/", ""), "text of http://a/");
    // A pop-up of our page is closed; a page of another client's is not ours to touch.
    engine.Later(fake::Event("Target.targetCreated",
                             {{"targetInfo", {{"targetId", "POP"}, {"browserContextId", "C1"}, {"openerId", "T1"}}}}));
    engine.Later(fake::Event("Target.targetCreated",
                             {{"targetInfo", {{"targetId", "THEIRS"}, {"browserContextId", "OTHER"}, {"openerId", "X"}}}}));
    EXPECT_EQ(host.Fetch("http://b/", ""), "text of http://b/");
    bool gone = false;
    // Shutting down is finished by messages, so the loop has to run until the callback comes; the
    // 5 s keep a lost callback from hanging the test.
    browser->Shutdown(true, [&] { gone = true; });
    vcl::Application().RunUntil([&] { return gone; }, time.Now() + 5s);
    EXPECT_TRUE(gone);
  }
  vcl::Application().ProcessMessages();
  ASSERT_EQ(engine.Sent("Target.createTarget").size(), 1u);
  EXPECT_EQ(engine.Sent("Target.createTarget")[0]["params"]["browserContextId"], "C1");
  EXPECT_TRUE(engine.Sent("Target.getTargets").empty());  // other clients' pages are not ours
  auto downloads = engine.Sent("Browser.setDownloadBehavior");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0]["params"]["browserContextId"], "C1");
  ASSERT_EQ(engine.Sent("Emulation.setDeviceMetricsOverride").size(), 1u);
  EXPECT_EQ(engine.Sent("Emulation.setDeviceMetricsOverride")[0]["params"]["width"], 424);
  EXPECT_EQ(engine.Sent("Emulation.setDeviceMetricsOverride")[0]["params"]["height"], 342);
  // Only the pop-up is closed by name: its context is C1, while THEIRS lies in OTHER. Our own page
  // goes with its context, which is disposed of once, and the browser is left running for its
  // other clients.
  std::vector<std::string> closed;
  for (const auto& m : engine.Sent("Target.closeTarget")) closed.push_back(m["params"]["targetId"]);
  EXPECT_EQ(closed, std::vector<std::string>{"POP"});
  EXPECT_TRUE(engine.Sent("Browser.close").empty());
  ASSERT_EQ(engine.Sent("Target.disposeBrowserContext").size(), 1u);
  EXPECT_EQ(engine.releases, 1);
}

TEST_F(Adapter, ASlowServerIsNotMistakenForAStuckPage) {
  // While a navigation waits for its server, the engine answers no script
  // on the page.
  auto waiting = std::make_shared<bool>(false);
  engine.onCommand = [waiting](fake::Engine& e, const Json& call) {
    const std::string method = call.value("method", "");
    if (fake::IsRead(call)) return *waiting;
    // The blank document is let through, so the delay falls on the entry's own navigation.
    if (method != "Page.navigate" || call["params"]["url"] == "about:blank") return false;
    *waiting = true;
    e.After(3s, [&e, call, waiting] {
      *waiting = false;
      e.Default(call);
    });
    return true;
  };
  EXPECT_EQ(Fetch("http://slow/"), "text of http://slow/");
  // 3 s is twice the bound for a blank document, which must not apply here: a navigation to a
  // server may take up to the entry's limit, and the page is kept.
  EXPECT_EQ(took, 3s);
  EXPECT_TRUE(engine.Sent("Target.createTarget").empty());
}

}  // namespace

namespace {

// Nothing of an adapter that is gone may run: not its page's answers, not
// the channel's closing.
TEST(AdapterLifetime, DeletedWhileItsPageOpensThenTheChannelCloses) {
  vcl::VirtualTime time;
  fake::Engine engine;
  auto instance = Instance(engine, /*remote=*/true);  // outlives the adapter
  // Leaves the opening of the page without an answer, so the adapter is deleted with a command
  // still pending.
  engine.onCommand = [](fake::Engine&, const Json& call) { return call.value("method", "") == "Target.createTarget"; };
  auto* browser = new engine::page::ChromiumBrowser(nullptr, instance);
  browser->Navigate(u"http://a/");
  // Commands go out while messages are handled; deleting before this one was sent would not test a
  // pending answer.
  vcl::Application().RunUntil([&] { return !engine.Sent("Target.createTarget").empty(); }, time.Now() + 1s);
  ASSERT_EQ(engine.Sent("Target.createTarget").size(), 1u);
  delete browser;
  engine.channel.lock()->PeerCloses();
  // Runs whatever the closing has queued. There is nothing to compare: a callback into the deleted
  // adapter would show as a crash or a memory checker's report.
  vcl::Application().ProcessMessages();
}

}  // namespace

namespace {

using testing_support::Instance;

// A fresh browser between entries: the old one is closed, the next entry
// starts a new one, and the cookies come along (without what only the old
// one could say of them).
TEST(Recycling, TheBrowserIsReplacedBetweenEntriesWithItsCookies) {
  vcl::VirtualTime time;
  fake::Engine engine;
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Storage.getCookies") return false;
    // One cookie of each kind: k lasts for the session and has -1 as its expiry, kept has a real
    // date with a fraction.
    e.Answer(call, {{"cookies",
                     {{{"name", "k"}, {"value", "v"}, {"domain", "a"}, {"path", "/"}, {"size", 2}, {"session", true},
                       {"expires", -1}},
                      {{"name", "kept"}, {"value", "1"}, {"domain", "a"}, {"path", "/"}, {"session", false},
                       {"expires", 2000000000.5}}}}});
    return true;
  };
  auto instance = Instance(engine);
  fetch::TSource host(
      nullptr, [&](vcl::TComponent* owner) { return new engine::page::ChromiumBrowser(owner, instance); },
      std::make_shared<platform::NullWindowSystem>());
  EXPECT_EQ(host.Fetch("http://a/", ""), "text of http://a/");
  bool recycled = false;
  // Asked of the instance, not of the adapter, and between two fetches, when no entry is under
  // way. The old browser is closed here; the host keeps its adapter, which finds a new browser at
  // the next fetch.
  instance->Recycle([&] { recycled = true; });
  vcl::Application().RunUntil([&] { return recycled; }, time.Now() + 5s);
  ASSERT_TRUE(recycled);
  EXPECT_EQ(engine.Sent("Browser.close").size(), 1u);
  EXPECT_EQ(host.Fetch("http://b/", ""), "text of http://b/");
  EXPECT_EQ(engine.starts, 2);
  ASSERT_EQ(engine.Sent("Storage.setCookies").size(), 1u);
  // `size` and `session` are dropped from both cookies, and so is the -1 of k, since a cookie
  // without an expiry is a session cookie already. The date of kept passes through with its
  // fraction, 2000000000.5.
  EXPECT_EQ(engine.Sent("Storage.setCookies")[0]["params"]["cookies"],
            Json::parse(R"([{"name":"k","value":"v","domain":"a","path":"/"},
                            {"name":"kept","value":"1","domain":"a","path":"/","expires":2000000000.5}])"));
  bool gone = false;
  host.Browser1->Shutdown(true, [&] { gone = true; });
  vcl::Application().RunUntil([&] { return gone; }, time.Now() + 5s);
}

}  // namespace
