#pragma once
// What tests set on the main view model as a scan would, without running one.
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

struct MainViewModelTestAccess {
    static void Scanning(MainViewModel& vm, bool running) { vm.SetIsRunning(running); }
    static void Results(MainViewModel& vm, bool present) { vm.SetHasResults(present); }
    // The stored measurements each rig's baseline is taken from.
    static size_t RigHistoryCount(const MainViewModel& vm) { return vm.rigHistory_.size(); }
};

}  // namespace halvora::app
