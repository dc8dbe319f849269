/*
 * Finds a Chromium-family binary, starts it headless in a throwaway profile folder, and takes it
 * down again. The constructor forks the browser with two pipes as its DevTools channel, and the
 * caller collects the parent's ends through the Take methods. Whatever has not been taken stays
 * with the object, and Kill() releases it together with the process group and the profile.
 * Failures before or at the fork are raised as EBrowserError.
 */
#include "BrowserLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Exception.h"

namespace engine::cdp {
namespace {

// In order of preference: a name earlier in the list wins wherever in PATH it lies, even if a
// later name sits in an earlier directory.
const char* const kCandidates[] = {"chromium-headless-shell", "chromium", "chromium-browser", "google-chrome"};

// Directories can carry the execute bit too, hence the test for a regular file.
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
  // With no real binary at that path, the script itself is started after all.
  return IsExecutable(real) ? real : path;
}

std::string SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH element means the current directory: ":/usr/bin" tries "./chromium" before
    // "/usr/bin/chromium".
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (IsExecutable(candidate)) return candidate;
  }
  return "";
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::string FindBrowserBinary() {
  // An empty variable counts as unset. A value with a slash is taken as a path, a bare name is
  // looked up in PATH; one that leads to no executable raises instead of falling back to the
  // candidates.
  if (const char* chosen = std::getenv("PAGESIFTER_BROWSER"); chosen && *chosen) {
    std::string path = std::strchr(chosen, '/') ? chosen : SearchPath(chosen);
    if (path.empty() || !IsExecutable(path))
      vcl::Raise(vcl::EBrowserError(std::string("PAGESIFTER_BROWSER names no executable file: ") + chosen));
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

std::vector<std::string> BrowserArguments(const std::string& profileDir, bool runningAsRoot) {
  std::vector<std::string> args = {
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      "--disable-breakpad",
      "--disable-extensions",
      "--mute-audio",
      "--disable-dev-shm-usage",
      "--block-new-web-contents",
      "--window-size=424,342",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profileDir,
  };
  // The sandbox cannot run as root; everywhere else it stays on.
  if (runningAsRoot) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  return args;
}

BrowserProcess::BrowserProcess(const std::string& binary) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pageSifter-profile-XXXXXX";
  // mkdtemp fills in the X's in place, so `pattern` holds the real folder name afterwards.
  if (!mkdtemp(pattern.data()))
    vcl::Raise(vcl::EBrowserError("cannot create a profile folder in " + pattern + ": " + std::strerror(errno)));
  profileDir_ = pattern;

  int toBrowser[2], fromBrowser[2];
  if (pipe2(toBrowser, O_CLOEXEC) != 0) {
    // A constructor that throws gets no destructor call, so the profile folder has to be removed
    // here.
    Kill();
    vcl::Raise(vcl::EBrowserError(std::string("cannot create a pipe: ") + std::strerror(errno)));
  }
  if (pipe2(fromBrowser, O_CLOEXEC) != 0) {
    close(toBrowser[0]);
    close(toBrowser[1]);
    Kill();
    vcl::Raise(vcl::EBrowserError(std::string("cannot create a pipe: ") + std::strerror(errno)));
  }

  std::vector<std::string> args = BrowserArguments(profileDir_, geteuid() == 0);
  // Built before the fork because allocating is not async-signal-safe. The pointers lead into
  // `binary` and `args`, which stay alive until exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t parent = getpid();

  pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls from here to exec.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent pid gives that away.
    if (getppid() != parent) _exit(127);
    // Move the pipe ends above 4 first: dup2 onto the same number would
    // leave close-on-exec set.
    int cmd = fcntl(toBrowser[0], F_DUPFD_CLOEXEC, 10);
    int evt = fcntl(fromBrowser[1], F_DUPFD_CLOEXEC, 10);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (cmd < 0 || evt < 0 || null < 0) _exit(127);
    // With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes replies
    // and events to 4. dup2 clears close-on-exec on the copies, so these survive the exec while
    // the originals close.
    if (dup2(cmd, 3) < 0 || dup2(evt, 4) < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // An ignored signal stays ignored across exec, so the default is restored for the browser.
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Saved at once, as the close calls below may overwrite errno.
  int forkErrno = errno;
  // The parent must not keep the child's ends: with its own copy of the write end open, it would
  // never read end-of-file when the browser exits.
  close(toBrowser[0]);
  close(fromBrowser[1]);
  writeFd_ = toBrowser[1];
  readFd_ = fromBrowser[0];
  if (pid < 0) {
    Kill();
    vcl::Raise(vcl::EBrowserError(std::string("cannot start the browser: ") + std::strerror(forkErrno)));
  }
  pid_ = pid;
}

BrowserProcess::~BrowserProcess() { Kill(); }

// Ownership of the descriptor passes to the caller. The -1 left behind keeps Kill() from closing
// it, and a second call returns -1.
int BrowserProcess::TakeReadFd() {
  int fd = readFd_;
  readFd_ = -1;
  return fd;
}

int BrowserProcess::TakeWriteFd() {
  int fd = writeFd_;
  writeFd_ = -1;
  return fd;
}

// Can be called repeatedly: each resource is marked as gone once released.
void BrowserProcess::Kill() {
  if (pid_ > 0) {
    // The browser leads its own group: zygotes and renderers go with it.
    killpg(pid_, SIGKILL);
    // Reaps the browser so that no zombie remains; a wait interrupted by a signal is resumed.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  CloseQuietly(readFd_);
  CloseQuietly(writeFd_);
  if (!profileDir_.empty()) {
    // The error_code overload reports failure without throwing a filesystem error, which matters
    // because the destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(profileDir_, ignored);
    profileDir_.clear();
  }
}

}  // namespace engine::cdp
