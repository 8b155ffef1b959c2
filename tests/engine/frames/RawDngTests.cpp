// Camera raw files read through the real LibRaw (the project's own build, see
// scripts/build-libraw.sh): DNG files written by tests/fixtures/raw_dng.py from known mosaics, in
// three colour-filter patterns and at 12 and 14 bits, must give back exactly those mosaics, the
// header cards of the file and the 2×2 binned analysis image, through every road of the frame reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "core/Invariant.h"
#include "frames/BayerLayout.h"
#include "frames/FitsReader.h"
#include "frames/raw/LibRawNative.h"
#include "frames/raw/RawReader.h"
#include "support/GeneratedFixtures.h"

namespace fs = std::filesystem;
using halvora::engine::BayerLayout;
using halvora::engine::FitsImage;
using halvora::engine::FitsReader;
using halvora::engine::raw::LibRawNative;
using halvora::engine::raw::RawReader;

namespace {

fs::path FixtureDir() {
    static const fs::path dir = orvella::test::GeneratedFixtures("raw_dng.py");
    return dir;
}

nlohmann::json Cases() {
    std::ifstream in(FixtureDir() / "cases.json");
    return nlohmann::json::parse(in);
}

// The visible samples as written, top row first.
std::vector<uint16_t> Mosaic(const nlohmann::json& c) {
    const std::string file = c["file"].get<std::string>();
    std::ifstream in(FixtureDir() / (file.substr(0, file.size() - 4) + ".mosaic"), std::ios::binary);
    std::vector<uint16_t> values(c["width"].get<size_t>() * c["height"].get<size_t>());
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(values.size() * 2));
    EXPECT_TRUE(in.good());
    return values;
}

std::string Trimmed(double value) { return halvora::engine::core::FormatTrimmed(value, 3); }

void RequireLibRaw() {
    const auto& why = LibRawNative::Unavailable();
    ASSERT_FALSE(why.has_value()) << *why << " (scripts/install-deps.sh builds a usable LibRaw)";
}

}  // namespace

TEST(RawDng, EveryPatternAndDepthGivesTheKnownMosaic) {
    RequireLibRaw();
    const auto cases = Cases();
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c["file"].get<std::string>());
        const std::vector<uint16_t> truth = Mosaic(c);
        const int W = c["width"], H = c["height"];
        const FitsImage image = FitsReader::Read(FixtureDir() / c["file"].get<std::string>());
        ASSERT_EQ(image.Width, W / 2);
        ASSERT_EQ(image.Height, H / 2);
        ASSERT_EQ(image.RawWidth, W);
        ASSERT_TRUE(image.RawMosaic.has_value());
        ASSERT_EQ(image.RawMosaic->size(), size_t(W) * size_t(H));
        EXPECT_FALSE(image.Planes.has_value());

        // Raw values, bottom row first, with the black level beside them in BLKLEVEL.
        const double black = c["black"];
        ASSERT_EQ(image.Header.ValueOr("BLKLEVEL"), Trimmed(black));
        EXPECT_EQ(image.Header.ValueOr("WHITELEV"), std::to_string(c["white"].get<int>()));
        const auto& mosaic = *image.RawMosaic;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint16_t expected = truth[size_t(H - 1 - y) * size_t(W) + size_t(x)];
                ASSERT_EQ(mosaic[size_t(y) * size_t(W) + size_t(x)], float(expected)) << y << " " << x;
                ASSERT_EQ(mosaic[size_t(y) * size_t(W) + size_t(x)] - black, double(expected) - black);
            }

        // The analysis image: the mean of each 2×2 cell.
        ASSERT_EQ(image.Pixels.size(), size_t(W / 2) * size_t(H / 2));
        EXPECT_EQ(FitsReader::AnalysisBin(image), 2);
        for (int y = 0; y < H / 2; ++y)
            for (int x = 0; x < W / 2; ++x) {
                auto at = [&](int r, int col) { return float(truth[size_t(H - 1 - r) * size_t(W) + size_t(col)]); };
                const float mean = (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1)) * 0.25f;
                ASSERT_EQ(image.Pixels[size_t(y) * size_t(W / 2) + size_t(x)], mean) << y << " " << x;
            }
    }
}

TEST(RawDng, BayerPatternFollowsTheBottomRowsWhichLeadTheImage) {
    RequireLibRaw();
    // The file's pattern names its top two rows; an even number of rows puts the second of them
    // at the bottom, which the bottom-up image starts with.
    const struct {
        const char* top;
        const char* bottomUp;
        BayerLayout layout;
    } expected[] = {{"RGGB", "GBRG", {1, 0, 0, 1}}, {"BGGR", "GRBG", {0, 1, 1, 0}}, {"GRBG", "BGGR", {1, 1, 0, 0}}};
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c["file"].get<std::string>());
        const FitsImage image = FitsReader::Read(FixtureDir() / c["file"].get<std::string>());
        bool found = false;
        for (const auto& e : expected) {
            if (c["pattern"] != e.top) continue;
            found = true;
            EXPECT_EQ(image.Header.ValueOr("BAYERPAT"), e.bottomUp);
            const auto layout = BayerLayout::From(image.Header);
            ASSERT_TRUE(layout.has_value());
            EXPECT_EQ(*layout, e.layout) << layout->Describe();
            // The data agree with the declared layout: no row flip.
            EXPECT_FALSE(BayerLayout::CheckRows(*layout, *image.RawMosaic, image.RawWidth, image.Height * 2).FlipRows);
        }
        EXPECT_TRUE(found);
    }
}

