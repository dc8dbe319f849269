/*
 * Carries whole messages over a WebSocket, plain or TLS. The transport is a thin shell around a
 * shared Link, which dials, upgrades the connection, then keeps one read pending and writes queued
 * messages one by one. Link's state decides what a late handler may still do. Failures before the
 * connection is open go to Connect's callback, later ones to OnClose; Close detaches the transport
 * at once and lets the Link finish its goodbye alone.
 */
#include "wire/WebSocketTransport.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <optional>

#include "wire/DialEndpoint.h"

namespace engine::wire {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

// How long a goodbye may take before the socket is simply closed.
constexpr std::chrono::seconds kGoodbye{1};
// A read buffer grown past this for one large message is given back.
constexpr size_t kKeptBuffer = 1u << 20;

// A 403 with reason "Forbidden" and body "no access\nmore" ends in "403 Forbidden: no access".
// Without a newline the whole body counts as the line; a line over 200 bytes is left out, not cut.
std::string Refusal(const websocket::response_type& response) {
  std::string why = "the WebSocket handshake was refused with " + std::to_string(response.result_int());
  if (!response.reason().empty()) why += " " + std::string(response.reason());
  // Engines explain a refusal in one short line of body text.
  std::string body = response.body().substr(0, response.body().find('\n'));
  if (!body.empty() && body.size() <= 200) why += ": " + body;
  return why;
}

}  // namespace

// The connection's state and streams. Each pending operation holds it, so
// it outlives the transport until every handler has run; the transport
// detaches on Close, after which nothing reaches it.
class WebSocketTransport::Link : public std::enable_shared_from_this<Link> {
 public:
  Link(boost::asio::io_context& io, EndpointAddress address, Timeouts timeouts, WebSocketTransport* owner)
      : address_(std::move(address)), timeouts_(timeouts), owner_(owner), resolver_(io), deadline_(io) {
    // Exactly one of secure_ and plain_ is filled, and the helpers below choose by that.
    if (address_.Secure()) {
      tls_.emplace(VerifyingTlsContext());
      secure_.emplace(io, *tls_);
    } else {
      plain_.emplace(io);
    }
  }

  void Connect(std::function<void(Result<void>)> done);
  void Send(std::string message);
  void Close();

 private:
  // Moves forward only, and Closed is final. Handlers compare the state on entry, since they may
  // run after a timeout or Close has ended their stage.
  enum class State { Idle, Connecting, Open, Closed };

  template <class Action>
  void WithSocket(Action&& action) {
    if (secure_) return action(*secure_);
    action(*plain_);
  }
  // The TCP stream beneath the WebSocket and, if there is one, the TLS layer; dialing and closing
  // work on it directly.
  beast::tcp_stream& Tcp() { return secure_ ? beast::get_lowest_layer(*secure_) : beast::get_lowest_layer(*plain_); }

  void OnDialed(const std::string& failure);
  void OnUpgraded(const error_code& ec);
  void FailConnect(const std::string& why);
  void Read();
  void OnRead(const error_code& ec);
  void WriteNext();
  void Fail(const std::string& why);
  void Goodbye();
  void Shut();
  std::string Lost(const error_code& ec);

  EndpointAddress address_;
  Timeouts timeouts_;
  // Not owned. Close sets it to null, and the transport's destructor calls Close, so it never
  // dangles.
  WebSocketTransport* owner_;
  std::optional<boost::asio::ssl::context> tls_;
  std::optional<websocket::stream<beast::tcp_stream>> plain_;
  std::optional<websocket::stream<TlsStream>> secure_;
  boost::asio::ip::tcp::resolver resolver_;
  // Bounds connecting first and is used again for the goodbye.
  boost::asio::steady_timer deadline_;
  std::string step_;
  // Moved out before it is called, so it runs at most once.
  std::function<void(Result<void>)> connected_;
  websocket::response_type response_;
  beast::flat_buffer incoming_;
  std::deque<std::string> queue_;
  std::string outgoing_;  // the message being written; the write reads it until it ends
  bool writing_ = false;
  State state_ = State::Idle;
};

