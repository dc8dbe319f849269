/*
 * Hands byte strings to ReadSitemap, Gunzip and SitemapsInRobots and compares the URLs, notices
 * and refusals that come back. Helpers build the inputs (gzip members, UTF-16 text, a urlset
 * around given entries, nested entities), and tables of named cases run them through one loop per
 * test. Inputs that would exhaust memory if expanded are read in a child process whose address
 * space is capped first, so that a reader that fails ends only the child. A result is either a
 * refusal, with no URLs and no notice, or a list of URLs with an optional notice of what was left
 * out.
 */
#include <libxml/xmlerror.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Gunzip.h"
#include "RobotsTxt.h"
#include "Sitemap.h"

namespace {

using app::run::kSitemapMaxBytes;
using app::run::kSitemapMaxUrls;
using app::run::ReadSitemap;
using app::run::SitemapRead;
using Kind = SitemapRead::Kind;
using Urls = std::vector<std::string>;

constexpr const char* kFeedAddress = "https://news.example/blog/feed.xml";

// `parts` compressed as gzip members, one member each; `chunks` times each part, so that a large member needs
// no large buffer.
std::string Gzipped(const std::vector<std::string>& parts, size_t chunks = 1) {
  std::string out;
  // Each part gets a stream of its own, from deflateInit2 to deflateEnd, so that the output is
  // complete members one after another and not one member holding all parts.
  for (const std::string& part : parts) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
    // format.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string buffer(64 * 1024, '\0');
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
      // The input is pointed at the part again for each chunk, because deflate moves next_in and
      // avail_in on as it consumes them. The cast is there for zlib's non-const pointer type.
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
      stream.avail_in = static_cast<uInt>(part.size());
      // Only the last chunk finishes the stream; the earlier ones leave it open, so that all
      // repeats land in the same member.
      const int flush = chunk + 1 == chunks ? Z_FINISH : Z_NO_FLUSH;
      int status;
      // A full output buffer may mean that more is pending, so deflate is called again until it
      // leaves room. The last chunk must also reach Z_STREAM_END, or the trailer could be missing.
      do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = deflate(&stream, flush);
        // avail_out is what deflate left unused: with 64 KiB offered and 60 KiB left over, 4 KiB
        // are appended.
        out.append(buffer.data(), buffer.size() - stream.avail_out);
      } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
  }
  return out;
}

// The vector's type is spelled out to pick the overload above; a bare {text} could also make a
// std::string and so call this function again.
std::string Gzipped(const std::string& text) { return Gzipped(std::vector<std::string>{text}); }

// ASCII `text` in UTF-16LE with its byte order mark.
std::string Utf16le(std::string_view text) {
  std::string out = "\xFF\xFE";
  // The low byte comes first, and ASCII has a zero high byte: "ab" becomes FF FE 61 00 62 00. The
  // braces append both characters as a list, so the zero is kept and does not end a string.
  for (const char c : text) out += {c, '\0'};
  return out;
}

std::string UrlSet(const std::string& urls) {
  // The declaration says UTF-8 even when Utf16le converts the result, so the UTF-16 case also
  // requires the byte order mark to win over the declared encoding.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n" +
         urls + "</urlset>\n";
}

// A file in a private folder, gone with the test.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& content) {
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/sitemap-test-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/entity.txt";
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // a test reads the file.
    std::ofstream(path_) << content;
  }
  ~TemporaryFile() {
    // The file goes first, since rmdir removes only an empty folder.
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string folder_, path_;
};

