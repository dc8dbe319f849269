#include <boost/asio/io_context.hpp>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Application.h"
#include "Exception.h"
#include "OutputStream.h"
#include "SignalEnd.h"
#include "SignalWatch.h"

namespace {

using namespace std::chrono_literals;

// A pipe whose reader has stopped reading: writes block once it is full.
struct StalledPipe {
  int read = -1, write = -1;
  StalledPipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~StalledPipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  size_t Held() const {
    int n = 0;
    ioctl(read, FIONREAD, &n);
    return static_cast<size_t>(n);
  }
  // No room left for another write of PIPE_BUF bytes.
  bool Full() const { return Held() + PIPE_BUF > static_cast<size_t>(fcntl(write, F_GETPIPE_SZ)); }
  void Fill() {
    int flags = fcntl(write, F_GETFL);
    fcntl(write, F_SETFL, flags | O_NONBLOCK);
    const std::string block(PIPE_BUF, 'f');
    while (::write(write, block.data(), block.size()) > 0) {
    }
    fcntl(write, F_SETFL, flags);
  }
};

// Sends `signal` to the calling thread once `pipe` is full, as a user would
// to a program stuck writing to it. Should the thread still be stuck five
// seconds later, closes the pipe's reader to set it free, so that a failing
// test ends; Rescued() then says so.
class SignalWhenFull {
 public:
  SignalWhenFull(StalledPipe& pipe, int signal)
      : target_(pthread_self()), sender_([this, &pipe, signal] { Run(pipe, signal); }) {}
  ~SignalWhenFull() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      returned_ = true;
    }
    changed_.notify_all();
    sender_.join();
  }
  bool Rescued() const { return rescued_; }

 private:
  void Run(StalledPipe& pipe, int signal) {
    // This thread takes none of the signals, so they reach the target.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!returned_ && !pipe.Full()) changed_.wait_for(lock, 1ms);
    if (returned_) return;
    pthread_kill(target_, signal);
    if (!changed_.wait_for(lock, 5s, [this] { return returned_; })) {
      rescued_ = true;
      close(pipe.read);
      pipe.read = -1;
    }
  }

  pthread_t target_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_ = false;
  bool rescued_ = false;
  std::thread sender_;
};

