#include "browser/BrowserLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/process/search_path.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "browser/BrowserFlags.h"
#include "browser/ProfileFolders.h"
#include "Exception.h"
#include "ScopeExit.h"

extern char** environ;

namespace engine::browser {
namespace {

const char* const kCandidates[] = {"chromium-headless-shell", "chromium", "chromium-browser", "google-chrome"};

bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsShellScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  return in.read(magic, 2) && magic[0] == '#' && magic[1] == '!';
}

// Debian's /usr/bin/chromium-headless-shell is an sh wrapper that does not
// exec, so its pid is not the browser's: start the real binary instead.
std::string UnwrapScript(const std::string& path) {
  if (!IsShellScript(path)) return path;
  std::string name = std::filesystem::path(path).filename();
  std::string real = "/usr/lib/chromium/" + name;
  return IsExecutable(real) ? real : path;
}

std::string SearchPath(const std::string& name) { return boost::process::search_path(name).string(); }

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string Lookup(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& entry : env)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return "";
}

void Put(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  for (auto& entry : env)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      entry = name + "=" + value;
      return;
    }
  env.push_back(name + "=" + value);
}

}  // namespace

std::string FindBrowserBinary(const std::string& chosen) {
  if (!chosen.empty()) {
    std::string path = chosen.find('/') != std::string::npos ? chosen : SearchPath(chosen);
    if (path.empty() || !IsExecutable(path))
      vcl::Raise(vcl::EBrowserError("PAGESIFTER_BROWSER names no executable file: " + chosen));
    return UnwrapScript(path);
  }
  for (const char* name : kCandidates) {
    std::string path = SearchPath(name);
    if (!path.empty()) return UnwrapScript(path);
  }
  vcl::Raise(vcl::EBrowserError(
      "No browser engine found: install the Debian package chromium-headless-shell, "
      "or set PAGESIFTER_BROWSER to a Chromium-family binary"));
}

std::vector<std::string> BrowserArguments(const std::string& profileDir, bool runningAsRoot,
                                          const std::string& proxyServer) {
  std::vector<std::string> args = {"--headless"};
  for (std::string& flag : CommonBrowserFlags(proxyServer)) args.push_back(std::move(flag));
  args.push_back("--remote-debugging-pipe");
  args.push_back("--user-data-dir=" + profileDir);
  // The sandbox cannot run as root; everywhere else it stays on.
  if (runningAsRoot) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  return args;
}

std::vector<std::string> BrowserEnvironment(const std::vector<std::string>& ours, const std::string& profileDir) {
  std::vector<std::string> env = ours;
  // Downloads' intermediate files and shared-memory files go to TMPDIR.
  Put(env, "TMPDIR", profileDir + "/tmp");
  // The certificate database lives under XDG_DATA_HOME (or the older
  // ~/.pki); without one of the user's, the browser would make one there.
  std::string home = Lookup(env, "HOME");
  std::string data = Lookup(env, "XDG_DATA_HOME");
  if (data.empty() && !home.empty()) data = home + "/.local/share";
  bool userDatabase = (!data.empty() && IsDirectory(data + "/pki/nssdb")) ||
                      (!home.empty() && IsDirectory(home + "/.pki/nssdb"));
  if (!userDatabase) Put(env, "XDG_DATA_HOME", profileDir + "/data");
  // A full Chromium would also make its crash reporter's database under
  // ~/.config and the desktop settings' cache (dconf) under ~/.cache.
  Put(env, "BREAKPAD_DUMP_LOCATION", profileDir + "/crash");
  Put(env, "XDG_CACHE_HOME", profileDir + "/cache");
  return env;
}

namespace {

// A pipe whose both ends are close-on-exec.
std::pair<platform::FileDescriptor, platform::FileDescriptor> Pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    vcl::Raise(vcl::EBrowserError(std::string("cannot create a pipe: ") + std::strerror(errno)));
  return {platform::FileDescriptor(ends[0]), platform::FileDescriptor(ends[1])};
}

