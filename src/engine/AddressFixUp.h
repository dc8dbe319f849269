#pragma once
// Turns what a user typed into an address the engine can load, as an
// address bar would: an existing local path becomes a file:// URL, an
// address with no scheme gets http://, anything else stays as it is.
#include <string>

namespace engine {

std::string FixUpAddress(const std::string& address);

}  // namespace engine
