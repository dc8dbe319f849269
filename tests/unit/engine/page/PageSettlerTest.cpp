#include <gtest/gtest.h>

#include "engine/page/AdapterFixture.h"
#include "page/PageScripts.h"

namespace {

using namespace std::chrono_literals;
using fake::Json;
using Clock = vcl::TimeSource::Clock;
using testing_support::Adapter;

// A settling adapter on a scripted page: the page says how long it has been
// unchanged (from `changedAt`), scrolling takes 300 ms and may set changes
// or requests going, and reads give the text the page shows now.
struct Settling : testing_support::Adapter {
  Clock::time_point changedAt = time.Now();
  bool stillGrowing = false;                          // the scroll ran into its bounds
  std::function<void(fake::Engine&, const std::string& session)> onScroll;

  Settling() {
    browser->settle = true;
    engine.onCommand = [this](fake::Engine& e, const Json& call) {
      if (call.value("method", "") != "Runtime.callFunctionOn") return false;
      const std::string function = call["params"].value("functionDeclaration", "");
      if (function == engine::page::scripts::kWatch) {
        const double unchanged = std::chrono::duration<double, std::milli>(time.Now() - changedAt).count();
        e.Answer(call, {{"result", {{"type", "number"}, {"value", unchanged}}}});
        return true;
      }
      if (function == engine::page::scripts::kScroll) {
        if (onScroll) onScroll(e, call.value("sessionId", ""));
        e.After(300ms, [&e, call, this] {
          e.Answer(call, {{"result", {{"type", "boolean"}, {"value", !stillGrowing}}}});
        });
        return true;
      }
      return false;  // reads: the page's text now
    };
  }
  // What the page changes to at `at` after the scroll began.
  void ChangeAt(fake::Engine& e, std::chrono::milliseconds at, const std::string& url, const std::string& text) {
    e.After(at, [this, url, text] {
      changedAt = time.Now();
      engine.bodies[url] = text;
    });
  }
  const engine::DocumentFacts& Facts() const { return host->LastResult().facts; }
};

TEST_F(Settling, AStaticPageIsReadOnceQuietAfterItsScroll) {
  EXPECT_EQ(Fetch("http://static/"), "text of http://static/");
  EXPECT_EQ(took, 500ms);  // half a second with nothing new, the scroll included
  EXPECT_EQ(Facts().settled, true);
  EXPECT_FALSE(host->LastResult().timedOut);
  EXPECT_EQ(engine.Sent("Network.enable").size(), 1u);
  EXPECT_EQ(engine.Sent("Page.createIsolatedWorld").size(), 1u);  // one world for the document
}

TEST_F(Settling, TextThatKeepsComingIsWaitedForAndReadWhole) {
  // A change every 400 ms, closer than the quiet time, until 2.8 s.
  onScroll = [this](fake::Engine& e, const std::string&) {
    for (int i = 1; i <= 7; ++i) ChangeAt(e, std::chrono::milliseconds(400 * i), "http://chain/", "step " + std::to_string(i));
  };
  EXPECT_EQ(Fetch("http://chain/"), "step 7");
  EXPECT_GE(took, 3300ms);
  EXPECT_LT(took, 3400ms);
  EXPECT_EQ(Facts().settled, true);
}

TEST_F(Settling, ARequestInFlightHoldsThePageAndALongOneStopsHoldingIt) {
  onScroll = [](fake::Engine& e, const std::string& s) {
    e.Later(fake::Event("Network.requestWillBeSent", {{"requestId", "fetch"}}, s));
    e.Later(fake::Event("Network.requestWillBeSent", {{"requestId", "long-poll"}}, s));
    e.After(1500ms, [&e, s] { e.Later(fake::Event("Network.loadingFinished", {{"requestId", "fetch"}}, s)); });
  };
  EXPECT_EQ(Fetch("http://busy/"), "text of http://busy/");
  // The fetch's end at 1.5 s and half a second of quiet: the long-poll, open
  // since the scroll began, stopped counting at 2 s.
  EXPECT_EQ(took, 2000ms);
  EXPECT_EQ(Facts().settled, true);
}

TEST_F(Settling, APageStillGrowingAtTheBoundsIsReadWhenQuietButNotSettled) {
  stillGrowing = true;
  EXPECT_EQ(Fetch("http://endless/"), "text of http://endless/");
  EXPECT_EQ(took, 500ms);
  EXPECT_EQ(Facts().settled, false);
  EXPECT_FALSE(host->LastResult().timedOut);
}

TEST_F(Settling, APageThatNeverStopsChangingIsReadAtTheTimeOut) {
  onScroll = [this](fake::Engine& e, const std::string&) {
    for (int i = 1; i < 200; ++i) ChangeAt(e, std::chrono::milliseconds(100 * i), "http://ticker/", std::to_string(i));
  };
  std::string text = Fetch("http://ticker/");
  EXPECT_FALSE(text.empty());
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 11s);
  EXPECT_TRUE(host->LastResult().timedOut);
  EXPECT_EQ(Facts().settled, false);
  EXPECT_FALSE(host->LastFailure());
}

TEST_F(Adapter, WithoutSettlingNothingIsScrolledOrWatched) {
  EXPECT_EQ(Fetch("http://plain/"), "text of http://plain/");
  EXPECT_EQ(host->LastResult().facts.settled, std::nullopt);
  EXPECT_TRUE(engine.Sent("Network.enable").empty());
  for (const auto& call : engine.Sent("Runtime.callFunctionOn"))
    EXPECT_EQ(call["params"].value("functionDeclaration", ""), engine::page::scripts::kRead);
}

}  // namespace
