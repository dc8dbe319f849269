// Profile folders left behind by a run killed outright are removed by a
// later launch: only those, never a folder a live run still uses, one whose
// name is not a profile's, a symbolic link or another user's folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ScopeExit.h"
#include "browser/ProfileFolders.h"

namespace {

using engine::cdp::ProcessId;
using engine::cdp::ProcessLookup;
using State = ProcessLookup::State;
namespace fs = std::filesystem;

TEST(ProfileFolders, TheNameCarriesItsOwner) {
  struct Case {
    const char* name;
    std::optional<ProcessId> owner;
  };
  const Case cases[] = {
      {"pageSifter-profile-4242-987654-aZ09xY", ProcessId{4242, 987654}},
      {"pageSifter-profile-1-0-AAAAAA", ProcessId{1, 0}},
      {"pageSifter-profile-2147483647-18446744073709551615-abcdef", ProcessId{2147483647, 18446744073709551615ull}},
      {"pageSifter-profile-abcdef", std::nullopt},  // an earlier version's: its owner unknown
      {"pageSifter-profile-4242-abcdef", std::nullopt},
      {"pageSifter-profile-4242-987654-abcde", std::nullopt},
      {"pageSifter-profile-4242-987654-abcdefg", std::nullopt},
      {"pageSifter-profile-4242-987654-abc.ef", std::nullopt},
      {"pageSifter-profile-4242-987654-abc-ef", std::nullopt},
      {"pageSifter-profile--987654-abcdef", std::nullopt},
      {"pageSifter-profile-4242--abcdef", std::nullopt},
      {"pageSifter-profile-0-987654-abcdef", std::nullopt},
      {"pageSifter-profile-04242-987654-abcdef", std::nullopt},
      {"pageSifter-profile-+4242-987654-abcdef", std::nullopt},
      {"pageSifter-profile-2147483648-987654-abcdef", std::nullopt},  // beyond any pid
      {"pageSifter-profile-4242-18446744073709551616-abcdef", std::nullopt},
      {"pageSifter-profile- 4242-987654-abcdef", std::nullopt},
      {"PageSifter-profile-4242-987654-abcdef", std::nullopt},
      {"x-pageSifter-profile-4242-987654-abcdef", std::nullopt},
      {"pagesifter-e2e-abcdef", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::cdp::ProfileOwner(c.name), c.owner);
  }
  // What mkdtemp makes of the pattern reads back as its owner.
  std::string made = engine::cdp::ProfilePattern("/tmp", {4242, 987654});
  EXPECT_EQ(made, "/tmp/pageSifter-profile-4242-987654-XXXXXX");
  made.replace(made.size() - 6, 6, "q1W2e3");
  EXPECT_EQ(engine::cdp::ProfileOwner(fs::path(made).filename().native()), (ProcessId{4242, 987654}));
}

TEST(ProfileFolders, OnlyADirectoryOfOursWhoseOwnerEndedIsLeftBehind) {
  const uid_t us = 1000;
  struct Case {
    const char* what;
    const char* name;
    mode_t type;
    uid_t uid;
    ProcessLookup process;  // what /proc says of pid 4242
    bool leftBehind;
  };
  const char* const profile = "pageSifter-profile-4242-987654-abcdef";
  const Case cases[] = {
      {"owner gone", profile, S_IFDIR, us, {State::Absent}, true},
      {"its pid now another process's", profile, S_IFDIR, us, {State::Running, 987655}, true},
      {"owner running", profile, S_IFDIR, us, {State::Running, 987654}, false},
      {"/proc cannot tell", profile, S_IFDIR, us, {State::Unknown}, false},
      {"another user's", profile, S_IFDIR, us + 1, {State::Absent}, false},
      {"a symbolic link", profile, S_IFLNK, us, {State::Absent}, false},
      {"a file", profile, S_IFREG, us, {State::Absent}, false},
      {"a name of no owner", "pageSifter-profile-abcdef", S_IFDIR, us, {State::Absent}, false},
      {"another program's", "chromium-4242-987654-abcdef", S_IFDIR, us, {State::Absent}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat entry {};
    entry.st_mode = c.type | 0700;
    entry.st_uid = c.uid;
    std::optional<pid_t> asked;
    const bool leftBehind = engine::cdp::LeftBehind(c.name, entry, us, [&](pid_t pid) {
      asked = pid;
      return c.process;
    });
    EXPECT_EQ(leftBehind, c.leftBehind);
    EXPECT_EQ(asked.value_or(4242), 4242);
  }
}

// A child that sets a name to trip a reader that splits /proc/<pid>/stat
// at spaces, then waits to be killed; reaped, its pid names no process.
struct Child {
  pid_t pid = -1;
  Child() {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_NAME, "a) b 1 2 (c");
      close(ready[0]);
      (void)write(ready[1], "r", 1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
  }
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Child() { End(); }
};

TEST(ProfileFolders, ProcTellsARunningProcessFromOneThatEnded) {
  const ProcessLookup self = engine::cdp::LookUpInProc("self");
  ASSERT_EQ(self.state, State::Running);
  EXPECT_EQ(engine::cdp::LookUpInProc(std::to_string(getpid())).startTime, self.startTime);
  Child child;
  const std::string pid = std::to_string(child.pid);
  const ProcessLookup running = engine::cdp::LookUpInProc(pid);
  EXPECT_EQ(running.state, State::Running);
  EXPECT_GE(running.startTime, self.startTime);
  child.End();
  EXPECT_EQ(engine::cdp::LookUpInProc(pid).state, State::Absent);
}

// In a TMPDIR of its own: a folder of an ended run goes; one of this live
// process, a name of no owner, and a link and a file named as the ended
// run's profile stay, and so does what the link points to.
TEST(ProfileFolders, ALaunchRemovesTheFoldersOfEndedRunsAlone) {
  std::string tmp = (fs::temp_directory_path() / "pageSifter-unit-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmp.data()), nullptr);
  auto removed = vcl::ScopeExit([&] { fs::remove_all(tmp); });
  Child ended;
  const ProcessId endedId{ended.pid, engine::cdp::LookUpInProc(std::to_string(ended.pid)).startTime};
  ended.End();
  const ProcessId us{getpid(), engine::cdp::LookUpInProc("self").startTime};
  auto name = [&](const ProcessId& owner, const std::string& unique) {
    std::string made = fs::path(engine::cdp::ProfilePattern(tmp, owner)).filename();
    return made.replace(made.size() - 6, 6, unique);
  };

  const fs::path gone = fs::path(tmp) / name(endedId, "Gone01");
  fs::create_directories(gone / "Default");
  std::ofstream(gone / "Default" / "Cookies") << "held";
  const fs::path live = fs::path(tmp) / name(us, "Live01");
  fs::create_directory(live);
  const fs::path noOwner = fs::path(tmp) / "pageSifter-profile-Old001";
  fs::create_directory(noOwner);
  const fs::path target = fs::path(tmp) / "target";
  fs::create_directory(target);
  std::ofstream(target / "kept") << "kept";
  const fs::path link = fs::path(tmp) / name(endedId, "Link01");
  fs::create_directory_symlink(target, link);
  const fs::path file = fs::path(tmp) / name(endedId, "File01");
  std::ofstream(file) << "a file";

  engine::cdp::RemoveLeftBehindProfiles(tmp);

  EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
  for (const fs::path& stays : {live, noOwner, link, file, target / "kept"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(stays))) << stays;
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
