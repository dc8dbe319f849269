#include "WindowSystem.h"

namespace platform {

std::shared_ptr<WindowSystem> DefaultWindowSystem() {
  static std::shared_ptr<WindowSystem> system = std::make_shared<NullWindowSystem>();
  return system;
}

}  // namespace platform
