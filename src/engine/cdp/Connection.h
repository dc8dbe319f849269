#pragma once
// DevTools Protocol calls over a transport: ids to replies, events routed by
// session, a deadline on every call. A reply that comes after its call was
// given up is dropped; when the channel closes every pending call fails.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "IoContext.h"
#include "Liveness.h"
#include "Result.h"
#include "TimeSource.h"
#include "wire/Transport.h"

namespace engine::cdp {

using Json = nlohmann::json;

// A call's answer: its result, or why there is none (Timeout, Protocol,
// Closed).
using CallError = Error;
using CallResult = Result<Json>;

// The error of a call whose connection is gone, or goes while it waits.
CallError ClosedError(const std::string& method, const std::string& why = "");

class Connection {
 public:
  using Callback = std::function<void(CallResult)>;
  using EventHandler = std::function<void(const std::string& method, const Json& params)>;

  Connection(boost::asio::io_context& io, vcl::TimeSource& time, std::unique_ptr<wire::Transport> transport);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `method`; `done` runs exactly once, from the event loop, unless the
  // call is abandoned first. An empty session id addresses the browser.
  int Call(const std::string& method, Json params, const std::string& sessionId,
           std::chrono::milliseconds deadline, Callback done);
  // Forgets a pending call: its callback never runs, a late reply is dropped.
  void Abandon(int id);
  // Fails every pending call with Closed and stops the transport.
  void Close(const std::string& why);
  // Stops the transport and forgets every pending call and handler: nothing
  // of this connection calls back any more.
  void Forget();

  // Events of one session go to its handler only; an empty handler removes it.
  void Route(const std::string& sessionId, EventHandler handler);

  bool Closed() const { return closed_; }
  // Dead once this connection is gone: for objects that may outlive it.
  vcl::Liveness::Token Alive() const { return liveness_.token(); }
  size_t PendingCalls() const { return pending_.size(); }

  EventHandler OnBrowserEvent;  // events that carry no session id
  std::function<void(const std::string& why)> OnClosed;
  // The protocol trace: one line per message sent, received or dropped.
  std::function<void(std::string_view line)> Trace;

 private:
  struct Pending {
    std::string method;
    std::chrono::milliseconds limit;
    Callback done;
    std::unique_ptr<vcl::Alarm> deadline;
  };

  void Receive(std::string_view message);
  void Unreadable(std::string_view message);
  void Finish(int id, CallResult result);
  void FailAll(const std::string& why);
  void Log(std::string_view direction, std::string_view message);

  boost::asio::io_context& io_;
  vcl::TimeSource& time_;
  std::unique_ptr<wire::Transport> transport_;
  std::map<int, Pending> pending_;
  std::map<std::string, EventHandler> routes_;
  int nextId_ = 1;
  bool closed_ = false;
  vcl::Liveness liveness_;
};

}  // namespace engine::cdp