// The address space this process holds now, from /proc/self/status.
size_t AddressSpaceNow() {
  std::ifstream status("/proc/self/status");
  // The line looks like "VmSize:    2048 kB". The label is 7 characters long, stoul skips the
  // blanks and stops at the unit, and 2048 times 1024 gives 2097152 bytes.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// Reads `bytes` with room for the address space to grow by at most `room` bytes, writes the refusal and the
// count of URLs to standard error, and ends the process: run in a child, where the bound holds.
[[noreturn]] void ReadWithinMemory(const std::string& bytes, size_t room) {
  // RLIMIT_AS bounds the whole address space and not its growth, so what the process already holds
  // is added to `room`. It is measured after `bytes` was built, which therefore doesn't use up the
  // room.
  const size_t limit = AddressSpaceNow() + room;
  const rlimit bound{limit, limit};
  setrlimit(RLIMIT_AS, &bound);
  const SitemapRead read = ReadSitemap(bytes, kFeedAddress);
  // An accepted file prints "(read)", which matches no expected refusal, so the parent's check
  // fails on it.
  std::cerr << read.refused.value_or("(read)") << " " << read.urls.size() << std::flush;
  // Ends the child at once, without destructors or exit handlers. Status 0 is what the parent
  // expects; a child that dies for lack of memory doesn't get here.
  std::_Exit(0);
}

// Expects the refusal `refused` of a reader in a child process: a reader that expands what it must not fails
// here rather than take the machine's memory.
void ExpectRefusedWithinMemory(const std::string& bytes, size_t room, const std::string& refused) {
  // The anchors make the message all that the child may write to standard error, and the 0 is its
  // count of URLs. `refused` is used as a regular expression, so a message with parentheses would
  // need escaping.
  EXPECT_EXIT(ReadWithinMemory(bytes, room), testing::ExitedWithCode(0), "^" + refused + " 0$");
}

// `notice` is compared as strictly as the URLs: nullopt requires that nothing was reported as left
// out.
struct ReadCase {
  const char* name;
  std::string bytes;
  Kind kind;
  std::vector<std::string> urls;
  std::optional<std::string> notice;
};

// Feeds give at most one URL per item. In RSS a plain link wins over the guid, and a guid serves
// only if it isn't marked isPermaLink="false"; in Atom the first link that is "alternate" or has
// no rel is taken. Links of the channel or feed itself are not entries, and an item without a
// usable link is passed over without a notice.
TEST(SitemapRead, ReadsEachKindOfFile) {
  // Shared by the plain and the gzip case, which must give the same URLs.
  const std::string urlSetWithNamespace = UrlSet(
      "<url><loc>https://a.example/</loc><lastmod>2024-01-01</lastmod></url>\n"
      "<url><loc>http://a.example/b?x=1</loc></url>\n");
  const std::vector<ReadCase> cases = {
      {"urlset in the sitemaps namespace",
       urlSetWithNamespace,
       Kind::UrlSet,
       {"https://a.example/", "http://a.example/b?x=1"},
       std::nullopt},
      {"urlset with a prefixed namespace",
       "<sm:urlset xmlns:sm=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
       "<sm:url><sm:loc>https://a.example/p</sm:loc></sm:url></sm:urlset>",
       Kind::UrlSet,
       {"https://a.example/p"},
       std::nullopt},
      {"urlset without a namespace",
       "<urlset><url><loc>https://a.example/</loc></url></urlset>",
       Kind::UrlSet,
       {"https://a.example/"},
       std::nullopt},
      {"an empty urlset", UrlSet(""), Kind::UrlSet, {}, std::nullopt},
      {"sitemap index",
       "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
       "<sitemap><loc>https://a.example/s1.xml.gz</loc></sitemap>"
       "<sitemap><lastmod>2024-01-01</lastmod><loc>https://a.example/s2.xml</loc></sitemap>"
       "</sitemapindex>",
       Kind::Index,
       {"https://a.example/s1.xml.gz", "https://a.example/s2.xml"},
       std::nullopt},
      {"gzip-compressed urlset",
       Gzipped(urlSetWithNamespace),
       Kind::UrlSet,
       {"https://a.example/", "http://a.example/b?x=1"},
       std::nullopt},
      {"gzip in two members",
       Gzipped(std::vector<std::string>{"https://a.example/1\nhttps://a", ".example/2\n"}),
       Kind::Text,
       {"https://a.example/1", "https://a.example/2"},
       std::nullopt},
      {"text with CR LF, blank lines and white space",
       "https://a.example/1\r\n\r\n  https://a.example/2  \r\n\thttps://a.example/3",
       Kind::Text,
       {"https://a.example/1", "https://a.example/2", "https://a.example/3"},
       std::nullopt},
      {"text with lines that are not URLs",
       "# our pages\nhttps://a.example/1\n/relative\nftp://a.example/f\nhttps://a.example/\xC3\xA9t\xC3\xA9\n"
       "https://a.example/\xC0\xAF\nhttps://a.example/2\n",
       Kind::Text,
       {"https://a.example/1", "https://a.example/\xC3\xA9t\xC3\xA9", "https://a.example/2"},
       "4 entries that are not absolute http(s) URLs are left out"},
      {"text with a byte order mark",
       "\xEF\xBB\xBFhttps://a.example/1\n",
       Kind::Text,
       {"https://a.example/1"},
       std::nullopt},
      {"XML after a byte order mark and white space",
       "\xEF\xBB\xBF\n  \r\n" + UrlSet("<url><loc>https://a.example/</loc></url>"),
       Kind::UrlSet,
       {"https://a.example/"},
       std::nullopt},
      {"XML in UTF-16",
       Utf16le(UrlSet("<url><loc>https://a.example/16</loc></url>")),
       Kind::UrlSet,
       {"https://a.example/16"},
       std::nullopt},
      {"locations that are not absolute http(s) URLs",
       UrlSet("<url><loc>/relative</loc></url><url><loc>ftp://a.example/</loc></url>"
              "<url><loc>javascript:alert(1)</loc></url><url><loc>https://</loc></url><url><loc></loc></url>"
              "<url><loc>https://a.example/a&#10;b</loc></url><url><loc>https://a.example/ok</loc></url>"),
       Kind::UrlSet,
       {"https://a.example/ok"},
       "6 entries that are not absolute http(s) URLs are left out"},
      {"CDATA, entities and white space in locations",
       UrlSet("<url><loc><![CDATA[https://a.example/?a=1&b=2]]></loc></url>"
              "<url><loc>https://a.example/?a=1&amp;b=2&#38;c=&#x33;</loc></url>"
              "<url><loc>\n    https://a.example/t\n  </loc></url>"
              "<url><loc>https://a.example/<!-- between -->c</loc></url>"),
       Kind::UrlSet,
       {"https://a.example/?a=1&b=2", "https://a.example/?a=1&b=2&c=3", "https://a.example/t", "https://a.example/c"},
       std::nullopt},
      {"RSS 2.0",
       "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel>"
       "<link>https://news.example/</link><atom:link rel=\"self\" href=\"https://news.example/self\"/>"
       "<item><title>1</title><link>https://news.example/1</link><guid>https://news.example/g1</guid></item>"
       "<item><atom:link href=\"https://news.example/x\"/><link> posts/2 </link></item>"
       "<item><guid isPermaLink=\"true\">https://news.example/3</guid></item>"
       "<item><guid>https://news.example/4</guid></item>"
       "<item><media:thumbnail url=\"https://news.example/t.png\"/><guid>https://news.example/5</guid></item>"
       "<item><guid isPermaLink=\"false\">https://news.example/not-a-page</guid></item>"
       "<item><title>no link</title></item>"
       "</channel></rss>",
       Kind::Feed,
       {"https://news.example/1", "https://news.example/blog/posts/2", "https://news.example/3",
        "https://news.example/4", "https://news.example/5"},
       std::nullopt},
      {"RSS 1.0",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
       "<channel><link>https://news.example/</link></channel>"
       "<item><link>https://news.example/r1</link></item></rdf:RDF>",
       Kind::Feed,
       {"https://news.example/r1"},
       std::nullopt},
      {"Atom with relative links",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link rel=\"self\" href=\"/feed\"/>"
       "<entry><link rel=\"edit\" href=\"/edit/1\"/><link rel=\"alternate\" href=\"/posts/1\"/></entry>"
       "<entry><link href=\"../2?a=b#c\"/></entry>"
       "<entry><link href=\"//cdn.example/3\"/></entry>"
       "<entry><link href=\"https://other.example/4\"/><link href=\"/not-the-first\"/></entry>"
       "<entry><link rel=\"enclosure\" href=\"/e.mp3\"/></entry>"
       "<entry><link href=\"caf\xC3\xA9 menu\"/></entry>"
       "<entry><link href=\"mailto:a@news.example\"/></entry>"
       "</feed>",
       Kind::Feed,
       {"https://news.example/posts/1", "https://news.example/2?a=b#c", "https://cdn.example/3",
        "https://other.example/4", "https://news.example/blog/caf%C3%A9%20menu"},
       "1 entry that is not an absolute http(s) URL is left out"},
  };
  for (const ReadCase& c : cases) {
    // Names the case in a failure's output, as the checks below are shared by all of them.
    SCOPED_TRACE(c.name);
    const SitemapRead read = ReadSitemap(c.bytes, kFeedAddress);
    EXPECT_EQ(read.refused, std::nullopt);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.urls, c.urls);
    EXPECT_EQ(read.notice, c.notice);
  }
}