void WebSocketTransport::Link::Connect(std::function<void(Result<void>)> done) {
  // A link connects once; in any other state the call returns without running `done`.
  if (state_ != State::Idle) return;
  state_ = State::Connecting;
  connected_ = std::move(done);
  deadline_.expires_after(timeouts_.connect);
  deadline_.async_wait([self = shared_from_this()](const error_code& ec) {
    // The state is checked as well as the error: the timer may have expired, with its handler
    // already queued, just as the handshake completed.
    if (ec || self->state_ != State::Connecting) return;
    self->FailConnect("no answer within " + std::to_string(self->timeouts_.connect.count()) + " ms (" +
                      self->step_ + ")");
  });
  // For wss the layer right under the WebSocket is the TLS stream, which DialEndpoint takes
  // through its handshake.
  DialEndpoint(resolver_, Tcp(), secure_ ? &secure_->next_layer() : nullptr, address_, step_,
               [self = shared_from_this()](const std::string& failure) { self->OnDialed(failure); });
}

void WebSocketTransport::Link::OnDialed(const std::string& failure) {
  if (state_ != State::Connecting) return;
  if (!failure.empty()) return FailConnect(failure);
  step_ = "WebSocket handshake";
  WithSocket([this](auto& ws) {
    // A longer incoming message makes the read fail, which ends the connection.
    ws.read_message_max(kMaxMessage);
    ws.text(true);
    // The deadline above bounds the handshake; the idle watch starts once open.
    ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
    // The handshake carries the Host as the URL gives it and no Origin: the
    // engine refuses a foreign Origin, while hosted services need their name.
    ws.set_option(websocket::stream_base::decorator(
        [authorization = address_.BasicAuthorization()](websocket::request_type& request) {
          request.set(beast::http::field::user_agent, "pageSifter");
          if (!authorization.empty()) request.set(beast::http::field::authorization, authorization);
        }));
    // response_ keeps the server's HTTP answer, so that Refusal can quote it when the upgrade is
    // declined.
    ws.async_handshake(response_, address_.HostHeader(), address_.target,
                       [self = shared_from_this()](const error_code& ec) { self->OnUpgraded(ec); });
  });
}

void WebSocketTransport::Link::OnUpgraded(const error_code& ec) {
  if (state_ != State::Connecting) return;
  // The server answered in HTTP but did not switch protocols, so its own words make the better
  // message.
  if (ec == websocket::error::upgrade_declined) return FailConnect(Refusal(response_));
  if (ec) return FailConnect("the WebSocket handshake failed: " + ec.message());
  deadline_.cancel();
  state_ = State::Open;
  WithSocket([this](auto& ws) {
    // From here Beast watches the connection. With the last value true it sends pings while the
    // line is quiet, so a peer that is merely idle is kept and one that no longer replies times
    // out.
    ws.set_option(websocket::stream_base::timeout{timeouts_.connect, timeouts_.idle, true});
  });
  Read();
  // Sends what was queued while the connection was being made.
  WriteNext();
  if (auto done = std::move(connected_)) done({});
}

void WebSocketTransport::Link::FailConnect(const std::string& why) {
  // Set before Shut, so that handlers of the operations it aborts find the link closed and report
  // nothing more.
  state_ = State::Closed;
  Shut();
  if (auto done = std::move(connected_))
    done(Result<void>::Failure(Failure("cannot connect to " + address_.Masked() + ": " + why)));
}

void WebSocketTransport::Link::Read() {
  WithSocket([this](auto& ws) {
    ws.async_read(incoming_, [self = shared_from_this()](const error_code& ec, size_t) { self->OnRead(ec); });
  });
}

void WebSocketTransport::Link::OnRead(const error_code& ec) {
  if (state_ != State::Open) return;
  if (ec) return Fail(Lost(ec));
  // A view into the read buffer, valid only until the callback returns; the receiver has to copy
  // what it keeps.
  std::string_view message(static_cast<const char*>(incoming_.cdata().data()), incoming_.size());
  if (owner_ && owner_->OnMessage) owner_->OnMessage(message);
  incoming_.clear();
  if (incoming_.capacity() > kKeptBuffer) incoming_.shrink_to_fit();
  // OnMessage may have closed the link, and then no further read may start.
  if (state_ == State::Open) Read();
}

