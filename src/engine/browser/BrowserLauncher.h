#pragma once
// Finds the engine's binary and starts it as a child in a process group of
// its own, with a fresh profile folder and the debugging pipe on fds 3 and 4.
#include <sys/types.h>

#include <string>
#include <vector>

#include "FileDescriptor.h"

namespace engine::browser {

// `chosen` (a path, or a name looked up on PATH) when not empty, else the
// first Chromium-family binary on PATH. A distribution's shell wrapper is
// replaced by the real binary it runs, so that the process we start is the
// browser itself. Throws EBrowserError.
std::string FindBrowserBinary(const std::string& chosen);

// The command line (without the binary) for a profile folder.
std::vector<std::string> BrowserArguments(const std::string& profileDir, bool runningAsRoot,
                                          const std::string& proxyServer = "");

// The browser's environment: ours, with its scratch places moved into the
// profile folder so that nothing it writes outlives the run. A certificate
// database of the user's own stays in use; none is made where there is none.
std::vector<std::string> BrowserEnvironment(const std::vector<std::string>& ours, const std::string& profileDir);

class BrowserProcess {
 public:
  // Starts `binary` with a fresh profile folder in `tmpdir`, once the
  // profile folders that ended runs left there are removed; throws
  // EBrowserError when it cannot be started.
  BrowserProcess(const std::string& binary, const std::string& tmpdir, const std::string& proxyServer = "");
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  // The browser, which leads the process group of all its processes.
  pid_t Pid() const { return pid_; }
  // Our ends of the pipe; the caller takes them over (they are close-on-exec).
  int TakeReadFd();
  int TakeWriteFd();

  // Kills the whole group, reaps the browser, removes the profile. Safe to
  // call more than once, and from the destructor.
  void Kill();

 private:
  void MakeProfile(const std::string& tmpdir);

  pid_t pid_ = -1;
  platform::FileDescriptor readFd_;
  platform::FileDescriptor writeFd_;
  std::string profileDir_;
};

}  // namespace engine::browser
