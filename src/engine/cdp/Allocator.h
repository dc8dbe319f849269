#pragma once
// Where the browser lives is the allocator's choice: it brings a browser up
// and hands over a channel to it, and it lets the browser go again. Nothing
// above it knows whether the browser is a child process on a pipe or runs
// elsewhere.
#include <functional>
#include <memory>
#include <string>

#include "Transport.h"

namespace engine::cdp {

struct AllocationError {
  std::string message;
  bool retry = true;  // false: trying again cannot help (no engine installed, ...)
};

class Allocator {
 public:
  using Done = std::function<void(std::unique_ptr<Transport> transport, const AllocationError* error)>;
  virtual ~Allocator() = default;

  // Brings a browser up; `done` runs once, from the loop, with its channel
  // or with why there is none.
  virtual void Allocate(Done done) = 0;
  // Ends what Allocate brought up: the process group is killed and the
  // profile removed, or the remote session given back. Safe to call twice.
  virtual void Release() = 0;
  // How reports name the browser, e.g. "The browser /usr/bin/chromium".
  virtual std::string Describe() const = 0;
  // Whether the browser is ours to close at the end (one we started).
  virtual bool OwnsBrowser() const { return true; }
};

}  // namespace engine::cdp