std::string WebSocketTransport::Link::Lost(const error_code& ec) {
  std::string masked = address_.Masked();
  // The peer closed in an orderly way, and its close frame may carry a reason worth showing.
  if (ec == websocket::error::closed) {
    std::string reason;
    WithSocket([&reason](auto& ws) { reason.assign(ws.reason().reason.data(), ws.reason().reason.size()); });
    return "the browser at " + masked + " closed the connection" + (reason.empty() ? "" : " (" + reason + ")");
  }
  if (ec == beast::error::timeout)
    return "the browser at " + masked + " stopped answering (nothing for " + std::to_string(timeouts_.idle.count()) +
           " ms, not even a ping reply)";
  return "the connection to " + masked + " failed: " + ec.message();
}

void WebSocketTransport::Link::Send(std::string message) {
  // Before the connection is open messages wait in the queue; after it has closed they are
  // dropped.
  if (state_ == State::Closed) return;
  queue_.push_back(std::move(message));
  WriteNext();
}

void WebSocketTransport::Link::WriteNext() {
  // Beast allows one write at a time. The write's own handler calls back here, so the queue drains
  // in order.
  if (writing_ || queue_.empty() || state_ != State::Open) return;
  writing_ = true;
  // Moved out of the queue because Close clears the queue while a write may still be reading these
  // bytes.
  outgoing_ = std::move(queue_.front());
  queue_.pop_front();
  WithSocket([this](auto& ws) {
    ws.async_write(boost::asio::buffer(outgoing_), [self = shared_from_this()](const error_code& ec, size_t) {
      self->writing_ = false;
      if (self->state_ != State::Open) return;
      if (ec) return self->Fail("the connection to " + self->address_.Masked() + " failed: " + ec.message());
      self->WriteNext();
    });
  });
}

void WebSocketTransport::Link::Fail(const std::string& why) {
  state_ = State::Closed;
  // The socket is shut before the owner hears of it, so a Send from within OnClose is simply
  // dropped.
  Shut();
  if (owner_ && owner_->OnClose) owner_->OnClose(why);
}

void WebSocketTransport::Link::Close() {
  // Cleared before anything else, so that neither OnMessage, OnClose nor the connect callback runs
  // after this.
  owner_ = nullptr;
  connected_ = nullptr;
  State was = state_;
  state_ = State::Closed;
  queue_.clear();
  // An open connection gets a proper WebSocket close; one still connecting is just cut off, and an
  // idle or closed one has nothing to end.
  if (was == State::Open) return Goodbye();
  if (was == State::Connecting) Shut();
}

// The close handshake races a timer, and whichever ends first shuts the socket. Shut then runs a
// second time if the timer won, because closing the socket aborts the handshake; repeating it does
// no harm.
void WebSocketTransport::Link::Goodbye() {
  deadline_.expires_after(kGoodbye);
  deadline_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (!ec) self->Shut();
  });
  WithSocket([this](auto& ws) {
    ws.async_close(websocket::close_code::normal, [self = shared_from_this()](const error_code&) { self->Shut(); });
  });
}

// Ends whatever stage is under way: the timer, the lookup or the socket's operations. Their
// handlers still run, with an error, and release their hold on the link.
void WebSocketTransport::Link::Shut() {
  deadline_.cancel();
  resolver_.cancel();
  Tcp().close();
}

WebSocketTransport::WebSocketTransport(boost::asio::io_context& io, EndpointAddress address, Timeouts timeouts)
    : link_(std::make_shared<Link>(io, std::move(address), timeouts, this)) {}

// The link may live on for its goodbye, held by its pending handlers but no longer pointing here.
WebSocketTransport::~WebSocketTransport() { link_->Close(); }

void WebSocketTransport::Connect(std::function<void(Result<void>)> done) { link_->Connect(std::move(done)); }

void WebSocketTransport::Send(std::string message) { link_->Send(std::move(message)); }

void WebSocketTransport::Close() { link_->Close(); }

}  // namespace engine::wire
