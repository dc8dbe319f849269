/*
 * Takes a client connection through host lookup, TCP connect and, when a TLS stream is given, a
 * handshake that checks both the certificate chain and the host name. The stages are asynchronous
 * callbacks sharing one Dial; each reports a failure through `done` or starts the next. The
 * current stage is written into the caller's `step`, so that a deadline kept elsewhere can say
 * where it struck; no timer runs here.
 */
#include "wire/DialEndpoint.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ssl/host_name_verification.hpp>
#include <memory>

namespace engine::wire {
namespace {

namespace ssl = boost::asio::ssl;
using boost::asio::ip::tcp;
using boost::system::error_code;

// Pending callbacks share this, which keeps the host and `done` alive. The references and the
// pointer own nothing.
struct Dial {
  boost::beast::tcp_stream& tcp;
  TlsStream* tls;
  std::string host;
  std::string& step;
  std::function<void(const std::string& failure)> done;
};

// The stock host check, which also records a mismatch as the reason, so
// that the failure names it rather than leaving a bare "verify failed".
bool CheckHost(const std::string& host, bool preverified, ssl::verify_context& context) {
  bool ok = ssl::host_name_verification(host)(preverified, context);
  // Only a mismatch on a certificate that passed the chain check is recorded; an earlier error
  // stays as the reason.
  if (preverified && !ok) X509_STORE_CTX_set_error(context.native_handle(), X509_V_ERR_HOSTNAME_MISMATCH);
  return ok;
}

std::string TlsFailure(const error_code& ec, TlsStream& tls) {
  std::string why = "the TLS handshake failed: " + ec.message();
  // OpenSSL keeps the cause of a failed check, which `ec` alone does not tell.
  long verified = SSL_get_verify_result(tls.native_handle());
  if (verified != X509_V_OK) why += std::string(" (") + X509_verify_cert_error_string(verified) + ")";
  return why;
}

void Handshake(const std::shared_ptr<Dial>& dial) {
  dial->step = "TLS handshake";
  error_code notAddress;
  boost::asio::ip::make_address(dial->host, notAddress);
  // Server name indication carries names only, never address literals.
  if (notAddress && !SSL_set_tlsext_host_name(dial->tls->native_handle(), dial->host.c_str()))
    return dial->done("the TLS handshake failed: the host name cannot be sent");
  dial->tls->set_verify_mode(ssl::verify_peer);
  dial->tls->set_verify_callback(
      [host = dial->host](bool preverified, ssl::verify_context& context) { return CheckHost(host, preverified, context); });
  dial->tls->async_handshake(ssl::stream_base::client, [dial](const error_code& ec) {
    dial->done(ec ? TlsFailure(ec, *dial->tls) : "");
  });
}

}  // namespace

ssl::context VerifyingTlsContext() {
  ssl::context context(ssl::context::tls_client);
  error_code ignored;  // without a trust store every peer fails to verify, which says so
  context.set_default_verify_paths(ignored);
  context.set_verify_mode(ssl::verify_peer);
  return context;
}

void DialEndpoint(tcp::resolver& resolver, boost::beast::tcp_stream& tcp, TlsStream* tls,
                  const EndpointAddress& address, std::string& step,
                  std::function<void(const std::string& failure)> done) {
  auto dial = std::make_shared<Dial>(Dial{tcp, tls, address.HostName(), step, std::move(done)});
  step = "host name lookup";
  resolver.async_resolve(dial->host, address.port, [dial](const error_code& ec, tcp::resolver::results_type found) {
    if (ec) return dial->done("cannot look up the host: " + ec.message());
    dial->step = "TCP connect";
    // The found endpoints are tried in turn until one accepts.
    dial->tcp.async_connect(found, [dial](const error_code& ec, const tcp::endpoint&) {
      if (ec) return dial->done(ec.message());
      if (!dial->tls) return dial->done("");
      Handshake(dial);
    });
  });
}

}  // namespace engine::wire
