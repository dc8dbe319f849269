#include <gtest/gtest.h>

#include <sstream>

#include "page/NavigationWatcher.h"

namespace {

using engine::page::NavigationWatcher;

// Plays a sequence of page events written one per step:
//   begin                      a navigation starts (top frame "F")
//   reply L1 | reply-same      the navigate reply with a loaderId, or none
//   reply-error E | reply-download E
//   nav L1 URL                 the top frame commits a document
//   child C                    a frame's document loads (frame C)
//   load L1                    the top frame's load event
//   start C | stop C           a frame starts or stops loading
//   history L5                 a history traversal begins in the top frame
//   reload L2 | redirect L2    the top frame begins to load its next document
//   stopped | fail REASON
struct Played {
  bool own = false;
  bool busy = false;
  int completes = 0;
  int idles = 0;
  int traversals = 0;
  std::string failure;
  std::string url;
};

Played Play(const std::vector<std::string>& steps) {
  NavigationWatcher w;
  Played p;
  w.OnComplete = [&] { ++p.completes; };
  w.OnIdle = [&] { ++p.idles; };
  w.OnHistoryTraversal = [&] { ++p.traversals; };
  w.OnFailed = [&](const engine::NavigationFailure& f) { p.failure = f.reason; };
  for (const std::string& step : steps) {
    std::istringstream in(step);
    std::string verb, a, b;
    in >> verb >> a >> b;
    if (verb == "begin") {
      p = Played{};
      w.Begin("F");
    } else if (verb == "reply") {
      w.Replied(a, "", false);
    } else if (verb == "reply-same") {
      w.Replied("", "", false);
    } else if (verb == "reply-error") {
      w.Replied("", a, false);
    } else if (verb == "reply-download") {
      w.Replied("", a, true);
    } else if (verb == "nav") {
      w.FrameNavigated("F", "", a, b);
    } else if (verb == "child") {
      w.FrameNavigated(a, "F", "LC", "http://frame/");
      w.Lifecycle(a, "LC", "load");
    } else if (verb == "load") {
      w.Lifecycle("F", a, "load");
    } else if (verb == "start") {
      w.StartedLoading(a);
    } else if (verb == "stop") {
      w.StoppedLoading(a);
    } else if (verb == "reload" || verb == "redirect") {
      w.StartedNavigating("F", a, verb == "reload" ? "reload" : "differentDocument");
      w.StartedLoading("F");
    } else if (verb == "history") {
      w.StartedNavigating("F", a, "historyDifferentDocument");
    } else if (verb == "stopped") {
      w.Stopped();
    } else if (verb == "fail") {
      w.Fail({engine::NavigationFailure::Kind::NotLoaded, a});
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
  }
  p.own = w.ShowsOwnDocument();
  p.busy = w.Busy();
  p.url = w.Url();
  return p;
}

struct Case {
  const char* name;
  std::vector<std::string> steps;
  bool own;
  bool busy;
  int completes;
  std::string failure = "";
};

TEST(NavigationWatcher, WhichDocumentIsTheNavigationsAndWhenItIsComplete) {
  const Case cases[] = {
      {"plain load", {"begin", "start F", "reply L1", "nav L1 http://a/", "load L1", "stop F"}, true, false, 1},
      {"events before the reply",
       {"begin", "start F", "nav L1 http://a/", "load L1", "stop F", "reply L1"}, true, false, 1},
      {"an earlier document's load", {"begin", "start F", "load L0", "reply L1"}, false, true, 0},
      {"an earlier page commits after the reply",
       {"begin", "start F", "reply L2", "nav L9 http://old/", "load L9"}, false, true, 0},
      {"an earlier page commits first, then the own one",
       {"begin", "start F", "nav L9 http://old/", "load L9", "reply L2", "nav L2 http://a/", "load L2", "stop F"},
       true, false, 1},
      {"the page reloads itself",
       {"begin", "start F", "reply L1", "nav L1 http://a/", "load L1", "stop F", "start F", "nav L3 http://a/",
        "load L3", "stop F"},
       true, false, 2},
      {"a step within the document", {"begin", "reply-same"}, true, false, 1},
      {"a reload begun on load leaves the loaded page readable",
       {"begin", "start F", "reply L1", "nav L1 http://a/", "reload L2", "load L1"}, true, false, 1},
      {"a redirect begun on load keeps it busy",
       {"begin", "start F", "reply L1", "nav L1 http://a/", "redirect L2", "load L1"}, true, true, 1},
      {"the reload's document is busy until it loads",
       {"begin", "start F", "reply L1", "nav L1 http://a/", "reload L2", "load L1", "nav L2 http://a/"}, true,
       true, 1},
      {"frames complete too, and keep it busy",
       {"begin", "start F", "reply L1", "nav L1 http://a/", "start C", "child C", "load L1", "stop F"}, true, true,
       2},
      {"an earlier page's frame", {"begin", "start F", "child C", "reply L1"}, false, true, 0},
      {"a failure", {"begin", "start F", "reply-error net::ERR_CONNECTION_REFUSED"}, false, false, 0,
       "net::ERR_CONNECTION_REFUSED"},
      {"a download", {"begin", "reply-download net::ERR_ABORTED"}, false, false, 0,
       "net::ERR_ABORTED (the address is a download, not a page)"},
      {"the engine's error page is no page",
       {"begin", "reply-error net::ERR_NAME_NOT_RESOLVED", "nav L1 chrome-error://chromewebdata/", "load L1"},
       false, false, 0, "net::ERR_NAME_NOT_RESOLVED"},
      {"stopped before the commit", {"begin", "start F", "reply L1", "stopped"}, false, false, 0},
      {"a crash after the load", {"begin", "reply L1", "nav L1 http://a/", "load L1", "fail crashed"}, false, false,
       1, "crashed"},
      {"only the first failure counts", {"begin", "fail first", "fail second"}, false, false, 0, "first"},
  };
  for (const Case& c : cases) {
    Played p = Play(c.steps);
    EXPECT_EQ(p.own, c.own) << c.name;
    EXPECT_EQ(p.busy, c.busy) << c.name;
    EXPECT_EQ(p.completes, c.completes) << c.name;
    EXPECT_EQ(p.failure, c.failure) << c.name;
  }
}

TEST(NavigationWatcher, HistoryNeverBringsBackAnEarlierEntrysDocument) {
  const char* const kLeft = "the page went back in history, past its own document";
  // A traversal is reported so that it can be stopped; one that commits
  // anyway ends the navigation.
  Played p = Play({"begin", "reply L0", "nav L0 http://first/", "load L0", "begin", "reply L1",
                   "nav L1 http://second/", "history L5", "nav L5 http://first/"});
  EXPECT_EQ(p.traversals, 1);
  EXPECT_FALSE(p.own);
  EXPECT_EQ(p.failure, kLeft);
  p = Play({"begin", "reply L0", "nav L0 http://first/", "load L0", "begin", "reply L1", "nav L1 http://second/",
            "nav L0 http://first/"});  // the same document brought back
  EXPECT_FALSE(p.own);
  EXPECT_FALSE(p.failure.empty());
}

TEST(NavigationWatcher, ADocumentAnEarlierPageBeganToLoadIsNotTheNavigationsOwn) {
  // The earlier page started a navigation of its own just before this one
  // and it commits after this one's document.
  NavigationWatcher w;
  w.Begin("F");
  w.StartedNavigating("F", "Lold", "differentDocument");
  w.StartedNavigating("F", "L1", "differentDocument");
  w.Replied("L1", "", false);
  w.FrameNavigated("F", "", "L1", "http://a/");
  EXPECT_TRUE(w.ShowsOwnDocument());
  // Its own document starting the next one is its own.
  w.StartedNavigating("F", "L2", "differentDocument");
  w.FrameNavigated("F", "", "L2", "http://a/next");
  EXPECT_TRUE(w.ShowsOwnDocument());
  std::string failure;
  w.OnFailed = [&](const engine::NavigationFailure& f) { failure = f.reason; };
  w.FrameNavigated("F", "", "Lold", "http://old/elsewhere");
  EXPECT_FALSE(w.ShowsOwnDocument());
  EXPECT_EQ(failure, "an earlier page's navigation replaced it");
}

TEST(NavigationWatcher, TheUrlIsTheOwnDocumentsAfterRedirects) {
  Played p = Play({"begin", "reply L1", "nav L1 http://a/landing", "load L1"});
  EXPECT_EQ(p.url, "http://a/landing");
  p = Play({"begin", "reply L1", "nav L9 http://old/"});
  EXPECT_EQ(p.url, "");
}

TEST(NavigationWatcher, IdleIsReportedOnceWhenTheLastFrameStops) {
  Played p = Play({"begin", "start F", "reply L1", "nav L1 http://a/", "start C", "load L1", "stop F", "stop C"});
  EXPECT_EQ(p.idles, 1);
  EXPECT_FALSE(p.busy);
}

}  // namespace
