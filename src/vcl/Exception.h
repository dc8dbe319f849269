#pragma once
// The program's error types. Each carries the name it is reported under and
// the code address where it was raised, for the run-ending error report.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual const char* TypeName() const { return "Exception"; }
  // Address of the code that raised the error; 0 when not raised by Raise().
  uintptr_t RaiseAddress = 0;
};

#define PAGESIFTER_EXCEPTION(Name, Base)                            \
  class Name : public Base {                                        \
   public:                                                          \
    using Base::Base;                                               \
    const char* TypeName() const override { return #Name; }         \
  }

// A write or an open of an output stream failed.
class EInOutError : public Exception {
 public:
  EInOutError(int code, const std::string& message) : Exception(message), ErrorCode(code) {}
  const char* TypeName() const override { return "EInOutError"; }
  int ErrorCode;
};

PAGESIFTER_EXCEPTION(EArgumentError, Exception);   // the command line cannot be run
PAGESIFTER_EXCEPTION(EBrowserError, Exception);    // the engine cannot be started or used
PAGESIFTER_EXCEPTION(ENavigateError, Exception);   // the engine refused a URL outright

// Raised by a signal that ends the run; never reported, it maps to 128+n.
class EInterrupted : public Exception {
 public:
  explicit EInterrupted(int signal) : Exception("interrupted"), Signal(signal) {}
  const char* TypeName() const override { return "EInterrupted"; }
  int Signal;
};

// Throws `error` with the caller's address recorded as the raise address.
template <typename E>
[[noreturn]] __attribute__((noinline)) void Raise(E error) {
  error.RaiseAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  throw error;
}

}  // namespace vcl
