#include "KelTextHandler1.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "AsciiCase.h"

namespace {

using vcl::FoldCase;

// Whether the bytes at `at` fold to `folded` (which is already folded).
bool FoldedEqual(const char* at, std::string_view folded) {
  for (size_t i = 0; i < folded.size(); ++i) {
    if (FoldCase(at[i]) != folded[i]) return false;
  }
  return true;
}

int32_t ClampCount(size_t count) {
  constexpr size_t kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::min(count, kMax));
}

constexpr int32_t kNoFolderId = -1;

struct FolderRow {
  std::string_view keyword;
  int32_t folderId;
  std::string_view variable;
  std::string_view suffix;
  std::string_view fixedPath;  // empty: none
};

// The letter case of the fixed paths differs from row to row; callers may
// depend on these bytes, so they stay exactly as they are.
constexpr FolderRow kFolderRows[] = {
    {"allstartmenu", platform::CSIDL_COMMON_STARTMENU, "ALLUSERSPROFILE", "\\Start Menu",
     "c:\\windows\\start menu"},
    {"allprograms", platform::CSIDL_COMMON_PROGRAMS, "ALLUSERSPROFILE",
     "\\Start Menu\\Programs", "c:\\windows\\start menu\\programs"},
    {"alldesktop", platform::CSIDL_COMMON_DESKTOPDIRECTORY, "ALLUSERSPROFILE", "\\Desktop",
     "c:\\windows\\Desktop"},
    {"allstartup", platform::CSIDL_COMMON_STARTUP, "ALLUSERSPROFILE", "\\Start Menu\\Startup",
     "c:\\windows\\Start Menu\\Startup"},
    {"userstartmenu", platform::CSIDL_STARTMENU, "USERPROFILE", "\\Start Menu",
     "c:\\windows\\start menu"},
    {"userprograms", platform::CSIDL_PROGRAMS, "USERPROFILE", "\\Start Menu\\Programs",
     "c:\\windows\\start menu\\programs"},
    {"userdesktop", platform::CSIDL_DESKTOP, "USERPROFILE", "\\Desktop", "c:\\windows\\Desktop"},
    {"userstartup", platform::CSIDL_STARTUP, "USERPROFILE", "\\Start Menu\\Startup",
     "c:\\windows\\Start Menu\\Startup"},
    {"userprofile", kNoFolderId, "USERPROFILE", "", ""},
    {"programfiles", platform::CSIDL_PROGRAM_FILES | platform::CSIDL_FLAG_DONT_VERIFY,
     "PROGRAMFILES", "", "c:\\program files"},
    {"windows", kNoFolderId, "WINDIR", "", "c:\\windows"},
    {"system32", kNoFolderId, "SYSTEMROOT", "\\System32", "c:\\windows\\system"},
};

}  // namespace

KelTextHandler::KelTextHandler(vcl::TComponent* owner)
    : KelTextHandler(owner, platform::DefaultFolderLookup(), platform::ProcessEnvironment()) {}

KelTextHandler::KelTextHandler(vcl::TComponent* owner,
                               std::shared_ptr<platform::FolderLookup> folders,
                               std::shared_ptr<const platform::Environment> environment)
    : vcl::TComponent(owner), folders_(std::move(folders)), environment_(std::move(environment)) {}

// The property-driven forms copy the properties first, so an override of a
// twin that writes them still sees the values of the call.

std::string KelTextHandler::ExtractFieldAtPoint() const {
  const std::string text = stText, separator = Seperator;
  return ExtractField(text, Point, separator, CutOffToNext);
}

std::string KelTextHandler::RemoveSeperators() const {
  const std::string text = stText, separator = Seperator;
  return RemoveOccurrences(text, separator);
}

int32_t KelTextHandler::CountSeperators() const {
  const std::string text = stText, separator = Seperator;
  return CountOccurrences(text, separator);
}

bool KelTextHandler::CheckSeperatorPrefix() const {
  const std::string text = stText, separator = Seperator;
  return CheckPrefix(text, separator);
}

