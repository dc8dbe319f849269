#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "RobotsTxt.h"

namespace {

bool Allowed(std::string_view robots, std::string_view path, std::string_view product = "pageSifter") {
  return app::run::RobotsRules::Parse(robots, product).Allows(path);
}

struct AgentCase {
  const char* agent;
  const char* path;
  bool allowed;
};

// The groups of the simple example that closes RFC 9309, as each crawler reads them.
TEST(RobotsRules, TheRfcExampleGroupsAsEachCrawlerReadsThem) {
  const char* robots =
      "User-Agent: *\n"
      "Disallow: *.gif$\n"
      "Disallow: /example/\n"
      "Allow: /publications/\n"
      "\n"
      "User-Agent: foobot\n"
      "Disallow:/\n"
      "Allow:/example/page.html\n"
      "Allow:/example/allowed.gif\n"
      "\n"
      "User-Agent: barbot\n"
      "User-Agent: bazbot\n"
      "Disallow: /example/page.html\n"
      "\n"
      "User-Agent: quxbot\n"
      "\n"
      "EOF\n";
  const AgentCase cases[] = {
      {"otherbot", "/", true},
      {"otherbot", "/image.gif", false},
      {"otherbot", "/image.gif?size=2", true},
      {"otherbot", "/example/", false},
      {"otherbot", "/publications/2022", true},
      {"foobot", "/", false},
      {"foobot", "/example/page.html", true},
      {"foobot", "/example/allowed.gif", true},
      {"foobot", "/example/other.html", false},
      {"barbot", "/example/page.html", false},
      {"bazbot", "/example/page.html", false},
      {"barbot", "/example/", true},  // its own group replaces that of "*"
      {"bazbot", "/image.gif", true},
      {"quxbot", "/example/", true},  // a group with no rules allows everything
  };
  for (const AgentCase& c : cases) EXPECT_EQ(Allowed(robots, c.path, c.agent), c.allowed) << c.agent << " " << c.path;
}

TEST(RobotsRules, MergesEveryGroupThatNamesTheCrawler) {
  const char* robots =
      "user-agent: ExampleBot\n"
      "disallow: /foo\n"
      "disallow: /bar\n"
      "\n"
      "user-agent: OtherBot\n"
      "disallow: /other\n"
      "\n"
      "user-agent: ExampleBot\n"
      "disallow: /baz\n";
  const AgentCase cases[] = {
      {"ExampleBot", "/foo", false},  {"ExampleBot", "/bar", false}, {"ExampleBot", "/baz", false},
      {"ExampleBot", "/other", true}, {"ExampleBot", "/qux", true},  {"OtherBot", "/foo", true},
  };
  for (const AgentCase& c : cases) EXPECT_EQ(Allowed(robots, c.path, c.agent), c.allowed) << c.agent << " " << c.path;
}

TEST(RobotsRules, ChoosesTheGroupThatNamesUsOverThatOfAnyone) {
  struct Case {
    const char* name;
    const char* robots;
    bool allowed;  // "/private" for pageSifter
  };
  const Case cases[] = {
      {"named with a version", "User-agent: pageSifter/1.2\nDisallow: /private", false},
      {"named in capitals", "User-agent: PAGESIFTER\nDisallow: /private", false},
      {"ours over anyone's, ours first", "User-agent: pageSifter\nAllow: /\n\nUser-agent: *\nDisallow: /", true},
      {"ours over anyone's, ours last", "User-agent: *\nDisallow: /\n\nUser-agent: pageSifter\nAllow: /", true},
      {"ours with an empty disallow still wins",
       "User-agent: *\nDisallow: /\n\nUser-agent: pageSifter\nDisallow:", true},
      {"anyone's when not named", "User-agent: otherbot\nAllow: /\n\nUser-agent: * # all\nDisallow: /", false},
      {"no group for us or anyone", "User-agent: otherbot\nDisallow: /", true},
      {"a longer name is another crawler", "User-agent: pageSifterPro\nUser-agent: pageSifter2\nDisallow: /", true},
      {"a shorter name is another crawler", "User-agent: page\nDisallow: /", true},
      {"agent lines in a row share a group", "User-agent: otherbot\nUser-agent: pageSifter\nDisallow: /private", false},
      {"an agent line after rules starts a group", "User-agent: pageSifter\nDisallow: /a\nUser-agent: b\nDisallow: /",
       true},
      {"an empty disallow ends the agent lines", "User-agent: pageSifter\nDisallow:\nUser-agent: b\nDisallow: /", true},
      {"rules before any agent line", "Disallow: /\nUser-agent: pageSifter\nDisallow: /other", true},
      {"other lines leave the group open",
       "User-agent: pageSifter\nSitemap: https://example.com/s.xml\nCrawl-delay: 5\nnonsense\nDisallow: /private",
       false},
      {"keys in any case, spaces and a comment", "  USER-AGENT :pageSifter\n\tdisALLOW  :  /private  # why", false},
      {"a line with no colon", "User-agent: pageSifter\nDisallow /private", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Allowed(c.robots, "/private"), c.allowed) << c.name;
}

TEST(RobotsRules, ReadsEveryLineEndAndSkipsAByteOrderMark) {
  const char* robots = "\xEF\xBB\xBFUser-agent: *\rDisallow: /cr\r\nDisallow: /crlf\nDisallow: /lf\r\rDisallow: /last";
  for (const char* path : {"/cr", "/crlf", "/lf", "/last"}) EXPECT_FALSE(Allowed(robots, path)) << path;
  EXPECT_TRUE(Allowed(robots, "/other"));
}

struct PathCase {
  const char* rules;  // under "User-agent: *"
  const char* path;
  bool allowed;
};

void ExpectPaths(const PathCase* begin, const PathCase* end) {
  for (const PathCase* c = begin; c != end; ++c)
    EXPECT_EQ(Allowed(std::string("User-agent: *\n") + c->rules, c->path), c->allowed) << c->rules << " | " << c->path;
}

TEST(RobotsRules, TheLongestPatternWinsAndAllowWinsATie) {
  const PathCase cases[] = {
      {"Allow: /example/page/\nDisallow: /example/page/disallowed.gif", "/example/page/", true},
      {"Allow: /example/page/\nDisallow: /example/page/disallowed.gif", "/example/page/disallowed.gif", false},
      {"Disallow: /\nAllow: /p", "/page", true},
      {"Allow: /p\nDisallow: /page", "/page", false},
      {"Disallow: /folder\nAllow: /folder", "/folder/page", true},
      {"Allow: /folder\nDisallow: /folder", "/folder/page", true},
      // The pattern's length counts, not that of what its '*' matched.
      {"Disallow: /a\nAllow: /*b", "/aaaaab", true},
      {"Allow: /*\nDisallow: /ab", "/abc", false},
      {"Allow: /$\nDisallow: /", "/", true},
      {"Allow: /$\nDisallow: /", "/page", false},
      {"Allow: /$\nDisallow: /", "", true},  // an empty path reads as "/"
      {"Disallow:\nAllow:", "/anything", true},
      {"Disallow: /", "/robots.txt", true},
      {"Disallow: /", "/robots.txt.bak", false},
  };
  ExpectPaths(std::begin(cases), std::end(cases));
}

TEST(RobotsRules, MatchesWildcardsEndAnchorsAndComments) {
  const PathCase cases[] = {
      {"Disallow: /a # comment in line\n# Disallow: /b", "/ab", false},
      {"Disallow: /a # comment in line\n# Disallow: /b", "/b", true},
      {"Disallow: /this/path/exactly$", "/this/path/exactly", false},
      {"Disallow: /this/path/exactly$", "/this/path/exactly/", true},
      {"Disallow: /this/path/exactly$", "/this/path/exactly?x=1", true},
      {"Disallow: /this/*/exactly", "/this/a/b/exactly", false},
      {"Disallow: /this/*/exactly", "/this//exactly", false},
      {"Disallow: /this/*/exactly", "/this/exactly", true},
      {"Disallow: *.gif$", "/a.gif.gif", false},
      {"Disallow: *.gif$", "/a.gif.png", true},
      {"Disallow: /a*b*c$", "/a-c-b-c", false},
      {"Disallow: /a*b*c$", "/acb", true},
      {"Disallow: /a*a$", "/a", true},
      {"Disallow: /*?", "/search?q=1", false},
      {"Disallow: /*?", "/search", true},
      // Only a final '$' anchors; %2A and %24 name a literal '*' and '$'.
      {"Disallow: /a$b", "/a$b", false},
      {"Disallow: /a$b", "/a", true},
      {"Disallow: /path/file-with-a-%2A.html", "/path/file-with-a-*.html", false},
      {"Disallow: /path/file-with-a-%2A.html", "/path/file-with-a-x.html", true},
      {"Disallow: /path/foo-%24", "/path/foo-$", false},
      {"Disallow: /path/foo-%24", "/path/foo-", true},
  };
  ExpectPaths(std::begin(cases), std::end(cases));
}

TEST(RobotsRules, ComparesPathsAndPatternsInOneEncoding) {
  const PathCase cases[] = {
      {"Disallow: /foo/bar?baz=quz", "/foo/bar?baz=quz", false},
      {"Disallow: /foo/bar?baz=https://foo.bar", "/foo/bar?baz=https%3A%2F%2Ffoo.bar", false},
      {"Disallow: /foo/bar?baz=https%3A%2F%2Ffoo.bar", "/foo/bar?baz=https://foo.bar", false},
      {"Disallow: /foo/bar?baz=https%3A%2F%2Ffoo.bar", "/foo/bar?baz=https%3a%2f%2ffoo.bar", false},
      {"Disallow: /foo/bar/\xE3\x83\x84", "/foo/bar/%E3%83%84", false},
      {"Disallow: /foo/bar/%E3%83%84", "/foo/bar/%e3%83%84", false},
      {"Disallow: /foo/bar/%62%61%7A", "/foo/bar/baz", false},
      {"Disallow: /foo/bar/baz", "/foo/bar/%62%61%7a", false},
      {"Disallow: /path/\xC3\xA4", "/path/%C3%A4", false},
      {"Disallow: /path/%C3%A4", "/path/\xC3\xA4", false},
      {"Disallow: /%7Euser", "/~user", false},
      // Escaped delimiters of the path are data, not delimiters.
      {"Disallow: /a/b", "/a%2Fb", true},
      {"Disallow: /a%2Fb", "/a/b", true},
      {"Disallow: /a?b", "/a%3Fb", true},
      // Decoded once only: %2541 is "%41", not "A".
      {"Disallow: /aA", "/a%2541", true},
      {"Disallow: /a%41", "/aA", false},
  };
  ExpectPaths(std::begin(cases), std::end(cases));
}

// A body whose `line` begins at offset `at`, after comment lines, its group begun by "User-agent: *".
std::string BodyWithLineAt(size_t at, std::string_view line) {
  std::string body = "User-agent: *\nDisallow: /early\n";
  while (body.size() < at) {
    const size_t length = std::min<size_t>(at - body.size(), 1000);
    body += length == 1 ? std::string("\n") : "#" + std::string(length - 2, 'x') + "\n";
  }
  return body + std::string(line);
}

TEST(RobotsRules, ReadsOnlyWholeLinesOfTheFirst500KiB) {
  const size_t bound = app::run::kRobotsMaxBytes;
  const std::string endsAtBound = BodyWithLineAt(bound - 14, "Disallow: /end");
  ASSERT_EQ(endsAtBound.size(), bound);
  EXPECT_FALSE(Allowed(endsAtBound, "/end"));

  // Cut after "Disallow: /", the line would refuse everything.
  const app::run::RobotsRules cutThrough =
      app::run::RobotsRules::Parse(BodyWithLineAt(bound - 11, "Disallow: /cut\nDisallow: /after\n"));
  EXPECT_FALSE(cutThrough.Allows("/early"));
  EXPECT_TRUE(cutThrough.Allows("/elsewhere"));
  EXPECT_TRUE(cutThrough.Allows("/cut"));
  EXPECT_TRUE(cutThrough.Allows("/after"));
}

TEST(RobotsRules, FollowTheStatusOfTheFetch) {
  struct Case {
    int status;
    bool privateAllowed, publicAllowed;
  };
  const Case cases[] = {
      {200, false, true},  {204, true, true},   {404, true, true}, {403, true, true},   {429, false, false},
      {500, false, false}, {503, false, false}, {0, false, false}, {301, false, false}, {100, false, false},
      {407, false, false},
  };
  const std::string body = "User-agent: *\nDisallow: /private\n";
  for (const Case& c : cases) {
    const app::run::RobotsRules rules = app::run::RulesFromFetch(c.status, c.status == 204 ? "" : body);
    EXPECT_EQ(rules.Allows("/private"), c.privateAllowed) << c.status;
    EXPECT_EQ(rules.Allows("/public"), c.publicAllowed) << c.status;
  }
}

TEST(RobotsUrl, IsThatOfThePagesOrigin) {
  struct Case {
    const char* url;
    std::optional<std::string> robots;
  };
  const Case cases[] = {
      {"https://example.com/a/b?x=1#top", "https://example.com/robots.txt"},
      {"http://user:secret@Example.COM:8080/x", "http://example.com:8080/robots.txt"},
      {"http://example.com:80/x", "http://example.com/robots.txt"},
      {"https://example.com:443", "https://example.com/robots.txt"},
      {"https://example.com:80/", "https://example.com:80/robots.txt"},
      {"HTTP://example.com?q=1", "http://example.com/robots.txt"},
      {"http://example.com#frag", "http://example.com/robots.txt"},
      {"http://[::1]:8080/x", "http://[::1]:8080/robots.txt"},
      {"http://[::1]/x", "http://[::1]/robots.txt"},
      {"ftp://example.com/x", std::nullopt},
      {"file:///etc/hosts", std::nullopt},
      {"about:blank", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"example.com/x", std::nullopt},
      {"http:///x", std::nullopt},
      {"http://example.com:8x/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app::run::RobotsUrlFor(c.url), c.robots) << c.url;

  const std::pair<const char*, const char*> paths[] = {
      {"https://example.com", "/"},
      {"https://example.com?x=1", "/?x=1"},
      {"https://u:p@example.com:8080/a/b?x=1#frag", "/a/b?x=1"},
      {"https://example.com/a%2Fb?q=%C3%A4", "/a%2Fb?q=%C3%A4"},
      {"https://example.com#x?y", "/"},
  };
  for (const auto& [url, path] : paths) EXPECT_EQ(app::run::PathAndQueryOf(url), path) << url;
}

// The path matched is the one the browser requests, not the URL as written: a crawler that matched the
// written form would fetch /private through any of these.
TEST(RobotsUrl, PathIsTheOneTheBrowserRequests) {
  const std::pair<const char*, const char*> paths[] = {
      {"http://h/a/../private/x.html", "/private/x.html"},
      {"http://h/./private", "/private"},
      {"http://h/a/%2e%2e/private", "/private"},
      {"http://h/a/%2E./private", "/private"},
      {"http://h/a/.%2e/private", "/private"},
      {"http://h/%2e/private", "/private"},
      {"http://h/../../private", "/private"},
      {"http://h\\private\\x", "/private/x"},
      {"http://h/a\\..\\private", "/private"},
      {"http://h/a/.", "/a/"},
      {"http://h/a/b/..", "/a/"},
      {"http://h/a/..?x=/../y", "/?x=/../y"},
      {"http://h/pri\tvate", "/private"},
      {"http://h/a//b/./c", "/a//b/c"},
      {"http://h/a.b/..c/.d", "/a.b/..c/.d"},
      {"http://h/a/%2e%2e%2fprivate", "/a/%2e%2e%2fprivate"},
  };
  for (const auto& [url, path] : paths) EXPECT_EQ(app::run::PathAndQueryOf(url), path) << url;
  EXPECT_EQ(app::run::RobotsUrlFor("http://h\\private"), "http://h/robots.txt");

  const app::run::RobotsRules rules = app::run::RobotsRules::Parse("User-agent: *\nDisallow: /private\n");
  for (const char* url : {"http://h/a/../private/x.html", "http://h/./private", "http://h/a/%2e%2e/private",
                          "http://h\\private", "http://h/a\\..\\private"})
    EXPECT_FALSE(rules.Allows(app::run::PathAndQueryOf(url))) << url;
}

}  // namespace
