#pragma once
// A fixed environment for tests: only the variables it is given are set.
#include <map>
#include <string>

#include "Environment.h"

class FakeEnvironment : public platform::Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {}
  std::string Get(const std::string& name) const override {
    const auto it = variables_.find(name);
    return it == variables_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string> variables_;
};
