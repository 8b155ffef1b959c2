// A stacked FITS file and a colour picture's store copy, written by the program's own writers with
// every card they carry, and read back by the program's own readers with nothing kept from the
// write: the stored-stack list's facts, the mosaic's panel loader (place in the sky, covered box,
// frames, exposure, colour balance), the frame preview's colour gains and the frame reader's header.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/stacking/ColourPictures.h"
#include "app/stacking/StackJob.h"
#include "app/stacking/StoredStacks.h"
#include "engine/stacking/StackedFile.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"
#include "frames/FitsReader.h"
#include "frames/Preview.h"
#include "solve/PlateSolution.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using engine::FrameResult;
using engine::stacking::StackResult;

fs::path Folder(const std::string& name) {
    static int n = 0;
    const fs::path folder =
        fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("stack-files-" + name + "-" + std::to_string(++n));
    fs::create_directories(folder);
    return folder;
}

std::shared_ptr<engine::solve::PlateSolution> Plate(int width, int height) {
    auto plate = std::make_shared<engine::solve::PlateSolution>();
    plate->RaDeg = 10.684708;
    plate->DecDeg = 41.26875;
    plate->SensorWidth = width;
    plate->SensorHeight = height;
    const double s = 1.2 / 3600 * M_PI / 180, a = 0.3;
    plate->CdXX = -s * std::cos(a);
    plate->CdXY = s * std::sin(a);
    plate->CdYX = s * std::sin(a);
    plate->CdYY = s * std::cos(a);
    return plate;
}

// A colour stack of three used frames of four at full resolution, with every card the stacking
// session writes.
struct Stacked {
    StackResult Result;
    FrameResult Reference;
    std::vector<FrameResult> Frames;
};

Stacked ColourStack() {
    Stacked s;
    s.Result.Width = 64;
    s.Result.Height = 48;
    s.Result.FullResolution = true;
    for (float level : {300.0f, 200.0f, 100.0f}) {
        std::vector<float> plane(64 * 48);
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = level + float(i % 64);
        s.Result.Planes.push_back(plane);
    }
    s.Result.ChannelGains = {1.25, 1.0, 0.8};
    s.Result.CoverageCounts.assign(64 * 48, 3u);
    const char* times[] = {"120", "60.5", "300", "90"};
    for (int i = 0; i < 4; ++i) {
        FrameResult frame;
        frame.Path = "/data/m31/light_" + std::to_string(i) + ".fits";
        frame.ExpTime = times[i];
        s.Frames.push_back(frame);
        engine::stacking::StackFrameInfo info;
        info.Path = frame.Path;
        info.Used = i != 3;
        s.Result.Frames.push_back(info);
    }
    s.Reference = s.Frames[0];
    s.Reference.Object = " M 31 ";
    s.Reference.Filter = "L-eXtreme";
    s.Reference.Instrument = "ZWO ASI2600MC Pro";
    s.Reference.DateObs = "2024-01-05T21:00:00";
    for (const auto& [key, value] : {std::pair{"XPIXSZ", "3.76"}, {"YPIXSZ", "3.76"}, {"FOCALLEN", "400"},
                                     {"GAIN", "100"}, {"OFFSET", "50"}, {"XBINNING", "1"}, {"YBINNING", "1"},
                                     {"TELESCOP", "RedCat 51"}})
        s.Reference.Header.Set(key, value);
    s.Reference.Plate = Plate(64, 48);
    return s;
}

