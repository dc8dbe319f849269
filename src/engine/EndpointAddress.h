#pragma once
// The address of a browser elsewhere: a ws://, wss://, http:// or https://
// URL taken apart for connecting, and masked for reports so that no
// credential or token ever reaches a message or a trace.
#include <optional>
#include <string>

#include "Result.h"

namespace engine {

struct EndpointAddress {
  std::string scheme;          // "ws", "wss", "http" or "https" (lower case)
  std::string host;            // as written; an IPv6 literal keeps its brackets
  std::string port;            // as written, or the scheme's default ("80"/"443")
  bool portGiven = false;      // whether the URL named the port
  std::string target;          // path and query as written, "/" when empty
  std::string user, password;  // from user:password@, percent-decoded; empty when absent

  // wss or https.
  bool Secure() const;
  // The URL for reports and traces: credentials become "***@" and every
  // query parameter's value "***"; nothing else changes.
  std::string Masked() const;
  // host[:port] as the URL gives it.
  std::string HostHeader() const;
  // The host without an IPv6 literal's brackets: what is looked up, and the
  // name a TLS certificate must carry.
  std::string HostName() const;
  // "Basic " and base64 of user:password, or "" when the URL has neither.
  std::string BasicAuthorization() const;
  // scheme://host:port, as the browser takes a proxy: no credentials.
  std::string ProxyServer() const;
};

// Takes `url` apart; a failure's message is one short sentence, which never
// repeats any part of the URL.
Result<EndpointAddress> ParseEndpoint(const std::string& url);
// Takes a proxy's address apart: http://, https:// (with or without
// user:password@) or socks5:// (without), no path; failures as above.
Result<EndpointAddress> ParseProxy(const std::string& url);

}  // namespace engine
