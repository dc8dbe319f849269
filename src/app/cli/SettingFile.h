#pragma once
// The files that settings name (PAGESIFTER_HEADERS, PAGESIFTER_COOKIES,
// PAGESIFTER_SKIP, PAGESIFTER_URLS) and the one error every setting raises.
#include <fstream>
#include <string>

#include "Exception.h"

namespace app::cli {

// A setting holds a value the program does not know, or names a file that
// cannot be read.
class ESettingError : public vcl::Exception {
 public:
  using Exception::Exception;
  const char* TypeName() const override { return "ESettingError"; }
};

// "PAGESIFTER_SKIP cannot be read: out.jsonl: Is a directory": the setting,
// the file as the setting names it, and the system's reason for `error`.
ESettingError CannotBeRead(const std::string& setting, const std::string& path, int error);

// Opens a file that the setting `name` names. One that cannot be read, a
// directory too, raises CannotBeRead's error.
std::ifstream OpenSettingFile(const std::string& name, const std::string& path);

}  // namespace app::cli
