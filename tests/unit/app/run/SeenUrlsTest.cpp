#include "SeenUrls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using app::run::SeenUrls;

std::string PageUrl(int n) { return "https://www.example.com/section/page-" + std::to_string(n) + ".html"; }

// Enough URLs for the table to double nine times, to 2^19 slots; a million
// take some 0.4 s here, too long for a unit test.
TEST(SeenUrls, ManyUrlsAreEachFoundAndCountedOnce) {
  constexpr int kUrls = 200000;
  SeenUrls seen;
  for (int n = 0; n < kUrls; ++n) ASSERT_TRUE(seen.Insert(PageUrl(n))) << n;
  EXPECT_EQ(seen.Size(), static_cast<size_t>(kUrls));
  for (int n = 0; n < kUrls; ++n) ASSERT_TRUE(seen.Contains(PageUrl(n))) << n;
  for (int n = 0; n < kUrls; n += 97) ASSERT_FALSE(seen.Insert(PageUrl(n))) << n;
  EXPECT_EQ(seen.Size(), static_cast<size_t>(kUrls));
  for (int n = kUrls; n < kUrls + 1000; ++n) EXPECT_FALSE(seen.Contains(PageUrl(n))) << n;
}

// A few bytes per URL: the table is at most 3/4 full and doubles only when
// it must.
TEST(SeenUrls, TheTableIsAtMostThreeQuartersFullAndDoublesOnlyWhenFull) {
  SeenUrls seen;
  for (int n = 0; n < 20000; ++n) {
    seen.Insert(PageUrl(n));
    ASSERT_LE(seen.Size() * 4, seen.Capacity() * 3) << n;
    if (seen.Capacity() > 1024) {
      ASSERT_LT(seen.Capacity() * 3, (seen.Size() + 1) * 8) << n;
    }
  }
  EXPECT_EQ(seen.Capacity(), 32768u);
}

TEST(SeenUrls, EveryByteCountsAndTheEmptyUrlIsOne) {
  SeenUrls seen;
  const std::string withNul("http://a/\0x", 11);
  for (const std::string& url : {std::string(), std::string("http://a/"), std::string("http://a/ "), withNul,
                                 std::string("http://a/\0y", 11)})
    EXPECT_TRUE(seen.Insert(url)) << url;
  EXPECT_TRUE(seen.Contains(""));
  EXPECT_TRUE(seen.Contains(withNul));
  EXPECT_FALSE(seen.Contains("http://a/\n"));
  EXPECT_EQ(seen.Size(), 5u);
}

// A hash of the free slots' marker is stored all the same.
TEST(SeenUrls, AHashOfZeroIsStillSeen) {
  SeenUrls seen([](std::string_view url) -> uint64_t { return url == "zero" ? 0 : SeenUrls::DefaultHash(url); });
  EXPECT_FALSE(seen.Contains("zero"));
  EXPECT_TRUE(seen.Insert("zero"));
  EXPECT_TRUE(seen.Contains("zero"));
  EXPECT_FALSE(seen.Insert("zero"));
  EXPECT_FALSE(seen.Contains("other"));
  EXPECT_EQ(seen.Size(), 1u);
}

// Hashes that all start at one slot probe past each other, around the
// table's end, and survive its growing.
TEST(SeenUrls, HashesInOneSlotProbeOnAndGrow) {
  const SeenUrls::Hash clustered = [](std::string_view url) -> uint64_t {
    return (std::stoull(std::string(url)) + 1) << 32 | 1023;  // the last slot of the first table
  };
  SeenUrls seen(clustered);
  constexpr int kUrls = 3000;
  for (int n = 0; n < kUrls; ++n) ASSERT_TRUE(seen.Insert(std::to_string(n))) << n;
  for (int n = 0; n < kUrls; ++n) ASSERT_TRUE(seen.Contains(std::to_string(n))) << n;
  EXPECT_FALSE(seen.Contains(std::to_string(kUrls)));
  EXPECT_EQ(seen.Size(), static_cast<size_t>(kUrls));
}

}  // namespace
