#include <gtest/gtest.h>

#include "CommandLine.h"
#include "Exception.h"
#include "HelpText.h"

namespace {

app::cli::CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "pageSifter");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  return app::cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(HelpSwitch, MatchesTheEightSwitchesInAnyAsciiCase) {
  for (const char* yes : {"/h", "-h", "/help", "-help", "/?", "-?", "help", "?", "/HELP", "-H", "Help", "hElP"})
    EXPECT_TRUE(app::cli::IsHelpSwitch(yes)) << yes;
  for (const char* no : {"--help", "/help:", "h", "", " /?", "/? ", "helps", "-\xC8"
                         "ELP"})
    EXPECT_FALSE(app::cli::IsHelpSwitch(no)) << no;
}

TEST(HelpSwitch, FoldsAsciiOnly) {
  // Byte 0xC8 is no letter to fold: "/\xC8" is not "/h" in any case.
  EXPECT_FALSE(app::cli::IsHelpSwitch("/\xC8"));
}

TEST(CommandLine, NoEntriesMeansHelp) {
  EXPECT_TRUE(Parse({}).HelpWanted);
  EXPECT_TRUE(Parse({"", ""}).HelpWanted);  // empty arguments are skipped
}

TEST(CommandLine, HelpAnywhereWinsOverUrls) {
  auto line = Parse({"a.html", "b.html", "/?"});
  EXPECT_TRUE(line.HelpWanted);
  EXPECT_EQ(line.UrlEntries.size(), 3u);
}

TEST(CommandLine, EntriesKeptAsTypedAndInOrder) {
  auto line = Parse({"http://x/a b", "", "--help", "h", "http://x/a b"});
  EXPECT_FALSE(line.HelpWanted);
  EXPECT_EQ(line.UrlEntries, (std::vector<std::string>{"http://x/a b", "--help", "h", "http://x/a b"}));
}

TEST(CommandLine, HundredEntriesFitAndOneMoreIsRefused) {
  std::vector<std::string> args(100, "u");
  EXPECT_EQ(Parse(args).UrlEntries.size(), 100u);
  args.push_back("u");
  try {
    Parse(args);
    FAIL() << "101 entries were accepted";
  } catch (const vcl::EArgumentError& e) {
    EXPECT_STREQ(e.what(), "Too many arguments: at most 100 URLs can be given in one run");
    EXPECT_NE(e.RaiseAddress, 0u);
  }
}

TEST(HelpText, ExactBytes) {
  std::string text = app::cli::HelpText();
  ASSERT_EQ(text.size(), 205u);
  std::string piece1 = text.substr(0, 80), piece2 = text.substr(80, 80);
  EXPECT_EQ(piece1.rfind("pageSifter v1.00", 0), 0u);
  EXPECT_NE(piece1.back(), ' ');  // the notice ends in column 80
  EXPECT_NE(piece2.back(), ' ');  // so does the credit
  EXPECT_EQ(piece2.front(), ' ');
  EXPECT_EQ(piece1.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(piece2.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(160), "\r\n\r\nUsage: pageSifter <URL> <URL> <URL>..\r\n\r\n");
}

}  // namespace
