#include "UrlParts.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* url;
  const char* scheme;
  const char* userInfo;
  const char* host;
  const char* port;  // nullptr: no ':' after the host
  const char* path;
  const char* query;     // nullptr: no '?'
  const char* fragment;  // nullptr: no '#'
};

// Every part is the address as written, also where it holds bytes the
// grammar has no room for.
TEST(UrlParts, SplitsAsWritten) {
  const SplitCase cases[] = {
      {"https://example.com/a/b?x=1#top", "https", "", "example.com", nullptr, "/a/b", "x=1", "top"},
      {"HTTP://User:Pw@Host.Example:0080", "HTTP", "User:Pw", "Host.Example", "0080", "", nullptr, nullptr},
      {"ws://u:p@ss@h/x", "ws", "u:p@ss", "h", nullptr, "/x", nullptr, nullptr},
      {"ws://[::1]:9222/devtools", "ws", "", "[::1]", "9222", "/devtools", nullptr, nullptr},
      {"ws://h:/x", "ws", "", "h", "", "/x", nullptr, nullptr},
      {"http://a/b c/\xC3\xA9t\xC3\xA9?q=a b", "http", "", "a", nullptr, "/b c/\xC3\xA9t\xC3\xA9", "q=a b", nullptr},
      {"http://a/100%/x|y", "http", "", "a", nullptr, "/100%/x|y", nullptr, nullptr},
      {"http://a/p#f#g", "http", "", "a", nullptr, "/p", nullptr, "f#g"},
      {"http://a?only", "http", "", "a", nullptr, "", "only", nullptr},
      {"http://a/[1]", "http", "", "a", nullptr, "/[1]", nullptr, nullptr},
      {"file:///tmp/x", "file", "", "", nullptr, "/tmp/x", nullptr, nullptr},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parts = engine::SplitUrl(c.url);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(parts->hasAuthority);
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->userInfo, c.userInfo);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->hasPort, c.port != nullptr);
    if (c.port) EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->hasQuery, c.query != nullptr);
    if (c.query) EXPECT_EQ(parts->query, c.query);
    EXPECT_EQ(parts->hasFragment, c.fragment != nullptr);
    if (c.fragment) EXPECT_EQ(parts->fragment, c.fragment);
  }
}

TEST(UrlParts, RefusesWhatNoReadingMakesAUrlAndSaysWhere) {
  const std::pair<const char*, size_t> cases[] = {
      {"ws://h:92x2/x", 11},       // a port of digits only: the authority cannot end there
      {"ws://[localhost]:1/", 6},  // brackets hold an IP address
      {"ws://[::1]x/", 10},        // only a port follows them
  };
  for (const auto& [url, at] : cases) {
    engine::UrlError error;
    EXPECT_FALSE(engine::SplitUrl(url, &error)) << url;
    EXPECT_EQ(error.at, at) << url;
  }
  const auto mail = engine::SplitUrl("mailto:a@b.example");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->hasAuthority);
}

TEST(UrlParts, HostIsFoldedAndEmptyWhereThereIsNone) {
  EXPECT_EQ(engine::HostOf("https://WWW.Example.COM:8443/x"), "www.example.com");
  EXPECT_EQ(engine::HostOf("http://user@Host/"), "host");
  EXPECT_EQ(engine::HostOf("http://[2001:DB8::1]/"), "[2001:db8::1]");
  EXPECT_EQ(engine::HostOf("file:///etc/hosts"), "");
  EXPECT_EQ(engine::HostOf("about:blank"), "");
  EXPECT_EQ(engine::HostOf("example.com/x"), "");
}

}  // namespace

// Two spellings of one address have one normalised form; nullptr: no
// absolute http or https URL.
TEST(UrlParts, NormalizedUrlHasOneSpellingPerAddress) {
  const std::pair<const char*, const char*> cases[] = {
      // Case: scheme and host lower, escapes upper, also in the host.
      {"HTTP://Www.Example.COM/A/B", "http://www.example.com/A/B"},
      {"http://a/%7e%2f%c3%a9?q=%7e%2f", "http://a/~%2F%C3%A9?q=~%2F"},
      {"http://Ex%41mple.com/", "http://example.com/"},
      {"http://h%c3%bcst.example/", "http://h%C3%BCst.example/"},
      // Dot segments, escaped ones too; an empty segment stays.
      {"http://a/b/./c/../d", "http://a/b/d"},
      {"http://a/../../b", "http://a/b"},
      {"http://a/b/..", "http://a/"},
      {"http://a/%2e%2E/x", "http://a/x"},
      {"http://a//b", "http://a//b"},
      // Ports: the default and an empty one go, leading zeros go.
      {"http://a:80/x", "http://a/x"},
      {"https://a:443/x", "https://a/x"},
      {"http://a:0080/x", "http://a/x"},
      {"http://a:/x", "http://a/x"},
      {"https://a:80/x", "https://a:80/x"},
      {"http://a:443/x", "http://a:443/x"},
      {"http://a:08080/x", "http://a:8080/x"},
      {"http://127.0.0.1:0/", "http://127.0.0.1:0/"},
      // Empty path, fragment, a lone '?'.
      {"http://a", "http://a/"},
      {"http://a?x=1", "http://a/?x=1"},
      {"http://a/p#top", "http://a/p"},
      {"http://a/p?#top", "http://a/p"},
      {"http://a/p?", "http://a/p"},
      {"http://a:80?", "http://a/"},
      {"http://a/p??", "http://a/p??"},
      {"http://a/p?b=2&a=1", "http://a/p?b=2&a=1"},
      // User info is kept, its escapes normalised.
      {"http://U%7eser:Pw@A.example:80", "http://U~ser:Pw@a.example/"},
      {"http://user@[::1]:443/", "http://user@[::1]:443/"},
      // IP literals in their short form.
      {"http://[2001:DB8:0:0:0:0:0:A]/", "http://[2001:db8::a]/"},
      {"https://[::FFFF:1.2.3.4]:443", "https://[::ffff:1.2.3.4]/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      // Bytes the grammar refuses are escaped: the answer is plain ASCII.
      {"http://a/b c/\xC3\xA9?q=a b#f", "http://a/b%20c/%C3%A9?q=a%20b"},
      {"http://a/100%/x\n", "http://a/100%25/x%0A"},
      {"http://a/<script>", "http://a/%3Cscript%3E"},
      // Not an absolute http or https URL.
      {"ftp://a/x", nullptr},
      {"javascript:alert(1)", nullptr},
      {"mailto:a@b.example", nullptr},
      {"//a/x", nullptr},
      {"/x", nullptr},
      {"http:x", nullptr},
      {"http:///x", nullptr},
      {"http://a:8x/", nullptr},
      {"", nullptr},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    const std::optional<std::string> normalized = engine::NormalizedUrl(url);
    if (!expected) {
      EXPECT_FALSE(normalized) << *normalized;
      continue;
    }
    ASSERT_TRUE(normalized);
    EXPECT_EQ(*normalized, expected);
    // Normalising again changes nothing.
    EXPECT_EQ(engine::NormalizedUrl(*normalized), normalized);
  }
}
