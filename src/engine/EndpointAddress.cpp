/*
 * Takes endpoint and proxy addresses apart and writes them back in the forms a connection, a
 * header or a message needs. ParseEndpoint and ParseProxy differ in the schemes they accept and
 * share ParseAddress, which splits the URL, decodes the user name and password, checks the port or
 * fills in the scheme's own, and joins path and query into the target. When the split fails,
 * WhyRefused looks at the offset of the error to name the part at fault. The member functions read
 * the fields so filled.
 */
#include "EndpointAddress.h"

#include <openssl/evp.h>

#include <algorithm>
#include <initializer_list>

#include "AsciiCase.h"
#include "UrlParts.h"

namespace engine {
namespace {

constexpr const char* kNotAnEndpoint = "not a ws://, wss://, http:// or https:// address";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "p%40ss" gives "p@ss". A "%" without two hex digits after it, as in "%4" or "%zz", refuses the
// whole string.
std::optional<std::string> PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    int high = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
    int low = high >= 0 ? HexValue(s[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool ValidPort(const std::string& port) {
  // The length is checked before std::stoi, which would throw on a number too large for an int.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  int value = std::stoi(port);
  return value >= 1 && value <= 65535;
}

// "a=1&b&c=" becomes "a=***&***&c=***": a parameter without a name may be a
// bare token, so it goes whole.
std::string MaskedQuery(const std::string& query) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = query.find('&', start);
    std::string param = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t equals = param.find('=');
    // An empty parameter adds nothing but keeps its separator: "a=1&&b" becomes "a=***&&***".
    if (!param.empty()) out += equals == std::string::npos ? "***" : param.substr(0, equals) + "=***";
    if (end == std::string::npos) break;
    out += '&';
    start = end + 1;
  }
  return out;
}

}  // namespace

bool EndpointAddress::Secure() const { return scheme == "wss" || scheme == "https"; }

std::string EndpointAddress::HostHeader() const { return portGiven ? host + ":" + port : host; }

// An IPv6 host is kept in its brackets; here "[::1]" becomes "::1".
std::string EndpointAddress::HostName() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string EndpointAddress::Masked() const {
  std::string url = scheme + "://";
  if (!user.empty() || !password.empty()) url += "***@";
  url += HostHeader();
  size_t question = target.find('?');
  if (question == std::string::npos) return url + target;
  return url + target.substr(0, question + 1) + MaskedQuery(target.substr(question + 1));
}

std::string EndpointAddress::BasicAuthorization() const {
  if (user.empty() && password.empty()) return "";
  std::string plain = user + ":" + password;
  // Four characters for each three bytes begun, and one for the null that EVP_EncodeBlock appends:
  // the 9 bytes of "user:pass" need 12 + 1. The resize to n drops the null.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  encoded.resize(n);
  return "Basic " + encoded;
}

namespace {

// Why `url`, which the grammar refuses at offset `at`, is no address: the
// part of its authority that is wrong, where that is the place.
const char* WhyRefused(const std::string& url, size_t at, const char* notOne) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || url.compare(colon + 1, 2, "//") != 0) return notOne;
  const size_t start = colon + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // An error before or after the authority is not about host or port, so the general reason
  // stands.
  if (at < start || at > end) return notOne;
  const size_t at_sign = url.rfind('@', end);
  const size_t host = at_sign != std::string::npos && at_sign >= start ? at_sign + 1 : start;
  // Brackets come first: an IPv6 address has colons of its own, which the search for the port's
  // colon below would take for it.
  if (url[host] == '[') {
    const size_t close = url.find(']', host);
    if (close == std::string::npos || close >= end) return "the IPv6 address has no closing bracket";
    if (at <= close) return "the address in brackets is not an IPv6 address";
    if (url[close + 1] != ':') return "the IPv6 address is followed by something other than a port";
    return "the port is not a number from 1 to 65535";
  }
  const size_t portColon = url.find(':', host);
  if (portColon < end && at > portColon) return "the port is not a number from 1 to 65535";
  if (url.find_first_of("[]", host) < end) return "the host name has a stray bracket";
  return notOne;
}

// Takes `url` apart where its scheme is one of `schemes`; `notOne` says
// what it should have been.
Result<EndpointAddress> ParseAddress(const std::string& url, std::initializer_list<const char*> schemes,
                                     const char* notOne) {
  auto fail = [](const char* reason) { return Result<EndpointAddress>::Failure(Failure(reason, false)); };
  // Read as unsigned, the bytes of non-ASCII characters lie above 0x7f and pass; as negative chars
  // they would count as below a space.
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7f) return fail("the address contains a space or a control character");

  UrlError error;
  const std::optional<UrlParts> parts = SplitUrl(url, &error);
  if (!parts) return fail(WhyRefused(url, error.at, notOne));
  if (!parts->hasAuthority) return fail(notOne);

  EndpointAddress address;
  address.scheme = vcl::FoldCase(parts->scheme);
  if (std::none_of(schemes.begin(), schemes.end(), [&](const char* scheme) { return address.scheme == scheme; }))
    return fail(notOne);

  if (!parts->userInfo.empty()) {
    const std::string userinfo(parts->userInfo);
    // Split before decoding, so an escaped colon stays in the user name: "a%3Ab:c" gives user
    // "a:b" and password "c". Without a colon, all of it is the user name.
    const size_t colon = userinfo.find(':');
    auto user = PercentDecoded(userinfo.substr(0, colon));
    auto password = PercentDecoded(colon == std::string::npos ? "" : userinfo.substr(colon + 1));
    if (!user || !password) return fail("the user name or password has a broken %-escape");
    address.user = *user;
    address.password = *password;
  }

  address.host = std::string(parts->host);
  if (address.host.empty()) return fail("the address names no host");
  if (parts->hasPort) {
    address.port = std::string(parts->port);
    address.portGiven = true;
    if (!ValidPort(address.port)) return fail("the port is not a number from 1 to 65535");
  } else {
    // portGiven stays false here, which keeps the default port out of HostHeader.
    address.port = address.scheme == "socks5" ? "1080" : address.Secure() ? "443" : "80";
  }

  // The fragment is dropped.
  address.target = parts->path.empty() ? "/" : std::string(parts->path);
  // Tested by hasQuery and not by length, so a bare "?" at the end is kept.
  if (parts->hasQuery) address.target += "?" + std::string(parts->query);
  return Result<EndpointAddress>::Of(std::move(address));
}

}  // namespace

Result<EndpointAddress> ParseEndpoint(const std::string& url) {
  return ParseAddress(url, {"ws", "wss", "http", "https"}, kNotAnEndpoint);
}

Result<EndpointAddress> ParseProxy(const std::string& url) {
  auto proxy = ParseAddress(url, {"http", "https", "socks5"}, "not an http://, https:// or socks5:// address");
  if (!proxy.Ok()) return proxy;
  auto fail = [](const char* reason) { return Result<EndpointAddress>::Failure(Failure(reason, false)); };
  // ParseAddress turns an empty path into "/", so a proxy passes with or without the final slash,
  // while "/x" and "/?a" are refused.
  if (proxy.value.target != "/") return fail("a proxy address has no path or query");
  // The browser has no way to authenticate to a SOCKS proxy.
  if (proxy.value.scheme == "socks5" && (!proxy.value.user.empty() || !proxy.value.password.empty()))
    return fail("a socks5:// proxy cannot take a user name or password");
  return proxy;
}

std::string EndpointAddress::ProxyServer() const { return scheme + "://" + host + ":" + port; }

}  // namespace engine
