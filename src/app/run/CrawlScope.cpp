#include "CrawlScope.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <memory>
#include <optional>

#include "UrlParts.h"

namespace app::run {
namespace {

// The list is read once for the whole run: the newest of the publicsuffix
// package's file and the one built into libpsl, or that built-in one when
// the file cannot be read.
const psl_ctx_t* PublicSuffixes() {
  static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t*)> latest(psl_latest(nullptr), psl_free);
  return latest ? latest.get() : psl_builtin();
}

bool IsIpAddress(const std::string& host) {
  in_addr address;
  return host.starts_with('[') || inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The registrable domain of `host`; the host itself where it has none (an
// IP address, which the list would cut at its last two numbers, localhost,
// a public suffix itself).
std::string SiteOf(const std::string& host) {
  if (IsIpAddress(host)) return host;
  const char* domain = psl_registrable_domain(PublicSuffixes(), host.c_str());
  return domain ? std::string(domain) : host;
}

bool IsWeb(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

CrawlScope::CrawlScope(const std::string& seed, CrawlScopeKind kind) : kind_(kind) {
  const std::optional<engine::UrlParts> parts = engine::SplitUrl(seed);
  if (!parts || !IsWeb(parts->scheme) || parts->host.empty()) return;
  scheme_ = parts->scheme;
  port_ = parts->port;
  const std::string host(parts->host);
  unit_ = kind == CrawlScopeKind::Site ? SiteOf(host) : host;
  directory_ = parts->path.substr(0, parts->path.rfind('/') + 1);
}

std::string CrawlScope::UnitOf(const std::string& normalizedUrl, CrawlScopeKind kind) {
  const std::optional<engine::UrlParts> parts = engine::SplitUrl(normalizedUrl);
  if (!parts || !IsWeb(parts->scheme)) return {};
  const std::string host(parts->host);
  return kind == CrawlScopeKind::Site ? SiteOf(host) : host;
}

bool CrawlScope::Contains(const std::string& normalizedUrl) const {
  const std::optional<engine::UrlParts> parts = engine::SplitUrl(normalizedUrl);
  if (unit_.empty() || !parts || !IsWeb(parts->scheme)) return false;
  switch (kind_) {
    case CrawlScopeKind::Prefix:
      return parts->scheme == scheme_ && parts->host == unit_ && parts->port == port_ &&
             parts->path.starts_with(directory_);
    case CrawlScopeKind::Host:
      return parts->host == unit_ && parts->port == port_;
    case CrawlScopeKind::Site:
      return SiteOf(std::string(parts->host)) == unit_;
  }
  return false;
}

}  // namespace app::run