struct RefusalCase {
  const char* name;
  std::string bytes;
  const char* refused;
};

// Every fixture holds the word "zebra", which must reach no message.
TEST(SitemapRead, RefusesWhatIsNoSitemapWithAMessageOfItsOwn) {
  const std::string malformed = "<urlset>\n<url>\n<loc>https://a.example/zebra</url>\n</urlset>\n";
  const std::string gzipped = Gzipped("https://a.example/zebra\n");
  std::string corrupt = gzipped;
  // The gzip header written here takes 10 bytes, so index 12 lies in the compressed data and the
  // header stays intact.
  corrupt[12] = static_cast<char>(corrupt[12] ^ 0x55);
  std::string badChecksum = gzipped;
  // The last 8 bytes are the CRC and then the length, 4 bytes each. The sixth from the end is in
  // the CRC, so the data inflates well and only the checksum disagrees.
  badChecksum[badChecksum.size() - 6] = static_cast<char>(badChecksum[badChecksum.size() - 6] ^ 1);
  // Cutting 4 bytes off the gzip file removes just the trailer's length field, which must still
  // count as cut short. The odd root name is split into two literals because the "b" of "bra"
  // would otherwise be read as part of the hex escape. The binary case gives its length, 8, so
  // that the string goes on past its zero byte.
  const std::vector<RefusalCase> cases = {
      {"malformed XML", malformed, "not well-formed XML (line 3)"},
      {"XML cut short", "<urlset><url><loc>https://a.example/zebra</loc>", "not well-formed XML (line 1)"},
      {"an HTML page", "<!DOCTYPE html>\n<html><body>zebra</body></html>",
       "not a sitemap or a feed (root element <html>)"},
      {"a root of another vocabulary", "<zebra-stripes/>", "not a sitemap or a feed (root element <zebra-stripes>)"},
      {"a root name too odd to repeat",
       "<z\xC3\xA9"
       "bra/>",
       "not a sitemap or a feed"},
      {"a root name too long to repeat", "<" + std::string(41, 'a') + "zebra/>", "not a sitemap or a feed"},
      {"gzip with damaged data", corrupt, "not valid gzip data"},
      {"gzip with a wrong checksum", badChecksum, "not valid gzip data"},
      {"gzip cut short", gzipped.substr(0, gzipped.size() - 4), "not valid gzip data (cut short)"},
      {"gzip magic alone", "\x1f\x8b", "not valid gzip data (cut short)"},
      {"nothing", "", "empty"},
      {"a byte order mark and white space", "\xEF\xBB\xBF \r\n\t", "empty"},
      {"binary data", std::string("zebra\0\x01\x02", 8), "not a sitemap or a feed (binary data)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SitemapRead read = ReadSitemap(c.bytes, kFeedAddress);
    // Compares an optional with a string, so a file that was read, with no refusal at all, fails
    // here too.
    EXPECT_EQ(read.refused, c.refused);
    EXPECT_TRUE(read.urls.empty());
    EXPECT_EQ(read.notice, std::nullopt);
  }
}

TEST(SitemapRead, RefusesMoreBytesThanItsBound) {
  std::string large = "https://a.example/\n";
  // Spaces fill the file to one byte over the bound. They are white space on a line of their own,
  // so they add no entry and no notice.
  large.resize(kSitemapMaxBytes + 1, ' ');
  EXPECT_EQ(ReadSitemap(large, kFeedAddress).refused, "larger than 50 MiB");
  // Exactly the bound is still accepted, and the one URL is found before the padding.
  large.resize(kSitemapMaxBytes);
  const SitemapRead atTheBound = ReadSitemap(large, kFeedAddress);
  EXPECT_EQ(atTheBound.refused, std::nullopt);
  EXPECT_EQ(atTheBound.urls, Urls({"https://a.example/"}));
}

TEST(SitemapRead, RefusesAGzipBomb) {
  const std::string zeros(1u << 20, '\0');
  // One chunk of 1 MiB is compressed 60 times over into a single member, so the test never holds
  // the 60 MiB itself.
  const std::string bomb = Gzipped(std::vector<std::string>{zeros}, 60);  // 60 MiB of zeros
  // Makes sure that the compressed file is far below the byte bound: the refusal can then come
  // only from the inflated size.
  ASSERT_LT(bomb.size(), 1u << 20);
  // The inflated bytes' bound, and a little for the reader's own needs: not the 60 MiB the bomb holds.
  ExpectRefusedWithinMemory(bomb, kSitemapMaxBytes + (4u << 20), "larger than 50 MiB uncompressed");
}

TEST(Gunzip, InflatesUpToItsBoundAndNoFurther) {
  const std::string text(1000, 'z');
  // The bound is inclusive: 1000 bytes fit in a bound of 1000, while 999 below is one too few.
  const app::run::Gunzipped atTheBound = app::run::Gunzip(Gzipped(text), text.size());
  EXPECT_EQ(atTheBound.problem, app::run::Gunzipped::Problem::None);
  EXPECT_EQ(atTheBound.bytes, text);
  const app::run::Gunzipped overTheBound = app::run::Gunzip(Gzipped(text), text.size() - 1);
  EXPECT_EQ(overTheBound.problem, app::run::Gunzipped::Problem::TooLarge);
  // Output produced before the bound was hit is not handed back, so a caller can't take a part for
  // the whole.
  EXPECT_TRUE(overTheBound.bytes.empty());
  // The bound equals the text's size, so this also shows that the trailing bytes don't count
  // towards it. A further gzip member would be inflated instead, as the case with two members
  // shows.
  const app::run::Gunzipped trailed = app::run::Gunzip(Gzipped(text) + "not gzip", text.size());
  EXPECT_EQ(trailed.problem, app::run::Gunzipped::Problem::None) << "what follows the last member is ignored";
  EXPECT_EQ(trailed.bytes, text);
}

struct LimitCase {
  const char* name;
  // A plain function pointer is enough, because the lambdas below capture nothing.
  std::string (*make)(size_t count);
};

TEST(SitemapRead, KeepsTheFirstUrlsOfAFileThatListsTooMany) {
  const std::vector<LimitCase> cases = {
      {"text",
       [](size_t count) {
         std::string text;
         // Numbering from 1 makes the last URL kept carry the limit itself, which the check on
         // back() relies on.
         for (size_t i = 1; i <= count; ++i) text += "https://a.example/" + std::to_string(i) + "\n";
         return text;
       }},
      {"urlset",
       [](size_t count) {
         std::string urls;
         for (size_t i = 1; i <= count; ++i)
           urls += "<url><loc>https://a.example/" + std::to_string(i) + "</loc></url>\n";
         return UrlSet(urls);
       }},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A file at exactly the limit is whole, so it gets no notice. At well under 100 bytes an entry
    // these files stay far below the byte bound, and only the count of URLs is tested.
    const SitemapRead all = ReadSitemap(c.make(kSitemapMaxUrls), kFeedAddress);
    EXPECT_EQ(all.urls.size(), kSitemapMaxUrls);
    EXPECT_EQ(all.notice, std::nullopt);
    // Two more than the limit, 50002 in all: the last two are dropped and the file is still read,
    // not refused.
    const SitemapRead tooMany = ReadSitemap(c.make(kSitemapMaxUrls + 2), kFeedAddress);
    // Stops the test here on a wrong size, since front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ(tooMany.urls.size(), kSitemapMaxUrls);
    EXPECT_EQ(tooMany.urls.front(), "https://a.example/1");
    EXPECT_EQ(tooMany.urls.back(), "https://a.example/50000");
    EXPECT_EQ(tooMany.notice, "more than 50000 URLs: the first 50000 are kept");
  }
}

// Internal entities nested ten deep, ten references each: 10^10 "lol"s if they were expanded.
std::string BillionLaughs(const std::string& use) {
  std::string doctype = "<!DOCTYPE urlset [\n<!ENTITY lol0 \"lol\">\n";
  // Each level refers ten times to the one before: lol1 is 10 "lol"s, lol2 is 100, and lol10 would
  // take some 30 GB, from a document of about a kilobyte.
  for (int level = 1; level <= 10; ++level) {
    doctype += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) doctype += "&lol" + std::to_string(level - 1) + ";";
    doctype += "\">\n";
  }
  return doctype + "]>\n" + use;
}

