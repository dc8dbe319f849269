#pragma once
// Text measured in a terminal's columns, for a line that must not wrap.
#include <cstddef>
#include <string>
#include <string_view>

namespace app::output {

// The width of the terminal on `fd`; 80 when it does not say.
size_t TerminalColumns(int fd);

// `text`, a byte string in the locale's charset, cut to at most `columns`
// columns of display: whole characters only, wide ones counting two and
// combining ones none, with an ellipsis where it was cut. Control
// characters show as '?', so the text cannot move the cursor.
std::string FitToColumns(std::string_view text, size_t columns);

}  // namespace app::output
