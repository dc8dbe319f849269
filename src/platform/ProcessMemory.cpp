/*
 * Walks the numeric entries of /proc and sums the Pss of those whose stat line names the wanted
 * group; a process that cannot be read adds 0.
 */
#include "ProcessMemory.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {
namespace {

// The process group in /proc/<pid>/stat: the fifth field, after the
// command's name in parentheses (which may hold spaces and parentheses).
pid_t GroupOf(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The last ')' ends the name: in "7 (a) b) S 1 5" the fields left are S, 1 and 5, so the group
  // is 5.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  pid_t parent = 0, group = -1;
  rest >> state >> parent >> group;
  return group;
}

size_t PssOf(const std::string& pid) {
  std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
  std::string name;
  size_t kilobytes = 0;
  while (rollup >> name) {
    if (name == "Pss:") {
      rollup >> kilobytes;
      return kilobytes * 1024;
    }
    // Drops the rest of the line, so the next word read starts a new line.
    rollup.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace

size_t ProcessGroupMemory(pid_t group) {
  size_t total = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (GroupOf(pid) == group) total += PssOf(pid);
  }
  closedir(proc);
  return total;
}

}  // namespace platform
