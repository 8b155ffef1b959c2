// The editor's planes of stack files against numpy's answer (tests/fixtures/editor_planes.py):
// blanks set to the sky, colour planes moved onto the green sky with the header's gains, a raw
// mosaic demosaiced at full size, and the stars companions of a starless picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Error.h"
#include "frames/HeaderMap.h"
#include "engine/stacking/StackPlanes.h"

namespace fs = std::filesystem;
using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

// The fixture folder, removed when the tests end.
struct FixtureFolder {
    // Stays empty until the script has succeeded, and the destructor then has nothing to delete.
    fs::path Path;
    ~FixtureFolder() {
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the program from inside a destructor.
        std::error_code ignored;
        if (!Path.empty()) fs::remove_all(Path, ignored);
    }
};

// The static is built on first use, so the script runs once per process however many tests ask for
// the folder. If the script fails, the exception leaves the static unbuilt and the next call tries
// again. The process id in the name keeps parallel runs apart.
const fs::path& Fixtures() {
    static const FixtureFolder dir{[] {
        const fs::path out = fs::temp_directory_path() / ("orvella-editor-planes-" + std::to_string(::getpid()));
        const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                    "/editor_planes.py' '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed: " + command);
        return out;
    }()};
    return dir.Path;
}

// Reads an expectation file: three 32-bit integers for width, height and plane count, then each
// plane as raw floats in the machine's own byte order.
StackPlanes Expected(const std::string& name) {
    std::ifstream in(Fixtures() / (name + ".expect"), std::ios::binary);
    // Zeroed so that a file that cannot be opened gives no planes and reaches the check below.
    int32_t head[3] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    StackPlanes planes;
    planes.Width = head[0];
    planes.Height = head[1];
    for (int c = 0; c < head[2]; ++c) {
        std::vector<float> plane(size_t(head[0]) * size_t(head[1]));
        in.read(reinterpret_cast<char*>(plane.data()), std::streamsize(plane.size() * sizeof(float)));
        planes.Planes.push_back(std::move(plane));
    }
    // A failed read leaves the stream in its failed state, so this one check covers the header and
    // each plane.
    if (!in) throw std::runtime_error("short expectation file " + name);
    return planes;
}

// The parameter is a file stem: the same name gives the .fits input and the .expect answer.
class StackPlanesFiles : public testing::TestWithParam<const char*> {};

