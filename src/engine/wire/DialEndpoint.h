#pragma once
// The way to a server elsewhere, shared by the WebSocket transport and the
// HTTP client: look up the host, connect, and for wss/https run a TLS
// handshake that only a certificate the system trusts, issued for that very
// host, passes. There is no way to switch the check off.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <functional>
#include <string>

#include "EndpointAddress.h"

namespace engine::wire {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// A client context that trusts what the system trusts (SSL_CERT_FILE and
// SSL_CERT_DIR are honoured) and refuses a peer it cannot verify.
boost::asio::ssl::context VerifyingTlsContext();

// Looks up `address`'s host, connects `tcp` and, when `tls` is given (with
// `tcp` as its lowest layer), runs the verified TLS handshake. `done` runs
// once, from the loop, with "" or why not ("Connection refused", "the TLS
// handshake failed: certificate verify failed (hostname mismatch)"); what it
// captures must keep the resolver, the streams and `step` alive. `step`
// names the stage under way, for a deadline's message.
void DialEndpoint(boost::asio::ip::tcp::resolver& resolver, boost::beast::tcp_stream& tcp, TlsStream* tls,
                  const EndpointAddress& address, std::string& step,
                  std::function<void(const std::string& failure)> done);

}  // namespace engine::wire
