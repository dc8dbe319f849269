/*
 * Connects to the DevTools WebSocket of a browser that is already running and hands the open
 * transport to the caller. connecting_ owns the transport only until Allocate's callback moves it
 * out, so Release affects just an attempt that has not finished.
 */
#include "browser/EndpointAllocator.h"

#include "wire/WebSocketTransport.h"

namespace engine::browser {

EndpointAllocator::EndpointAllocator(boost::asio::io_context& io, EndpointAddress endpoint, const TimeLimits& limits)
    : io_(io), endpoint_(std::move(endpoint)), limits_(limits) {}

EndpointAllocator::~EndpointAllocator() = default;

void EndpointAllocator::Allocate(Done done) {
  connecting_ = std::make_unique<wire::WebSocketTransport>(io_, endpoint_, wire::WebSocketTransport::Timeouts{limits_.connect, limits_.idle});
  connecting_->Connect(liveness_.Guard([this, done = std::move(done)](Result<void> connected) {
    if (!connected.Ok()) {
      connecting_.reset();
      return done(Result<std::unique_ptr<wire::Transport>>::Failure(*connected.error));
    }
    done(Result<std::unique_ptr<wire::Transport>>::Of(std::move(connecting_)));
  }));
}

std::string EndpointAllocator::StartFailure(const std::string& why) const {
  std::string report = why;
  // Only an ASCII lower-case first letter is raised: 'c' - 'a' + 'A' gives 'C'. An empty text is
  // returned as it is.
  if (!report.empty() && report[0] >= 'a' && report[0] <= 'z') report[0] = static_cast<char>(report[0] - 'a' + 'A');
  return report;
}

// The connection belongs to whoever took it; a connection still being made
// is given up.
void EndpointAllocator::Release() { connecting_.reset(); }

}  // namespace engine::browser
