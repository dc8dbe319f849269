#pragma once
// One HTTP/1.1 request to a server elsewhere (http:// or https://), for the
// small JSON APIs of browser pools: connect, send, read the whole answer,
// close. TLS is verified as for the WebSocket transport.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EndpointAddress.h"
#include "IoContext.h"
#include "Result.h"

namespace engine::wire {

struct HttpResponse {
  int status = 0;
  std::string body;
};

// A larger answer fails the request.
constexpr size_t kMaxHttpBody = 8u << 20;

class HttpExchange;

// A request under way. Cancel() or dropping the handle ends it: its callback
// never runs afterwards. Harmless once the request has finished.
class HttpRequestHandle {
 public:
  HttpRequestHandle() = default;
  explicit HttpRequestHandle(std::shared_ptr<HttpExchange> exchange);
  HttpRequestHandle(HttpRequestHandle&&) noexcept = default;
  HttpRequestHandle& operator=(HttpRequestHandle&& other) noexcept;
  ~HttpRequestHandle();

  void Cancel();

 private:
  std::shared_ptr<HttpExchange> exchange_;
};

enum class HttpMethod { Get, Post, Delete };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpDone = std::function<void(Result<HttpResponse> response)>;

// Sends one request to `address`'s host and port (TLS for https; `target`
// replaces the address's own path and query) with Basic credentials when the
// address has them. `done` runs once, from the loop, with the response (any
// status) or with an error of one sentence naming the method, the masked URL
// and the step that failed. `deadline` bounds everything: connect, send and receive.
[[nodiscard]] HttpRequestHandle HttpRequest(boost::asio::io_context& io, const EndpointAddress& address,
                                            HttpMethod method, const std::string& target,
                                            const std::string& body, const HttpHeaders& headers,
                                            std::chrono::milliseconds deadline, HttpDone done);

}  // namespace engine::wire
