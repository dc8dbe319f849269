/*
 * Names, marks and clears away browser profile folders. MarkOwner writes the owner's pid and start
 * time into a folder, and RemoveLeftBehindProfiles later reads them back and removes the folder
 * once /proc shows that this very process is gone. Whatever is in doubt is kept: a missing or
 * half-written owner file, a foreign user's folder, or a process whose state cannot be told.
 */
#include "browser/ProfileFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "AsciiCase.h"

namespace engine::browser {
namespace {

constexpr std::string_view kPrefix = "pageSifter-profile-";
// Must equal the number of X's in ProfilePattern, since LeftBehind compares the whole length: 19
// characters of prefix and 6 more make 25.
constexpr size_t kUniquePart = 6;  // mkdtemp's XXXXXX

// Decimal digits without a leading zero, up to `most`; none otherwise.
std::optional<unsigned long long> Number(std::string_view digits, unsigned long long most) {
  if (digits.empty() || digits.size() > 20 || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  unsigned long long value = 0;
  for (char c : digits) {
    if (!vcl::IsAsciiDigit(c)) return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Checked before multiplying, so that the value cannot overflow. With a limit of 2147483647
    // and 214748364 read so far, a 7 passes, as 2147483640 / 10 is 214748364, while an 8 gives
    // 214748363 and is refused.
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The owner file's text of `folder`, never through a symbolic link.
std::optional<ProcessId> ReadOwner(const std::string& folder) {
  const int fd = open((folder + "/" + kOwnerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The longest owner text is a pid of 10 digits, a space, a start time of 20 digits and a
  // newline, 32 bytes in all.
  char text[64];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  if (n <= 0) return std::nullopt;
  return ParseOwner(std::string_view(text, static_cast<size_t>(n)));
}

}  // namespace

std::string ProfilePattern(const std::string& tmpdir) { return tmpdir + "/" + std::string(kPrefix) + "XXXXXX"; }

bool MarkOwner(const std::string& folder, const ProcessId& owner) {
  const std::string text = std::to_string(owner.pid) + " " + std::to_string(owner.startTime) + "\n";
  const int fd = open((folder + "/" + kOwnerFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The close comes first in the condition so that the descriptor is released even after a short
  // write; an error from either makes the mark count as failed.
  return close(fd) == 0 && written;
}

std::optional<ProcessId> ParseOwner(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;  // not written whole
  text.remove_suffix(1);
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto pid = Number(text.substr(0, space), std::numeric_limits<pid_t>::max());
  const auto start = Number(text.substr(space + 1), std::numeric_limits<unsigned long long>::max());
  if (!pid || *pid == 0 || !start) return std::nullopt;
  return ProcessId{static_cast<pid_t>(*pid), *start};
}

bool LeftBehind(std::string_view name, const struct stat& entry, uid_t us, const std::optional<ProcessId>& owner,
                const LookUpProcess& lookUp) {
  if (name.substr(0, kPrefix.size()) != kPrefix || name.size() != kPrefix.size() + kUniquePart) return false;
  if (!owner || !S_ISDIR(entry.st_mode) || entry.st_uid != us) return false;
  const ProcessLookup process = lookUp(owner->pid);
  using State = ProcessLookup::State;
  // Pids are reused, so a running process with another start time is not the owner: the owner has
  // ended and its folder may go. An Unknown state matches neither case and keeps the folder.
  return process.state == State::Absent || (process.state == State::Running && process.startTime != owner->startTime);
}

ProcessLookup LookUpInProc(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  if (!in) return {errno == ENOENT || errno == ESRCH ? ProcessLookup::State::Absent : ProcessLookup::State::Unknown};
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold anything; the fields after it are
  // numbers, the state (field 3) first and the start time (field 22).
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  // The first word after the last ')' is field 3, so twenty reads end with field 22 in `field`.
  for (int number = 3; number <= 22; ++number)
    if (!(fields >> field)) return {};
  const auto start = Number(field, std::numeric_limits<unsigned long long>::max());
  if (!start) return {};
  return {ProcessLookup::State::Running, *start};
}

void RemoveLeftBehindProfiles(const std::string& tmpdir) {
  // Without /proc every owner would look gone.
  if (LookUpInProc("self").state != ProcessLookup::State::Running) return;
  const uid_t us = geteuid();
  const LookUpProcess lookUp = [](pid_t pid) { return LookUpInProc(std::to_string(pid)); };
  std::error_code error;
  for (std::filesystem::directory_iterator it(tmpdir, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path path = it->path();
    struct stat entry {};
    // lstat does not follow links, so a symbolic link to a directory is skipped here.
    if (lstat(path.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) continue;
    if (!LeftBehind(path.filename().native(), entry, us, ReadOwner(path.native()), lookUp)) continue;
    std::error_code ignored;
    // A folder that cannot be removed whole does not stop the sweep, because its error is kept
    // apart from the iterator's.
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace engine::browser