TEST_P(StackPlanesFiles, MatchNumpyBitForBit) {
    const std::string name = GetParam();
    const StackPlanes want = Expected(name);
    const StackPlanes got = StackPlaneReader::BalancedStackPlanes(Fixtures() / (name + ".fits"));
    ASSERT_EQ(got.Width, want.Width);
    ASSERT_EQ(got.Height, want.Height);
    ASSERT_EQ(got.Planes.size(), want.Planes.size());
    for (size_t c = 0; c < want.Planes.size(); ++c) {
        // Sizes are asserted before the loop indexes both planes.
        ASSERT_EQ(got.Planes[c].size(), want.Planes[c].size());
        for (size_t i = 0; i < want.Planes[c].size(); ++i) {
            // An infinity would equal an infinity in the expected plane, so finiteness is checked
            // separately. ASSERT stops at the first bad sample instead of printing thousands.
            ASSERT_TRUE(std::isfinite(got.Planes[c][i])) << name << " plane " << c << " sample " << i;
            ASSERT_EQ(got.Planes[c][i], want.Planes[c][i]) << name << " plane " << c << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EditorFixtures, StackPlanesFiles,
                         testing::Values("mono", "rgb_gains", "rgb_plain", "rgb_bad", "bayer"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(StackPlanes, SkyIsTheUpperMiddleOfFiniteNonZeroSamples) {
    const float nan = std::nanf("");
    // Sorted, the usable samples are 1, 2, 3, 4 and index 4 / 2 picks 3; averaging the middle two
    // would give 2.5.
    EXPECT_EQ(StackPlaneReader::SkyOf(std::vector<float>{0, nan, 3, 1, 2, 4}), 3);
    EXPECT_EQ(StackPlaneReader::SkyOf(std::vector<float>{5, 1, 9}), 5);
    // With no usable sample left, as with an empty plane, the sky is 0.
    EXPECT_EQ(StackPlaneReader::SkyOf(std::vector<float>{0, nan, INFINITY}), 0);
    EXPECT_EQ(StackPlaneReader::SkyOf(std::vector<float>{}), 0);
    // Above 400,000 samples every k-th one is looked at: here only the even positions, all 7.
    std::vector<float> large(400000, 1.0f);
    for (size_t i = 0; i < large.size(); i += 2) large[i] = 7.0f;
    EXPECT_EQ(StackPlaneReader::SkyOf(large), 7);
}

TEST(StackPlanes, GainsOutsideTheValidRangeCountAsOne) {
    HeaderMap header;
    const struct {
        // Surrounding spaces, a plus sign and an exponent are accepted, so " +2.5E-1 " reads as
        // 0.25. Infinity and NaN parse as numbers in many readers, but must still fall back to 1.
        const char* Text;
        double Want;
    } cases[] = {{"1.25", 1.25}, {" +2.5E-1 ", 0.25}, {"0", 1}, {"-3", 1}, {"abc", 1}, {"Infinity", 1}, {"NaN", 1}};
    for (const auto& c : cases) {
        header.Set("HVGAINR", c.Text);
        EXPECT_EQ(StackPlaneReader::Gain(header, "HVGAINR"), c.Want) << c.Text;
    }
    // This card was never set, and a missing gain counts as 1 too.
    EXPECT_EQ(StackPlaneReader::Gain(header, "HVGAINB"), 1);
}

// The _starless ending is matched in any case and replaced by a lower-case _stars. A name that
// already ends in _stars has no companion, and other names get _stars before the extension.
TEST(StackPlanes, CompanionNames) {
    const struct {
        const char* File;
        const char* Want;  // "" for none
    } cases[] = {{"/d/M31_starless.tif", "/d/M31_stars.tif"},
                 {"/d/M31_STARLESS.tif", "/d/M31_stars.tif"},
                 {"/d/M31_stars.tif", ""},
                 {"/d/M31_STARS.tif", ""},
                 {"/d/NGC7000.fits", "/d/NGC7000_stars.fits"}};
    for (const auto& c : cases) {
        const auto got = StackPlaneReader::CompanionOf(c.File);
        // A first character of 0 marks the empty string, meaning that no companion is expected.
        if (*c.Want == 0) {
            EXPECT_FALSE(got) << c.File;
        } else {
            ASSERT_TRUE(got) << c.File;
            EXPECT_EQ(got->string(), c.Want);
        }
    }
}

TEST(StackPlanes, StarsCompanionOfTheSameSizeIsFoundOthersIgnored) {
    // The upper-case ending still leads to M31_stars.fits, and the label is the file name without
    // its folder.
    const PictureWithStars m31 = StackPlaneReader::ReadFileWithCompanionStars(Fixtures() / "M31_STARLESS.fits");
    ASSERT_TRUE(m31.Stars);
    EXPECT_EQ(m31.StarsLabel, "M31_stars.fits");
    EXPECT_EQ(m31.Stars->Planes.size(), 3u);
    EXPECT_EQ(m31.Stars->Width, 20);
    EXPECT_EQ(m31.Stars->Height, 16);

    // Without a usable companion the picture itself must still load in full, with Stars unset and
    // an empty label.
    for (const char* name : {"NGC7000.fits", "Veil.fits", "M31_stars.fits", "rgb_plain.fits"}) {
        const PictureWithStars alone = StackPlaneReader::ReadFileWithCompanionStars(Fixtures() / name);
        EXPECT_FALSE(alone.Stars) << name;
        EXPECT_EQ(alone.StarsLabel, "") << name;
        EXPECT_EQ(alone.Picture.Planes.size(), 3u) << name;
    }
}

TEST(StackPlanes, ReaderFailuresPassThrough) {
    const fs::path empty = Fixtures() / "empty.fits";
    // The temporary stream is destroyed at the end of this statement, so the single byte is on
    // disk before the reader opens the file. It lies in the fixture folder and is removed with it.
    std::ofstream(empty).put('x');
    EXPECT_THROW(StackPlaneReader::BalancedStackPlanes(empty), Error);
    EXPECT_THROW(StackPlaneReader::BalancedStackPlanes(Fixtures() / "missing.fits"), Error);
}

}  // namespace
