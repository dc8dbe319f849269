#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Settings.h"

namespace {

app::cli::Settings Read(std::map<std::string, std::string> variables) {
  return app::cli::ReadSettings([&](const std::string& name) { return variables[name]; });
}

TEST(Settings, EveryoneHasItsDefaultWhenUnsetOrEmpty) {
  for (const app::cli::Settings& s : {Read({}), Read({{"PAGESIFTER_FORMAT", ""}, {"PAGESIFTER_JOBS", ""},
                                                  {"PAGESIFTER_BROWSER", ""}, {"PAGESIFTER_DEBUG", ""},
                                                  {"TMPDIR", ""}, {"TERM", ""}})}) {
    EXPECT_EQ(s.format, app::cli::OutputFormat::Text);
    EXPECT_EQ(s.jobs, 1);
    EXPECT_EQ(s.engine.binary, "");
    EXPECT_FALSE(s.engine.remote);
    EXPECT_FALSE(s.engine.trace);
    EXPECT_EQ(s.engine.tmpdir, "/tmp");
    EXPECT_FALSE(s.dumbTerminal);
  }
}

TEST(Settings, TheEnginesAreReadIntoItsOwnPart) {
  app::cli::Settings s = Read({{"PAGESIFTER_BROWSER", "/opt/chromium/chrome"}, {"PAGESIFTER_DEBUG", "1"},
                          {"TMPDIR", "/var/tmp"}, {"TERM", "dumb"}});
  EXPECT_EQ(s.engine.binary, "/opt/chromium/chrome");
  EXPECT_TRUE(s.engine.trace);
  EXPECT_EQ(s.engine.tmpdir, "/var/tmp");
  EXPECT_TRUE(s.dumbTerminal);
  EXPECT_FALSE(Read({{"PAGESIFTER_DEBUG", "0"}}).engine.trace);

  app::cli::Settings grid = Read({{"PAGESIFTER_BROWSER", "https://user:secret@grid.test:4444/wd/hub"}});
  ASSERT_TRUE(grid.engine.remote);
  EXPECT_EQ(grid.engine.remote->host, "grid.test");
  EXPECT_TRUE(grid.engine.PrepareAhead());
  EXPECT_FALSE(Read({{"PAGESIFTER_BROWSER", "ws://127.0.0.1:9222/devtools/browser/x"}}).engine.PrepareAhead());
}

// Reads bring the document's facts only where something looks at them.
TEST(Settings, TheDocumentsFactsOnlyForRecordsAndRetries) {
  const struct {
    std::map<std::string, std::string> variables;
    bool facts;
  } cases[] = {
      {{}, false},
      {{{"PAGESIFTER_FORMAT", "text"}, {"PAGESIFTER_RETRIES", "0"}}, false},
      {{{"PAGESIFTER_WAIT", "settle"}, {"PAGESIFTER_CONTENT", "article"}, {"PAGESIFTER_MARKUP", "markdown"}}, false},
      {{{"PAGESIFTER_FORMAT", "jsonl"}}, true},
      {{{"PAGESIFTER_RETRIES", "1"}}, true},
  };
  for (const auto& c : cases) {
    std::string named;
    for (const auto& [name, value] : c.variables) named += name + "=" + value + " ";
    EXPECT_EQ(Read(c.variables).engine.documentFacts, c.facts) << named;
  }
}

TEST(Settings, ACrawlAndItsLinks) {
  using app::cli::CrawlScopeSetting;
  const app::cli::Settings none = Read({});
  EXPECT_FALSE(none.Crawling());
  EXPECT_FALSE(none.engine.links);
  EXPECT_EQ(none.crawlMax, 10000u);
  EXPECT_EQ(none.crawlScope, CrawlScopeSetting::Prefix);
  EXPECT_TRUE(Read({{"PAGESIFTER_LINKS", "1"}}).engine.links);
  const app::cli::Settings crawl =
      Read({{"PAGESIFTER_CRAWL", "100"}, {"PAGESIFTER_CRAWL_SCOPE", "site"}, {"PAGESIFTER_CRAWL_MAX", "5"}});
  EXPECT_TRUE(crawl.Crawling());
  EXPECT_TRUE(crawl.engine.links);  // followed, though the text output does not show them
  EXPECT_EQ(crawl.crawl, 100);
  EXPECT_EQ(crawl.crawlScope, CrawlScopeSetting::Site);
  EXPECT_EQ(crawl.crawlMax, 5u);
  EXPECT_TRUE(Read({{"PAGESIFTER_SITEMAPS", "1"}}).Crawling());
  EXPECT_FALSE(Read({{"PAGESIFTER_CRAWL", "0"}, {"PAGESIFTER_SITEMAPS", "0"}}).Crawling());
  const std::pair<std::map<std::string, std::string>, std::string> refused[] = {
      {{{"PAGESIFTER_CRAWL", "101"}}, "PAGESIFTER_CRAWL must be a whole number from 0 to 100, not: 101"},
      {{{"PAGESIFTER_CRAWL_SCOPE", "domain"}}, "PAGESIFTER_CRAWL_SCOPE must be prefix, host or site, not: domain"},
      {{{"PAGESIFTER_CRAWL_MAX", "0"}}, "PAGESIFTER_CRAWL_MAX must be a whole number from 1 to 100000000, not: 0"},
      {{{"PAGESIFTER_LINKS", "yes"}}, "PAGESIFTER_LINKS must be 0 or 1, not: yes"},
      {{{"PAGESIFTER_SITEMAPS", "2"}}, "PAGESIFTER_SITEMAPS must be 0 or 1, not: 2"},
  };
  for (const auto& [variables, message] : refused) {
    try {
      Read(variables);
      ADD_FAILURE() << message;
    } catch (const app::cli::ESettingError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// A browser address may carry credentials: the message says why it cannot
// be used without repeating it.
TEST(Settings, AnUnusableBrowserAddressIsRefusedWithoutItsSecrets) {
  try {
    Read({{"PAGESIFTER_BROWSER", "ftp://user:secret@grid.test/"}});
    ADD_FAILURE() << "accepted";
  } catch (const app::cli::ESettingError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("PAGESIFTER_BROWSER names a Chromium-family binary, a ws:// or wss:// DevTools endpoint, "
                            "or an http:// or https:// Selenium Grid or DevTools address; this one is unusable: ",
                            0),
              0u)
        << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

}  // namespace

namespace {

// The settings that name one of a few choices: each choice is read, and
// anything else (another case, a blank, a near miss) is refused by name.
TEST(Settings, ChoicesAreTakenAsWrittenAndAnythingElseIsRefusedByName) {
  using Wait = engine::EngineSettings::Wait;
  using Content = engine::EngineSettings::Content;
  EXPECT_EQ(Read({}).engine.wait, Wait::Load);
  EXPECT_EQ(Read({{"PAGESIFTER_WAIT", "load"}}).engine.wait, Wait::Load);
  EXPECT_EQ(Read({{"PAGESIFTER_WAIT", "settle"}}).engine.wait, Wait::Settle);
  EXPECT_EQ(Read({}).engine.content, Content::Body);
  EXPECT_EQ(Read({{"PAGESIFTER_CONTENT", "body"}}).engine.content, Content::Body);
  EXPECT_EQ(Read({{"PAGESIFTER_CONTENT", "page"}}).engine.content, Content::Page);
  EXPECT_EQ(Read({{"PAGESIFTER_CONTENT", "article"}}).engine.content, Content::Article);
  using Markup = engine::EngineSettings::Markup;
  EXPECT_EQ(Read({}).engine.markup, Markup::Plain);
  EXPECT_EQ(Read({{"PAGESIFTER_MARKUP", ""}}).engine.markup, Markup::Plain);
  EXPECT_EQ(Read({{"PAGESIFTER_MARKUP", "plain"}}).engine.markup, Markup::Plain);
  EXPECT_EQ(Read({{"PAGESIFTER_MARKUP", "markdown"}}).engine.markup, Markup::Markdown);
  struct Case {
    const char* name;
    const char* value;
    const char* choices;
  };
  for (const Case& c : {Case{"PAGESIFTER_WAIT", "Settle", "load or settle"}, Case{"PAGESIFTER_WAIT", "idle", "load or settle"},
                        Case{"PAGESIFTER_WAIT", "settle ", "load or settle"},
                        Case{"PAGESIFTER_WAIT", "networkidle", "load or settle"},
                        Case{"PAGESIFTER_CONTENT", "Page", "body, page or article"},
                        Case{"PAGESIFTER_CONTENT", "frames", "body, page or article"},
                        Case{"PAGESIFTER_CONTENT", "main", "body, page or article"},
                        Case{"PAGESIFTER_CONTENT", " body", "body, page or article"},
                        Case{"PAGESIFTER_MARKUP", "Markdown", "plain or markdown"},
                        Case{"PAGESIFTER_MARKUP", "md", "plain or markdown"},
                        Case{"PAGESIFTER_MARKUP", "html", "plain or markdown"}}) {
    try {
      Read({{c.name, c.value}});
      ADD_FAILURE() << c.name << "=" << c.value;
    } catch (const app::cli::ESettingError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(c.name) + " must be " + c.choices + ", not: " + c.value);
    }
  }
}

}  // namespace

namespace {

TEST(Settings, ProxiesTakeCredentialsOnlyWhereTheBrowserCanUseThem) {
  app::cli::Settings s = Read({{"PAGESIFTER_PROXY", "http://user:p%40ss@proxy.test:3128"}});
  ASSERT_TRUE(s.engine.proxy);
  EXPECT_EQ(s.engine.proxy->ProxyServer(), "http://proxy.test:3128");
  EXPECT_EQ(s.engine.proxy->password, "p@ss");
  EXPECT_EQ(Read({{"PAGESIFTER_PROXY", "socks5://127.0.0.1"}}).engine.proxy->ProxyServer(), "socks5://127.0.0.1:1080");
  for (const char* bad : {"socks5://user:secret@127.0.0.1:1080", "ftp://user:secret@proxy.test", "http://proxy.test/x",
                          "proxy.test:3128"}) {
    SCOPED_TRACE(bad);
    try {
      Read({{"PAGESIFTER_PROXY", bad}});
      ADD_FAILURE() << "accepted";
    } catch (const app::cli::ESettingError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("PAGESIFTER_PROXY must be an http://, https:// or socks5:// proxy address", 0), 0u);
      EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
  }
}

TEST(Settings, LongRunsAndRequests) {
  app::cli::Settings s = Read({{"PAGESIFTER_RETRIES", "3"}, {"PAGESIFTER_PER_HOST", "2"}, {"PAGESIFTER_ROBOTS", "1"},
                          {"PAGESIFTER_USER_AGENT", "agent/1"}, {"PAGESIFTER_URLS", "-"}});
  EXPECT_EQ(s.retries, 3);
  EXPECT_TRUE(s.retriesGiven);
  EXPECT_TRUE(s.engine.requests.watchResponses);  // Retry-After comes with the response
  EXPECT_EQ(s.perHost, 2u);
  EXPECT_TRUE(s.robots);
  EXPECT_EQ(s.engine.requests.userAgent, "agent/1");
  EXPECT_EQ(s.urls, "-");
  EXPECT_FALSE(Read({{"PAGESIFTER_RETRIES", "0"}}).engine.requests.watchResponses);
  EXPECT_TRUE(Read({{"PAGESIFTER_RETRIES", "0"}}).retriesGiven);

  EXPECT_THROW(Read({{"PAGESIFTER_USER_AGENT", "agent\r\nX-Injected: 1"}}), app::cli::ESettingError);
  EXPECT_FALSE(Read({}).pdf);
  EXPECT_TRUE(Read({{"PAGESIFTER_DOCUMENTS", "pdf"}}).pdf);
  try {
    Read({{"PAGESIFTER_DOCUMENTS", "PDF"}});
    ADD_FAILURE() << "accepted";
  } catch (const app::cli::ESettingError& e) {
    EXPECT_STREQ(e.what(), "PAGESIFTER_DOCUMENTS must be pdf, not: PDF");
  }
  EXPECT_THROW(Read({{"PAGESIFTER_SKIP", "out.jsonl"}}), app::cli::ESettingError);  // needs records
  EXPECT_NO_THROW(Read({{"PAGESIFTER_SKIP", "out.jsonl"}, {"PAGESIFTER_FORMAT", "jsonl"}}));
  try {
    Read({{"PAGESIFTER_COOKIES", "/no/such/cookies.txt"}});
    ADD_FAILURE() << "accepted";
  } catch (const app::cli::ESettingError& e) {
    EXPECT_STREQ(e.what(), "PAGESIFTER_COOKIES cannot be read: /no/such/cookies.txt: No such file or directory");
  }
}

}  // namespace
