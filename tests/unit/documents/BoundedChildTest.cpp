/*
 * Runs real programs through BoundedChild and checks what its callback reports: output, exit code
 * or signal, and which limit was hit. Commands go to a shell in a temporary folder, while the
 * application's message loop turns until the end is reported. For the time limit, /proc is read as
 * well, to see that no process of the child's group lives on.
 */
#include "BoundedChild.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Application.h"

namespace {

using namespace std::chrono_literals;
using documents::BoundedChild;
using documents::ChildEnd;
using documents::ChildLimits;

class BoundedChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so afterwards this string is the folder's real name.
    std::string pattern = std::filesystem::temp_directory_path() / "bounded-child-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Runs a shell command as the child, within `limits`, until it has ended.
  ChildEnd Run(const std::string& command, ChildLimits limits = {}) {
    BoundedChild child(vcl::Application().Time());
    std::optional<ChildEnd> ended;
    child.Start({"/bin/sh", "-c", command}, folder_, limits, [&](ChildEnd end) { ended = std::move(end); });
    // The callback sets the result while the loop runs. The 20 seconds only keep a child that
    // never reports from hanging the tests.
    vcl::Application().RunUntil([&] { return ended.has_value(); }, vcl::Application().Time().Now() + 20s);
    EXPECT_TRUE(ended) << command;
    // Without a result the caller gets an empty one, and the check above has already failed the
    // test.
    return ended.value_or(ChildEnd{});
  }

  std::string folder_;
};

// Processes of `group` that have not ended (a zombie has), from /proc.
int LiveMembers(int group) {
  int live = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // The name in parentheses may itself hold blanks or parentheses, so the fields are counted
    // from the last one: "7 (a) b) S 1 7" leaves "S 1 7". Entries without a readable stat, such as
    // a process just gone, are passed over.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    int parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z") ++live;
  }
  return live;
}

TEST_F(BoundedChildTest, GivesItsOutputAndExitCode) {
  const ChildEnd end = Run("printf 'some output'; exit 3");
  EXPECT_EQ(end.output, "some output");
  EXPECT_EQ(end.exitCode, 3);
  EXPECT_FALSE(end.timedOut);
}

TEST_F(BoundedChildTest, RunsInItsFolderWithItAsTmpdir) {
  const ChildEnd end = Run("pwd; echo \"$TMPDIR\"");
  EXPECT_EQ(end.output, folder_ + "\n" + folder_ + "\n");
}

TEST_F(BoundedChildTest, RunsWithinItsLimits) {
  ChildLimits limits;
  // 512 MiB, which ulimit -v prints in KiB: 512 * 1024 = 524288. The zero core and file sizes are
  // expected without being set here.
  limits.addressSpace = size_t(512) << 20;
  limits.time = 2500ms;
  // ulimit -t rounds the CPU limit to whole seconds; one more than the wall clock's.
  EXPECT_EQ(Run("ulimit -v; ulimit -t; ulimit -c; ulimit -f", limits).output, "524288\n3\n0\n0\n");
}

TEST_F(BoundedChildTest, AFileWriteEndsIt) {
  const ChildEnd end = Run("echo written > file");
  EXPECT_EQ(end.signal, SIGXFSZ);
  // The shell may create the file before its write is stopped, so an empty file is accepted.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/file") && std::filesystem::file_size(folder_ + "/file") > 0);
}

TEST_F(BoundedChildTest, TheTimeLimitKillsItsWholeGroup) {
  ChildLimits limits;
  limits.time = 300ms;
  // A grandchild that holds the output open, and the shell waiting for it.
  const ChildEnd end = Run("echo $$; sleep 30 & wait", limits);
  EXPECT_TRUE(end.timedOut);
  // The shell's own process id serves as the group's number, so the child must lead a group of its
  // own.
  const int group = std::atoi(end.output.c_str());
  // atoi gives 0 if the id was never printed, and counting that group would prove nothing.
  ASSERT_GT(group, 1);
  // SIGKILL takes effect at once, but not within the call that sends it.
  const auto giveUp = vcl::Application().Time().Now() + 5s;
  while (LiveMembers(group) > 0 && vcl::Application().Time().Now() < giveUp) vcl::Application().HandleMessage(10ms);
  EXPECT_EQ(LiveMembers(group), 0);
}

TEST_F(BoundedChildTest, TooMuchOutputKillsIt) {
  ChildLimits limits;
  limits.maxOutput = 1000;
  const ChildEnd end = Run("yes", limits);
  EXPECT_TRUE(end.outputCut);
  // Output is kept up to the limit exactly, however much one read brings.
  EXPECT_EQ(end.output.size(), 1000u);
}

TEST_F(BoundedChildTest, AProgramThatCannotStartSaysWhy) {
  BoundedChild child(vcl::Application().Time());
  std::optional<ChildEnd> ended;
  child.Start({"/nonexistent/reader"}, folder_, {}, [&](ChildEnd end) { ended = std::move(end); });
  // No loop has run yet: a failed start must be reported before Start returns.
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->startError, "cannot start /nonexistent/reader: No such file or directory");
}

}  // namespace