TEST(RawDng, HeaderCardsComeFromTheFile) {
    RequireLibRaw();
    for (const auto& c : Cases()) {
        const std::string file = c["file"];
        SCOPED_TRACE(file);
        const FitsImage image = FitsReader::Read(FixtureDir() / file);
        const auto& h = image.Header;
        EXPECT_EQ(h.ValueOr("NAXIS1"), std::to_string(c["width"].get<int>()));
        EXPECT_EQ(h.ValueOr("NAXIS2"), std::to_string(c["height"].get<int>()));
        EXPECT_EQ(h.ValueOr("EXPTIME"), Trimmed(c["exposure"].get<double>()));
        EXPECT_EQ(h.ValueOr("ISOSPEED"), std::to_string(c["iso"].get<int>()));
        EXPECT_EQ(h.ValueOr("GAIN"), std::to_string(c["iso"].get<int>()));
        EXPECT_EQ(h.ValueOr("INSTRUME"), c["make"].get<std::string>() + " " + c["model"].get<std::string>());
        // The camera's clock is local time; written and read back in the same zone.
        EXPECT_EQ(h.ValueOr("DATE-OBS"), c["date"].get<std::string>());
        EXPECT_EQ(h.ValueOr("DATE-LOC"), c["date"].get<std::string>());
        EXPECT_EQ(h.ValueOr("RAWFORMAT"), "DNG");
        EXPECT_FALSE(h.Contains("CCD-TEMP"));  // a DNG without maker notes has no temperatures
        const auto mm = RawReader::SensorWidthMm(c["make"], c["model"]);
        ASSERT_TRUE(mm.has_value());
        EXPECT_EQ(h.ValueOr("XPIXSZ"), Trimmed(*mm * 1000 / c["width"].get<int>()));
        const bool m31 = file.rfind("M31_Light", 0) == 0;
        EXPECT_EQ(h.ValueOr("IMAGETYP"), "LIGHT");
        EXPECT_EQ(h.ValueOr("OBJECT"), m31 ? "M31" : "");
    }
}

TEST(RawDng, HeaderOnlyReadsAndPixelCounts) {
    RequireLibRaw();
    for (const auto& c : Cases()) {
        const fs::path path = FixtureDir() / c["file"].get<std::string>();
        SCOPED_TRACE(path.string());
        const int W = c["width"], H = c["height"];
        const FitsImage full = FitsReader::Read(path);
        const FitsImage header = FitsReader::ReadHeaderOnly(path);
        EXPECT_EQ(header.Width, W / 2);
        EXPECT_EQ(header.Height, H / 2);
        EXPECT_TRUE(header.Pixels.empty());
        EXPECT_FALSE(header.RawMosaic.has_value());
        EXPECT_FALSE(header.Header.Contains("BLKLEVEL"));
        EXPECT_FALSE(header.Header.Contains("WHITELEV"));
        // Everything else is the same as in a full read.
        for (const auto& [key, value] : full.Header) {
            if (key == "BLKLEVEL" || key == "WHITELEV") continue;
            EXPECT_EQ(header.Header.ValueOr(key), value) << key;
        }
        EXPECT_EQ(FitsReader::PeekPixelCount(path), int64_t(W / 2) * (H / 2));
        EXPECT_EQ(RawReader::PeekPixelCount(path), int64_t(W / 2) * (H / 2));
        bool exptime = false;
        for (const auto& card : FitsReader::ReadCards(path)) exptime = exptime || card.Keyword == "EXPTIME";
        EXPECT_TRUE(exptime);
    }
}

TEST(RawDng, TruncatedAndForeignFilesGiveTheirSentence) {
    RequireLibRaw();
    const fs::path good = FixtureDir() / "rggb_12bit.dng";
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path folder = fs::absolute("raw_dng_broken");
    fs::create_directories(folder);
    std::string noise(4000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    // A file cut inside its pixels is told as such; for the others, LibRaw's own words.
    const std::string cutShort = ": the file could not be read to its end; it may be cut short.";
    struct Case {
        const char* Name;
        std::string Content;
        std::string Says;  // after the name; empty: LibRaw's text, whatever it is
    };
    const Case files[] = {{"empty.dng", "", ""},
                          {"cut_in_header.dng", bytes.substr(0, 100), ""},
                          {"cut_in_directory.dng", bytes.substr(0, 400), ""},
                          {"cut_in_data.dng", bytes.substr(0, bytes.size() / 2), cutShort},
                          {"noise.dng", noise, ""}};
    for (const auto& [name, content, says] : files) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << content;
        try {
            FitsReader::Read(path);
            ADD_FAILURE() << "no failure";
        } catch (const halvora::engine::InvalidDataError& e) {
            const std::string message = e.what();
            // The file name without folder, then LibRaw's own words.
            EXPECT_EQ(message.rfind(std::string(name) + ": ", 0), 0u) << message;
            EXPECT_GT(message.size(), std::string(name).size() + 4) << message;
            EXPECT_EQ(message.find(folder.string()), std::string::npos) << message;
            if (!says.empty()) {
                EXPECT_EQ(message, name + says);
            }
        }
        EXPECT_EQ(FitsReader::PeekPixelCount(path), 0);
    }
    fs::remove_all(folder);
}
