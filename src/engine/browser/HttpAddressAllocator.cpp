/*
 * Finds out what kind of service an HTTP address names, then forwards the work to a matching
 * allocator. Allocate runs AskStatus, which either settles on a GridAllocator or goes on to
 * AskVersion, which settles on an EndpointAllocator or fails. found_ is the result: once it is
 * set, later allocations skip the questions, and while it is null a new Allocate asks again from
 * the start.
 */
#include "browser/HttpAddressAllocator.h"

#include <nlohmann/json.hpp>

#include "browser/EndpointAllocator.h"
#include "wire/HttpClient.h"

namespace engine::browser {
namespace {

using Json = nlohmann::json;

std::string Below(const EndpointAddress& address, const std::string& path) {
  // A bare "/" is dropped so that the slash is not doubled: "/" with "/status" gives "/status",
  // and "/grid" gives "/grid/status".
  return (address.target == "/" ? "" : address.target) + path;
}

}  // namespace

HttpAddressAllocator::HttpAddressAllocator(boost::asio::io_context& io, EndpointAddress address,
                                           const TimeLimits& limits, GridAllocator::Warn warn,
                                           std::string proxyServer)
    : io_(io), address_(std::move(address)), limits_(limits), warn_(std::move(warn)),
      proxyServer_(std::move(proxyServer)) {}

HttpAddressAllocator::~HttpAddressAllocator() = default;

std::string HttpAddressAllocator::Describe() const {
  return found_ ? found_->Describe() : "The browser service at " + address_.Masked();
}

std::string HttpAddressAllocator::StartFailure(const std::string& why) const {
  // Until the kind of service is known, a failure can only come from the questions themselves, so
  // it is worded here.
  return found_ ? found_->StartFailure(why) : Describe() + " cannot be reached: " + why;
}

void HttpAddressAllocator::Allocate(Done done) {
  if (found_) return found_->Allocate(std::move(done));
  AskStatus(std::move(done));
}

void HttpAddressAllocator::AskStatus(Done done) {
  asking_ = wire::HttpRequest(io_, address_, wire::HttpMethod::Get, Below(address_, "/status"), "", {},
                        limits_.connect,
                        liveness_.Guard([this, done](Result<wire::HttpResponse> response) {
                          asking_.Cancel();
                          if (!response.Ok())
                            return done(Result<std::unique_ptr<wire::Transport>>::Failure(*response.error));
                          Json status = Json::parse(response.value.body, nullptr, false);
                          // It is enough that "ready" is present; its value is not looked at. A
                          // Grid that answers {"value":{"ready":false}} is still a Grid, and the
                          // session request can wait in its queue.
                          if (response.value.status == 200 && status.is_object() && status.contains("value") &&
                              status["value"].is_object() && status["value"].contains("ready")) {
                            found_ = std::make_unique<GridAllocator>(io_, address_, limits_, warn_, proxyServer_);
                            return found_->Allocate(done);
                          }
                          AskVersion(done);
                        }));
}

void HttpAddressAllocator::AskVersion(Done done) {
  asking_ = wire::HttpRequest(
      io_, address_, wire::HttpMethod::Get, Below(address_, "/json/version"), "", {}, limits_.connect,
      liveness_.Guard([this, done](Result<wire::HttpResponse> response) {
        asking_.Cancel();
        // A failed request becomes a null value here, so it takes the same path as an answer
        // without an address, and the choice of error below tells the two apart.
        Json version = response.Ok() ? Json::parse(response.value.body, nullptr, false) : Json();
        std::string ws = version.is_object() ? version.value("webSocketDebuggerUrl", "") : "";
        std::optional<EndpointAddress> endpoint;
        if (auto parsed = ParseEndpoint(ws); !ws.empty() && parsed.Ok()) endpoint = std::move(parsed.value);
        if (!endpoint) {
          // A server that answers but is neither cannot become one by asking again.
          Error failure = response.Ok() ? Failure(address_.Masked() +
                                                      " is neither a Selenium Grid (/status) nor a browser's DevTools "
                                                      "address (/json/version)",
                                                  /*retry=*/false)
                                        : *response.error;
          return done(Result<std::unique_ptr<wire::Transport>>::Failure(failure));
        }
        // The address the browser reports may carry no credentials, so those of the configured
        // address are used; any it does carry are kept.
        if (endpoint->user.empty()) {
          endpoint->user = address_.user;
          endpoint->password = address_.password;
        }
        found_ = std::make_unique<EndpointAllocator>(io_, *endpoint, limits_);
        found_->Allocate(done);
      }));
}

void HttpAddressAllocator::Release() {
  // Cancelled first, so that a question still open does not go on to create found_ and allocate
  // after the release. With nothing found there is nothing else to let go.
  asking_.Cancel();
  if (found_) found_->Release();
}

void HttpAddressAllocator::Release(std::function<void()> done) {
  asking_.Cancel();
  if (found_) return found_->Release(std::move(done));
  if (done) done();
}

}  // namespace engine::browser
