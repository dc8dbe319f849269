#include "browser/ProfileFolders.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "AsciiCase.h"

namespace engine::cdp {
namespace {

constexpr std::string_view kPrefix = "pageSifter-profile-";
constexpr size_t kUniquePart = 6;  // mkdtemp's XXXXXX

// Decimal digits without a leading zero, up to `most`; none otherwise.
std::optional<unsigned long long> Number(std::string_view digits, unsigned long long most) {
  if (digits.empty() || digits.size() > 20 || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  unsigned long long value = 0;
  for (char c : digits) {
    if (!vcl::IsAsciiDigit(c)) return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string ProfilePattern(const std::string& tmpdir, const ProcessId& owner) {
  return tmpdir + "/" + std::string(kPrefix) + std::to_string(owner.pid) + "-" + std::to_string(owner.startTime) +
         "-XXXXXX";
}

std::optional<ProcessId> ProfileOwner(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const size_t pidEnd = name.find('-');
  if (pidEnd == std::string_view::npos) return std::nullopt;
  const size_t startEnd = name.find('-', pidEnd + 1);
  if (startEnd == std::string_view::npos) return std::nullopt;
  const std::string_view unique = name.substr(startEnd + 1);
  if (unique.size() != kUniquePart) return std::nullopt;
  for (char c : unique)
    if (!vcl::IsAsciiAlnum(c)) return std::nullopt;
  const auto pid = Number(name.substr(0, pidEnd), std::numeric_limits<pid_t>::max());
  const auto start =
      Number(name.substr(pidEnd + 1, startEnd - pidEnd - 1), std::numeric_limits<unsigned long long>::max());
  if (!pid || *pid == 0 || !start) return std::nullopt;
  return ProcessId{static_cast<pid_t>(*pid), *start};
}

bool LeftBehind(std::string_view name, const struct stat& entry, uid_t us, const LookUpProcess& lookUp) {
  const std::optional<ProcessId> owner = ProfileOwner(name);
  if (!owner || !S_ISDIR(entry.st_mode) || entry.st_uid != us) return false;
  const ProcessLookup process = lookUp(owner->pid);
  using State = ProcessLookup::State;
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
    if (lstat(path.c_str(), &entry) != 0 || !LeftBehind(path.filename().native(), entry, us, lookUp)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace engine::cdp
