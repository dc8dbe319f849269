/*
 * Exercises XdgFolderLookup, which maps CSIDL folder ids to XDG folders, against a temporary home
 * on the real file system. Each table case rebuilds that home, may write a user-dirs.dirs file,
 * sets up a fake environment and compares the single path returned. The last test joins the lookup
 * to KelTextHandler, where a found path gets a backslash and a missing one lets the handler go on
 * to its environment step.
 */
#include "SpecialFolders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeEnvironment.h"
#include "KelTextHandler1.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A fresh home folder per test, removed afterwards.
class XdgFolderLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xdg-home-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable string, and home_ can be set
    // only after the call has succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw for a file system error, so a failed cleanup
    // cannot fail the test.
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // "$T" in `text` stands for the temporary home.
  std::string Expand(std::string text) const {
    // The search resumes at the start of the inserted path, so the loop relies on the home's own
    // name not containing "$T".
    for (size_t at = text.find("$T"); at != std::string::npos; at = text.find("$T", at)) {
      text.replace(at, 2, home_);
    }
    return text;
  }

  std::string home_;
};

struct XdgCase {
  const char* name;
  std::vector<std::string> folders;      // created under the home
  std::string userDirs;                  // .config/user-dirs.dirs, when not empty
  std::map<std::string, std::string> environment;  // HOME is "$T" unless given
  int32_t folderId;
  std::optional<std::string> expected;
};

