/*
 * Starts a local browser process and wraps its debugging pipe in a transport. Allocate does the
 * work at once but reports through the loop, keeping the outcome in ready_ or error_ until then.
 * process_ stays here after the transport is handed over, and Release or the destructor kills it.
 */
#include "browser/PipeAllocator.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "browser/BrowserLauncher.h"
#include "Exception.h"
#include "ProcessMemory.h"
#include "wire/PipeTransport.h"

namespace engine::browser {

PipeAllocator::PipeAllocator(boost::asio::io_context& io, std::string binary, std::string tmpdir,
                             std::string proxyServer)
    : io_(io), chosen_(std::move(binary)), tmpdir_(std::move(tmpdir)), proxyServer_(std::move(proxyServer)) {}

PipeAllocator::~PipeAllocator() { Release(); }

void PipeAllocator::Allocate(Done done) {
  // One allocator holds one browser at most, so an earlier one is ended before the next is
  // started.
  Release();
  error_.reset();
  try {
    if (binary_.empty()) binary_ = FindBrowserBinary(chosen_);
    process_ = std::make_unique<BrowserProcess>(binary_, tmpdir_, proxyServer_);
    auto pipe = std::make_unique<wire::PipeTransport>(io_, process_->TakeReadFd(), process_->TakeWriteFd());
    pipe->Start();
    ready_ = std::move(pipe);
  } catch (const vcl::EBrowserError& e) {
    // No binary, no profile folder, no pipe: trying again will not help.
    error_ = Failure(e.what(), /*retry=*/false);
  }
  // Posted even on failure, so that `done` does not run inside the caller's own call to Allocate.
  boost::asio::post(io_, liveness_.Guard([this, done = std::move(done)] {
    if (error_) return done(Result<std::unique_ptr<wire::Transport>>::Failure(*error_));
    done(Result<std::unique_ptr<wire::Transport>>::Of(std::move(ready_)));
  }));
}

void PipeAllocator::Release() {
  if (process_) process_->Kill();
  process_.reset();
}

size_t PipeAllocator::MemoryInUse() const { return process_ ? platform::ProcessGroupMemory(process_->Pid()) : 0; }

std::string PipeAllocator::Describe() const { return "The browser " + (binary_.empty() ? std::string("engine") : binary_); }

}  // namespace engine::browser
