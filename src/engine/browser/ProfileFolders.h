#pragma once
// The browser's profile folders in TMPDIR. A run killed outright (SIGKILL)
// cannot remove its own, so each folder's name says which process made it,
// and a later launch removes those whose process is gone.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine::cdp {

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

// The mkdtemp pattern of a profile folder of `owner` in `tmpdir`:
// "<tmpdir>/pageSifter-profile-<pid>-<start time>-XXXXXX".
std::string ProfilePattern(const std::string& tmpdir, const ProcessId& owner);

// The owner a profile folder's name gives; none for any other name.
std::optional<ProcessId> ProfileOwner(std::string_view name);

// Whether the entry `name` of TMPDIR, which lstat describes as `entry`, is a
// profile folder left behind: a directory of user `us` whose owner has
// ended (no such process, or another one with its pid). Anything else
// stays: a name that is not a profile's, a live owner, an owner /proc cannot
// tell of, a symbolic link, a file, another user's folder.
bool LeftBehind(std::string_view name, const struct stat& entry, uid_t us, const LookUpProcess& lookUp);

// /proc/<pid>/stat; "self" for this process.
ProcessLookup LookUpInProc(const std::string& pid);

// Removes the profile folders in `tmpdir` left behind by runs that ended
// without removing them. Nothing is removed when /proc cannot tell of this
// process itself. Errors are ignored: a folder that stays is no failure.
void RemoveLeftBehindProfiles(const std::string& tmpdir);

}  // namespace engine::cdp
