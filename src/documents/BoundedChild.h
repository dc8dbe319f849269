#pragma once
// One run of a program on hostile input, in a child process held within
// bounds: its own process group (killed whole), CPU time, address space, no
// files written, no core, no network where the system lets us take it away,
// a wall-clock limit, and at most so many bytes of output. Waits for it in
// the event loop, so that pages in flight go on meanwhile.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileDescriptor.h"
#include "Liveness.h"
#include "ReadWatch.h"
#include "TimeSource.h"

namespace documents {

struct ChildLimits {
  std::chrono::milliseconds time{1000};  // wall clock, from the start; past it the group is killed
  size_t addressSpace = size_t(1) << 30;  // bytes of memory it may map
  size_t maxOutput = size_t(64) << 20;   // bytes of standard output; past them the group is killed
};

// How the child ended.
struct ChildEnd {
  std::string output;            // its standard output, at most maxOutput bytes
  std::optional<int> exitCode;   // it exited by itself with this code
  int signal = 0;                // a signal ended it, not ours
  bool timedOut = false;         // killed at the time limit
  bool outputCut = false;        // killed for writing more than maxOutput
  std::string startError;        // it could not be started: why
};

class BoundedChild {
 public:
  using Done = std::function<void(ChildEnd end)>;
  explicit BoundedChild(vcl::TimeSource& time);
  // A child still running is killed with its group and reaped; `done` never runs.
  ~BoundedChild();
  BoundedChild(const BoundedChild&) = delete;
  BoundedChild& operator=(const BoundedChild&) = delete;

  // Runs `argv` (argv[0] a path) in `folder`, which is also its TMPDIR, its
  // standard input and error on /dev/null. `done` runs once, from the loop.
  // Where it cannot be started, `done` runs within the call.
  void Start(const std::vector<std::string>& argv, const std::string& folder, const ChildLimits& limits, Done done);
  // Kills a child still running with its group and reaps it; `done` never runs.
  void Stop();

 private:
  void Readable();
  void Exited();
  void Kill();
  void Finish();

  vcl::TimeSource& time_;
  ChildLimits limits_;
  Done done_;
  pid_t pid_ = -1;
  platform::FileDescriptor output_;
  std::unique_ptr<vcl::ReadWatch> watch_;
  std::unique_ptr<vcl::Alarm> deadline_, reap_;
  vcl::TimeSource::Clock::time_point end_{};
  ChildEnd ended_;
  vcl::Liveness liveness_;
};

}  // namespace documents
