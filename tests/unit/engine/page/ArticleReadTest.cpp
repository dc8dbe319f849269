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
          call["params"].value("functionDeclaration", "") == engine::cdp::scripts::kArticle) {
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
            {"published", "2024-05-01T10:00:00Z"}, {"lang", "en"}, {"siteName", nullptr}};
  EXPECT_EQ(Fetch("http://a/"), "Headline\r\n\r\nThe article.");
  const engine::DocumentFacts facts = browser->LastRead();
  ASSERT_TRUE(facts.article);
  EXPECT_TRUE(facts.article->found);
  EXPECT_EQ(facts.article->byline, "Ann Example");
  EXPECT_EQ(facts.article->published, "2024-05-01T10:00:00Z");
  EXPECT_EQ(facts.article->lang, "en");
  EXPECT_EQ(facts.article->siteName, "");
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

}  // namespace
