#pragma once
// Night vision switched on or off for one test; day again afterwards.
#include "shell/NightVision.h"

namespace halvora::app {

class NightMode {
public:
    explicit NightMode(bool on) { NightVision::SetEnabled(on); }
    ~NightMode() { NightVision::SetEnabled(false); }
    NightMode(const NightMode&) = delete;
    NightMode& operator=(const NightMode&) = delete;
};

}  // namespace halvora::app
