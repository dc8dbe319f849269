#include "SpecialFolders.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// `base` + "/" + `leaf`, or nothing when there is no usable base.
std::string Under(const std::string& base, std::string_view leaf) {
  if (!IsAbsolute(base)) return {};
  std::string path = base;
  if (path.back() != '/') path += '/';
  path += leaf;
  return path;
}

// The value of one `XDG_DESKTOP_DIR="..."` line of user-dirs.dirs, expanded;
// empty when the line is not such an assignment. The file is written for a
// shell to source, but only "$HOME/..." and absolute paths are valid in it.
std::string DesktopEntry(std::string_view line, const std::string& home) {
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  if (line.substr(0, kKey.size()) != kKey) return {};
  line.remove_prefix(kKey.size());

  std::string value;
  bool closed = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      closed = true;
      break;
    }
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  if (!closed) return {};

  constexpr std::string_view kHome = "$HOME";
  if (value.compare(0, kHome.size(), kHome) == 0) {
    const std::string_view rest = std::string_view(value).substr(kHome.size());
    if (!rest.empty() && rest.front() != '/') return {};  // "$HOMEX" is no home path
    if (!IsAbsolute(home)) return {};
    return home + std::string(rest);
  }
  return IsAbsolute(value) ? value : std::string();
}

}  // namespace

XdgFolderLookup::XdgFolderLookup(std::shared_ptr<const Environment> environment)
    : environment_(std::move(environment)) {}

std::string XdgFolderLookup::Home() const { return environment_->Get("HOME"); }

// A relative XDG_*_HOME is invalid by the base-directory rules and is ignored.
std::string XdgFolderLookup::ConfigHome() const {
  const std::string configured = environment_->Get("XDG_CONFIG_HOME");
  return IsAbsolute(configured) ? configured : Under(Home(), ".config");
}

std::string XdgFolderLookup::DataHome() const {
  const std::string configured = environment_->Get("XDG_DATA_HOME");
  return IsAbsolute(configured) ? configured : Under(Home(), ".local/share");
}

// As the user-dirs tools resolve it: the file's entry (last one wins, as when
// sourced), then the variable, then ~/Desktop.
std::string XdgFolderLookup::UserDesktop() const {
  const std::string home = Home();
  std::string desktop;
  const std::string file = Under(ConfigHome(), "user-dirs.dirs");
  if (!file.empty()) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      std::string entry = DesktopEntry(line, home);
      if (!entry.empty()) desktop = std::move(entry);
    }
  }
  if (desktop.empty()) {
    const std::string configured = environment_->Get("XDG_DESKTOP_DIR");
    desktop = IsAbsolute(configured) ? configured : Under(home, "Desktop");
  }
  return desktop;
}

std::optional<std::string> XdgFolderLookup::GetSpecialFolderPath(int32_t folderId) {
  std::string path;
  switch (folderId & ~CSIDL_FLAG_MASK) {
    case CSIDL_DESKTOP:
      path = UserDesktop();
      break;
    case CSIDL_STARTUP:
      path = Under(ConfigHome(), "autostart");
      break;
    case CSIDL_PROGRAMS:
      path = Under(DataHome(), "applications");
      break;
    case CSIDL_COMMON_PROGRAMS:
      path = "/usr/share/applications";
      break;
    case CSIDL_COMMON_STARTUP:
      path = "/etc/xdg/autostart";
      break;
    default:
      return std::nullopt;
  }
  if (path.empty() || path.size() > kMaxFolderPath) return std::nullopt;
  if ((folderId & CSIDL_FLAG_DONT_VERIFY) == 0) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return std::nullopt;
  }
  return path;
}

std::shared_ptr<FolderLookup> DefaultFolderLookup() {
  static const auto lookup = std::make_shared<XdgFolderLookup>(ProcessEnvironment());
  return lookup;
}

}  // namespace platform
