#pragma once
// The local allocator: starts the engine as a child process and talks to it
// over its debugging pipe.
#include <optional>

#include "IoContext.h"
#include "browser/Allocator.h"
#include "Liveness.h"

namespace engine::browser {

class BrowserProcess;

class PipeAllocator : public Allocator {
 public:
  // `binary` as FindBrowserBinary takes it; profiles go into `tmpdir`.
  // `proxyServer` as CommonBrowserFlags takes it.
  PipeAllocator(boost::asio::io_context& io, std::string binary, std::string tmpdir, std::string proxyServer = "");
  ~PipeAllocator() override;

  void Allocate(Done done) override;
  void Release() override;
  std::string Describe() const override;
  // Of the browser's whole process group: its zygotes, renderers and helpers.
  size_t MemoryInUse() const override;

 private:
  boost::asio::io_context& io_;
  std::string chosen_;  // as the setting names it
  std::string tmpdir_;
  std::string proxyServer_;
  std::string binary_;  // the one found, once looked for
  std::unique_ptr<BrowserProcess> process_;
  std::unique_ptr<wire::Transport> ready_;  // made by Allocate, handed over from the loop
  std::optional<Error> error_;
  vcl::Liveness liveness_;
};

}  // namespace engine::browser
