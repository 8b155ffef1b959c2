#pragma once
// What tests set on the main view model as a scan would, without running one.
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

struct MainViewModelTestAccess {
    static void Scanning(MainViewModel& vm, bool running) { vm.SetIsRunning(running); }
    static void Results(MainViewModel& vm, bool present) { vm.SetHasResults(present); }
};

}  // namespace halvora::app
