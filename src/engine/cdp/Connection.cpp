#include "cdp/Connection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "cdp/MessageParser.h"
#include "cdp/TraceMask.h"

namespace engine::cdp {
namespace {

constexpr size_t kTraceCut = 200;

}  // namespace

CallError ClosedError(const std::string& method, const std::string& why) {
  return {CallError::Kind::Closed, "Connection closed (" + method + ")" + (why.empty() ? "" : ": " + why)};
}

Connection::Connection(boost::asio::io_context& io, vcl::TimeSource& time, std::unique_ptr<wire::Transport> transport)
    : io_(io), time_(time), transport_(std::move(transport)) {
  transport_->OnMessage = [this](std::string_view message) { Receive(message); };
  transport_->OnClose = [this](const std::string& why) { Close(why); };
  // A reply nobody waits for any more (a read that ran out of time, tens of
  // megabytes long) is skipped as it streams in, never parsed.
  transport_->WantMessage = [this](std::string_view head) {
    auto id = LeadingId(head);
    if (!id || pending_.count(*id) > 0) return true;
    if (Trace) Log("dropped", "reply to call " + std::to_string(*id) + ", which nobody waits for");
    return false;
  };
}

Connection::~Connection() { transport_->Close(); }

void Connection::Log(std::string_view direction, std::string_view raw) {
  const std::string masked = MaskedForTrace(raw);
  std::string_view message = masked;
  std::string line(direction);
  line += ' ';
  if (message.size() > kTraceCut) {
    line.append(message.substr(0, kTraceCut));
    line += "... (" + std::to_string(message.size()) + " bytes)";
  } else {
    line.append(message);
  }
  Trace(line);
}

int Connection::Call(const std::string& method, Json params, const std::string& sessionId,
                     std::chrono::milliseconds deadline, Callback done) {
  int id = nextId_++;
  if (closed_) {
    // Keep the promise that callbacks run from the loop, never inside Call.
    boost::asio::post(io_, liveness_.Guard([done = std::move(done), method] {
      if (done) done({{}, ClosedError(method, "")});
    }));
    return id;
  }
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;

  auto alarm = time_.After(deadline, [this, id] {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    std::string text = "Timeout (" + it->second.method + "): no reply within " +
                       std::to_string(it->second.limit.count()) + " ms";
    Finish(id, {{}, CallError{CallError::Kind::Timeout, text}});
  });
  pending_.emplace(id, Pending{method, deadline, std::move(done), std::move(alarm)});
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (Trace) Log("sent", text);
  transport_->Send(std::move(text));
  return id;
}

void Connection::Abandon(int id) { pending_.erase(id); }

void Connection::Route(const std::string& sessionId, EventHandler handler) {
  if (handler)
    routes_[sessionId] = std::move(handler);
  else
    routes_.erase(sessionId);
}

void Connection::Receive(std::string_view message) {
  if (Trace) Log("received", message);
  Json json = ParseMessage(message);
  if (json.is_discarded() || !json.is_object()) return Unreadable(message);

  auto id = json.find("id");
  if (id == json.end()) {
    auto method = json.find("method");
    if (method == json.end() || !method->is_string()) return;
    static const Json kEmpty = Json::object();
    auto params = json.find("params");
    const Json& p = params != json.end() ? *params : kEmpty;
    auto session = json.find("sessionId");
    if (session == json.end() || !session->is_string()) {
      if (auto handler = OnBrowserEvent) handler(method->get_ref<const std::string&>(), p);
      return;
    }
    auto route = routes_.find(session->get_ref<const std::string&>());
    if (route == routes_.end()) return;  // a session we have left
    // A copy: the handler may end its own session.
    EventHandler handler = route->second;
    handler(method->get_ref<const std::string&>(), p);
    return;
  }
  if (!id->is_number_integer()) return;
  int callId = id->get<int>();
  auto it = pending_.find(callId);
  if (it == pending_.end()) return;  // a late reply to an abandoned call
  auto error = json.find("error");
  if (error != json.end()) {
    std::string text = error->is_object() ? error->value("message", "unknown error") : "unknown error";
    Finish(callId, {{}, CallError{CallError::Kind::Protocol, "Protocol error (" + it->second.method + "): " + text}});
    return;
  }
  auto result = json.find("result");
  Finish(callId, {result != json.end() ? std::move(*result) : Json::object(), std::nullopt});
}

// A message that cannot be read fails its call at once when its id can be
// told; nothing waits out a deadline for it.
void Connection::Unreadable(std::string_view message) {
  auto id = LeadingId(message);
  if (!id || !pending_.count(*id)) {
    if (Trace) Log("unreadable", message);
    return;
  }
  const std::string& method = pending_.at(*id).method;
  Finish(*id, {{}, CallError{CallError::Kind::Protocol, "Protocol error (" + method + "): unreadable reply"}});
}

void Connection::Finish(int id, CallResult result) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // Remove the entry before the callback runs: the callback may call again.
  Callback done = std::move(it->second.done);
  pending_.erase(it);
  if (done) done(std::move(result));
}

void Connection::Close(const std::string& why) {
  if (closed_) return;
  closed_ = true;
  transport_->Close();
  auto alive = liveness_.token();
  FailAll(why);
  if (alive.Alive() && OnClosed) OnClosed(why);
}

void Connection::Forget() {
  closed_ = true;
  transport_->Close();
  pending_.clear();
  routes_.clear();
  OnBrowserEvent = nullptr;
  OnClosed = nullptr;
  Trace = nullptr;
}

void Connection::FailAll(const std::string& why) {
  auto alive = liveness_.token();
  std::map<int, Pending> failing;
  failing.swap(pending_);
  for (auto& [id, call] : failing) {
    if (!alive.Alive()) return;
    if (call.done) call.done({{}, ClosedError(call.method, why)});
  }
}

}  // namespace engine::cdp
