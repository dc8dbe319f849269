#pragma once
// Base64 as the DevTools Protocol carries bytes (RFC 4648, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The bytes `text` encodes; nullopt when it is not base64.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace engine
