#pragma once
// The browser window fills the host's client area, 424 x 342 pixels; text
// that depends on layout depends on it, so every engine form uses it.

namespace engine {

constexpr int kWindowWidth = 424;
constexpr int kWindowHeight = 342;

}  // namespace engine
