/*
 * Checks which URLs count as inside a crawl that starts from a seed, for each of three scopes: the
 * seed's folder, its host, and its whole site. A row names a seed, a scope, a URL and the answer
 * expected, and one helper runs the rows. Many rows sit just outside a border, where a plain
 * comparison of strings would give the wrong answer.
 */
#include "CrawlScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::run::CrawlScope;
using app::run::CrawlScopeKind;

struct ScopeCase {
  const char* seed;
  CrawlScopeKind kind;
  const char* url;
  bool contained;
};

void ExpectScopes(const std::vector<ScopeCase>& cases) {
  for (const ScopeCase& c : cases) {
    // All rows fail at the same line of this helper, so the trace names the seed and the URL that
    // were being compared.
    SCOPED_TRACE(std::string(c.seed) + " / " + c.url);
    // A new scope is built for each row, so no answer can depend on the rows before it.
    EXPECT_EQ(CrawlScope(c.seed, c.kind).Contains(c.url), c.contained);
  }
}

TEST(CrawlScope, PrefixIsTheSeedsFolderOnItsOrigin) {
  // The folder is the path up to and including its last slash: /docs/index.html gives /docs/. That
  // slash keeps out /docsx and also /docs itself. Scheme, host and port must match as well, and
  // the host as a whole, since a.example.evil begins just like a.example. For the seed with a
  // query, a cut at the last slash of the whole URL would leave /docs/z outside.
  const auto kPrefix = CrawlScopeKind::Prefix;
  ExpectScopes({
      {"http://a.example/docs/index.html", kPrefix, "http://a.example/docs/index.html", true},
      {"http://a.example/docs/index.html", kPrefix, "http://a.example/docs/a/b", true},
      {"http://a.example/docs/index.html", kPrefix, "http://a.example/docs/", true},
      {"http://a.example/docs/index.html", kPrefix, "http://a.example/docs/?q=1", true},
      {"http://a.example/docs/index.html", kPrefix, "http://a.example/docsx", false},
      {"http://a.example/docs/index.html", kPrefix, "http://a.example/docs", false},
      {"http://a.example/docs/index.html", kPrefix, "http://a.example/", false},
      {"http://a.example/docs/index.html", kPrefix, "https://a.example/docs/a", false},
      {"http://a.example/docs/index.html", kPrefix, "http://a.example:8080/docs/a", false},
      {"http://a.example/docs/index.html", kPrefix, "http://b.example/docs/a", false},
      {"http://a.example/docs/index.html", kPrefix, "http://a.example.evil/docs/a", false},
      // A '/' of the query is not the folder's.
      {"http://a.example/docs/x?next=/y/", kPrefix, "http://a.example/docs/z", true},
      {"http://a.example/docs/x?next=/y/", kPrefix, "http://a.example/docs/x?next=/y/z", true},
      {"http://a.example/", kPrefix, "http://a.example/anything", true},
      {"http://a.example/", kPrefix, "http://a.example:81/", false},
      {"http://127.0.0.1:8080/a/", kPrefix, "http://127.0.0.1:8080/a/b", true},
      {"http://127.0.0.1:8080/a/", kPrefix, "http://127.0.0.1:8081/a/b", false},
  });
}

TEST(CrawlScope, HostIsOneHostAndPortOverHttpOrHttps) {
  // The path plays no part, and http and https count as one. With no port given, each scheme's
  // default matches the other's, though 80 and 443 differ; a port that is given must be the same,
  // so 8080 matches over both schemes but not a URL without it. The host must be equal, which
  // keeps out names below it and above it alike.
  const auto kHost = CrawlScopeKind::Host;
  ExpectScopes({
      {"http://a.example/docs/", kHost, "http://a.example/other", true},
      {"http://a.example/docs/", kHost, "https://a.example/other", true},
      {"http://a.example/docs/", kHost, "http://b.a.example/", false},
      {"http://b.a.example/", kHost, "http://a.example/", false},
      {"http://a.example/", kHost, "http://a.example:8080/", false},
      {"http://127.0.0.1:8080/", kHost, "http://127.0.0.1:8080/x", true},
      {"http://127.0.0.1:8080/", kHost, "https://127.0.0.1:8080/x", true},
      {"http://127.0.0.1:8080/", kHost, "http://127.0.0.1:8081/x", false},
      {"http://127.0.0.1:8080/", kHost, "http://127.0.0.2:8080/x", false},
      {"http://[::1]:8080/", kHost, "http://[::1]:8080/x", true},
      {"http://a.example/", kHost, "ftp://a.example/", false},
  });
}

TEST(CrawlScope, SiteIsOneRegistrableDomain) {
  const auto kSite = CrawlScopeKind::Site;
  ExpectScopes({
      {"http://a.example.co.uk/", kSite, "https://b.example.co.uk/x", true},
      {"http://a.example.co.uk/", kSite, "http://example.co.uk/", true},
      {"http://a.example.co.uk/", kSite, "http://other.co.uk/", false},
      {"http://example.co.uk/", kSite, "http://co.uk/", false},
      {"https://x.github.io/", kSite, "https://x.github.io/page", true},
      {"https://x.github.io/", kSite, "https://y.github.io/", false},
      {"https://www.example.com/", kSite, "http://example.com:8080/", true},
      {"https://www.example.com/", kSite, "http://example.com.evil/", false},
      // No registrable domain: the host itself, whatever its port.
      {"http://127.0.0.1:8080/", kSite, "http://127.0.0.1:8081/", true},
      {"http://127.0.0.1:8080/", kSite, "http://10.0.0.1:8080/", false},
      {"http://10.0.0.1/", kSite, "http://20.0.0.1/", false},
      {"http://localhost:8080/", kSite, "http://localhost:9090/", true},
      {"http://localhost/", kSite, "http://other/", false},
      {"http://[::1]/", kSite, "http://[::2]/", false},
      {"http://a.example/", kSite, "mailto:x@a.example", false},
  });
}

TEST(CrawlScope, ASeedThatIsNoWebUrlContainsNothing) {
  // The rule must hold for every kind, as each derives its border from the seed in its own way.
  for (const CrawlScopeKind kind : {CrawlScopeKind::Prefix, CrawlScopeKind::Host, CrawlScopeKind::Site}) {
    for (const char* seed : {"", "not a url", "file:///tmp/", "mailto:a@b.example"}) {
      SCOPED_TRACE(seed);
      EXPECT_FALSE(CrawlScope(seed, kind).Contains("http://a.example/"));
      // An empty seed and an empty URL are equal as strings, yet the answer must still be no: two
      // URLs without a host do not share one.
      EXPECT_FALSE(CrawlScope(seed, kind).Contains(""));
    }
  }
}

}  // namespace
