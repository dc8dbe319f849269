#pragma once
// The environment seam: process variables read by name, so that tests can
// hand in a fixed environment instead of the process's own.
#include <memory>
#include <string>

namespace platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // Value of variable `name`; a variable that is not set and one set to the
  // empty string both give the empty string.
  virtual std::string Get(const std::string& name) const = 0;
};

// The environment of this process. Shared by every user in the process.
std::shared_ptr<Environment> ProcessEnvironment();

}  // namespace platform
