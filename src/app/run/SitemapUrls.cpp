/*
 * Gathers the usable addresses of one sitemap, feed or text list and counts what is left out.
 * Candidates are trimmed, checked by IsFetchableUrl and passed to Keep, which stores them in order
 * up to kSitemapMaxUrls; AddLink also tries a failing one as a reference relative to a base.
 * Finish comes last: it moves the list out and turns the counters into one notice made of numbers
 * and fixed words, so no byte of the input gets into it.
 */
#include "SitemapUrls.h"

#include <uriparser/Uri.h>

#include <cstring>
#include <optional>

#include "AsciiCase.h"
#include "ScopeExit.h"
#include "UrlParts.h"

namespace app::run {
namespace {

// Takes an unsigned char because, where plain char is signed, bytes from 0x80 up would be negative
// and count as controls.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past U+10FFFF. Output written as
// JSON must hold nothing else.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    // Narrowed for four lead bytes: E0 80 80 fails as overlong (80 < A0), ED A0 80 as a surrogate,
    // F4 90 80 80 as past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Must come before the loop, which reads up to text[i + length - 1] unchecked.
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// `text` with the bytes RFC 3986 has no place for written as %XX, as a browser writes a link's spaces and
// non-ASCII text before it resolves it.
std::string EscapedForGrammar(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    // '%' passes through, so escapes already present are not doubled: "a%20b" stays, while "a b"
    // becomes "a%20b".
    if (c > 0x20 && c < 0x7F && std::strchr("\"<>\\^`{|}", c) == nullptr) {
      out += byte;
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// `reference` resolved against `base` (RFC 3986 section 5.2); nullopt when either cannot be read.
std::optional<std::string> Resolved(std::string_view reference, std::string_view base) {
  // The parsed URIs point into these two strings, which therefore have to outlive them and the
  // guard below.
  const std::string baseText = EscapedForGrammar(base), referenceText = EscapedForGrammar(reference);
  // Zeroed because the guard frees all three on every return, even when parsing stops before
  // `resolved` is filled.
  UriUriA baseUri{}, referenceUri{}, resolved{};
  vcl::ScopeExit free([&] {
    uriFreeUriMembersA(&baseUri);
    uriFreeUriMembersA(&referenceUri);
    uriFreeUriMembersA(&resolved);
  });
  const char* errorAt = nullptr;
  if (uriParseSingleUriExA(&baseUri, baseText.data(), baseText.data() + baseText.size(), &errorAt) != URI_SUCCESS ||
      uriParseSingleUriExA(&referenceUri, referenceText.data(), referenceText.data() + referenceText.size(),
                           &errorAt) != URI_SUCCESS ||
      uriAddBaseUriExA(&resolved, &referenceUri, &baseUri, URI_RESOLVE_STRICTLY) != URI_SUCCESS)
    return std::nullopt;
  // The length excludes the terminating NUL but uriToStringA's limit includes it: 20 characters
  // need a buffer of 21, cut back to 20 afterwards.
  int length = 0;
  if (uriToStringCharsRequiredA(&resolved, &length) != URI_SUCCESS) return std::nullopt;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  if (uriToStringA(text.data(), &resolved, length + 1, nullptr) != URI_SUCCESS) return std::nullopt;
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(kWhiteSpace);
  // With nothing but white space, `first` is npos and the substr below would throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool IsFetchableUrl(std::string_view url) {
  for (const char c : url)
    if (IsControl(static_cast<unsigned char>(c))) return false;
  if (!IsUtf8(url)) return false;
  const std::optional<engine::UrlParts> parts = engine::SplitUrl(url);
  if (!parts || !parts->hasAuthority || parts->host.empty()) return false;
  // Folded for the comparison only: "HTTPS" passes, and the URL keeps its spelling.
  const std::string scheme = vcl::FoldCase(parts->scheme);
  return scheme == "http" || scheme == "https";
}

void SitemapUrls::Add(std::string_view candidate) {
  const std::string_view url = TrimWhiteSpace(candidate);
  if (IsFetchableUrl(url))
    Keep(std::string(url));
  else
    ++notUrls_;
}

// An absolute link is kept as written; only a resolved one comes out escaped: "b c" against a base
// with path "/a/x" gives path "/a/b%20c".
void SitemapUrls::AddLink(std::string_view candidate, std::string_view base) {
  const std::string_view link = TrimWhiteSpace(candidate);
  if (IsFetchableUrl(link)) {
    Keep(std::string(link));
    return;
  }
  std::optional<std::string> resolved = Resolved(link, base);
  if (resolved && IsFetchableUrl(*resolved))
    Keep(std::move(*resolved));
  else
    ++notUrls_;
}

// Duplicates are not merged, so each takes a place under the limit.
void SitemapUrls::Keep(std::string url) {
  if (urls_.size() < kSitemapMaxUrls)
    urls_.push_back(std::move(url));
  else
    ++overLimit_;
}

SitemapRead SitemapUrls::Finish(SitemapRead::Kind kind) && {
  SitemapRead read;
  read.kind = kind;
  read.urls = std::move(urls_);
  std::string notice;
  auto add = [&notice](const std::string& part) { notice += (notice.empty() ? "" : "; ") + part; };
  if (overLimit_ > 0)
    add("more than " + std::to_string(kSitemapMaxUrls) + " URLs: the first " + std::to_string(kSitemapMaxUrls) +
        " are kept");
  if (notUrls_ > 0)
    add(Counted(notUrls_, "entry that is not an absolute http(s) URL is",
                "entries that are not absolute http(s) URLs are") +
        " left out");
  if (unreadable_ > 0)
    add(Counted(unreadable_, "entry with an entity reference is", "entries with entity references are") + " left out");
  // Left unset when nothing was dropped, so a notice that is present is never empty.
  if (!notice.empty()) read.notice = std::move(notice);
  return read;
}

}  // namespace app::run