TEST(SitemapRead, NeverExpandsAnEntityBomb) {
  // The reference stands once in an element's text and once in an attribute's value, as a parser
  // may expand the two at different moments.
  const std::vector<std::string> uses = {
      "<urlset><url><loc>https://a.example/&lol10;</loc></url></urlset>",
      "<feed><entry><link href=\"https://a.example/&lol10;\"/></entry></feed>",
  };
  for (const std::string& use : uses) {
    SCOPED_TRACE(use);
    // 64 MiB leave ample room for reading the small document but none for the expansion. The
    // message must name the entities and not a line, unlike that of other malformed XML.
    ExpectRefusedWithinMemory(BillionLaughs(use), 64u << 20, "not well-formed XML: entities that expand without bound");
  }
}

TEST(SitemapRead, LeavesOutAValueWithAnEntityReferenceRatherThanPartOfIt) {
  const SitemapRead read = ReadSitemap(
      "<!DOCTYPE urlset [<!ENTITY site \"https://a.example/\">]>\n"
      "<urlset><url><loc>&site;page</loc></url><url><loc>https://a.example/&site;</loc></url>"
      "<url><loc>https://a.example/kept</loc></url></urlset>",
      kFeedAddress);
  EXPECT_EQ(read.refused, std::nullopt);
  EXPECT_EQ(read.urls, Urls({"https://a.example/kept"}));
  EXPECT_EQ(read.notice, "2 entries with entity references are left out");
}

