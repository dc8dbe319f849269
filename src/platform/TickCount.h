#pragma once
// Milliseconds of the monotonic clock as an unsigned 32-bit count that wraps.
#include <cstdint>

namespace platform {

uint32_t GetTickCount();

}  // namespace platform
