// Pictures made of rendered bytes: taking the bytes over shows the same pixels as copying them,
// with and without the night mode, and hands the bytes back to the scratch keeper when the
// picture goes.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "frames/ScratchBuffers.h"
#include "shell/NightVision.h"
#include "app/stacking/StackDialogViewModel.h"

namespace halvora::app {
namespace {

using engine::ScratchBuffers;

std::vector<uint8_t> Bytes(int width, int height) {
    std::mt19937 random(5);
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 4 == 3 ? 255 : uint8_t(random());
    return bytes;
}

TEST(BgraImage, TakingTheBytesOverShowsWhatACopyShows) {
    struct Row {
        int width, height;
        bool night;
    };
    for (const Row row : {Row{300, 250, false}, Row{300, 250, true}, Row{7, 3, false}, Row{7, 3, true}}) {
        SCOPED_TRACE(::testing::Message() << row.width << "x" << row.height << " night " << row.night);
        NightVision::SetEnabled(row.night);
        const std::vector<uint8_t> bytes = Bytes(row.width, row.height);
        const QImage copied = BgraImage(bytes, row.width, row.height);
        std::vector<uint8_t> handed = bytes;
        const QImage taken = BgraImage(std::move(handed), row.width, row.height);
        ASSERT_FALSE(taken.isNull());
        EXPECT_EQ(taken.format(), copied.format());
        EXPECT_EQ(taken, copied);
    }
    NightVision::SetEnabled(false);
    EXPECT_TRUE(BgraImage(std::vector<uint8_t>(10), 2, 2).isNull());  // short of 2 x 2 pixels
    EXPECT_TRUE(BgraImage(std::vector<uint8_t>(16), 0, 2).isNull());
}

TEST(BgraImage, ThePictureGivesItsBytesBackWhenItGoes) {
    const int width = 400, height = 300;  // large enough for the keeper
    const size_t size = size_t(width) * size_t(height) * 4;
    for (const bool night : {false, true}) {
        NightVision::SetEnabled(night);
        ScratchBuffers::Clear();
        std::vector<uint8_t> bytes = Bytes(width, height);
        const uint8_t* address = bytes.data();
        {
            const QImage taken = BgraImage(std::move(bytes), width, height);
            ASSERT_FALSE(taken.isNull());
            // Without the night mode the picture shows the very bytes; with it, the mapped copy,
            // while the bytes themselves go back at once.
            EXPECT_EQ(taken.constBits() == address, !night) << night;
            EXPECT_EQ(ScratchBuffers::KeptBytes(), night ? size : 0) << night;
        }
        EXPECT_EQ(ScratchBuffers::KeptBytes(), night ? 2 * size : size) << night;
        const std::vector<uint8_t> again = ScratchBuffers::RentBytes(size);
        EXPECT_EQ(again.size(), size);
    }
    NightVision::SetEnabled(false);
    ScratchBuffers::Clear();
}

}  // namespace
}  // namespace halvora::app
