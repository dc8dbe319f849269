#pragma once
// PAGESIFTER_COOKIES: the cookies a run starts with, from a cookies.txt
// file as curl and wget write it.
#include <istream>
#include <string>
#include <vector>

#include "EngineSettings.h"

namespace app::cli {

// Reads a cookies file in the Netscape cookies.txt format: seven fields a
// line, separated by tabs (domain, include subdomains, path, secure,
// expiry, name, value); "#HttpOnly_" before the domain marks an HttpOnly
// cookie, other lines starting with '#' and blank lines are skipped. A line
// of six fields is a cookie with an empty value. Cookies already expired are
// kept: the browser drops them. A cookie the browser would refuse is
// refused here (a name without '=', name and value without ';', control
// bytes or a space at either end, the two at most 4096 bytes; the domain
// and path without control bytes or ';', at most 1024 bytes each, the path
// empty or starting with '/'), since the browser would then set none of
// the file's. Raises ESettingError naming `path` and the line, never a
// cookie.
std::vector<engine::Cookie> ReadCookieFile(std::istream& in, const std::string& path);

}  // namespace app::cli