// Bytes kept alive for execve: a null-ended array of pointers into `strings`.
std::vector<char*> NullEnded(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the browser with `argv` and `envp`, the pipe's ends as its
// descriptors 3 (commands) and 4 (events), in a session of its own that
// dies with us. Returns its pid.
pid_t Spawn(std::vector<char*>& argv, std::vector<char*>& envp, int commandEnd, int eventEnd) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls from here to exec.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // Move the pipe ends above 4 first: dup2 onto the same number would
    // leave close-on-exec set.
    int cmd = fcntl(commandEnd, F_DUPFD_CLOEXEC, 10);
    int evt = fcntl(eventEnd, F_DUPFD_CLOEXEC, 10);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (cmd < 0 || evt < 0 || null < 0) _exit(127);
    if (dup2(cmd, 3) < 0 || dup2(evt, 4) < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // Descriptors our caller left open without close-on-exec are not the
    // browser's business.
    close_range(5, ~0U, 0);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) vcl::Raise(vcl::EBrowserError(std::string("cannot start the browser: ") + std::strerror(errno)));
  return pid;
}

}  // namespace

BrowserProcess::BrowserProcess(const std::string& binary, const std::string& tmpdir, const std::string& proxyServer) {
  MakeProfile(tmpdir);
  auto failed = vcl::ScopeExit([this] { Kill(); });
  // The browser's ends are ours only until the fork.
  auto [commandEnd, commandsOut] = Pipe();
  writeFd_ = std::move(commandsOut);
  auto [eventsIn, eventEnd] = Pipe();
  readFd_ = std::move(eventsIn);

  std::vector<std::string> args = BrowserArguments(profileDir_, geteuid() == 0, proxyServer);
  args.insert(args.begin(), binary);
  std::vector<std::string> ourEnv;
  for (char** entry = environ; entry && *entry; ++entry) ourEnv.emplace_back(*entry);
  std::vector<std::string> env = BrowserEnvironment(ourEnv, profileDir_);
  std::vector<char*> argv = NullEnded(args), envp = NullEnded(env);
  pid_ = Spawn(argv, envp, commandEnd.Get(), eventEnd.Get());
  failed.Dismiss();
}

// A fresh profile folder in `tmpdir`, once the profile folders that ended
// runs left there are removed, with the scratch folders the browser is
// pointed at.
void BrowserProcess::MakeProfile(const std::string& tmpdir) {
  RemoveLeftBehindProfiles(tmpdir);
  std::string pattern = ProfilePattern(tmpdir);
  if (!mkdtemp(pattern.data()))
    vcl::Raise(vcl::EBrowserError("cannot create a profile folder in " + pattern + ": " + std::strerror(errno)));
  profileDir_ = pattern;
  // Marked as this process's, so that a later run can tell it was left
  // behind; where /proc cannot tell, left unmarked: no run ever removes it.
  if (const ProcessLookup self = LookUpInProc("self"); self.state == ProcessLookup::State::Running)
    MarkOwner(profileDir_, {getpid(), self.startTime});
  auto failed = vcl::ScopeExit([this] { Kill(); });
  for (const char* scratch : {"/tmp", "/data"})
    if (mkdir((profileDir_ + scratch).c_str(), 0700) != 0)
      vcl::Raise(vcl::EBrowserError("cannot create a folder in " + profileDir_ + ": " + std::strerror(errno)));
  failed.Dismiss();
}

BrowserProcess::~BrowserProcess() { Kill(); }

int BrowserProcess::TakeReadFd() { return readFd_.Release(); }

int BrowserProcess::TakeWriteFd() { return writeFd_.Release(); }

void BrowserProcess::Kill() {
  if (pid_ > 0) {
    // The browser leads its own group: zygotes and renderers go with it.
    killpg(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  readFd_.Close();
  writeFd_.Close();
  if (!profileDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profileDir_, ignored);
    profileDir_.clear();
  }
}

}  // namespace engine::browser
