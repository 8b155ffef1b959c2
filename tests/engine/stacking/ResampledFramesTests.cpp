// The store of resampled frames between the two passes of the processor stacking run.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/stacking/ResampledFrames.h"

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

TEST(ResampledFrames, HoldsOnlyAsManyFramesAsTheBudgetAllows) {
    const fs::path root = Root("budget");
    // A frame of 2 planes × 1000 floats is 8000 bytes: a budget of 20000 holds two of four frames.
    auto store = ResampledFrames::Open(root, 4, 2, 1000, [](const fs::path&) { return int64_t(32000); }, 20000);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Capacity(), 2);
    EXPECT_TRUE(store->Reserve(3));
    EXPECT_TRUE(store->Reserve(3));  // asking again takes no more room
    std::vector<float> three(1000, 3.5f), zero(1000), one(1000, 1.5f);
    std::iota(zero.begin(), zero.end(), -0.75f);
    for (int32_t p = 0; p < 2; ++p) {
        store->Write(3, p, 0, three);
        store->Write(0, p, 0, zero);  // written without asking first: takes the last room
        store->Write(1, p, 0, one);   // no room left: not kept
    }
    EXPECT_FALSE(store->Reserve(2));
    for (int32_t f : {0, 1, 3}) store->Finish(f, true);
    EXPECT_TRUE(store->Holds(3));
    EXPECT_TRUE(store->Holds(0));
    EXPECT_FALSE(store->Holds(1));
    EXPECT_FALSE(store->Holds(2));
    std::vector<float> back(1000);
    for (int32_t p = 0; p < 2; ++p) {
        ASSERT_TRUE(store->Read(3, p, 0, back));
        EXPECT_EQ(std::memcmp(back.data(), three.data(), back.size() * sizeof(float)), 0);
        ASSERT_TRUE(store->Read(0, p, 0, back));
        EXPECT_EQ(std::memcmp(back.data(), zero.data(), back.size() * sizeof(float)), 0);
        EXPECT_FALSE(store->Read(1, p, 0, back));
    }
    // The file is only as large as what the store may hold.
    EXPECT_EQ(fs::file_size(store->Folder() / "frames.f32"), 16000u);
    store.reset();
    // Twice the room is asked for what the budget holds, not for every frame; less than one frame
    // of budget makes no store.
    EXPECT_TRUE(ResampledFrames::Open(root, 4, 2, 1000, [](const fs::path&) { return int64_t(16000); }, 8000));
    EXPECT_FALSE(ResampledFrames::Open(root, 4, 2, 1000, [](const fs::path&) { return int64_t(15999); }, 8000));
    EXPECT_FALSE(ResampledFrames::Open(root, 4, 2, 1000, [](const fs::path&) { return int64_t(1) << 40; }, 7999));
    EXPECT_FALSE(ResampledFrames::Open(root, 4, 2, 1000, [](const fs::path&) { return int64_t(1) << 40; }, -1));
    EXPECT_TRUE(fs::is_empty(root));
    fs::remove_all(root);
}

TEST(ResampledFrames, WritesFromManyThreadsBeyondItsQueueAreAllThereOnceTheFrameIsHeld) {
    const fs::path root = Root("threads");
    // Two frames of 2 planes × 3 Mi floats: 48 MiB in blocks of 96 KiB from 6 threads, more than
    // the writer thread's queue takes at once.
    constexpr int64_t kPixels = 3 * 1024 * 1024, kBlock = 24 * 1024;
    auto store = ResampledFrames::Open(root, 2, 2, kPixels);
    ASSERT_TRUE(store);
    auto value = [](int32_t f, int32_t p, int64_t i) { return float(f * 7 + p * 3) + float(i % 10007) * 0.125f; };
    for (int32_t f = 0; f < 2; ++f) {
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < 6; ++t)
            threads.emplace_back([&, t, f] {
                std::vector<float> block(static_cast<size_t>(kBlock));
                for (int64_t first = t * kBlock; first < kPixels; first += 6 * kBlock)
                    for (int32_t p = 0; p < 2; ++p) {
                        for (int64_t i = 0; i < kBlock; ++i) block[size_t(i)] = value(f, p, first + i);
                        store->Write(f, p, first, block);
                    }
            });
        for (auto& thread : threads) thread.join();
        store->Finish(f, true);
    }
    std::vector<float> late(static_cast<size_t>(kBlock), -1.0f);
    store->Write(0, 0, 0, late);  // after its finish: ignored
    std::vector<float> back(static_cast<size_t>(kPixels));
    for (int32_t f = 0; f < 2; ++f) {
        ASSERT_TRUE(store->Holds(f));
        for (int32_t p = 0; p < 2; ++p) {
            ASSERT_TRUE(store->Read(f, p, 0, back));
            size_t wrong = 0;
            for (int64_t i = 0; i < kPixels; ++i) wrong += back[size_t(i)] != value(f, p, i);
            EXPECT_EQ(wrong, 0u) << f << " " << p;
        }
    }
    store.reset();
    fs::remove_all(root);
}

