#pragma once
// A Selenium Grid 4: each allocation is a session of its own (a browser on
// one of the Grid's nodes, with our flags), reached over the session's
// DevTools WebSocket; letting it go deletes the session. A session request
// still unanswered when we let go is waited for within a bound of its own,
// so that the session it makes is deleted too. A Grid that does not answer in
// time is left to end the session by its own idle time-out, and the warning
// says so.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IoContext.h"
#include "TimeSource.h"
#include "browser/Allocator.h"
#include "wire/WebSocketTransport.h"
#include "Liveness.h"
#include "EndpointAddress.h"
#include "wire/HttpClient.h"
#include "TimeLimits.h"

namespace engine::browser {

class GridAllocator : public Allocator {
 public:
  using Warn = std::function<void(const std::string& line)>;
  // `proxyServer` as CommonBrowserFlags takes it: the Grid's nodes must reach it.
  GridAllocator(boost::asio::io_context& io, EndpointAddress grid, const TimeLimits& limits, Warn warn,
                std::string proxyServer = "");
  ~GridAllocator() override;

  void Allocate(Done done) override;
  void Release() override;
  void Release(std::function<void()> done) override;
  std::string Describe() const override { return "The Selenium Grid at " + grid_.Masked(); }
  bool OwnsBrowser() const override { return false; }
  bool ServesUsAlone() const override { return true; }
  std::string StartFailure(const std::string& why) const override;

  // The session request: our launch flags, as capabilities.
  static std::string SessionRequest(const std::string& proxyServer);
  // The Grid's own reason in an error answer's body (WebDriver's
  // {"value":{"error","message"}}): its message's first line, cut short,
  // with what looks like a credential masked; empty when there is none.
  static std::string Reason(const std::string& body);

 private:
  void OnSession(const std::string& body, Done done);
  void AwaitRequest(std::function<void()> done);
  void OnLateAnswer(const Result<wire::HttpResponse>& response);
  void DeleteSession(std::chrono::milliseconds deadline, std::function<void()> done);

  boost::asio::io_context& io_;
  EndpointAddress grid_;
  const TimeLimits& limits_;
  Warn warn_;
  std::string proxyServer_;
  // Where our session request is.
  enum class Request {
    None,         // none unanswered
    Waiting,      // unanswered; its answer is ours
    LetGo,        // unanswered, and we were let go meanwhile: its session is deleted when it comes
  };

  std::string session_;  // the session we hold, if any
  wire::HttpRequestHandle request_;
  Request requestState_ = Request::None;
  std::function<void()> released_;  // the Release waiting for a request we were let go during
  vcl::RealTimeSource time_;  // on the allocator's own loop
  std::unique_ptr<vcl::Alarm> releaseBound_;
  std::unique_ptr<wire::WebSocketTransport> connecting_;
  std::vector<wire::HttpRequestHandle> deleting_;
  vcl::Liveness liveness_;
};

}  // namespace engine::browser
