#pragma once
// Tests: called on the pass worker as each verdict pass starts, so a test can hold a pass back.
#include <functional>

namespace halvora::app {

std::function<void()>& VerdictPassHook();

}  // namespace halvora::app
