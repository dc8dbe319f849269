#pragma once
// What a site's robots.txt lets this crawler fetch (RFC 9309): the groups
// that name it, or those of "*", their allow and disallow patterns, and the
// most specific pattern that matches a URL deciding for it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::run {

// The rules of one robots.txt that apply to one crawler.
class RobotsRules {
 public:
  static RobotsRules AllowAll();
  static RobotsRules DisallowAll();
  // Parses a robots.txt body: only its first kRobotsMaxBytes count. Keeps the rules of the groups whose
  // user-agent matches `product` (case-insensitive; "pageSifter/1.2" and "PAGESIFTER" match "pageSifter");
  // where no group names it, the groups of "*"; where none either, everything is allowed.
  static RobotsRules Parse(std::string_view body, std::string_view product = "pageSifter");
  // Whether a URL's path and query ("/a/b?x=1", as the URL writes it, percent-encoded; "" reads as "/")
  // may be fetched.
  bool Allows(std::string_view pathAndQuery) const;

 private:
  struct Rule {
    std::string pattern;  // normalised; '*' matches any run of octets
    bool anchored;        // the pattern ended in '$': it must match up to the path's end
    bool allow;
    size_t specificity;  // the pattern's length in octets, '$' included
  };
  std::vector<Rule> rules_;
};

constexpr size_t kRobotsMaxBytes = 500 * 1024;

// The rules after fetching robots.txt: `status` is the HTTP status of the final answer (after redirects),
// 0 when it could not be fetched at all. 2xx: parsed; 4xx (429 and the proxy's 407 aside): everything allowed;
// 429, 407, 5xx or 0 (unreachable): everything disallowed; anything else (1xx, 3xx left unfollowed): everything
// disallowed.
RobotsRules RulesFromFetch(int status, std::string_view body);

// The robots.txt address for a page's URL: "scheme://host[:port]/robots.txt" of its origin (userinfo and
// fragment dropped, port kept as written when not the default), for http and https URLs only; nullopt otherwise.
std::optional<std::string> RobotsUrlFor(std::string_view url);

// The path and query of an http(s) URL as Allows takes them: those the browser requests ("/" when the path is
// empty; fragment, tabs and line breaks dropped; a backslash read as '/'; dot segments, also written with %2e,
// resolved).
std::string PathAndQueryOf(std::string_view url);

}  // namespace app::run
