/*
 * Turns the exception that ended a run into the report text. ErrorReport settles the type name,
 * module and offset, then FormatErrorReport lays them out. A raise address is taken only from a
 * vcl::Exception; other errors, and addresses dladdr cannot place, are reported with the program's
 * own file name and offset 0.
 */
#include "ErrorReport.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include "Exception.h"

namespace app::output {
namespace {

std::string Basename(const std::string& path) { return std::filesystem::path(path).filename(); }

std::string ProgramFileName() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("pageSifter") : Basename(exe);
}

std::string Demangled(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // Copied before the free, because __cxa_demangle returns a malloc'ed buffer; if it fails, the
  // raw type name is used.
  std::string result = status == 0 && name ? name : type.name();
  std::free(name);
  return result;
}

}  // namespace

std::string FormatErrorReport(const std::string& typeName, const std::string& moduleName, uintptr_t offset,
                              const std::string& message) {
  char address[32];
  // Pads to at least eight hex digits: 0x4A2C becomes 00004A2C.
  std::snprintf(address, sizeof address, "%08lX", static_cast<unsigned long>(offset));
  std::string text = message;
  if (!text.empty() && text.back() != '.') text += '.';
  return "Exception " + typeName + " in module " + moduleName + " at " + address + ".\r\n" + text + "\r\n\r\n";
}

std::string ErrorReport(const std::exception& error) {
  std::string typeName;
  uintptr_t raisedAt = 0;
  if (const auto* own = dynamic_cast<const vcl::Exception*>(&error)) {
    typeName = own->TypeName();
    raisedAt = own->RaiseAddress;
  } else {
    typeName = Demangled(typeid(error));
  }
  std::string module = ProgramFileName();
  uintptr_t offset = 0;
  Dl_info info;
  if (raisedAt != 0 && dladdr(reinterpret_cast<void*>(raisedAt), &info) && info.dli_fbase) {
    // Subtracting the load base gives an offset that does not change with where the module was
    // mapped.
    offset = raisedAt - reinterpret_cast<uintptr_t>(info.dli_fbase);
    if (info.dli_fname && *info.dli_fname) module = Basename(info.dli_fname);
  }
  return FormatErrorReport(typeName, module, offset, error.what());
}

}  // namespace app::output
