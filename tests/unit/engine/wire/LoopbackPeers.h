#pragma once
// Servers on 127.0.0.1 for the remote transports' tests, on the test's own
// loop: a WebSocket peer and an HTTP peer, each serving one connection,
// plain or over TLS, doing what the test says and recording what it saw.
// A certificate authority made at set-up signs their certificates.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace peers {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = boost::asio::ssl;
using boost::asio::ip::tcp;
using boost::system::error_code;
using ServerTls = beast::ssl_stream<beast::tcp_stream>;

// A loop of the test's own: whatever a test leaves pending dies with it.
struct Loop {
  boost::asio::io_context io{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};

  // Runs handlers until `done` holds, at most `limit`; returns done().
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) io.run_one_until(end);
    return done();
  }
};

// A port on 127.0.0.1 that nobody listens on.
inline std::string ClosedPort(boost::asio::io_context& io) {
  tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return std::to_string(probe.local_endpoint().port());
}

// Two authorities and server certificates, in a folder removed at the end:
// "localhost" (for localhost and 127.0.0.1) and "elsewhere" (for
// elsewhere.test), both signed by ca.pem; other-ca.pem signed nothing here.
class TestAuthority {
 public:
  void Create() {
    char pattern[] = "/tmp/pagesifter-ca-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    std::string script = "set -e; cd " + dir_ + "; exec 2>openssl.log;"
        " openssl req -x509 " + key + " -days 2 -subj /CN=pageSifter-test-CA -keyout ca.key -out ca.pem;"
        " openssl req -x509 " + key + " -days 2 -subj /CN=another-test-CA -keyout other-ca.key -out other-ca.pem;"
        " printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' >localhost.ext;"
        " printf 'subjectAltName=DNS:elsewhere.test\\n' >elsewhere.ext;"
        " for name in localhost elsewhere; do"
        "   openssl req " + key + " -subj /CN=$name -keyout $name.key -out $name.csr >/dev/null;"
        "   openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        "     -extfile $name.ext -out $name.pem >/dev/null;"
        " done";
    ASSERT_EQ(std::system(script.c_str()), 0) << "openssl failed; see " << dir_ << "/openssl.log";
  }
  void Remove() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  // A server context presenting `name`'s certificate.
  ssl::context ServerContext(const std::string& name) const {
    ssl::context context(ssl::context::tls_server);
    context.use_certificate_chain_file(File(name + ".pem"));
    context.use_private_key_file(File(name + ".key"), ssl::context::pem);
    return context;
  }

 private:
  std::string dir_;
};

// Sets SSL_CERT_FILE for one test (unset for an empty value) and puts the
// old value back after it.
class TrustFile {
 public:
  explicit TrustFile(const std::string& file) {
    if (const char* old = std::getenv("SSL_CERT_FILE")) old_ = old;
    if (file.empty())
      unsetenv("SSL_CERT_FILE");
    else
      setenv("SSL_CERT_FILE", file.c_str(), 1);
  }
  ~TrustFile() {
    if (old_)
      setenv("SSL_CERT_FILE", old_->c_str(), 1);
    else
      unsetenv("SSL_CERT_FILE");
  }

 private:
  std::optional<std::string> old_;
};

// Listens on 127.0.0.1 and hands over the first connection.
class Listener {
 public:
  explicit Listener(boost::asio::io_context& io) : io_(io), acceptor_(io) {
    acceptor_.open(tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
  }
  std::string Port() const { return std::to_string(acceptor_.local_endpoint().port()); }
  void Accept(std::function<void(tcp::socket)> accepted) {
    acceptor_.async_accept(io_, [accepted](const error_code& ec, tcp::socket socket) {
      if (!ec) accepted(std::move(socket));
    });
  }

 private:
  boost::asio::io_context& io_;
  tcp::acceptor acceptor_;
};

// Reads and drops bytes until the client goes away.
template <class Stream>
void WaitForEnd(Stream& stream, bool* ended, std::shared_ptr<std::array<char, 4096>> scratch = nullptr) {
  if (!scratch) scratch = std::make_shared<std::array<char, 4096>>();
  stream.async_read_some(boost::asio::buffer(*scratch), [&stream, ended, scratch](const error_code& ec, size_t) {
    if (ec) return void(*ended = true);
    WaitForEnd(stream, ended, scratch);
  });
}

// A WebSocket server: echoes what it reads unless told otherwise.
class WsPeer {
 public:
  explicit WsPeer(boost::asio::io_context& io, ssl::context* tls = nullptr) : listener_(io) {
    listener_.Accept([this, tls](tcp::socket socket) {
      accepted = true;
      if (tls)
        secure_.emplace(std::move(socket), *tls);
      else
        plain_.emplace(std::move(socket));
      if (silent) return WaitForEnd(Tcp(), &ended);
      if (!tls) return ReadUpgrade();
      secure_->next_layer().async_handshake(ssl::stream_base::server, [this](const error_code& ec) {
        if (!ec) return ReadUpgrade();
        tlsError = ec.message();
        ended = true;
      });
    });
  }
  std::string Port() const { return listener_.Port(); }

