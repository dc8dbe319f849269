#pragma once
// A running browser's DevTools WebSocket endpoint (ws:// or wss://), as a
// browser started with a debugging port or a hosted browser service gives
// it. Nothing is started here and nothing is closed but our connection.
#include <memory>

#include "IoContext.h"
#include "browser/Allocator.h"
#include "wire/WebSocketTransport.h"
#include "Liveness.h"
#include "EndpointAddress.h"
#include "TimeLimits.h"

namespace engine::browser {

class EndpointAllocator : public Allocator {
 public:
  EndpointAllocator(boost::asio::io_context& io, EndpointAddress endpoint, const TimeLimits& limits);
  ~EndpointAllocator() override;

  void Allocate(Done done) override;
  void Release() override;
  std::string Describe() const override { return "The browser at " + endpoint_.Masked(); }
  bool OwnsBrowser() const override { return false; }
  // The connection's own words name the address and what failed.
  std::string StartFailure(const std::string& why) const override;

 private:
  boost::asio::io_context& io_;
  EndpointAddress endpoint_;
  const TimeLimits& limits_;
  std::unique_ptr<wire::WebSocketTransport> connecting_;
  vcl::Liveness liveness_;
};

}  // namespace engine::browser
