#pragma once
// The report written to standard error when an error ends the run.
#include <exception>
#include <string>

namespace app::output {

// "Exception <type> in module <file> at <offset>." then the message with a
// full stop, then an empty line; every line ends with CR LF.
std::string FormatErrorReport(const std::string& typeName, const std::string& moduleName,
                              uintptr_t offset, const std::string& message);
// The same for a caught error, locating its raise address in its module.
std::string ErrorReport(const std::exception& error);

}  // namespace app::output