TEST_F(XdgFolderLookupTest, AnswersFromXdgFolders) {
  // With this flag the lookup answers without checking that the folder exists. Cases without it
  // get an answer only when they create the folder first.
  const int32_t dontVerify = CSIDL_FLAG_DONT_VERIFY;
  // For the desktop the cases fix an order: the user-dirs file, then XDG_DESKTOP_DIR, then Desktop
  // under the home. A relative path in either of the first two is passed over, so "rel" in both
  // still ends at "$T/Desktop".
  const XdgCase cases[] = {
      {"desktop missing", {}, "", {}, CSIDL_DESKTOP, std::nullopt},
      {"desktop", {"Desktop"}, "", {}, CSIDL_DESKTOP, "$T/Desktop"},
      {"desktop unverified", {}, "", {}, CSIDL_DESKTOP | dontVerify, "$T/Desktop"},
      {"desktop from user-dirs",
       {"Desktop", "Schreibtisch"},
       "# written by a tool\nXDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       {},
       CSIDL_DESKTOP,
       "$T/Schreibtisch"},
      {"user-dirs wins over the variable",
       {"a", "b"},
       "XDG_DESKTOP_DIR=\"$T/a\"\n",
       {{"XDG_DESKTOP_DIR", "$T/b"}},
       CSIDL_DESKTOP,
       "$T/a"},
      {"desktop from the variable", {"b"}, "", {{"XDG_DESKTOP_DIR", "$T/b"}}, CSIDL_DESKTOP,
       "$T/b"},
      {"relative entries are ignored",
       {"Desktop", "rel"},
       "XDG_DESKTOP_DIR=\"rel\"\n",
       {{"XDG_DESKTOP_DIR", "rel"}},
       CSIDL_DESKTOP,
       "$T/Desktop"},
      {"startup", {".config/autostart"}, "", {}, CSIDL_STARTUP, "$T/.config/autostart"},
      {"startup missing", {".config"}, "", {}, CSIDL_STARTUP, std::nullopt},
      {"startup under XDG_CONFIG_HOME",
       {"cfg/autostart"},
       "",
       {{"XDG_CONFIG_HOME", "$T/cfg"}},
       CSIDL_STARTUP,
       "$T/cfg/autostart"},
      {"relative XDG_CONFIG_HOME is ignored",
       {".config/autostart"},
       "",
       {{"XDG_CONFIG_HOME", "cfg"}},
       CSIDL_STARTUP,
       "$T/.config/autostart"},
      {"programs", {".local/share/applications"}, "", {}, CSIDL_PROGRAMS,
       "$T/.local/share/applications"},
      {"programs under XDG_DATA_HOME",
       {"data/applications"},
       "",
       {{"XDG_DATA_HOME", "$T/data"}},
       CSIDL_PROGRAMS,
       "$T/data/applications"},
      {"all users' programs", {}, "", {}, CSIDL_COMMON_PROGRAMS | dontVerify,
       "/usr/share/applications"},
      {"all users' startup", {}, "", {}, CSIDL_COMMON_STARTUP | dontVerify, "/etc/xdg/autostart"},
      {"no home", {"Desktop"}, "", {{"HOME", ""}}, CSIDL_DESKTOP | dontVerify, std::nullopt},
      {"no counterpart", {}, "", {}, CSIDL_STARTMENU | dontVerify, std::nullopt},
      {"no counterpart", {}, "", {}, CSIDL_COMMON_STARTMENU | dontVerify, std::nullopt},
      {"no counterpart", {}, "", {}, CSIDL_COMMON_DESKTOPDIRECTORY | dontVerify, std::nullopt},
      {"no counterpart", {}, "", {}, CSIDL_PROGRAM_FILES | dontVerify, std::nullopt},
      {"too long for the buffer", {}, "", {{"HOME", "$T/" + std::string(300, 'h')}},
       CSIDL_DESKTOP | dontVerify, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Folders left by one case would change the next: "startup" creates .config/autostart, and
    // "startup missing" right after it expects that folder to be absent.
    fs::remove_all(home_);
    fs::create_directory(home_);
    for (const auto& folder : c.folders) fs::create_directories(fs::path(home_) / folder);
    if (!c.userDirs.empty()) {
      fs::create_directories(fs::path(home_) / ".config");
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before the lookup reads it.
      std::ofstream(fs::path(home_) / ".config/user-dirs.dirs") << Expand(c.userDirs);
    }
    // HOME goes in first so that a case can replace it, as "no home" does with an empty value.
    std::map<std::string, std::string> environment = {{"HOME", home_}};
    for (const auto& [name, value] : c.environment) environment[name] = Expand(value);

    XdgFolderLookup lookup(std::make_shared<FakeEnvironment>(environment));
    const auto path = lookup.GetSpecialFolderPath(c.folderId);
    if (c.expected) {
      EXPECT_EQ(path, Expand(*c.expected));
    } else {
      EXPECT_EQ(path, std::nullopt);
    }
  }
}

TEST_F(XdgFolderLookupTest, AllUsersFoldersAnswerOnlyWhenTheyExist) {
  XdgFolderLookup lookup(std::make_shared<FakeEnvironment>());
  // Both pairs deduce to the same type because the path literals decay to const char*, which the
  // braced list needs in order to compile.
  for (const auto& [id, path] : {std::pair{CSIDL_COMMON_PROGRAMS, "/usr/share/applications"},
                                 std::pair{CSIDL_COMMON_STARTUP, "/etc/xdg/autostart"}}) {
    // These paths lie outside the temporary home and may or may not exist on the machine, so the
    // expected answer is worked out from the disk.
    const auto expected = fs::is_directory(path) ? std::optional<std::string>(path) : std::nullopt;
    EXPECT_EQ(lookup.GetSpecialFolderPath(id), expected) << path;
  }
}

TEST_F(XdgFolderLookupTest, HandlerAppendsItsBackslashToTheXdgPath) {
  // The handler asks for the startup folder without the don't-verify flag, so the folder has to
  // exist for the lookup to answer.
  fs::create_directories(fs::path(home_) / ".config/autostart");
  auto environment = std::make_shared<FakeEnvironment>(
      std::map<std::string, std::string>{{"HOME", home_}, {"USERPROFILE", "U:"}});
  const KelTextHandler handler(nullptr, std::make_shared<XdgFolderLookup>(environment),
                               environment);
  EXPECT_EQ(handler.ResolveSpecialFolder("UserStartup"), home_ + "/.config/autostart\\");
  // The start menu has no XDG counterpart, so the lookup gives nothing and USERPROFILE supplies
  // "U:".
  EXPECT_EQ(handler.ResolveSpecialFolder("userstartmenu"), "U:\\Start Menu\\");
}

}  // namespace
