/*
 * Runs one HTTP request as a chain of asynchronous steps: dial, write, read the header, read the
 * body, with one timer over all of them. Each handler checks finished_ and then starts the next
 * step or ends the exchange through Finish. The caller holds an HttpRequestHandle, and cancelling
 * or dropping it ends the exchange without a callback. Nothing is locked, so handlers and Cancel
 * must not run at the same time.
 */
#include "wire/HttpClient.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "wire/DialEndpoint.h"

namespace engine::wire {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

// One request's connection and buffers. Each pending operation holds it,
// so it outlives a cancelled handle until every handler has run.
class HttpExchange : public std::enable_shared_from_this<HttpExchange> {
 public:
  HttpExchange(boost::asio::io_context& io, const EndpointAddress& address, http::request<http::string_body> request,
               std::chrono::milliseconds deadline, HttpDone done)
      : address_(address), request_(std::move(request)), limit_(deadline), done_(std::move(done)), resolver_(io),
        deadline_(io) {
    // Exactly one of tls_ and plain_ is filled, which WithStream and Tcp rely on. The context has
    // to exist before the stream made from it.
    if (address_.Secure()) {
      context_.emplace(VerifyingTlsContext());
      tls_.emplace(io, *context_);
    } else {
      plain_.emplace(io);
    }
    parser_.body_limit(kMaxHttpBody);
    EndpointAddress shown = address_;
    // Messages show the target really requested, not the address's own path.
    shown.target = std::string(request_.target());
    named_ = std::string(request_.method_string()) + " " + shown.Masked();
  }

  void Start();
  void Cancel();

 private:
  // The two streams differ in type, so the action is a generic lambda compiled for both.
  template <class Action>
  void WithStream(Action&& action) {
    if (tls_) return action(*tls_);
    action(*plain_);
  }
  beast::tcp_stream& Tcp() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }

  void OnDialed(const std::string& failure);
  void OnSent(const error_code& ec);
  void OnHeader(const error_code& ec);
  void OnReceived(const error_code& ec);
  void Finish(std::optional<HttpResponse> response, const std::string& why);

  EndpointAddress address_;
  http::request<http::string_body> request_;
  std::chrono::milliseconds limit_;
  HttpDone done_;
  std::string named_;  // "POST https://host/session", masked, for messages
  std::optional<boost::asio::ssl::context> context_;
  std::optional<TlsStream> tls_;
  std::optional<beast::tcp_stream> plain_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer deadline_;
  // Written by DialEndpoint while dialing and by the handlers afterwards; the deadline's message
  // reads it.
  std::string step_;
  // Shared by both reads: body bytes that arrive along with the header wait here for the second
  // one.
  beast::flat_buffer buffer_;
  http::response_parser<http::string_body> parser_;
  bool finished_ = false;
};

// Needs a shared_ptr to exist already, so it cannot be called from the constructor.
void HttpExchange::Start() {
  deadline_.expires_after(limit_);
  deadline_.async_wait([self = shared_from_this()](const error_code& ec) {
    // An error here means the timer was cancelled because the exchange had ended.
    if (ec) return;
    self->Finish(std::nullopt, "no answer within " + std::to_string(self->limit_.count()) + " ms (" + self->step_ + ")");
  });
  DialEndpoint(resolver_, Tcp(), tls_ ? &*tls_ : nullptr, address_, step_,
               [self = shared_from_this()](const std::string& failure) { self->OnDialed(failure); });
}

void HttpExchange::OnDialed(const std::string& failure) {
  // A handler can already be queued when the deadline or Cancel ends the exchange, so each step
  // asks this first.
  if (finished_) return;
  if (!failure.empty()) return Finish(std::nullopt, failure);
  step_ = "sending the request";
  WithStream([this](auto& stream) {
    // The write refers to request_ until it completes, which is why the request is a member and
    // the handler holds the exchange.
    http::async_write(stream, request_, [self = shared_from_this()](const error_code& ec, size_t) { self->OnSent(ec); });
  });
}

