#include "BoundedChild.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace documents {
namespace {

constexpr auto kReapPoll = std::chrono::milliseconds(5);  // after its output ends, until it has exited

void Limit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

// In the child, between fork and exec: system calls only, nothing that
// allocates or takes a lock.
[[noreturn]] void BecomeChild(const char* const* argv, const char* const* envp, const char* folder, int out,
                              int devNull, int report, pid_t parent, rlim_t cpuSeconds, rlim_t addressSpace) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the parent went before the line above
  if (dup2(devNull, 0) < 0 || dup2(out, 1) < 0 || dup2(devNull, 2) < 0 || chdir(folder) != 0) {
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
  }
  Limit(RLIMIT_CPU, cpuSeconds);
  Limit(RLIMIT_AS, addressSpace);
  Limit(RLIMIT_FSIZE, 0);
  Limit(RLIMIT_CORE, 0);
  Limit(RLIMIT_NOFILE, 64);
  // No network: a namespace of its own, where the system allows one (as
  // root, or in a user namespace of its own). The parser has no network
  // code; this is a second wall.
  if (unshare(CLONE_NEWNET) != 0) unshare(CLONE_NEWUSER | CLONE_NEWNET);
  execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

BoundedChild::BoundedChild(vcl::TimeSource& time) : time_(time) {}

BoundedChild::~BoundedChild() { Stop(); }

void BoundedChild::Stop() {
  liveness_.Revoke();
  done_ = nullptr;
  watch_.reset();
  deadline_.reset();
  reap_.reset();
  Kill();
  output_.Close();
}

void BoundedChild::Start(const std::vector<std::string>& argv, const std::string& folder, const ChildLimits& limits,
                         Done done) {
  limits_ = limits;
  done_ = std::move(done);
  end_ = time_.Now() + limits.time;
  // Everything the child needs is made before the fork.
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  const std::string tmpdir = "TMPDIR=" + folder;
  const char* envp[] = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", tmpdir.c_str(), nullptr};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.time).count();
  const rlim_t cpuSeconds = static_cast<rlim_t>(seconds) + 1;

  int pipeOut[2], pipeReport[2];
  platform::FileDescriptor devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull.Open() || pipe2(pipeOut, O_CLOEXEC) != 0) {
    ended_.startError = std::string("cannot make its pipes: ") + std::strerror(errno);
    return Finish();
  }
  platform::FileDescriptor readEnd(pipeOut[0]), writeEnd(pipeOut[1]);
  if (pipe2(pipeReport, O_CLOEXEC) != 0) {
    ended_.startError = std::string("cannot make its pipes: ") + std::strerror(errno);
    return Finish();
  }
  platform::FileDescriptor reportRead(pipeReport[0]), reportWrite(pipeReport[1]);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    ended_.startError = std::string("cannot start it: ") + std::strerror(errno);
    return Finish();
  }
  if (pid_ == 0)
    BecomeChild(args.data(), envp, folder.c_str(), writeEnd.Get(), devNull.Get(), reportWrite.Get(), parent,
                cpuSeconds, limits.addressSpace);
  // Both sides set the group, so that a kill that comes first still finds it.
  setpgid(pid_, pid_);
  writeEnd.Close();
  reportWrite.Close();
  // The report pipe ends at the exec, or carries why it failed.
  int error = 0;
  ssize_t got;
  do got = read(reportRead.Get(), &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (got == sizeof error) {
    ended_.startError = std::string("cannot start ") + argv[0] + ": " + std::strerror(error);
    Kill();
    return Finish();
  }
  fcntl(readEnd.Get(), F_SETFL, fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);
  output_ = std::move(readEnd);
  watch_ = std::make_unique<vcl::ReadWatch>(output_.Get());
  deadline_ = time_.After(limits.time, liveness_.Guard([this] {
    ended_.timedOut = true;
    Kill();
    Finish();
  }));
  watch_->Arm(liveness_.Guard([this] { Readable(); }));
}

void BoundedChild::Readable() {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(output_.Get(), buffer, sizeof buffer);
    if (got > 0) {
      const size_t room = limits_.maxOutput - ended_.output.size();
      ended_.output.append(buffer, std::min(room, static_cast<size_t>(got)));
      if (static_cast<size_t>(got) > room) {
        ended_.outputCut = true;
        Kill();
        return Finish();
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return watch_->Arm(liveness_.Guard([this] { Readable(); }));
    return Exited();  // the end of its output (or an error reading it)
  }
}

// Its output has ended; it exits next, or is killed at the time limit.
void BoundedChild::Exited() {
  int status = 0;
  const pid_t reaped = waitpid(pid_, &status, WNOHANG);
  if (reaped == 0) {
    reap_ = time_.After(kReapPoll, liveness_.Guard([this] { Exited(); }));
    return;
  }
  if (reaped == pid_) {
    if (WIFEXITED(status)) ended_.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended_.signal = WTERMSIG(status);
  }
  pid_ = -1;
  Finish();
}

void BoundedChild::Kill() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// `done` may drop this object: nothing of it is touched after.
void BoundedChild::Finish() {
  if (!done_) return;
  liveness_.Revoke();
  watch_.reset();
  deadline_.reset();
  reap_.reset();
  Kill();
  output_.Close();
  Done done = std::exchange(done_, nullptr);
  done(std::move(ended_));
}

}  // namespace documents