struct EntityCase {
  std::string document;
  std::optional<std::string> refused;
  Urls urls;
};

TEST(SitemapRead, NeverReadsAnExternalEntity) {
  // The content is itself a valid URL, so if the file were read in place of the entity, it would
  // turn up among the URLs.
  const TemporaryFile secret("https://secret.example/leaked\n");
  // The target is given as a file URL and as a bare path, since a loader may treat them
  // differently; the third is a file found on ordinary Unix systems.
  for (const std::string& target : {"file://" + secret.Path(), secret.Path(), std::string("file:///etc/passwd")}) {
    const std::string entity = "<!ENTITY x SYSTEM \"" + target + "\">";
    const std::vector<EntityCase> cases = {
        {"<!DOCTYPE urlset [" + entity +
             "]>\n<urlset><url><loc>&x;</loc></url><url><loc>https://a.example/</loc></url></urlset>",
         std::nullopt,
         {"https://a.example/"}},
        // XML forbids an external entity in an attribute's value.
        {"<!DOCTYPE feed [" + entity + "]>\n<feed><entry><link href=\"&x;\"/></entry></feed>",
         "not well-formed XML (line 2)",
         {}},
        {"<!DOCTYPE urlset [<!ENTITY % x SYSTEM \"" + target +
             "\"> %x;]>\n"
             "<urlset><url><loc>https://a.example/</loc></url></urlset>",
         std::nullopt,
         {"https://a.example/"}},
        {"<!DOCTYPE urlset SYSTEM \"" + target + "\">\n<urlset><url><loc>https://a.example/</loc></url></urlset>",
         std::nullopt,
         {"https://a.example/"}},
    };
    for (const EntityCase& c : cases) {
      SCOPED_TRACE(c.document);
      const SitemapRead read = ReadSitemap(c.document, kFeedAddress);
      EXPECT_EQ(read.refused, c.refused);
      EXPECT_EQ(read.urls, c.urls);
      for (const std::string& text : {read.refused.value_or(""), read.notice.value_or("")}) {
        // The temporary path doesn't contain this word, so finding it means that the file's
        // content leaked and not merely its name.
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("root:"), std::string::npos) << text;
      }
    }
  }
}

