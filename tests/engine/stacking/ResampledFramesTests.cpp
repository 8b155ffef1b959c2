// The store of resampled frames between the two passes of the processor stacking run.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <limits>
#include <numeric>
#include <unistd.h>
#include <vector>

#include "stacking/ResampledFrames.h"

namespace fs = std::filesystem;
using halvora::engine::stacking::ResampledFrames;

namespace {

fs::path Root(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("orvella-resampled-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(ResampledFrames, GivesBackWhatWasWrittenBitForBitAndLeavesNothingBehind) {
    const fs::path root = Root("roundtrip");
    fs::path folder;
    {
        auto store = ResampledFrames::Open(root, 3, 2, 1000);
        ASSERT_TRUE(store);
        folder = store->Folder();
        EXPECT_EQ(folder.parent_path(), root);
        EXPECT_EQ(folder.filename().string().rfind("Halvora-resampled-", 0), 0u);
        std::vector<float> values(400);
        std::iota(values.begin(), values.end(), 0.25f);
        values[7] = std::numeric_limits<float>::quiet_NaN();
        store->Write(1, 1, 600, values);
        EXPECT_FALSE(store->Holds(1));  // not finished yet
        store->Finish(1, true);
        EXPECT_TRUE(store->Holds(1));
        EXPECT_FALSE(store->Holds(0));
        std::vector<float> back(400);
        ASSERT_TRUE(store->Read(1, 1, 600, back));
        EXPECT_EQ(std::memcmp(back.data(), values.data(), back.size() * sizeof(float)), 0);
        EXPECT_FALSE(store->Read(1, 1, 700, back));  // past the plane's end
        EXPECT_FALSE(store->Read(0, 0, 0, back));    // a frame never finished
        store->Finish(2, false);
        EXPECT_FALSE(store->Holds(2));
        EXPECT_TRUE(fs::exists(folder));
    }
    EXPECT_FALSE(fs::exists(folder));
    fs::remove_all(root);
}

TEST(ResampledFrames, IsNotMadeWithoutTwiceTheRoomOrForNothing) {
    const fs::path root = Root("room");
    // 2 frames × 1 plane × 1000 floats = 8000 bytes: 15999 free bytes are too few, 16000 do.
    EXPECT_FALSE(ResampledFrames::Open(root, 2, 1, 1000, [](const fs::path&) { return int64_t(15999); }));
    EXPECT_TRUE(ResampledFrames::Open(root, 2, 1, 1000, [](const fs::path&) { return int64_t(16000); }));
    EXPECT_FALSE(ResampledFrames::Open(root, 0, 1, 1000));
    EXPECT_FALSE(ResampledFrames::Open("/proc/no-such-folder", 2, 1, 1000));
    EXPECT_TRUE(fs::is_empty(root));
    fs::remove_all(root);
}

}  // namespace
