// The article's read on a scripted engine: its text and facts where the page
// has one, the whole page's text where it has none, and the same, said to
// be partial, where the extractor gives no answer in its share of the time.
#include <gtest/gtest.h>

#include "engine/page/AdapterFixture.h"
#include "page/PageScripts.h"

namespace {

using namespace std::chrono_literals;
using fake::Json;

struct ArticleRead : testing_support::Adapter {
  Json answer;  // what the extractor answers; null: it never does
  int wholeReads = 0;

  ArticleRead() {
    browser->content = engine::EngineSettings::Content::Article;
    engine.onCommand = [this](fake::Engine& e, const Json& call) {
      const std::string method = call.value("method", "");
      if (method == "Runtime.callFunctionOn" &&
          call["params"].value("functionDeclaration", "") == engine::page::scripts::kArticle) {
        if (!answer.is_null()) e.Answer(call, {{"result", {{"type", "object"}, {"value", answer}}}});
        return true;
      }
      if (method == "DOM.getDocument") {  // the whole page's read: nothing beside the body
        ++wholeReads;
        e.Answer(call, {{"root", {{"nodeType", 9}, {"backendNodeId", 0}, {"children", Json::array()}}}});
        return true;
      }
      return false;
    };
  }
};

TEST_F(ArticleRead, AnArticleGivesItsTextAndFacts) {
  answer = {{"found", true}, {"text", "Headline\n\nThe article."}, {"byline", "Ann Example"},
            {"published", "2024-05-01T10:00:00Z"}, {"lang", "en"}, {"siteName", nullptr}, {"headline", "Headline"}};
  EXPECT_EQ(Fetch("http://a/"), "Headline\r\n\r\nThe article.");
  const engine::DocumentFacts facts = browser->LastRead();
  ASSERT_TRUE(facts.article);
  EXPECT_TRUE(facts.article->found);
  EXPECT_EQ(facts.article->byline, "Ann Example");
  EXPECT_EQ(facts.article->published, "2024-05-01T10:00:00Z");
  EXPECT_EQ(facts.article->lang, "en");
  EXPECT_EQ(facts.article->siteName, "");
  EXPECT_EQ(facts.article->headline, "Headline");
  EXPECT_FALSE(facts.leftOut);
  EXPECT_EQ(wholeReads, 0);
}

TEST_F(ArticleRead, NoArticleGivesTheWholePagesText) {
  answer = {{"found", false}};
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/");
  const engine::DocumentFacts facts = browser->LastRead();
  ASSERT_TRUE(facts.article);
  EXPECT_FALSE(facts.article->found);
  EXPECT_FALSE(facts.leftOut);
  EXPECT_EQ(wholeReads, 1);
}

// The extractor's share is four fifths of the read's time; the rest is
// the whole page's.
TEST_F(ArticleRead, AnExtractorWithoutAnAnswerGivesTheWholePagesTextAsPartial) {
  EXPECT_EQ(Fetch("http://a/"), "text of http://a/");
  const engine::DocumentFacts facts = browser->LastRead();
  ASSERT_TRUE(facts.article);
  EXPECT_FALSE(facts.article->found);
  EXPECT_TRUE(facts.leftOut);
  EXPECT_EQ(wholeReads, 1);
  EXPECT_EQ(took, 8s);
}

// A page that loads late leaves the read the rest of the entry's time, not
// a whole read's: the text in hand comes in time, said to be partial,
// where a fixed budget ran past the time-out and lost it.
TEST_F(ArticleRead, AReadHasTheEntrysRemainingTimeAndKeepsTheTextInHand) {
  auto article = engine.onCommand;
  engine.onCommand = [article](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://late/")
      return article(e, call);
    const std::string s = call["sessionId"];
    e.Answer(call, {{"frameId", fake::Engine::Frame(s)}, {"loaderId", "L" + std::to_string(e.loaders + 1)}});
    e.After(6s, [&e, s] { e.Load(s, "http://late/"); });
    return true;
  };
  EXPECT_EQ(Fetch("http://late/"), "text of http://late/");
  EXPECT_TRUE(browser->LastRead().leftOut);
  EXPECT_LE(took, 10s);
}

}  // namespace
