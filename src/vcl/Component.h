#pragma once
// Minimal component base: an owner, a name and a tag. A component registers
// with its owner, and the owner destroys what it still owns when it goes.
#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  // Components this one owns, in the order they were created.
  const std::vector<TComponent*>& Components() const { return owned_; }

  std::string Name;
  intptr_t Tag = 0;

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};

}  // namespace vcl
