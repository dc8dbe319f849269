#pragma once
// Which links a crawl from one seed may follow: those under the seed's
// folder, those of its host, or those of its site (the registrable domain,
// as the public suffix list draws it: a.example.co.uk and b.example.co.uk
// are one site, x.github.io and y.github.io two).
#include <string>

namespace app::run {

enum class CrawlScopeKind {
  Prefix,  // same scheme, host and port, a path under the seed's folder
  Host,    // same host and port, http or https
  Site,    // same registrable domain, any port, http or https
};

class CrawlScope {
 public:
  // `seed`: a normalised URL (NormalizedUrl's answer); a scope of anything
  // else contains nothing.
  CrawlScope(const std::string& seed, CrawlScopeKind kind);
  // Whether `normalizedUrl` (NormalizedUrl's answer) is in the scope.
  bool Contains(const std::string& normalizedUrl) const;
  // What scopes of `kind` that may contain `normalizedUrl` have in common:
  // its host, or for a site its registrable domain ("" for no web URL). A
  // crawl of many seeds looks only at the scopes of that unit.
  static std::string UnitOf(const std::string& normalizedUrl, CrawlScopeKind kind);
  const std::string& Unit() const { return unit_; }

 private:
  CrawlScopeKind kind_;
  std::string scheme_;
  std::string port_;       // "" for the scheme's default
  std::string unit_;       // the host, or for a site its registrable domain
  std::string directory_;  // the seed's path up to and including its last '/'
};

}  // namespace app::run
