#pragma once
// The main view model over a scan store in a scratch folder, stacking on the processor and saving
// no settings: where every test that stacks through the window starts.
#include <gtest/gtest.h>

#include "StackingFixtures.h"
#include "app/stacking/StackingSession.h"
#include "stores/ScanCache.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app::stacking_fixtures {

class ScratchWindowTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;

    // A derived SetUp calls this first and returns when it failed (HasFatalFailure()).
    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        vm.Stacking().SaveSettings = [] {};
        vm.Stacking().UseGpu = false;
    }
};

}  // namespace halvora::app::stacking_fixtures