std::string KelTextHandler::ExtractField(const std::string& Text, int32_t Index,
                                         const std::string& Separator, bool CutOff) const {
  std::string_view field = Text;
  const std::string_view separator = Separator;

  // An empty separator matches at the first position and skips nothing, and a
  // search that finds nothing leaves the rest unchanged: either way further
  // repetitions change nothing, so a huge Index costs no more than the text.
  if (!separator.empty()) {
    for (int32_t skipped = 0; skipped < Index; ++skipped) {
      const size_t found = field.find(separator);
      if (found == std::string_view::npos) break;
      field.remove_prefix(found + separator.size());
    }
  }

  if (CutOff) {
    // Cutting at the rightmost occurrence and repeating on what is left is
    // what cutting position by position from the end amounts to: an
    // occurrence that overlaps a cut no longer fits ("xaaa" at "aa" is "xa").
    // The empty separator fits at every position and cuts everything away.
    if (separator.empty()) return {};
    for (size_t found = field.rfind(separator); found != std::string_view::npos;
         found = field.rfind(separator)) {
      field = field.substr(0, found);
    }
  }
  return std::string(field);
}

std::string KelTextHandler::RemoveOccurrences(const std::string& Text,
                                              const std::string& Separator) const {
  const size_t n = Text.size();
  const size_t m = Separator.size();
  if (m == 0) return Text;
  const std::string separator = FoldCase(Separator);

  // Removal scans from the end, and each test sees the text as changed so far.
  // The processed suffix therefore behaves as a stack: push the next byte to
  // its front, and if the separator now starts there, pop it. One test per
  // byte, exactly as the position-by-position scan makes, in one pass.
  std::string out(n, '\0');
  size_t top = n;  // out[top, n) is the processed suffix
  for (size_t p = n; p-- > 0;) {
    out[--top] = Text[p];
    if (n - top >= m && FoldedEqual(out.data() + top, separator)) top += m;
  }
  out.erase(0, top);
  return out;
}

int32_t KelTextHandler::CountOccurrences(const std::string& Text, const std::string& Sub) const {
  const size_t n = Text.size();
  const size_t m = Sub.size();
  if (m == 0) return ClampCount(n);
  if (m > n) return 0;
  const std::string sub = FoldCase(Sub);
  size_t count = 0;
  for (size_t p = 0; p + m <= n; ++p) {
    if (FoldedEqual(Text.data() + p, sub)) ++count;
  }
  return ClampCount(count);
}

bool KelTextHandler::CheckPrefix(const std::string& Text, const std::string& Prefix) const {
  return Text.size() >= Prefix.size() && FoldedEqual(Text.data(), FoldCase(Prefix));
}

std::string KelTextHandler::ResolveSpecialFolder(const std::string& Keyword) const {
  const std::string keyword = FoldCase(Keyword);
  const auto row = std::find_if(std::begin(kFolderRows), std::end(kFolderRows),
                                [&](const FolderRow& r) { return r.keyword == keyword; });

  std::string result;
  if (row != std::end(kFolderRows)) {
    if (row->folderId != kNoFolderId && folders_) {
      if (const auto path = folders_->GetSpecialFolderPath(row->folderId)) {
        // The shell hands its answer back in a fixed zero-terminated buffer:
        // nothing past a NUL is part of it, and a longer path is no answer.
        const std::string_view answer = std::string_view(*path).substr(0, path->find('\0'));
        if (answer.size() <= platform::kMaxFolderPath) result = answer;
      }
    }
    if (result.empty() && environment_) {
      const std::string value = environment_->Get(std::string(row->variable));
      if (!value.empty()) result = value + std::string(row->suffix);
    }
    if (result.empty()) result = row->fixedPath;
  }
  // Always, even after a path that ends in one already or after no path.
  result += '\\';
  return result;
}

uint32_t KelTextHandler::MakeColor(uint8_t Red, uint8_t Green, uint8_t Blue) const {
  return static_cast<uint32_t>(Red) | static_cast<uint32_t>(Green) << 8 |
         static_cast<uint32_t>(Blue) << 16;
}
