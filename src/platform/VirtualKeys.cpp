/*
 * Pairs virtual-key codes with X11 keysyms, all worked out at compile time. A computed list and a
 * written one are joined into a single table, which callers can walk. A 256-slot array built from
 * that table answers single lookups with one index, so both views hold the same pairs.
 */
#include "VirtualKeys.h"

#include <X11/keysym.h>

#include <array>

namespace platform {
namespace {

// Letters fill slots 0 to 25 and digits 26 to 35: 'C' sits at 2 with XK_c, '7' at 33 with XK_7.
// Adding i works because X11 numbers these keysyms in unbroken runs.
constexpr std::array<VirtualKeySym, 36> kLettersAndDigits = [] {
  std::array<VirtualKeySym, 36> table{};
  for (int i = 0; i < 26; ++i)
    table[i] = {static_cast<uint8_t>('A' + i), static_cast<unsigned long>(XK_a + i)};
  for (int i = 0; i < 10; ++i)
    table[26 + i] = {static_cast<uint8_t>('0' + i), static_cast<unsigned long>(XK_0 + i)};
  return table;
}();

constexpr VirtualKeySym kOthers[] = {
    // Punctuation (VK_OEM_*) and the space bar.
    {0x20, XK_space},
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
    {0xE2, XK_less},  // the extra key beside left Shift on 102-key boards
    // Control keys.
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},
    {0x2C, XK_Print},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    // Navigation.
    {0x21, XK_Prior},
    {0x22, XK_Next},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    // Modifiers: the generic codes stand for the left-hand keys.
    {0x10, XK_Shift_L},
    {0x11, XK_Control_L},
    {0x12, XK_Alt_L},
    {0xA0, XK_Shift_L},
    {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},
    {0xA3, XK_Control_R},
    {0xA4, XK_Alt_L},
    {0xA5, XK_Alt_R},
    // Numeric keypad.
    {0x60, XK_KP_0},
    {0x61, XK_KP_1},
    {0x62, XK_KP_2},
    {0x63, XK_KP_3},
    {0x64, XK_KP_4},
    {0x65, XK_KP_5},
    {0x66, XK_KP_6},
    {0x67, XK_KP_7},
    {0x68, XK_KP_8},
    {0x69, XK_KP_9},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    // Function keys.
    {0x70, XK_F1},
    {0x71, XK_F2},
    {0x72, XK_F3},
    {0x73, XK_F4},
    {0x74, XK_F5},
    {0x75, XK_F6},
    {0x76, XK_F7},
    {0x77, XK_F8},
    {0x78, XK_F9},
    {0x79, XK_F10},
    {0x7A, XK_F11},
    {0x7B, XK_F12},
};

// Taken from the lists' sizes, so the join below fills the table exactly, with no zero entry left
// over.
constexpr size_t kTableSize = kLettersAndDigits.size() + std::size(kOthers);

constexpr std::array<VirtualKeySym, kTableSize> kTable = [] {
  std::array<VirtualKeySym, kTableSize> table{};
  size_t n = 0;
  for (const auto& entry : kLettersAndDigits) table[n++] = entry;
  for (const auto& entry : kOthers) table[n++] = entry;
  return table;
}();

// Codes without an entry stay 0, which is X11's NoSymbol; 0x6C is one.
constexpr std::array<unsigned long, 256> kByCode = [] {
  std::array<unsigned long, 256> by_code{};
  // The first entry wins, so VK_SHIFT and VK_LSHIFT both give Shift_L.
  for (const auto& entry : kTable)
    if (by_code[entry.virtual_key] == 0) by_code[entry.virtual_key] = entry.keysym;
  return by_code;
}();

}  // namespace

// The span views static data, so it stays valid after the call. A keysym can occur twice in it:
// XK_Shift_L stands under 0x10 and 0xA0.
std::span<const VirtualKeySym> VirtualKeyTable() { return kTable; }

// A uint8_t cannot exceed 255, so the index needs no check.
unsigned long VirtualKeyToKeysym(uint8_t virtual_key) { return kByCode[virtual_key]; }

}  // namespace platform
