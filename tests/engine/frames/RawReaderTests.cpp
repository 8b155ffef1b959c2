// The raw reader's rules that need no library, and the system's LibRaw (0.20 on Debian 12), which
// must be refused with the version sentence. That last case runs as its own test, raw_system_libraw,
// with the project's own LibRaw folder switched off (ORVELLA_LIBRAW_DIR empty).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/Error.h"
#include "frames/raw/LibRawNative.h"
#include "frames/raw/RawReader.h"

using halvora::engine::raw::LibRawNative;
using halvora::engine::raw::RawReader;

// The name alone decides, since none of these files exist. Case doesn't matter, and only the last
// extension counts, so i.nef.bak is not raw.
TEST(RawReader, ExtensionsDecideWhatIsRaw) {
    const std::pair<const char*, bool> cases[] = {{"a.NEF", true}, {"b.cr2", true}, {"c.Cr3", true},
                                                  {"d.nrw", true}, {"e.pef", true},  {"f.dng", true},
                                                  {"g.raf", false}, {"h.arw", false}, {"i.nef.bak", false}};
    for (const auto& [path, raw] : cases) EXPECT_EQ(RawReader::IsRaw(path), raw) << path;
}

// The type words match in either case but only as whole words, so lightning_001 has no target and
// gets LIGHT just as IMG_1234 does. Flat and dark together, in either order and joined or
// separated, win over each word alone. A target is given only where a name stands before the light
// word, with its underscores turned to spaces: M_31_light gives "M 31".
TEST(RawReader, FileNamesGiveFrameTypeAndTarget) {
    const struct {
        const char* stem;
        const char* type;
        const char* object;
    } cases[] = {{"M31_Light_0001", "LIGHT", "M31"},     {"M_31_light", "LIGHT", "M 31"},
                 {"NGC7000 flat-dark 3", "DARKFLAT", nullptr}, {"IMG_1234", "LIGHT", nullptr},
                 {"x_darkflat", "DARKFLAT", nullptr},   {"x_Flat_Dark_2", "DARKFLAT", nullptr},
                 {"x-dark_1", "DARK", nullptr},          {"x bias", "BIAS", nullptr},
                 {"x_flat", "FLAT", nullptr},            {"lightning_001", "LIGHT", nullptr}};
    for (const auto& c : cases) {
        const auto info = RawReader::FromFileName(c.stem);
        EXPECT_EQ(info.ImageType, c.type) << c.stem;
        EXPECT_EQ(info.Object.has_value(), c.object != nullptr) << c.stem;
        // A wrong presence is already reported above; this guard keeps such a row from reading an
        // empty optional or comparing with a null pointer.
        if (c.object && info.Object) {
            EXPECT_EQ(*info.Object, c.object);
        }
    }
}

TEST(RawReader, SensorWidths) {
    const struct {
        const char* make;
        const char* model;
        double width;  // 0: unknown
    } cases[] = {{"Canon", "EOS R7", 22.3},   {"Canon", "EOS R5", 36.0},  {"Canon", "EOS R3", 36.0},
                 {"Canon", "EOS 1D Mark IV", 27.9}, {"Canon", "EOS 90D", 22.3}, {"Nikon", "Z 6_2", 35.9},
                 {"Nikon", "D7500", 23.5},    {"Pentax", "K-1 Mark II", 35.9}, {"Ricoh", "KP", 23.5},
                 {"Sony", "ILCE-7M3", 0}};
    for (const auto& c : cases) {
        // An unknown camera gives an empty result, which value_or turns into the 0 of the table.
        const auto w = RawReader::SensorWidthMm(c.make, c.model);
        EXPECT_EQ(w.value_or(0), c.width) << c.make << " " << c.model;
    }
}

TEST(RawReader, SystemLibRawIsRefusedWithItsVersion) {
    const char* privateFolder = std::getenv("ORVELLA_LIBRAW_DIR");
    // Runs only when the variable is set but empty; unset or naming a folder, it skips.
    if (!privateFolder || *privateFolder) GTEST_SKIP() << "runs as raw_system_libraw, without the project's LibRaw";
    const auto& why = LibRawNative::Unavailable();
    ASSERT_TRUE(why.has_value());
    const std::filesystem::path path = std::filesystem::current_path() / "raw_system_probe.cr2";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before Load opens it. Its content is no raw data, yet the error must speak of the library.
    std::ofstream(path) << "not a raw file";
    try {
        RawReader::Load(path, true);
        ADD_FAILURE() << "no failure";
    } catch (const halvora::engine::NotSupportedError& e) {
        EXPECT_EQ(std::string(e.what()), "RAW files need LibRaw: " + *why + ".");
        // Debian 12 ships 0.20.2; elsewhere the library may be missing altogether.
        EXPECT_TRUE(*why == "the LibRaw library found is version 0.20.2; Orvella needs 0.21 or 0.22" ||
                    why->rfind("the LibRaw library is not installed", 0) == 0)
            << *why;
    }
    // The pixel count reports the same refusal as 0 instead of throwing.
    EXPECT_EQ(RawReader::PeekPixelCount(path), 0);
}
