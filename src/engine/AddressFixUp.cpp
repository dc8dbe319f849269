#include "AddressFixUp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "AsciiCase.h"

namespace engine {
namespace {

// "scheme:" where the scheme is a letter then letters, digits, + - . and the
// colon is not the start of a port ("localhost:8080" has no scheme).
bool HasScheme(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!vcl::IsAsciiAlpha(s[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!vcl::IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  size_t i = colon + 1;
  while (i < s.size() && vcl::IsAsciiDigit(s[i])) ++i;
  bool looksLikePort = i > colon + 1 && (i == s.size() || s[i] == '/' || s[i] == '?' || s[i] == '#');
  return !looksLikePort;
}

std::string FileUrl(const std::string& path) {
  std::string absolute = path;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    absolute = resolved;
    std::free(resolved);
  }
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (char byte : absolute) {
    const auto c = static_cast<unsigned char>(byte);
    if (vcl::IsAsciiAlnum(byte) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

}  // namespace

std::string FixUpAddress(const std::string& address) {
  if (HasScheme(address)) return address;
  // An absolute path names a local file whether or not it exists: the
  // engine then reports the missing file, and no host is looked up.
  if (!address.empty() && address[0] == '/') return FileUrl(address);
  struct stat st;
  if (!address.empty() && address.size() < PATH_MAX && stat(address.c_str(), &st) == 0)
    return FileUrl(address);
  return "http://" + address;
}

}  // namespace engine
