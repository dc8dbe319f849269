#pragma once
// Virtual-key codes as X keysyms. Punctuation keys carry the keysym of their
// unshifted character on a US layout, which is how those codes are defined.
#include <cstdint>
#include <span>

namespace platform {

struct VirtualKeySym {
  uint8_t virtual_key;
  unsigned long keysym;
};

// Every virtual key that has a keysym, in the order in which a key found by
// its character is given back a virtual key (letters and digits first).
std::span<const VirtualKeySym> VirtualKeyTable();

// The keysym of a virtual key, or 0 when the code names no key here.
unsigned long VirtualKeyToKeysym(uint8_t virtual_key);

}  // namespace platform