TEST(StackFilesRoundTrip, EveryCardOfAStackedFileReachesTheReadersThatUseIt) {
    const fs::path folder = Folder("stack");
    const fs::path file = folder / "M 31 L.fits";
    const Stacked s = ColourStack();
    engine::stacking::StackedFile::Write(file, s.Result, StackFileDetails(s.Result, s.Reference, s.Frames));

    // The frame reader's header: the session's own cards and the frame's instrument cards.
    const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(file);
    for (const auto& [key, value] :
         {std::pair{"IMAGETYP", "Master Light"}, {"NCOMBINE", "3"}, {"SOFTWARE", "Orvella"}, {"OBJECT", "M 31"},
          {"FILTER", "L-eXtreme"}, {"INSTRUME", "ZWO ASI2600MC Pro"}, {"DATE-OBS", "2024-01-05T21:00:00"},
          {"XPIXSZ", "3.76"}, {"YPIXSZ", "3.76"}, {"FOCALLEN", "400"}, {"GAIN", "100"}, {"OFFSET", "50"},
          {"XBINNING", "1"}, {"YBINNING", "1"}, {"TELESCOP", "RedCat 51"}, {"EXPTIME", "480.5"}})
        EXPECT_EQ(header.Header.ValueOr(key, "(none)"), value) << key;

    // The stored-stack list.
    const StackEntryFacts facts = ParseStackEntry(StackEntry{"some key", file.string(), false, 3, "caption", {}});
    EXPECT_EQ(facts.Target, "M 31");
    EXPECT_EQ(facts.Filter, "L-eXtreme");
    EXPECT_EQ(facts.Night, "2024-01-05");
    EXPECT_TRUE(facts.IsColour);

    // The frame preview takes the three colour gains.
    const engine::FitsImage image = engine::FitsReader::Read(file);
    ASSERT_TRUE(image.Planes);
    const std::array<std::span<const float>, 3> planes{(*image.Planes)[0], (*image.Planes)[1], (*image.Planes)[2]};
    EXPECT_EQ(engine::Preview::HeaderOrStarGains(image, planes, {0, 0, 0}, {}), (std::array<double, 3>{1.25, 1.0, 0.8}));

    // The mosaic's panel loader: name, place in the sky, covered box, frames, exposure, balance.
    const auto panel = engine::stacking::MosaicStitcher::LoadPanelFromFile(file, {}, "");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Name, "M 31 · L-eXtreme");
    EXPECT_EQ(panel->Width, 64);
    EXPECT_EQ(panel->Height, 48);
    EXPECT_EQ(panel->Channels, 3);
    EXPECT_EQ(panel->FrameCount, 3);
    EXPECT_EQ(panel->ExposureSeconds, 480.5);
    EXPECT_TRUE(panel->HasCoverage);
    EXPECT_EQ(panel->CoverageX0, 0);
    EXPECT_EQ(panel->CoverageY0, 0);
    EXPECT_EQ(panel->CoverageX1, 63);
    EXPECT_EQ(panel->CoverageY1, 47);
    ASSERT_TRUE(panel->Plate);
    const auto plate = Plate(64, 48);
    EXPECT_NEAR(panel->Plate->RaDeg, plate->RaDeg, 1e-9);
    EXPECT_NEAR(panel->Plate->DecDeg, plate->DecDeg, 1e-9);
    EXPECT_NEAR(panel->Plate->CdXX, plate->CdXX, 1e-15);
    EXPECT_NEAR(panel->Plate->CdXY, plate->CdXY, 1e-15);
    EXPECT_NEAR(panel->Plate->CdYX, plate->CdYX, 1e-15);
    EXPECT_NEAR(panel->Plate->CdYY, plate->CdYY, 1e-15);
    EXPECT_EQ(panel->Plate->SensorWidth, 64);
    EXPECT_EQ(panel->Plate->SensorHeight, 48);
    // Balanced about green's sky: red's spread grows by its gain, blue's shrinks by its own.
    const auto balanced = panel->PlaneLoader({});
    ASSERT_EQ(balanced.size(), 3u);
    EXPECT_NEAR(balanced[0][10] - balanced[0][0], 10 * 1.25, 1e-3);
    EXPECT_NEAR(balanced[1][10] - balanced[1][0], 10.0, 1e-3);
    EXPECT_NEAR(balanced[2][10] - balanced[2][0], 10 * 0.8, 1e-3);
}

