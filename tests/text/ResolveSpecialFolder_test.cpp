/*
 * Checks how ResolveSpecialFolder turns a keyword into a folder path closed by a backslash, with
 * scripted sources in place of real folders and variables. Three steps are exercised in their
 * order of precedence: the folder lookup, an environment variable with a suffix, and a fixed path.
 * Resolve builds a new handler for each call, so table rows cannot influence one another. The last
 * two tests build the handler themselves, one to reuse it across calls and one to pass null
 * sources.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeEnvironment.h"
#include "KelTextHandler1.h"

using namespace std::string_literals;

namespace {

// Gives one answer for every folder id (or fails) and records what it was asked.
class ScriptedFolderLookup : public platform::FolderLookup {
 public:
  explicit ScriptedFolderLookup(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  std::optional<std::string> GetSpecialFolderPath(int32_t folderId) override {
    // Recorded before the answer is given, so a lookup that fails still counts as asked. That lets
    // a test tell "asked and failed" from "not asked at all".
    asked.push_back(folderId);
    return answer_;
  }
  std::vector<int32_t> asked;

 private:
  std::optional<std::string> answer_;
};

// Zero could not mark a missing id, because userdesktop really asks for folder 0x00.
constexpr int32_t kNone = -1;

struct KeywordRow {
  const char* keyword;
  int32_t folderId;         // what the lookup is asked, or kNone
  const char* variable;     // set to "E:" for the environment step
  const char* fromVariable;  // result when the environment step answers
  const char* fromFixed;     // result when only the fixed step is left
};

// Every keyword through each of its three steps.
const KeywordRow kKeywords[] = {
    {"allstartmenu", 0x16, "ALLUSERSPROFILE", "E:\\Start Menu\\", "c:\\windows\\start menu\\"},
    {"allprograms", 0x17, "ALLUSERSPROFILE", "E:\\Start Menu\\Programs\\",
     "c:\\windows\\start menu\\programs\\"},
    {"alldesktop", 0x19, "ALLUSERSPROFILE", "E:\\Desktop\\", "c:\\windows\\Desktop\\"},
    {"allstartup", 0x18, "ALLUSERSPROFILE", "E:\\Start Menu\\Startup\\",
     "c:\\windows\\Start Menu\\Startup\\"},
    {"userstartmenu", 0x0B, "USERPROFILE", "E:\\Start Menu\\", "c:\\windows\\start menu\\"},
    {"userprograms", 0x02, "USERPROFILE", "E:\\Start Menu\\Programs\\",
     "c:\\windows\\start menu\\programs\\"},
    {"userdesktop", 0x00, "USERPROFILE", "E:\\Desktop\\", "c:\\windows\\Desktop\\"},
    {"userstartup", 0x07, "USERPROFILE", "E:\\Start Menu\\Startup\\",
     "c:\\windows\\Start Menu\\Startup\\"},
    {"userprofile", kNone, "USERPROFILE", "E:\\", "\\"},
    {"programfiles", 0x4026, "PROGRAMFILES", "E:\\", "c:\\program files\\"},
    {"windows", kNone, "WINDIR", "E:\\", "c:\\windows\\"},
    {"system32", kNone, "SYSTEMROOT", "E:\\System32\\", "c:\\windows\\system\\"},
};

// Runs one keyword through a handler of its own. A caller that keeps its own shared pointer to the
// lookup can still read `asked` after the handler is gone.
std::string Resolve(const std::string& keyword, std::shared_ptr<platform::FolderLookup> folders,
                    std::map<std::string, std::string> environment) {
  const KelTextHandler handler(nullptr, std::move(folders),
                               std::make_shared<FakeEnvironment>(std::move(environment)));
  return handler.ResolveSpecialFolder(keyword);
}

TEST(ResolveSpecialFolderTest, EveryKeywordThroughEachStep) {
  for (const auto& row : kKeywords) {
    SCOPED_TRACE(row.keyword);
    // The value has no trailing backslash, so the suffix and the closing backslash in the result
    // must come from the handler: for alldesktop, "E:" becomes "E:\Desktop\".
    const std::map<std::string, std::string> variableSet = {{row.variable, "E:"}};

    // A successful lookup wins over a set variable.
    auto shell = std::make_shared<ScriptedFolderLookup>("S:\\shell");
    const std::string fromShell = Resolve(row.keyword, shell, variableSet);
    // A keyword without a folder id must go straight to its variable and leave the lookup unasked,
    // although this lookup would have answered.
    if (row.folderId == kNone) {
      EXPECT_EQ(fromShell, row.fromVariable);
      EXPECT_TRUE(shell->asked.empty());
    } else {
      EXPECT_EQ(fromShell, "S:\\shell\\");
      // Comparing the whole vector also proves that the lookup is asked once only, with no second
      // try under another id.
      EXPECT_EQ(shell->asked, std::vector<int32_t>{row.folderId});
    }

    const auto failing = std::make_shared<platform::FailingFolderLookup>();
    EXPECT_EQ(Resolve(row.keyword, failing, variableSet), row.fromVariable);
    // A variable set to an empty string counts as unset: windows gives "c:\windows\" here and not
    // a lone backslash.
    EXPECT_EQ(Resolve(row.keyword, failing, {{row.variable, ""}}), row.fromFixed);
    // Another row's variable is no answer.
    EXPECT_EQ(Resolve(row.keyword, failing, {{"HOME", "E:"}}), row.fromFixed);
  }
}

struct Scenario {
  const char* name;
  std::string keyword;
  std::optional<std::string> shell;  // nullopt: the lookup fails
  std::map<std::string, std::string> environment;
  std::string expected;
};

TEST(ResolveSpecialFolderTest, Scenarios) {
  // Exactly the greatest length that is still accepted. With one more 'p' the lookup's answer is
  // dropped, and as USERPROFILE is unset too, the fixed path is what remains.
  const std::string longest(platform::kMaxFolderPath, 'p');
  // The s suffix on two of the literals matters, since it keeps the embedded NUL. "windows\0"s has
  // eight characters and matches no keyword; without the suffix the string would stop at the NUL
  // and match windows.
  const Scenario scenarios[] = {
      {"keyword case is ignored", "AllStartMenu", std::nullopt, {}, "c:\\windows\\start menu\\"},
      {"keyword case is ignored", "SYSTEM32", std::nullopt, {{"SYSTEMROOT", "D:\\WIN"}},
       "D:\\WIN\\System32\\"},
      {"not a keyword", "temp", "S:\\shell", {{"TEMP", "T:"}}, "\\"},
      {"not a keyword", "", "S:\\shell", {}, "\\"},
      {"not trimmed", " windows", std::nullopt, {{"WINDIR", "D:\\WIN"}}, "\\"},
      {"not trimmed", "windows\0"s, std::nullopt, {{"WINDIR", "D:\\WIN"}}, "\\"},
      {"no folding past ASCII", "w\xC4ndows", std::nullopt, {}, "\\"},
      {"variable", "windows", std::nullopt, {{"WINDIR", "D:\\WIN"}}, "D:\\WIN\\"},
      {"variable unset", "windows", std::nullopt, {}, "c:\\windows\\"},
      {"variable unset, no fixed path", "userprofile", std::nullopt, {}, "\\"},
      {"common folder", "alldesktop", std::nullopt, {{"ALLUSERSPROFILE", "D:\\ALL"}},
       "D:\\ALL\\Desktop\\"},
      {"common folder", "alldesktop", std::nullopt, {}, "c:\\windows\\Desktop\\"},
      {"a trailing backslash still gets one", "programfiles", std::nullopt,
       {{"PROGRAMFILES", "D:\\PF\\"}}, "D:\\PF\\\\"},
      {"a trailing backslash still gets one", "userdesktop", "S:\\desk\\", {}, "S:\\desk\\\\"},
      {"the shell's path ends at a NUL", "userdesktop", "S:\\desk\0junk"s, {}, "S:\\desk\\"},
      {"an empty shell path is no answer", "userdesktop", "", {{"USERPROFILE", "U:"}},
       "U:\\Desktop\\"},
      {"the longest shell path fits", "userdesktop", longest, {}, longest + "\\"},
      {"a longer shell path is no answer", "userdesktop", longest + "p", {},
       "c:\\windows\\Desktop\\"},
  };
  for (const auto& s : scenarios) {
    auto folders = std::make_shared<ScriptedFolderLookup>(s.shell);
    EXPECT_EQ(Resolve(s.keyword, folders, s.environment), s.expected) << s.name;
  }
}

// One handler answers four keywords in turn. A result kept between calls would show in
// userprofile, which has no fixed path and must give a lone backslash, not the "D:\WIN\" of the
// call before it.
TEST(ResolveSpecialFolderTest, CallsAreIndependent) {
  const KelTextHandler handler(nullptr, std::make_shared<platform::FailingFolderLookup>(),
                               std::make_shared<FakeEnvironment>(std::map<std::string, std::string>{
                                   {"WINDIR", "D:\\WIN"}}));
  EXPECT_EQ(handler.ResolveSpecialFolder("windows"), "D:\\WIN\\");
  EXPECT_EQ(handler.ResolveSpecialFolder("userprofile"), "\\");
  EXPECT_EQ(handler.ResolveSpecialFolder("system32"), "c:\\windows\\system\\");
  EXPECT_EQ(handler.ResolveSpecialFolder("windows"), "D:\\WIN\\");
}

// Null sources are allowed and count as steps without an answer, so allprograms drops directly to
// its fixed path.
TEST(ResolveSpecialFolderTest, MissingSourcesLeaveTheFixedStep) {
  const KelTextHandler handler(nullptr, nullptr, nullptr);
  EXPECT_EQ(handler.ResolveSpecialFolder("allprograms"), "c:\\windows\\start menu\\programs\\");
  EXPECT_EQ(handler.ResolveSpecialFolder("userprofile"), "\\");
}

}  // namespace
