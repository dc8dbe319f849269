#pragma once
// The local allocator: starts the engine as a child process and talks to it
// over its debugging pipe.
#include <boost/asio/io_context.hpp>
#include <optional>

#include "browser/Allocator.h"
#include "Liveness.h"

namespace engine::cdp {

class BrowserProcess;

class PipeAllocator : public Allocator {
 public:
  explicit PipeAllocator(boost::asio::io_context& io);
  ~PipeAllocator() override;

  void Allocate(Done done) override;
  void Release() override;
  std::string Describe() const override;

 private:
  boost::asio::io_context& io_;
  std::string binary_;
  std::unique_ptr<BrowserProcess> process_;
  std::unique_ptr<Transport> ready_;  // made by Allocate, handed over from the loop
  std::optional<AllocationError> error_;
  vcl::Liveness liveness_;
};

}  // namespace engine::cdp
