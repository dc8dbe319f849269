#pragma once
// The special-folder seam: a folder id in, the folder's path or nothing out.
// The ids keep the numbering of the original shell, so callers' folder
// tables stay as they are; only the backend knows where folders live here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Environment.h"

namespace platform {

enum FolderId : int32_t {
  CSIDL_DESKTOP = 0x00,
  CSIDL_PROGRAMS = 0x02,
  CSIDL_STARTUP = 0x07,
  CSIDL_STARTMENU = 0x0B,
  CSIDL_COMMON_STARTMENU = 0x16,
  CSIDL_COMMON_PROGRAMS = 0x17,
  CSIDL_COMMON_STARTUP = 0x18,
  CSIDL_COMMON_DESKTOPDIRECTORY = 0x19,
  CSIDL_PROGRAM_FILES = 0x26,
  // Added to an id: answer with the path even if the folder does not exist.
  CSIDL_FLAG_DONT_VERIFY = 0x4000,
  // The bits of an id that are flags rather than the folder.
  CSIDL_FLAG_MASK = 0xFF00,
};

// Longest path a lookup answers with: the shell's buffer held 260 bytes,
// the terminating NUL included.
inline constexpr std::size_t kMaxFolderPath = 259;

class FolderLookup {
 public:
  virtual ~FolderLookup() = default;
  // Path of the folder `folderId` names, at most kMaxFolderPath bytes; nothing
  // when the folder has no counterpart here or (without
  // CSIDL_FLAG_DONT_VERIFY) does not exist.
  virtual std::optional<std::string> GetSpecialFolderPath(int32_t folderId) = 0;
};

// Knows no folder: leaves every resolution to the caller's other sources.
class FailingFolderLookup : public FolderLookup {
 public:
  std::optional<std::string> GetSpecialFolderPath(int32_t) override { return std::nullopt; }
};

// Answers from the XDG base and user directories for the folders that have a
// clear counterpart there: the user's desktop, start-up (autostart) and
// programs (applications) folders, and all users' programs and start-up.
// The start menus, the common desktop and the program files folder have none.
class XdgFolderLookup : public FolderLookup {
 public:
  explicit XdgFolderLookup(std::shared_ptr<const Environment> environment);
  std::optional<std::string> GetSpecialFolderPath(int32_t folderId) override;

 private:
  std::string Home() const;
  std::string ConfigHome() const;
  std::string DataHome() const;
  std::string UserDesktop() const;

  std::shared_ptr<const Environment> environment_;
};

// The backend for this process: XDG folders over the process environment.
std::shared_ptr<FolderLookup> DefaultFolderLookup();

}  // namespace platform