// The file's blocks in use, in bytes (holes take none).
int64_t UsedBytes(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return -1;
    return int64_t(info.st_blocks) * 512;
}

TEST(ResampledFrames, AFrameLetGoOfIsNoLongerHeldAndItsPartOfTheFileBecomesAHole) {
    const fs::path root = Root("forget");
    // Three frames of one plane of 256 Ki floats (1 MiB each), written and finished.
    constexpr int64_t kPixels = 256 * 1024;
    auto store = ResampledFrames::Open(root, 3, 1, kPixels);
    ASSERT_TRUE(store);
    std::vector<std::vector<float>> frames(3, std::vector<float>(size_t(kPixels)));
    for (int32_t f = 0; f < 3; ++f) {
        std::iota(frames[size_t(f)].begin(), frames[size_t(f)].end(), float(f) * 0.5f);
        store->Write(f, 0, 0, frames[size_t(f)]);
        store->Finish(f, true);
        ASSERT_TRUE(store->Holds(f));  // once its writes are in the file
    }
    const fs::path file = store->Folder() / "frames.f32";
    const int64_t before = UsedBytes(file);
    ASSERT_GE(before, 3 * kPixels * 4);
    store->Forget(1);
    EXPECT_FALSE(store->Holds(1));
    std::vector<float> back(static_cast<size_t>(kPixels));
    EXPECT_FALSE(store->Read(1, 0, 0, back));
    // The frames either side are untouched.
    for (int32_t f : {0, 2}) {
        EXPECT_TRUE(store->Holds(f));
        ASSERT_TRUE(store->Read(f, 0, 0, back));
        EXPECT_EQ(std::memcmp(back.data(), frames[size_t(f)].data(), back.size() * sizeof(float)), 0) << f;
    }
    EXPECT_EQ(fs::file_size(file), uintmax_t(3 * kPixels * 4));
    EXPECT_LE(UsedBytes(file), before - kPixels * 4);
    // Writing the frame again does not make it held again.
    store->Write(1, 0, 0, frames[1]);
    store->Finish(1, true);
    EXPECT_FALSE(store->Holds(1));
    store.reset();
    fs::remove_all(root);
}

TEST(ResampledFrames, MemoryAllowanceStaysUnderTheBackgroundWritebackThreshold) {
    constexpr int64_t kPage = 4096, kMiB = int64_t(1) << 20;
    // Lines that merely begin like a wanted key ("nr_dirty_threshold") must not be taken for it.
    const std::string vmstat =
        "nr_free_pages 5000\nnr_dirty 100\nnr_writeback 20\nnr_writeback_temp 7\n"
        "nr_dirty_threshold 2000\nnr_dirty_background_threshold 1000\n";
    const std::string plenty = "MemTotal:       16000000 kB\nMemAvailable:    8000000 kB\n";
    const struct {
        const char* name;
        std::string vmstat, meminfo;
        int64_t expected;
    } cases[] = {
        {"half the threshold less what is dirty", vmstat, plenty, (1000 - 120) * kPage / 2},
        {"a quarter of the available memory at most", vmstat, "MemAvailable:       1000 kB\n", 1000 * 1024 / 4},
        {"nothing when others have filled the threshold",
         "nr_dirty 900\nnr_writeback 200\nnr_dirty_background_threshold 1000\n", plenty, 0},
        {"a tenth of the available memory without the threshold", "", "MemAvailable:    1000000 kB\n",
         1000000 * 1024 / 10 / 2},
        {"a fixed amount with neither", "", "", 256 * kMiB},
        {"a damaged number counts as missing", "nr_dirty_background_threshold x1\n", "", 256 * kMiB},
        {"a key without a value counts as missing", "nr_dirty_background_threshold", "MemAvailable:", 256 * kMiB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResampledFrames::MemoryAllowance(c.vmstat, c.meminfo, kPage), c.expected) << c.name;
    // This machine's own figure is a real budget.
    EXPECT_GE(ResampledFrames::MemoryAllowance(), 0);
}

}  // namespace
