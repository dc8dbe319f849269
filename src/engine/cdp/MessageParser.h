#pragma once
// Reads one protocol message. The engine writes a lone UTF-16 surrogate
// (half of an emoji cut by a script) as a "\ud800"-style escape, which is
// not valid JSON; such a message is still read, the lone half taken as
// U+FFFD, instead of being lost.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine::cdp {

// The message, or a discarded value when it cannot be read even so.
nlohmann::json ParseMessage(std::string_view message);

// `message` with every unpaired surrogate escape replaced by "\ufffd", or
// nothing when it has none.
std::optional<std::string> ReplaceLoneSurrogates(std::string_view message);

// The id of a reply, read from the message's start ({"id":N...}) without
// parsing the rest.
std::optional<int> LeadingId(std::string_view message);

}  // namespace engine::cdp
