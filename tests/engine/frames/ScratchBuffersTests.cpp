// The keeper of render scratch arrays: what it keeps, what it gives back, and its limits.
#include <gtest/gtest.h>

#include <vector>

#include "frames/FrameBuffers.h"
#include "frames/ScratchBuffers.h"

using halvora::engine::FrameBuffers;
using halvora::engine::ScratchBuffers;

namespace {

// Has to lie between kMinLength and kMaxLength, or Return would not keep the arrays these tests
// count on. As floats it is 1,200,000 bytes.
constexpr size_t kLength = 300000;

TEST(ScratchBuffers, AReturnedArrayServesTheNextRentOfItsLength) {
    ScratchBuffers::Clear();
    std::vector<float> a = ScratchBuffers::Rent(kLength);
    ASSERT_EQ(a.size(), kLength);
    // Moving a vector hands over its heap block, so an equal address later proves that the same
    // array came back. The pointer is only compared, never read through.
    const float* address = a.data();
    ScratchBuffers::Return(std::move(a));
    EXPECT_EQ(ScratchBuffers::KeptBytes(), kLength * sizeof(float));
    const std::vector<float> b = ScratchBuffers::Rent(kLength);
    EXPECT_EQ(b.data(), address);
    EXPECT_EQ(ScratchBuffers::KeptBytes(), 0u);
}

TEST(ScratchBuffers, ASomewhatShorterRentTakesAKeptArrayAndAMuchShorterOneDoesNot) {
    struct Row {
        size_t rented;
        bool reused;
    };
    // With 300000 kept, rents of 300000 and 225000 take it; 150000 is too much shorter and 300001
    // does not fit.
    for (const Row& row : {Row{kLength, true}, Row{kLength * 3 / 4, true}, Row{kLength / 2, false},
                           Row{kLength + 1, false}}) {
        SCOPED_TRACE(row.rented);
        ScratchBuffers::Clear();
        std::vector<float> kept = ScratchBuffers::Rent(kLength);
        const float* address = kept.data();
        ScratchBuffers::Return(std::move(kept));
        const std::vector<float> got = ScratchBuffers::Rent(row.rented);
        EXPECT_EQ(got.size(), row.rented);
        // An array that was not taken is still held by the keeper, so the new one cannot share its
        // address by chance.
        EXPECT_EQ(got.data() == address, row.reused);
        EXPECT_EQ(ScratchBuffers::KeptBytes() == 0, row.reused);
    }
}

TEST(ScratchBuffers, SmallAndHugeArraysAreNotKept) {
    // Each length is one step outside the accepted range, so Return drops both.
    for (const size_t length : {ScratchBuffers::kMinLength - 1, ScratchBuffers::kMaxLength + 1}) {
        ScratchBuffers::Clear();
        ScratchBuffers::Return(std::vector<float>(length));
        EXPECT_EQ(ScratchBuffers::KeptBytes(), 0u) << length;
    }
}

TEST(ScratchBuffers, KeepsNoMoreThanItsLimitGivingUpTheOldestFirst) {
    ScratchBuffers::Clear();
    const size_t length = ScratchBuffers::kMaxLength;  // 128 MiB each
    // Whole arrays that fit under the limit; returning two more than this forces the keeper to
    // give some up.
    const size_t fit = ScratchBuffers::kMaxKeptBytes / (length * sizeof(float));
    std::vector<const float*> addresses;
    for (size_t k = 0; k < fit + 2; ++k) {
        std::vector<float> a(length);
        addresses.push_back(a.data());
        ScratchBuffers::Return(std::move(a));
        EXPECT_LE(ScratchBuffers::KeptBytes(), ScratchBuffers::kMaxKeptBytes);
    }
    EXPECT_EQ(ScratchBuffers::KeptBytes(), fit * length * sizeof(float));
    // The newest is handed out first; the two oldest are gone.
    const std::vector<float> newest = ScratchBuffers::Rent(length);
    EXPECT_EQ(newest.data(), addresses.back());
    // Frees the large arrays, which would otherwise stay held for the rest of the process.
    ScratchBuffers::Clear();
}

TEST(ScratchBuffers, SharedArraysComeBackWhenTheLastOwnerLetsGoAndFrameBufferClearingEmptiesThem) {
    ScratchBuffers::Clear();
    {
        auto shared = ScratchBuffers::Shared(kLength);
        auto second = shared;
        EXPECT_EQ(shared->size(), kLength);
        // The second owner still holds the array, so nothing is returned yet; the end of the block
        // releases it.
        shared.reset();
        EXPECT_EQ(ScratchBuffers::KeptBytes(), 0u);
    }
    EXPECT_EQ(ScratchBuffers::KeptBytes(), kLength * sizeof(float));
    // Byte arrays count towards the same total: four bytes per float make this one as large as the
    // first, 2,400,000 bytes together.
    ScratchBuffers::ReturnBytes(std::vector<uint8_t>(kLength * 4));
    EXPECT_EQ(ScratchBuffers::KeptBytes(), 2 * kLength * sizeof(float));
    FrameBuffers::Clear();
    EXPECT_EQ(ScratchBuffers::KeptBytes(), 0u);
}

}  // namespace