  // Set before the client connects.
  bool silent = false;  // accepts TCP, then says nothing at all
  bool deaf = false;    // after the handshake reads nothing, so pings go unanswered
  bool echo = true;

  // What it saw.
  bool accepted = false;
  std::string tlsError;
  http::request<http::string_body> upgrade;
  bool open = false;
  std::vector<std::string> received;
  int pings = 0;
  bool ended = false;
  bool closeFrame = false;  // the client said goodbye with a close frame

  void Send(std::string message) {
    queue_.push_back(std::move(message));
    WriteNext();
  }
  void CloseWith(const std::string& reason) {
    WithSocket([&](auto& ws) { ws.async_close({websocket::close_code::going_away, reason}, [](const error_code&) {}); });
  }
  void DropConnection() { Tcp().socket().close(); }

 private:
  template <class Action>
  void WithSocket(Action&& action) {
    if (secure_) return action(*secure_);
    action(*plain_);
  }
  beast::tcp_stream& Tcp() { return secure_ ? beast::get_lowest_layer(*secure_) : beast::get_lowest_layer(*plain_); }

  void ReadUpgrade() {
    WithSocket([this](auto& ws) {
      http::async_read(ws.next_layer(), buffer_, upgrade, [this, &ws](const error_code& ec, size_t) {
        if (ec) return void(ended = true);
        ws.read_message_max(64u << 20);
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
          if (kind == websocket::frame_type::ping) ++pings;
        });
        ws.async_accept(upgrade, [this](const error_code& ec) {
          if (ec) return void(ended = true);
          open = true;
          Read();
          WriteNext();
        });
      });
    });
  }

  void Read() {
    if (deaf) return;
    WithSocket([this](auto& ws) {
      ws.async_read(buffer_, [this](const error_code& ec, size_t) {
        if (ec) {
          closeFrame = ec == websocket::error::closed;
          ended = true;
          return;
        }
        received.push_back(beast::buffers_to_string(buffer_.data()));
        buffer_.consume(buffer_.size());
        if (echo) Send(received.back());
        Read();
      });
    });
  }

  void WriteNext() {
    if (writing_ || queue_.empty() || !open) return;
    writing_ = true;
    WithSocket([this](auto& ws) {
      ws.async_write(boost::asio::buffer(queue_.front()), [this](const error_code& ec, size_t) {
        writing_ = false;
        queue_.pop_front();
        if (!ec) WriteNext();
      });
    });
  }

  Listener listener_;
  std::optional<websocket::stream<beast::tcp_stream>> plain_;
  std::optional<websocket::stream<ServerTls>> secure_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool writing_ = false;
};

// An HTTP server: reads one request and answers it, or stays silent.
class HttpPeer {
 public:
  explicit HttpPeer(boost::asio::io_context& io, ssl::context* tls = nullptr) : listener_(io) {
    listener_.Accept([this, tls](tcp::socket socket) {
      if (!tls) {
        plain_.emplace(std::move(socket));
        return ReadRequest();
      }
      secure_.emplace(std::move(socket), *tls);
      secure_->async_handshake(ssl::stream_base::server, [this](const error_code& ec) {
        if (ec) return void(ended = true);
        ReadRequest();
      });
    });
  }
  std::string Port() const { return listener_.Port(); }

  // Set before the client connects.
  bool answer = true;
  http::status status = http::status::ok;
  std::string body;

  // What it saw.
  std::optional<http::request<http::string_body>> request;
  bool ended = false;

 private:
  template <class Action>
  void WithStream(Action&& action) {
    if (secure_) return action(*secure_);
    action(*plain_);
  }

  void ReadRequest() {
    WithStream([this](auto& stream) {
      http::async_read(stream, buffer_, seen_, [this, &stream](const error_code& ec, size_t) {
        if (ec) return void(ended = true);
        request = seen_;
        if (!answer) return WaitForEnd(stream, &ended);
        response_ = {status, 11};
        response_.body() = body;
        response_.prepare_payload();
        http::async_write(stream, response_, [this](const error_code&, size_t) { ended = true; });
      });
    });
  }

  Listener listener_;
  std::optional<beast::tcp_stream> plain_;
  std::optional<ServerTls> secure_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> seen_;
  http::response<http::string_body> response_;
};

}  // namespace peers
