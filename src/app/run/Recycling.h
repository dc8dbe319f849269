#pragma once
// When the browsers are replaced between entries: after so many entries,
// or once they hold more memory than so many bytes (0: never). The slots
// are drained first: no entry is under way when it happens.
#include <cstddef>

namespace app::run {

struct Recycling {
  size_t afterEntries = 0;
  size_t overBytes = 0;
};

}  // namespace app::run
