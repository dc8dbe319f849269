#pragma once
// Where the browser lives is the allocator's choice: it brings a browser up
// and hands over a channel to it, and it lets the browser go again. Nothing
// above it knows whether the browser is a child process on a pipe or runs
// elsewhere.
#include <functional>
#include <memory>
#include <string>

#include "Result.h"
#include "wire/Transport.h"

namespace engine::browser {

class Allocator {
 public:
  // The channel to the browser, or why there is none (Error::retry false:
  // trying again cannot help, as with no engine installed).
  using Done = std::function<void(Result<std::unique_ptr<wire::Transport>> channel)>;
  virtual ~Allocator() = default;

  // Brings a browser up; `done` runs once, from the loop, with its channel
  // or with why there is none.
  virtual void Allocate(Done done) = 0;
  // Ends what Allocate brought up: the process group is killed and the
  // profile removed, or the remote session given back. Safe to call twice.
  virtual void Release() = 0;
  // The same, with `done` run once what had to be said to a remote side
  // has been said (or given up on); at once where nothing has to be said.
  virtual void Release(std::function<void()> done) {
    Release();
    if (done) done();
  }
  // How reports name the browser, e.g. "The browser /usr/bin/chromium".
  virtual std::string Describe() const = 0;
  // The report when two starts in a row failed, the second for `why`.
  virtual std::string StartFailure(const std::string& why) const { return Describe() + " could not be started: " + why; }
  // Whether the browser is one we started, with our flags. A browser
  // elsewhere is never closed; our pages live in a browser context of their
  // own there, set up over the protocol as the flags would have.
  virtual bool OwnsBrowser() const { return true; }
  // Whether the browser serves us alone (ours, or a Grid's session): its
  // first page is ours to use and no context of our own is needed.
  virtual bool ServesUsAlone() const { return OwnsBrowser(); }
  // The memory the browser holds, where that can be known; 0 otherwise.
  virtual size_t MemoryInUse() const { return 0; }
};

}  // namespace engine::browser
