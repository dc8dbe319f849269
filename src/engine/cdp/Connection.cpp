#include "Connection.h"

#include <boost/asio/post.hpp>

namespace engine::cdp {
namespace {

// Replies start {"id":N — a reply nobody waits for any more (a read that
// ran out of time, tens of megabytes long) is dropped without parsing it.
std::optional<int> LeadingId(std::string_view message) {
  constexpr std::string_view kPrefix = "{\"id\":";
  if (message.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  int id = 0;
  size_t i = kPrefix.size();
  if (i >= message.size() || message[i] < '0' || message[i] > '9') return std::nullopt;
  for (; i < message.size() && message[i] >= '0' && message[i] <= '9' && id < 100000000; ++i)
    id = id * 10 + (message[i] - '0');
  return id;
}

}  // namespace

Connection::Connection(boost::asio::io_context& io, std::unique_ptr<Transport> transport)
    : io_(io), transport_(std::move(transport)) {
  transport_->OnMessage = [this](std::string_view message) { Receive(message); };
  transport_->OnClose = [this](const std::string& why) { Close(why); };
  transport_->WantMessage = [this](std::string_view head) {
    auto id = LeadingId(head);
    return !id || pending_.count(*id) > 0;
  };
}

Connection::~Connection() {
  *alive_ = false;
  transport_->Close();
}

int Connection::Call(const std::string& method, Json params, const std::string& sessionId,
                     std::chrono::milliseconds deadline, Callback done) {
  int id = nextId_++;
  if (closed_) {
    // Keep the promise that callbacks run from the loop, never inside Call.
    boost::asio::post(io_, [done = std::move(done), method, alive = alive_] {
      if (*alive) done({{}, CallError{CallError::Kind::Closed, "Connection closed (" + method + ")"}});
    });
    return id;
  }
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;

  auto timer = std::make_unique<boost::asio::steady_timer>(io_, deadline);
  timer->async_wait([this, id, alive = alive_](const boost::system::error_code& ec) {
    if (ec || !*alive) return;
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    std::string text = "Timeout (" + it->second.method + "): no reply within " +
                       std::to_string(it->second.limit.count()) + " ms";
    Finish(id, {{}, CallError{CallError::Kind::Timeout, text}});
  });
  pending_.emplace(id, Pending{method, deadline, std::move(done), std::move(timer)});
  transport_->Send(message.dump(-1, ' ', false, Json::error_handler_t::replace));
  return id;
}

void Connection::Abandon(int id) { pending_.erase(id); }

void Connection::Receive(std::string_view message) {
  if (auto id = LeadingId(message); id && !pending_.count(*id)) return;
  Json json = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return;  // not ours to crash on

  auto id = json.find("id");
  if (id == json.end()) {
    auto method = json.find("method");
    if (method == json.end() || !method->is_string() || !OnEvent) return;
    std::string session = json.value("sessionId", "");
    static const Json kEmpty = Json::object();
    auto params = json.find("params");
    OnEvent(method->get_ref<const std::string&>(), params != json.end() ? *params : kEmpty, session);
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
  FailAll(why);
  if (*alive_ && OnClosed) OnClosed(why);
}

void Connection::FailAll(const std::string& why) {
  auto alive = alive_;
  std::map<int, Pending> failing;
  failing.swap(pending_);
  for (auto& [id, call] : failing) {
    if (!*alive) return;
    if (call.done)
      call.done({{}, CallError{CallError::Kind::Closed, "Connection closed (" + call.method + "): " + why}});
  }
}

}  // namespace engine::cdp
