/*
 * Checks the disk cache that keeps raw mosaics as 16-bit samples between two passes over the
 * frames, from the choice to make one until its folder is removed. Write turns an image's mosaic
 * into a numbered file, and Read rebuilds the image from that file plus a header supplied by the
 * caller. FrameStacker::StartOpen reaches the same file through the path in a frame's state. The
 * tests share one root folder per process, so those that count cache folders work in subfolders of
 * their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/Error.h"
#include "core/RunFolder.h"
#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/RawCache.h"

namespace fs = std::filesystem;
using halvora::engine::FitsImage;
using halvora::engine::HeaderMap;
using halvora::engine::stacking::FrameStacker;
using halvora::engine::stacking::RawCache;

namespace {

fs::path Root() {
    // The process id keeps test runs going on at the same time apart. The folder is not emptied
    // between calls, so files of earlier tests may still be there.
    const fs::path dir = fs::temp_directory_path() / ("orvella-rawcache-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

FitsImage MosaicImage(int w, int h) {
    FitsImage image;
    image.RawWidth = w;
    image.RawMosaic = std::vector<float>(size_t(w) * h);
    // Each sample is its own index, wrapped to stay within 16 bits, so a misplaced sample shows up
    // as a wrong value.
    for (size_t i = 0; i < image.RawMosaic->size(); ++i) (*image.RawMosaic)[i] = float(i % 65536);
    return image;
}

int CacheFolders(const fs::path& root) {
    int n = 0;
    // rfind with position 0 matches only at the start of the name. The root must exist, or
    // directory_iterator throws.
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename().string().rfind("Halvora-stack-", 0) == 0) ++n;
    return n;
}

}  // namespace

TEST(RawCache, OnlyCameraRawRunsGetACache) {
    const std::vector<fs::path> fits{"a.fits", "b.fit"};
    EXPECT_EQ(RawCache::For(fits, Root()), nullptr);
    // One camera raw file among FITS files is enough, and its extension may be in upper case.
    const std::vector<fs::path> mixed{"a.fits", "b.CR2"};
    auto cache = RawCache::For(mixed, Root());
    ASSERT_NE(cache, nullptr);
    const std::string name = cache->Folder().filename().string();
    // The prefix "Halvora-stack-" has 14 characters; 12 lower-case hex digits follow.
    ASSERT_EQ(name.size(), 14u + 12u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 14), std::string::npos);
    EXPECT_FALSE(fs::exists(cache->Folder()));  // created only by the first write
}

TEST(RawCache, WithoutARootTheCacheGoesToTheChosenTemporaryFolder) {
    using halvora::engine::core::TemporaryRoot;
    const fs::path chosen = Root() / "chosen";
    TemporaryRoot::Set(chosen);
    const auto cache = RawCache::For(std::vector<fs::path>{"a.nef"});
    // Cleared before the first ASSERT, which would leave the test on failure and keep the setting
    // for later tests. The cache must hold on to the folder it was given.
    TemporaryRoot::Set({});
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->Folder().parent_path(), chosen);
    ASSERT_TRUE(cache->Write(0, MosaicImage(8, 6)).has_value());
    EXPECT_EQ(CacheFolders(chosen), 1);
}

TEST(RawCache, WritesAndReadsBackSixteenBitSamples) {
    RawCache cache(Root());
    FitsImage image = MosaicImage(6, 4);
    (*image.RawMosaic)[0] = 65535.0f;
    (*image.RawMosaic)[1] = 1023.9f;
    const auto file = cache.Write(17, image);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), "17.raw16");
    std::ifstream in(*file, std::ios::binary);
    unsigned char head[8];
    in.read(reinterpret_cast<char*>(head), 8);
    // The file starts with two 4-byte little-endian numbers, the mosaic width 6 and the sample
    // count 6 * 4 = 24. The samples take 24 * 2 = 48 bytes after these 8.
    EXPECT_EQ(head[0], 6);
    EXPECT_EQ(head[4], 24);
    EXPECT_EQ(fs::file_size(*file), 8u + 48u);

    HeaderMap header;
    header.Set("BAYERPAT", "RGGB");
    auto back = RawCache::Read(*file, header);
    // Width and Height are half the mosaic's 6 by 4, while the mosaic itself keeps all 24 samples.
    EXPECT_EQ(back.Width, 3);
    EXPECT_EQ(back.Height, 2);
    ASSERT_TRUE(back.Image.RawMosaic);
    EXPECT_EQ((*back.Image.RawMosaic)[0], 65535.0f);
    // The fraction is cut off, not rounded: 1023.9 comes back as 1023.
    EXPECT_EQ((*back.Image.RawMosaic)[1], 1023.0f);
    EXPECT_EQ((*back.Image.RawMosaic)[23], 23.0f);
    EXPECT_EQ(back.Image.Header.ValueOr("BAYERPAT"), "RGGB");
    back.Image.Release();
    EXPECT_FALSE(back.Image.RawMosaic && !back.Image.RawMosaic->empty());

    // The second pass reads the cache file named in the frame's state instead of the frame file.
    FrameStacker::Prepared state;
    state.CachedRaw = *file;
    state.Header = header;
    // The frame path does not exist, so an opening without an error must have come from the cached
    // file.
    auto opening = FrameStacker::StartOpen("/no/such/frame.cr2", &state, nullptr, 17).get();
    EXPECT_FALSE(opening.Error);
    EXPECT_TRUE(opening.Mosaic);
    EXPECT_EQ(opening.Width, 3);
}

TEST(RawCache, LowDiskSpaceWritesNoFile) {
    // The 24 samples need 8 * 24 = 192 free bytes, more than the 56 the file takes: 191 is refused
    // and 192 is enough.
    RawCache cache(Root(), [](const fs::path&) { return int64_t(8 * 24 - 1); });
    EXPECT_FALSE(cache.Write(0, MosaicImage(6, 4)));
    if (fs::exists(cache.Folder())) {
        EXPECT_TRUE(fs::is_empty(cache.Folder()));
    }
    RawCache enough(Root(), [](const fs::path&) { return int64_t(8 * 24); });
    EXPECT_TRUE(enough.Write(0, MosaicImage(6, 4)));
    FitsImage plain;
    plain.Pixels = {1, 2, 3};
    // An image without a raw mosaic is not cached, even with room to spare.
    EXPECT_FALSE(enough.Write(1, plain));
}

TEST(RawCache, FolderIsGoneAfterSuccessFailureAndCancellation) {
    const fs::path root = Root() / "lifecycle";
    fs::create_directories(root);
    // Success: the run ends normally.
    {
        RawCache cache(root);
        ASSERT_TRUE(cache.Write(0, MosaicImage(4, 4)));
        EXPECT_EQ(CacheFolders(root), 1);
    }
    EXPECT_EQ(CacheFolders(root), 0);
    // Failure and cancellation: the run throws while the cache holds files.
    for (int kind = 0; kind < 2; ++kind) {
        try {
            // Declared inside the try, so unwinding destroys the cache and its folder before the
            // count below.
            RawCache cache(root);
            ASSERT_TRUE(cache.Write(3, MosaicImage(4, 4)));
            if (kind == 0) throw halvora::engine::InvalidDataError("a frame failed");
            throw halvora::engine::CancelledError();
        } catch (const halvora::engine::Error&) {
        }
        EXPECT_EQ(CacheFolders(root), 0) << kind;
    }
    // After disposal no more writes.
    RawCache cache(root);
    cache.Dispose();
    EXPECT_FALSE(cache.Write(0, MosaicImage(4, 4)));
    EXPECT_EQ(CacheFolders(root), 0);
}

TEST(RawCache, DamagedFilesAreRefusedAndReadFailuresTravelInTheOpening) {
    const fs::path file = Root() / "damaged.raw16";
    // The explicit lengths keep the zero bytes, at which a plain C string would end. In the third
    // body 24 samples do not divide into rows of 5.
    const std::vector<std::string> bodies{
        std::string("\x06\0\0\0\x18\0\0\0", 8) + std::string(10, '\0'),            // short payload
        std::string("\0\0\0\0\x18\0\0\0", 8) + std::string(48, '\0'),              // zero width
        std::string("\x05\0\0\0\x18\0\0\0", 8) + std::string(48, '\0'),            // count not a multiple
        std::string("\x06\0\0\0\xff\xff\xff\x7f", 8),                              // huge count
        std::string("\x06\0", 2)};                                                  // truncated header
    // The inner block closes the stream, so the bytes are in the file before Read opens it. Each
    // pass overwrites the previous body.
    for (const auto& body : bodies) {
        { std::ofstream(file, std::ios::binary) << body; }
        EXPECT_THROW(RawCache::Read(file, HeaderMap{}), halvora::engine::InvalidDataError);
    }
    // The failure is stored in the opening, so get() returns normally and the caller has to look
    // at Error.
    auto opening = FrameStacker::StartOpen("/no/such/frame.fits", nullptr, nullptr, 0).get();
    EXPECT_TRUE(opening.Error);
}
