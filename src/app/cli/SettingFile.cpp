#include "SettingFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace app::cli {

ESettingError CannotBeRead(const std::string& setting, const std::string& path, int error) {
  return ESettingError(setting + " cannot be read: " + path + ": " + std::strerror(error));
}

std::ifstream OpenSettingFile(const std::string& name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  int error = in ? 0 : errno;
  // A directory opens as well, and then reads as an empty file.
  struct stat file {};
  if (!error && stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode)) error = EISDIR;
  if (error) vcl::Raise(CannotBeRead(name, path, error));
  return in;
}

}  // namespace app::cli
