#include <string>

#include <gtest/gtest.h>

#include "cdp/MessageParser.h"

namespace {

using Json = nlohmann::json;

struct SurrogateCase {
  const char* in;
  const char* out;  // nullptr: nothing to replace
};

TEST(MessageParser, LoneSurrogateEscapesAreReplacedAndPairsKept) {
  const SurrogateCase cases[] = {
      {R"("a\ud800b")", R"("a\ufffdb")"},                 // a lone high half
      {R"("\udc00")", R"("\ufffd")"},                     // a lone low half
      {R"("\ud800\ud800\udc00")", R"("\ufffd\ud800\udc00")"},  // high, then a whole pair
      {R"("\ud83d\ude00")", nullptr},                      // a pair
      {R"("\\ud800")", nullptr},                           // an escaped backslash, then text
      {R"("\u00e9 \n")", nullptr},                         // ordinary escapes
      {R"("\ud800")", R"("\ufffd")"},                      // at the very end
  };
  for (const auto& c : cases) {
    auto got = engine::cdp::ReplaceLoneSurrogates(c.in);
    if (!c.out) {
      EXPECT_FALSE(got) << c.in;
    } else {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.out);
      EXPECT_FALSE(Json::parse(*got, nullptr, false).is_discarded()) << *got;
    }
  }
}

}  // namespace
