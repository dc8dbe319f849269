/*
 * Checks the JSON line written for one entry of a run, from the result, the entry's URL and the
 * settings that switch optional fields on. Small helpers build a loaded or a failed result, and
 * most tests parse the record and look at single fields. Where order, escapes or the line end
 * matter, the raw string or an order-keeping parse is used instead. Through all tests runs the
 * difference between a field that is null, because the fact is unknown, and one that is absent,
 * because it was not asked for.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EntryRecord.h"

namespace {

using namespace std::chrono_literals;

TEST(EntryRecord, TextLinesFollowTheStoreRulesAndAreJoinedByLf) {
  // CR LF, a lone CR and a lone LF each end one line, a break at the very end opens no further
  // line, and a NUL ends the text. So CR CR LF is two breaks, two empty lines, joined by a single
  // LF. The row with the NUL gives its length, 8, because a string made from the bare literal
  // would already stop at "ab" and the cut would go untested.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\rc\nd", "a\nb\nc\nd"},
      {"a\n\rb", "a\n\nb"},  // LF then CR: an empty line between
      {"\r\r\n", "\n"},      // two empty lines
      {"one break at the end\r\n", "one break at the end"},
      {"two at the end\n\n", "two at the end\n"},
      {std::string("ab\0cd\nef", 8), "ab"},
      {"\n", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(app::output::LinesJoinedByLf(text), expected) << text;
}

// A result of a page, as the scheduler hands it over.
app::run::SlotResult Page(std::string text, app::run::PageDetails details) {
  // The failure stays unset, and that is what makes the record say ok is true and error is null.
  app::run::SlotResult result;
  result.text = std::move(text);
  result.details = std::move(details);
  return result;
}

// A failed result has a reason and no text, but still takes details, so a test can show which
// facts a failed record keeps and which it drops.
app::run::SlotResult Failed(std::string why, app::run::PageDetails details) {
  app::run::SlotResult result;
  result.failure = std::move(why);
  result.details = std::move(details);
  return result;
}

TEST(EntryRecord, FieldsInTheirOrderOnOneLine) {
  engine::DocumentFacts facts;
  facts.status = 200;
  facts.contentType = "text/html";
  facts.title = "A \"title\"";
  facts.loaded = true;
  // The two texts differ: the record must carry the longer one from the details, not the short
  // "say". In it CR LF becomes one LF, the tab and the control character are escaped, and U+2028
  // passes through as its three raw bytes. The whole string is compared, because a parsed record
  // would no longer show the order of the keys, the form of the escapes or the LF at the end.
  const std::string record = app::output::EntryRecord(
      "http://x/", Page("say", {"say \"hi\"\r\n\ttab\x01\xE2\x80\xA8", "http://x/after", 1234ms, facts}), {});
  EXPECT_EQ(record,
            "{\"url\":\"http://x/\",\"ok\":true,\"error\":null,"
            "\"text\":\"say \\\"hi\\\"\\n\\ttab\\u0001\xE2\x80\xA8\","
            "\"final_url\":\"http://x/after\",\"elapsed_ms\":1234,\"status\":200,\"content_type\":\"text/html\","
            "\"title\":\"A \\\"title\\\"\",\"outcome\":\"ok\",\"settled\":null,\"wait\":\"load\",\"content\":\"body\","
            "\"article\":null,\"byline\":null,\"published\":null,\"lang\":null,\"site_name\":null,\"headline\":null}\n");
}

// What was learnt of an article is there only where one was asked for, and
// a fact the page does not give is null.
TEST(EntryRecord, ArticleFactsWhereAskedFor) {
  using Content = engine::EngineSettings::Content;
  // The site name is left empty here, so the first row also shows that an empty fact comes out as
  // null and not as an empty string.
  engine::DocumentFacts found;
  found.article = engine::DocumentFacts::Article{true, "Ann Example", "2024-05-01T10:00:00Z", "en", "", "Story told"};
  engine::DocumentFacts none;
  // An article set but left at its defaults means one was looked for and not found: the record
  // says false. With no article set at all, as in the row for a whole page, it says null.
  none.article = engine::DocumentFacts::Article{};
  struct Case {
    app::run::SlotResult result;
    Content content;
    nlohmann::json expected;  // content, article, byline, published, lang, site_name, headline
  };
  // The failed row has the same facts as the first, yet all seven fields must be null: a failure
  // drops what was learnt of an article, and the kind of content with it.
  const Case cases[] = {
      {Page("t", {"t", "", 5ms, found}), Content::Article,
       {"article", true, "Ann Example", "2024-05-01T10:00:00Z", "en", nullptr, "Story told"}},
      {Page("t", {"t", "", 5ms, none}), Content::Article, {"article", false, nullptr, nullptr, nullptr, nullptr, nullptr}},
      {Page("t", {"t", "", 5ms, {}}), Content::Page, {"page", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
      {Failed("net::ERR_FAILED", {"", "", 5ms, found}), Content::Article,
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    app::output::RecordSettings settings;
    settings.content = c.content;
    const auto record = nlohmann::json::parse(app::output::EntryRecord("http://x/", c.result, settings));
    // A braced list of single values becomes a JSON array, both here and in the rows, so the seven
    // values are compared by position and must stay in the order named at the expected member.
    const nlohmann::json got = {record["content"], record["article"], record["byline"], record["published"],
                                record["lang"], record["site_name"], record["headline"]};
    EXPECT_EQ(got, c.expected) << record.dump();
  }
}

TEST(EntryRecord, AFailureHasItsReasonAndNoFinalAddress) {
  const auto record = nlohmann::json::parse(
      app::output::EntryRecord("http://127.0.0.1:9/", Failed("net::ERR_CONNECTION_REFUSED", {"", "", 7ms}), {}));
  EXPECT_EQ(record["ok"], false);
  EXPECT_EQ(record["error"], "net::ERR_CONNECTION_REFUSED");
  // The text of a failure is an empty string, while the final address and the other unknown facts
  // are null.
  EXPECT_EQ(record["text"], "");
  EXPECT_TRUE(record["final_url"].is_null());
  EXPECT_EQ(record["elapsed_ms"], 7);
  // These keys stay in a failed record with null as their value, so a reader finds the same basic
  // fields whether or not the entry loaded.
  for (const char* field :
       {"status", "content_type", "title", "settled", "wait", "content", "article", "byline", "published", "lang",
        "site_name", "headline"})
    EXPECT_TRUE(record[field].is_null()) << field;
  EXPECT_EQ(record["outcome"], "failed");
}

// With documents read, a record says how many pages the entry's document
// has (null for a page), before the tries; a download that was no PDF says
// its content type though it failed. Without the setting, no field.
TEST(EntryRecord, PagesWhereDocumentsAreRead) {
  app::run::SlotResult pdf = Page("text", {"text", "http://x/a.pdf", 5ms, {}});
  pdf.details.facts.contentType = "application/pdf";
  pdf.details.facts.pages = 12;
  app::run::SlotResult zip = Failed("net::ERR_ABORTED (a download; its content type: application/zip)", {"", "", 5ms, {}});
  zip.details.facts.contentType = "application/zip";
  app::output::RecordSettings settings;
  settings.pages = true;
  // Tries are switched on too, because the check on the order needs a field to follow the pages.
  settings.tries = true;
  // The ordered type keeps the keys as they stand in the text; plain nlohmann::json would sort
  // them by name and the check on the order would mean nothing.
  const auto record = nlohmann::ordered_json::parse(app::output::EntryRecord("http://x/a.pdf", pdf, settings));
  EXPECT_EQ(record["pages"], 12);
  EXPECT_EQ(record["content_type"], "application/pdf");
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  const auto pagesAt = std::find(keys.begin(), keys.end(), "pages");
  // An assertion that ends the test, since the next line steps past this iterator and must not do
  // so from the end.
  ASSERT_NE(pagesAt, keys.end());
  EXPECT_EQ(*std::next(pagesAt), "tries");
  EXPECT_TRUE(nlohmann::json::parse(app::output::EntryRecord("http://x/", Page("t", {"t", "", 5ms, {}}), settings))["pages"]
                  .is_null());
  const auto failed = nlohmann::json::parse(app::output::EntryRecord("http://x/z", zip, settings));
  EXPECT_EQ(failed["content_type"], "application/zip");
  EXPECT_TRUE(failed["title"].is_null());
  // The same document with default settings: the count of 12 is still among the facts, but the
  // field must be missing, not null.
  EXPECT_FALSE(nlohmann::json::parse(app::output::EntryRecord("http://x/a.pdf", pdf, {})).contains("pages"));
}

TEST(EntryRecord, LinksAndTheCrawlsPlaceWhereAskedFor) {
  app::run::SlotResult page = Page("t", {"t", "http://x/", 5ms, {}});
  // The first link has an empty rel, and its object in the record then has no rel key at all,
  // unlike the facts of the page, which turn into null.
  page.details.facts.links = std::vector<engine::DocumentFacts::Link>{{"http://x/a", ""}, {"http://x/b", "ugc nofollow"}};
  page.details.facts.canonical = "http://x/one";
  page.place = app::run::CrawlPlace{2, "http://x/up"};
  app::output::RecordSettings settings;
  settings.links = true;
  settings.crawl = true;
  const auto record = nlohmann::ordered_json::parse(app::output::EntryRecord("http://x/", page, settings));
  EXPECT_EQ(record["links"], nlohmann::ordered_json::parse(R"([{"url":"http://x/a"},{"url":"http://x/b","rel":"ugc nofollow"}])"));
  EXPECT_EQ(record["canonical"], "http://x/one");
  EXPECT_EQ(record["depth"], 2);
  EXPECT_EQ(record["found_on"], "http://x/up");
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  // The four fields close the record in this order: those of the links first, then those of the
  // crawl's place.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"links", "canonical", "depth", "found_on"}));

  // A listed entry; a page whose links could not be read; a failure.
  app::run::SlotResult listed = Page("t", {"t", "http://x/", 5ms, {}});
  // Depth 0 with no page it was found on is an entry from the list itself: the depth is written as
  // the number 0, and found_on becomes null.
  listed.place = app::run::CrawlPlace{0, ""};
  const auto first = nlohmann::json::parse(app::output::EntryRecord("http://x/", listed, settings));
  EXPECT_EQ(first["depth"], 0);
  EXPECT_TRUE(first["found_on"].is_null());
  EXPECT_TRUE(first["links"].is_null());
  EXPECT_TRUE(first["canonical"].is_null());
  const auto failed = nlohmann::json::parse(app::output::EntryRecord("http://x/", Failed("gone", {"", "", 5ms, {}}), settings));
  EXPECT_TRUE(failed["links"].is_null());
  // The page still holds its links, so their absence here comes from the settings alone.
  EXPECT_FALSE(nlohmann::json::parse(app::output::EntryRecord("http://x/", page, {})).contains("links"));
}

// The entry's bytes are in the locale's charset; the C locale of this test
// counts as UTF-8, so ill-formed UTF-8 becomes U+FFFD, one for each maximal
// subpart. A string the engine gave that is not UTF-8 does not break the record.
TEST(EntryRecord, BytesThatAreNoCharacterBecomeReplacementCharacters) {
  // In the entry's URL, FF gives one U+FFFD and the cut-off sequence E2 82 gives one for both its
  // bytes, not two. The question mark after it must survive, and the valid pair C3 A9 passes
  // unchanged.
  const std::string record =
      app::output::EntryRecord("http://x/\xFF\xE2\x82?q=\xC3\xA9", Page("ok", {"ok", "http://x/\xC0", 0ms}), {});
  const auto parsed = nlohmann::json::parse(record);
  EXPECT_EQ(parsed["url"], "http://x/\xEF\xBF\xBD\xEF\xBF\xBD?q=\xC3\xA9");
  EXPECT_EQ(parsed["final_url"], "http://x/\xEF\xBF\xBD");
  // The one LF is the one that ends the record: a record must never spread over two lines.
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
}

}  // namespace
