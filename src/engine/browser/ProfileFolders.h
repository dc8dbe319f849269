#pragma once
// The browser's profile folders in TMPDIR. A run killed outright (SIGKILL)
// cannot remove its own, so each folder says which process made it (a file
// in it), and a later launch removes those whose process is gone.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine::browser {

// A process as the kernel tells it apart from a later one with the same
// pid: its pid and its start time (clock ticks after boot, field 22 of
// /proc/<pid>/stat).
struct ProcessId {
  pid_t pid = 0;
  unsigned long long startTime = 0;
  bool operator==(const ProcessId& other) const { return pid == other.pid && startTime == other.startTime; }
};

// What /proc says of a pid.
struct ProcessLookup {
  enum class State {
    Running,  // with `startTime`
    Absent,   // no such process
    Unknown,  // /proc could not tell
  } state = State::Unknown;
  unsigned long long startTime = 0;
};
using LookUpProcess = std::function<ProcessLookup(pid_t pid)>;

// The mkdtemp pattern of a profile folder in `tmpdir`. The name stays as
// short as it is: a full Chromium puts a socket's path under the folder,
// and such paths are bounded (108 bytes).
std::string ProfilePattern(const std::string& tmpdir);

// The file in a profile folder that names its owner: "<pid> <start time>".
constexpr const char* kOwnerFile = "owner";

// Writes `owner` into `folder`'s owner file; false when it cannot.
bool MarkOwner(const std::string& folder, const ProcessId& owner);

// The owner an owner file's text gives; none for any other text.
std::optional<ProcessId> ParseOwner(std::string_view text);

// Whether the entry `name` of TMPDIR, which lstat describes as `entry` and
// whose owner file names `owner`, is a profile folder left behind: a
// directory of user `us`, named as a profile is, whose owner has ended (no
// such process, or another one with its pid). Anything else stays: another
// name, an owner not known (an earlier version's folder, or one whose
// owner file is still being written), a live owner, an owner /proc cannot
// tell of, a symbolic link, a file, another user's folder.
bool LeftBehind(std::string_view name, const struct stat& entry, uid_t us, const std::optional<ProcessId>& owner,
                const LookUpProcess& lookUp);

// /proc/<pid>/stat; "self" for this process.
ProcessLookup LookUpInProc(const std::string& pid);

// Removes the profile folders in `tmpdir` left behind by runs that ended
// without removing them. Nothing is removed when /proc cannot tell of this
// process itself. Errors are ignored: a folder that stays is no failure.
void RemoveLeftBehindProfiles(const std::string& tmpdir);

}  // namespace engine::browser
