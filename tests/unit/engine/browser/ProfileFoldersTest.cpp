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

using engine::browser::ProcessId;
using engine::browser::ProcessLookup;
using State = ProcessLookup::State;
namespace fs = std::filesystem;

TEST(ProfileFolders, TheOwnerFileNamesItsOwner) {
  struct Case {
    const char* text;
    std::optional<ProcessId> owner;
  };
  const Case cases[] = {
      {"4242 987654\n", ProcessId{4242, 987654}},
      {"1 0\n", ProcessId{1, 0}},
      {"2147483647 18446744073709551615\n", ProcessId{2147483647, 18446744073709551615ull}},
      {"4242 987654", std::nullopt},  // not written whole
      {"4242 98", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"4242\n", std::nullopt},
      {"4242  987654\n", std::nullopt},
      {" 4242 987654\n", std::nullopt},
      {"0 987654\n", std::nullopt},
      {"04242 987654\n", std::nullopt},
      {"+4242 987654\n", std::nullopt},
      {"2147483648 987654\n", std::nullopt},  // beyond any pid
      {"4242 18446744073709551616\n", std::nullopt},
      {"4242 987654\nmore\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(engine::browser::ParseOwner(c.text), c.owner);
  }
  // The name is no longer than it was: a socket's path under it is bounded.
  EXPECT_EQ(engine::browser::ProfilePattern("/tmp"), "/tmp/pageSifter-profile-XXXXXX");
}

TEST(ProfileFolders, OnlyADirectoryOfOursWhoseOwnerEndedIsLeftBehind) {
  const uid_t us = 1000;
  const ProcessId owner{4242, 987654};
  struct Case {
    const char* what;
    const char* name;
    mode_t type;
    uid_t uid;
    std::optional<ProcessId> owner;
    ProcessLookup process;  // what /proc says of pid 4242
    bool leftBehind;
  };
  const char* const profile = "pageSifter-profile-abcdef";
  const Case cases[] = {
      {"owner gone", profile, S_IFDIR, us, owner, {State::Absent}, true},
      {"its pid now another process's", profile, S_IFDIR, us, owner, {State::Running, 987655}, true},
      {"owner running", profile, S_IFDIR, us, owner, {State::Running, 987654}, false},
      {"/proc cannot tell", profile, S_IFDIR, us, owner, {State::Unknown}, false},
      {"owner not known", profile, S_IFDIR, us, std::nullopt, {State::Absent}, false},
      {"another user's", profile, S_IFDIR, us + 1, owner, {State::Absent}, false},
      {"a symbolic link", profile, S_IFLNK, us, owner, {State::Absent}, false},
      {"a file", profile, S_IFREG, us, owner, {State::Absent}, false},
      {"another name", "pageSifter-profile-abcdefg", S_IFDIR, us, owner, {State::Absent}, false},
      {"another program's", "chromium-abcdef", S_IFDIR, us, owner, {State::Absent}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat entry {};
    entry.st_mode = c.type | 0700;
    entry.st_uid = c.uid;
    std::optional<pid_t> asked;
    const bool leftBehind = engine::browser::LeftBehind(c.name, entry, us, c.owner, [&](pid_t pid) {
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
  const ProcessLookup self = engine::browser::LookUpInProc("self");
  ASSERT_EQ(self.state, State::Running);
  EXPECT_EQ(engine::browser::LookUpInProc(std::to_string(getpid())).startTime, self.startTime);
  Child child;
  const std::string pid = std::to_string(child.pid);
  const ProcessLookup running = engine::browser::LookUpInProc(pid);
  EXPECT_EQ(running.state, State::Running);
  EXPECT_GE(running.startTime, self.startTime);
  child.End();
  EXPECT_EQ(engine::browser::LookUpInProc(pid).state, State::Absent);
}

// In a TMPDIR of its own: a folder of an ended run goes; one of this live
// process, one whose owner is not known, one whose owner file is a link,
// and a link and a file named as a profile stay, and so does what the
// links point to.
TEST(ProfileFolders, ALaunchRemovesTheFoldersOfEndedRunsAlone) {
  std::string tmp = (fs::temp_directory_path() / "pageSifter-unit-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmp.data()), nullptr);
  auto removed = vcl::ScopeExit([&] { fs::remove_all(tmp); });
  Child ended;
  const ProcessId endedId{ended.pid, engine::browser::LookUpInProc(std::to_string(ended.pid)).startTime};
  ended.End();
  const ProcessId us{getpid(), engine::browser::LookUpInProc("self").startTime};
  auto folder = [&](const std::string& unique) {
    const fs::path made = fs::path(tmp) / ("pageSifter-profile-" + unique);
    fs::create_directory(made);
    return made;
  };

  const fs::path gone = folder("Gone01");
  ASSERT_TRUE(engine::browser::MarkOwner(gone, endedId));
  fs::create_directories(gone / "Default");
  std::ofstream(gone / "Default" / "Cookies") << "held";
  const fs::path live = folder("Live01");
  ASSERT_TRUE(engine::browser::MarkOwner(live, us));
  EXPECT_FALSE(engine::browser::MarkOwner(live, endedId));  // never written over
  const fs::path noOwner = folder("Old001");
  const fs::path target = fs::path(tmp) / "target";
  fs::create_directory(target);
  std::ofstream(target / "kept") << "kept";
  ASSERT_TRUE(engine::browser::MarkOwner(target, endedId));
  const fs::path linkedOwner = folder("Link02");
  fs::create_symlink(target / engine::browser::kOwnerFile, linkedOwner / engine::browser::kOwnerFile);
  const fs::path link = fs::path(tmp) / "pageSifter-profile-Link01";
  fs::create_directory_symlink(target, link);
  const fs::path file = fs::path(tmp) / "pageSifter-profile-File01";
  std::ofstream(file) << "a file";

  engine::browser::RemoveLeftBehindProfiles(tmp);

  EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
  for (const fs::path& stays : {live, noOwner, linkedOwner, link, file, target / "kept"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(stays))) << stays;
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