TEST(SitemapRead, KeepsLibxml2sErrorsOffStandardErrorAndItsGlobalsAsTheyWere) {
  // libxml2 keeps its error handlers in global state shared with other users of the library, so
  // they are noted before the first read and compared after the last.
  const xmlStructuredErrorFunc structuredBefore = xmlStructuredError;
  const xmlGenericErrorFunc genericBefore = xmlGenericError;
  testing::internal::CaptureStderr();
  const SitemapRead malformed = ReadSitemap("<urlset><url></urlset>", kFeedAddress);
  // With an external subset that isn't read, an undeclared entity such as &nbsp; is no
  // well-formedness error, so the file is accepted. An unbound prefix, in the next document,
  // breaks only the namespace rules.
  const SitemapRead undeclared = ReadSitemap("<!DOCTYPE urlset SYSTEM \"u.dtd\"><urlset>&nbsp;</urlset>", kFeedAddress);
  const SitemapRead unboundPrefix = ReadSitemap("<urlset><x:url/></urlset>", kFeedAddress);
  // Ends the capture begun above; each of the three documents gives the parser something to
  // complain about, and none of it may be printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(malformed.refused, "not well-formed XML (line 1)");
  EXPECT_EQ(undeclared.refused, std::nullopt);
  EXPECT_EQ(unboundPrefix.refused, std::nullopt);
  EXPECT_EQ(xmlStructuredError, structuredBefore);
  EXPECT_EQ(xmlGenericError, genericBefore);
}

