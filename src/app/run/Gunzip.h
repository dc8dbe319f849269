#pragma once
// gzip data inflated with zlib, within a bound on what it inflates to: a
// small file that inflates to gigabytes stops at the bound.
#include <cstddef>
#include <string>
#include <string_view>

namespace app::run {

// Whether `bytes` begin with gzip's magic bytes, 1f 8b.
bool IsGzip(std::string_view bytes);

struct Gunzipped {
  enum class Problem { None, TooLarge, Corrupt, CutShort } problem = Problem::None;
  std::string bytes;  // all of them, when there is no problem
};

// The bytes of every gzip member in `compressed`, one after the other; what follows the last member and is not
// one is ignored, as gzip does. TooLarge once they would exceed `maxBytes`, having held no more than that.
Gunzipped Gunzip(std::string_view compressed, size_t maxBytes);

}  // namespace app::run