TEST(StackFilesRoundTrip, AColourPicturesStoreCopyComesBackWithItsPlanesCardsAndEntry) {
    const fs::path folder = Folder("colour");
    auto cache = ScanCache::TryOpen(folder / "scans.db");
    ASSERT_TRUE(cache);
    StackStore store((folder / "scans.db").string(), (folder / "stacks").string());
    // The anchor stack whose observation and WCS cards the store copy carries.
    const fs::path anchor = folder / "anchor.fits";
    const Stacked s = ColourStack();
    engine::stacking::StackedFile::Write(anchor, s.Result, StackFileDetails(s.Result, s.Reference, s.Frames));

    ColourPicture picture;
    picture.Image = engine::stacking::StretchedImage(std::vector<uint16_t>(64 * 48 * 3, 1000), 64, 48, 3);
    for (int c = 0; c < 3; ++c) {
        picture.Linear[size_t(c)].resize(64 * 48);
        for (size_t i = 0; i < picture.Linear[size_t(c)].size(); ++i)
            picture.Linear[size_t(c)][i] = 0.001f * float(c + 1) + 1e-6f * float(i);
    }
    picture.Palette = engine::stacking::ColourPalette::Sho;
    picture.Target = "NGC 7000 'North America'";
    picture.Caption = "SHO · 3 × 40 frames";
    picture.Frames = 120;
    ASSERT_TRUE(SaveColourToStore(store, picture, anchor.string()));

    // The entry, from a store opened anew.
    StackStore reader((folder / "scans.db").string(), (folder / "stacks").string());
    const std::optional<StackEntry> entry = reader.Find(ColourStoreKeyOf(picture));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Path, reader.TemporaryPathFor(ColourStoreKeyOf(picture)));
    EXPECT_FALSE(entry->Kept);
    EXPECT_EQ(entry->Frames, 120);
    EXPECT_EQ(entry->Caption, "SHO · 3 × 40 frames");
    const StackEntryFacts facts = ParseStackEntry(*entry);
    EXPECT_EQ(facts.Target, "NGC 7000 'North America'");
    EXPECT_EQ(facts.Filter, "SHO (SII + Ha + OIII)");
    EXPECT_EQ(facts.Night, "2024-01-05");
    EXPECT_TRUE(facts.IsColour);

    // The planes as the frame reader gives them, and the cards: the picture's own six, then the
    // anchor's observation and WCS cards unchanged.
    const engine::FitsImage image = engine::FitsReader::Read(entry->Path);
    ASSERT_TRUE(image.Planes);
    for (int c = 0; c < 3; ++c) EXPECT_EQ((*image.Planes)[size_t(c)], picture.Linear[size_t(c)]) << "plane " << c;
    const engine::FitsImage anchorHeader = engine::FitsReader::ReadHeaderOnly(anchor);
    EXPECT_EQ(image.Header.ValueOr("IMAGETYP"), "Master Light");
    EXPECT_EQ(image.Header.ValueOr("SOFTWARE"), "Orvella");
    EXPECT_EQ(image.Header.ValueOr("OBJECT"), "NGC 7000 'North America'");
    EXPECT_EQ(image.Header.ValueOr("NCOMBINE"), "120");
    for (const char* key : {"DATE-OBS", "INSTRUME", "TELESCOP", "FOCALLEN", "XPIXSZ", "YPIXSZ", "EXPTIME", "CRVAL1",
                            "CRVAL2", "CRPIX1", "CRPIX2", "CD1_1", "CD1_2", "CD2_1", "CD2_2", "CTYPE1", "CTYPE2"}) {
        ASSERT_TRUE(anchorHeader.Header.Find(key)) << key;
        EXPECT_EQ(image.Header.ValueOr(key, "(none)"), *anchorHeader.Header.Find(key)) << key;
    }
    // The mosaic's panel loader places it where the anchor was.
    const auto panel = engine::stacking::MosaicStitcher::LoadPanelFromFile(entry->Path, {}, "");
    ASSERT_TRUE(panel && panel->Plate);
    EXPECT_NEAR(panel->Plate->RaDeg, Plate(64, 48)->RaDeg, 1e-9);
    EXPECT_NEAR(panel->Plate->DecDeg, Plate(64, 48)->DecDeg, 1e-9);
    EXPECT_EQ(panel->FrameCount, 120);
    EXPECT_EQ(panel->ExposureSeconds, 480.5);
}

}  // namespace
}  // namespace halvora::app