struct RobotsCase {
  const char* name;
  const char* body;
  std::vector<std::string> sitemaps;
};

TEST(SitemapsInRobots, ReadsTheSitemapLinesInOrderEachOnce) {
  // The field's name matches in any case and with blanks before the colon, but "Sitemaps" is
  // another field. A lone CR ends a line as LF and CR LF do, "#" cuts off the rest of a line, and
  // a Sitemap line belongs to no User-agent group.
  const std::vector<RobotsCase> cases = {
      {"none", "User-agent: *\nDisallow: /private\n", {}},
      {"in and between groups",
       "Sitemap: https://a.example/1.xml\nUser-agent: *\nDisallow: /\nsitemap:https://a.example/2.xml\n"
       "User-agent: b\nSITEMAP :  https://a.example/3.xml  \n",
       {"https://a.example/1.xml", "https://a.example/2.xml", "https://a.example/3.xml"}},
      {"line ends of every kind, a byte order mark",
       "\xEF\xBB\xBFSitemap: https://a.example/1.xml\r\nSitemap: https://a.example/2.xml\rSitemap: "
       "https://a.example/3.xml",
       {"https://a.example/1.xml", "https://a.example/2.xml", "https://a.example/3.xml"}},
      {"repeated", "Sitemap: https://a.example/s.xml\nSitemap: https://a.example/s.xml\n", {"https://a.example/s.xml"}},
      {"comments",
       "# Sitemap: https://a.example/commented.xml\nSitemap: https://a.example/s.xml # ours\n",
       {"https://a.example/s.xml"}},
      {"values that are not absolute http(s) URLs",
       "Sitemap: /relative.xml\nSitemap:\nSitemap: ftp://a.example/s.xml\nSitemaps: https://a.example/x.xml\n"
       "Sitemap: https://a.example/s.xml\n",
       {"https://a.example/s.xml"}},
  };
  for (const RobotsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::run::SitemapsInRobots(c.body), c.sitemaps);
  }
}

TEST(SitemapsInRobots, ReadsOnlyAsFarAsRobotsRulesDo) {
  std::string body = "Sitemap: https://a.example/first.xml\n";
  // Line feeds fill the body to 10 bytes short of the bound, so only "Sitemap: h" of the next line
  // lies inside it. Reading further would give a second URL, and the cut line must give none.
  body.resize(app::run::kRobotsMaxBytes - 10, '\n');
  body += "Sitemap: https://a.example/cut-through.xml\n";
  EXPECT_EQ(app::run::SitemapsInRobots(body), Urls({"https://a.example/first.xml"}));
}

}  // namespace
