#pragma once
// An http:// or https:// address names either a Selenium Grid or a
// browser's DevTools HTTP endpoint (a browser started with a debugging
// port). The first allocation asks the Grid's /status; an address that is
// no Grid is asked for /json/version, whose webSocketDebuggerUrl is the
// browser's endpoint. From then on the allocator for what was found does
// the work.
#include <memory>

#include "IoContext.h"
#include "browser/Allocator.h"
#include "Liveness.h"
#include "EndpointAddress.h"
#include "wire/HttpClient.h"
#include "browser/GridAllocator.h"
#include "TimeLimits.h"

namespace engine::browser {


class HttpAddressAllocator : public Allocator {
 public:
  HttpAddressAllocator(boost::asio::io_context& io, EndpointAddress address, const TimeLimits& limits,
                       GridAllocator::Warn warn, std::string proxyServer = "");
  ~HttpAddressAllocator() override;

  void Allocate(Done done) override;
  void Release() override;
  void Release(std::function<void()> done) override;
  std::string Describe() const override;
  bool OwnsBrowser() const override { return false; }
  bool ServesUsAlone() const override { return found_ && found_->ServesUsAlone(); }
  std::string StartFailure(const std::string& why) const override;

 private:
  void AskStatus(Done done);
  void AskVersion(Done done);

  boost::asio::io_context& io_;
  EndpointAddress address_;
  const TimeLimits& limits_;
  GridAllocator::Warn warn_;
  std::string proxyServer_;
  std::unique_ptr<Allocator> found_;
  wire::HttpRequestHandle asking_;
  vcl::Liveness liveness_;
};

}  // namespace engine::browser
