/*
 * Reads process variables through getenv, with one shared reader made on first use.
 */
#include "Environment.h"

#include <cstdlib>

namespace platform {
namespace {

class RealEnvironment : public Environment {
 public:
  std::string Get(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    // An unset variable gives null, which std::string must not be built from.
    return value ? std::string(value) : std::string();
  }
};

}  // namespace

std::shared_ptr<Environment> ProcessEnvironment() {
  static const auto environment = std::make_shared<RealEnvironment>();
  return environment;
}

}  // namespace platform
