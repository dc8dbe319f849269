#include "TerminalColumns.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <wchar.h>

#include <vector>

#include "LocaleText.h"
#include "Utf16.h"

namespace app::output {
namespace {

constexpr size_t kDefaultColumns = 80;

// Display widths follow Unicode's tables whatever the charset: the C
// locale knows no width but ASCII's, and a Latin-1 one none beyond its own.
locale_t WidthLocale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return utf8;
}

int Width(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return -1;
  locale_t utf8 = WidthLocale();
  if (!utf8) return 1;
  locale_t previous = uselocale(utf8);
  int width = wcwidth(static_cast<wchar_t>(c));
  uselocale(previous);
  return width;
}

std::vector<char32_t> CodePoints(std::u16string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) out.push_back(platform::NextCodePoint(text, i));
  return out;
}

// "…" where the charset has it, three dots elsewhere.
const std::u16string& Ellipsis() {
  static const std::u16string ellipsis =
      platform::LocaleToUtf16(platform::Utf16ToLocale(u"\u2026")) == u"\u2026" ? u"\u2026" : u"...";
  return ellipsis;
}

}  // namespace

size_t TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

std::string FitToColumns(std::string_view text, size_t columns) {
  std::u16string shown;
  size_t used = 0;
  size_t cut = std::u16string::npos;  // where the ellipsis goes if the text does not fit
  const size_t roomBeforeEllipsis = columns >= Ellipsis().size() ? columns - Ellipsis().size() : 0;
  for (char32_t c : CodePoints(platform::LocaleToUtf16(text))) {
    int width = Width(c);
    if (width < 0) {
      c = U'?';
      width = 1;
    }
    if (used + width > roomBeforeEllipsis && cut == std::u16string::npos) cut = shown.size();
    if (used + width > columns) {
      shown.resize(cut);
      if (columns >= Ellipsis().size()) shown += Ellipsis();
      break;
    }
    used += width;
    platform::AppendUtf16(shown, c);
  }
  return platform::Utf16ToLocale(shown);
}

}  // namespace app::output
