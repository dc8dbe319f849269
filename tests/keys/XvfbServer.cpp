/*
 * Starts an Xvfb child process and learns its display name through a pipe. The constructor forks,
 * lets the server choose a display, and blocks until the number has arrived as a full line or the
 * start has failed. The process ID then marks a running child, which Stop ends and reaps, both on
 * destruction and when the start fails.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(5);

}  // namespace

XvfbServer::XvfbServer() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe for Xvfb");
  // The server writes the display number it chose to this descriptor, which
  // must survive exec; everything for the child is prepared before fork.
  const int number_fd = fcntl(pipe_fds[1], F_DUPFD, 10);
  const std::string number_fd_text = std::to_string(number_fd);
  const char* argv[] = {"Xvfb",   "-displayfd", number_fd_text.c_str(), "-nolisten", "tcp",
                        "-screen", "0",         "640x480x24",           nullptr};
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // If the test process dies, the server goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would send no signal, but the parent ID has
    // changed by then.
    if (getppid() != parent) _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execvp("Xvfb", const_cast<char**>(argv));
    _exit(127);
  }
  // With both write ends closed here, a child that exits early gives end of file at once instead
  // of a 20-second wait.
  close(number_fd);
  close(pipe_fds[1]);
  if (pid_ < 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot fork for Xvfb");
  }

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{pipe_fds[0], POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    char buffer[32];
    const ssize_t got = ready > 0 ? read(pipe_fds[0], buffer, sizeof buffer) : 0;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(pipe_fds[0]);
      // The destructor does not run when a constructor throws.
      Stop();
      throw std::runtime_error(
          "Xvfb did not report a display number (is the xvfb package installed?)");
    }
    number.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  // The line "3\n" becomes ":3".
  number.pop_back();
  name_ = ":" + number;
}

XvfbServer::~XvfbServer() { Stop(); }

void XvfbServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A second Stop does nothing.
  pid_ = -1;
}