TEST(SignalWatch, RemembersTheFirstSignalWakesItsDescriptorAndPutsTheOldHandlersBack) {
  struct sigaction before;
  sigaction(SIGHUP, nullptr, &before);
  {
    platform::SignalWatch signals;
    EXPECT_THROW(platform::SignalWatch second, std::logic_error);
    EXPECT_EQ(signals.Caught(), 0);
    EXPECT_FALSE(platform::ReadyNow(signals.WakeFd(), POLLIN));
    raise(SIGHUP);
    raise(SIGINT);
    EXPECT_EQ(signals.Caught(), SIGHUP);
    EXPECT_TRUE(platform::ReadyNow(signals.WakeFd(), POLLIN));
    EXPECT_FALSE(platform::WaitUntilReady(signals.WakeFd(), POLLIN, &signals));
  }
  struct sigaction after;
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(SignalEnd, ASignalEndsAWriteToAPipeNobodyReads) {
  platform::SignalWatch signals;
  StalledPipe pipe;
  app::output::OutputStream out(pipe.write, &signals);
  int interruptedBy = 0;
  bool rescued;
  {
    SignalWhenFull signaller(pipe, SIGTERM);
    try {
      out.Write(std::string(1 << 20, 'x'));
    } catch (const vcl::EInterrupted& e) {
      interruptedBy = e.Signal;
    } catch (const vcl::EInOutError& e) {
      ADD_FAILURE() << e.what();
    }
    rescued = signaller.Rescued();
  }
  EXPECT_FALSE(rescued) << "the write went on after the signal";
  EXPECT_EQ(interruptedBy, SIGTERM);
}

// A record waits for room as a whole: a signal while it waits leaves the
// reader without any part of it, also after the closing flush.
TEST(SignalEnd, ASignalEndsAWaitingWholeWriteBeforeAnyOfItGoesOut) {
  platform::SignalWatch signals;
  StalledPipe pipe;
  pipe.Fill();
  const size_t held = pipe.Held();
  app::output::OutputStream out(pipe.write, &signals);
  int interruptedBy = 0;
  bool rescued;
  {
    SignalWhenFull signaller(pipe, SIGINT);
    try {
      out.WriteWhole(std::string(PIPE_BUF - 1, 'r') + "\n");
    } catch (const vcl::EInterrupted& e) {
      interruptedBy = e.Signal;
    }
    out.FlushQuietly();
    rescued = signaller.Rescued();
  }
  EXPECT_FALSE(rescued) << "the write went on after the signal";
  EXPECT_EQ(interruptedBy, SIGINT);
  EXPECT_EQ(pipe.Held(), held);
}

TEST(SignalEnd, ASignalEndsTheClosingFlushAndDropsWhatDoesNotFit) {
  platform::SignalWatch signals;
  StalledPipe pipe;
  pipe.Fill();
  const size_t held = pipe.Held();
  app::output::OutputStream out(pipe.write, &signals);
  out.Write("the tail of the last page");
  bool rescued;
  {
    SignalWhenFull signaller(pipe, SIGHUP);
    out.FlushQuietly();
    rescued = signaller.Rescued();
  }
  EXPECT_FALSE(rescued) << "the flush went on after the signal";
  EXPECT_EQ(signals.Caught(), SIGHUP);
  EXPECT_EQ(pipe.Held(), held);
}

TEST(SignalEnd, AfterASignalTheFlushStillWritesWhatFitsAtOnce) {
  platform::SignalWatch signals;
  StalledPipe pipe;
  app::output::OutputStream out(pipe.write, &signals);
  out.Write("held back");
  raise(SIGINT);
  out.FlushQuietly();
  EXPECT_EQ(pipe.Held(), 9u);
}

TEST(SignalEnd, ASignalEndsAWaitInTheEventLoopAtOnce) {
  platform::SignalWatch signals;
  app::EndLoopOnSignal endLoop(vcl::Application().Io(), signals);
  boost::asio::post(vcl::Application().Io(), [] { raise(SIGTERM); });
  try {
    vcl::Application().RunUntil([] { return false; }, vcl::TApplication::Clock::now() + 10s);
    FAIL() << "the wait ran to its deadline";
  } catch (const vcl::EInterrupted& e) {
    EXPECT_EQ(e.Signal, SIGTERM);
  }
}

TEST(SignalEnd, ASignalAtAnyPointBeforeExitGivesItsExitCode) {
  struct Case {
    const char* name;
    int code;              // what the driver returned
    int caughtBefore;      // a signal caught before the shutdown, or 0
    int duringShutdown;    // a signal raised while the engine shuts down, or 0
    int exitCode;
    bool graceful;
  };
  const Case cases[] = {
      {"a normal run", 0, 0, 0, 0, true},
      {"a page failed", 2, 0, 0, 2, true},
      {"an error ended the run", 1, 0, 0, 1, true},
      {"SIGTERM while the browser closes", 0, 0, SIGTERM, 143, true},
      {"SIGHUP while closing after a failed page", 2, 0, SIGHUP, 129, true},
      {"SIGINT ended the run", 130, SIGINT, 0, 130, false},
      {"SIGTERM during the closing flush", 0, SIGTERM, 0, 143, false},
      {"SIGTERM after an error", 1, SIGTERM, 0, 143, false},
  };
  for (const Case& c : cases) {
    platform::SignalWatch signals;
    if (c.caughtBefore) raise(c.caughtBefore);
    std::vector<bool> shutdowns;
    int exitCode = app::FinishRun(c.code, signals, [&](bool graceful) {
      shutdowns.push_back(graceful);
      if (c.duringShutdown) raise(c.duringShutdown);
    });
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
    EXPECT_EQ(shutdowns, std::vector<bool>{c.graceful}) << c.name;
  }
}

}  // namespace