void HttpExchange::OnSent(const error_code& ec) {
  if (finished_) return;
  if (ec) return Finish(std::nullopt, "cannot send the request: " + ec.message());
  step_ = "waiting for the response";
  // The header is read on its own: Beast 1.74 forgets a Content-Length over
  // the body limit when the header and the body arrive in one read.
  WithStream([this](auto& stream) {
    http::async_read_header(stream, buffer_, parser_,
                            [self = shared_from_this()](const error_code& ec, size_t) { self->OnHeader(ec); });
  });
}

void HttpExchange::OnHeader(const error_code& ec) {
  if (finished_) return;
  if (ec) return Finish(std::nullopt, "cannot read the response: " + ec.message());
  WithStream([this](auto& stream) {
    http::async_read(stream, buffer_, parser_,
                     [self = shared_from_this()](const error_code& ec, size_t) { self->OnReceived(ec); });
  });
}

void HttpExchange::OnReceived(const error_code& ec) {
  if (finished_) return;
  if (ec) return Finish(std::nullopt, "cannot read the response: " + ec.message());
  // Any status counts as a response here, a 404 or 500 too; only transport and parse errors are
  // failures.
  Finish(HttpResponse{static_cast<int>(parser_.get().result_int()), std::move(parser_.get().body())}, "");
}

void HttpExchange::Finish(std::optional<HttpResponse> response, const std::string& why) {
  if (finished_) return;
  // Taken out first because Cancel clears done_. The callback then runs last, with the connection
  // closed, and may drop the handle.
  auto done = std::move(done_);
  Cancel();
  if (!done) return;
  if (!why.empty()) return done(Result<HttpResponse>::Failure(Failure(named_ + " failed: " + why)));
  done(Result<HttpResponse>::Of(std::move(*response)));
}

// Also used by Finish, and may run again when the handle is dropped later. Closing the socket
// makes pending operations complete with an error, and their handlers then let go of the exchange.
void HttpExchange::Cancel() {
  finished_ = true;
  done_ = nullptr;
  deadline_.cancel();
  resolver_.cancel();
  // The request is over either way, so no TLS goodbye is waited for.
  Tcp().close();
}

HttpRequestHandle::HttpRequestHandle(std::shared_ptr<HttpExchange> exchange) : exchange_(std::move(exchange)) {}

HttpRequestHandle& HttpRequestHandle::operator=(HttpRequestHandle&& other) noexcept {
  // The request held so far is cancelled before it is replaced; without this test a self-move
  // would cancel its own request.
  if (this != &other) {
    Cancel();
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}

HttpRequestHandle::~HttpRequestHandle() { Cancel(); }

void HttpRequestHandle::Cancel() {
  if (exchange_) exchange_->Cancel();
  // An empty handle makes a second Cancel, or one after a move, do nothing.
  exchange_.reset();
}

namespace {

http::verb Verb(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return http::verb::get;
    case HttpMethod::Post: return http::verb::post;
    case HttpMethod::Delete: return http::verb::delete_;
  }
  return http::verb::get;
}

}  // namespace

HttpRequestHandle HttpRequest(boost::asio::io_context& io, const EndpointAddress& address, HttpMethod method,
                              const std::string& target, const std::string& body, const HttpHeaders& headers,
                              std::chrono::milliseconds deadline, HttpDone done) {
  // 11 stands for HTTP/1.1. The request line needs a path, so an empty target becomes "/".
  http::request<http::string_body> request{Verb(method), target.empty() ? "/" : target, 11};
  request.set(http::field::host, address.HostHeader());
  request.set(http::field::user_agent, "pageSifter");
  std::string authorization = address.BasicAuthorization();
  if (!authorization.empty()) request.set(http::field::authorization, authorization);
  // `set` replaces, so a caller's header wins over those above, and of two with the same name the
  // last one stays.
  for (const auto& [name, value] : headers) request.set(name, value);
  request.keep_alive(false);
  request.body() = body;
  // Works out Content-Length from the body, so it has to follow the assignment.
  request.prepare_payload();
  auto exchange = std::make_shared<HttpExchange>(io, address, std::move(request), deadline, std::move(done));
  exchange->Start();
  return HttpRequestHandle(exchange);
}

}  // namespace engine::wire
