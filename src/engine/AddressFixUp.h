#pragma once
// Turns what a user typed into an address the engine can load, as an
// address bar would: an absolute path, or a relative one that exists,
// becomes a file:// URL, any other address with no scheme gets http://, and
// anything else stays as it is.
#include <string>

namespace engine {

std::string FixUpAddress(const std::string& address);

}  // namespace engine
