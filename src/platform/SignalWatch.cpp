#include "SignalWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace platform {
namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler may touch: plain flags and the descriptor it writes.
volatile sig_atomic_t gCaught = 0;
volatile sig_atomic_t gWakeFd = -1;
volatile sig_atomic_t gOwner = 0;
bool gInstalled = false;
struct sigaction gPrevious[std::size(kWatched)];

extern "C" void OnSignal(int signal) {
  // A child between fork and exec runs this too; its signal is not ours,
  // and the descriptor it would write is still shared with us.
  if (getpid() != gOwner) return;
  const int savedErrno = errno;
  if (gCaught == 0) gCaught = signal;
  const uint64_t one = 1;
  if (write(gWakeFd, &one, sizeof one) < 0) {
    // Only a full counter refuses; it is readable then all the same.
  }
  errno = savedErrno;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (gInstalled) throw std::logic_error("a signal watch is already installed");
  wakeFd_ = FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeFd_.Open()) throw std::system_error(errno, std::generic_category(), "cannot create a descriptor for signals");
  gCaught = 0;
  gWakeFd = wakeFd_.Get();
  gOwner = getpid();
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kWatched) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no SA_RESTART: a write that blocks returns EINTR
  for (size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &action, &gPrevious[i]);
  gInstalled = true;
}

SignalWatch::~SignalWatch() {
  // The handlers go first, so that none writes to the descriptor once it is closed.
  for (size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &gPrevious[i], nullptr);
  gWakeFd = -1;
  wakeFd_.Close();
  gInstalled = false;
}

int SignalWatch::Caught() const { return gCaught; }

bool WaitUntilReady(int fd, short events, const SignalWatch* signals) {
  pollfd fds[2] = {{fd, events, 0}, {signals ? signals->WakeFd() : -1, POLLIN, 0}};
  auto caught = [signals] { return signals && signals->Caught() != 0; };
  for (;;) {
    if (caught()) return false;
    int n = poll(fds, 2, -1);
    if (n < 0 && errno != EINTR) return true;  // the caller's own call will say what is wrong
    if (n > 0 && fds[0].revents != 0 && !caught()) return true;
  }
}

bool ReadyNow(int fd, short events) {
  pollfd one = {fd, events, 0};
  return poll(&one, 1, 0) > 0;
}

}  // namespace platform
