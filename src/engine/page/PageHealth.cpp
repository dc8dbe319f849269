/*
 * Arms a one-shot alarm that marks the page suspect before reporting it stuck.
 */
#include "page/PageHealth.h"

namespace engine::page {

void PageHealth::Watch(std::chrono::milliseconds bound, std::function<void()> stuck) {
  alarm_ = time_.After(bound, [this, stuck = std::move(stuck)] {
    suspect_ = true;
    stuck();
  });
}

}  // namespace engine::page
