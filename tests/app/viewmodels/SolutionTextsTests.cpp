// The ".wcs" header, the description of a solution, the scratch space of a stack and the message
// of a failed one. The written header is read back by astropy.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "shell/TemporaryFolder.h"
#include "app/stacking/SolutionTexts.h"
#include "WcsReadBack.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using engine::solve::PlateSolution;
using wcs_readback::AstropyReads;
using wcs_readback::ReadBack;

constexpr double kPi = 3.14159265358979323846;

// A 6000 × 4000 solution near M42, 1.5″ per pixel, turned by `rotationDeg`.
PlateSolution Solution(double rotationDeg = 30) {
    PlateSolution s;
    s.RaDeg = 83.8221;
    s.DecDeg = -5.3911;
    s.PixelScaleArcsec = 1.5;
    s.RotationDeg = rotationDeg;
    s.SensorWidth = 6000;
    s.SensorHeight = 4000;
    s.FovWidthDeg = 6000 * 1.5 / 3600;
    s.FovHeightDeg = 4000 * 1.5 / 3600;
    s.Matched = 412;
    // The CD matrix is kept in radians per pixel, so 1.5″ becomes 1.5 / 3600 degrees and then
    // about 7.27e-6 radians. The header holds degrees, which is why the tests below multiply by
    // 180 / kPi before they compare.
    const double scale = 1.5 / 3600 * kPi / 180;
    const double r = rotationDeg * kPi / 180;
    // The minus sign makes right ascension grow towards the left when the rotation is 0. The
    // matrix and RotationDeg come from the same angle here, so a test that changes only one of
    // them leaves the solution contradicting itself.
    s.CdXX = -scale * std::cos(r);
    s.CdXY = scale * std::sin(r);
    s.CdYX = scale * std::sin(r);
    s.CdYY = scale * std::cos(r);
    return s;
}

// Returns the first 80-character card whose name matches, or an empty string when there is none. A
// tail shorter than 80 characters is not looked at.
std::string CardOf(const std::string& header, const std::string& keyword) {
    for (size_t i = 0; i + 80 <= header.size(); i += 80) {
        std::string card = header.substr(i, 80);
        std::string key = card.substr(0, 8);
        // Names shorter than eight characters are padded with spaces. For a blank name
        // find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole key is erased.
        key.erase(key.find_last_not_of(' ') + 1);
        if (key == keyword) return card;
    }
    return {};
}

// The folder is shared by the tests of this file, so each test needs file names of its own.
// ORVELLA_TEST_ROOT must be set, since a path cannot be built from a null pointer.
fs::path Scratch(const std::string& name) {
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "wcs";
    fs::create_directories(dir);
    return dir / name;
}

TEST(WcsFile, CardsAreEightyCharactersInWholeBlocks) {
    const std::string header = SolutionTexts::WcsHeader(Solution(), false);
    EXPECT_EQ(header.size() % 2880, 0u);
    EXPECT_EQ(header.substr(0, 80).find("SIMPLE  =                    T / file does conform to FITS standard"), 0u);
    // Pixel centres count from 1, so the middle of 6000 columns is (6000 + 1) / 2 = 3000.5. The
    // leading space keeps a longer number such as 13000.5 from matching.
    EXPECT_NE(CardOf(header, "CRPIX1").find(" 3000.5"), std::string::npos);
    EXPECT_NE(CardOf(header, "CRPIX2").find(" 2000.5"), std::string::npos);
    EXPECT_EQ(CardOf(header, "CTYPE1").substr(0, 30), "CTYPE1  = 'RA---TAN'          ");
    EXPECT_EQ(CardOf(header, "IMAGEW").substr(0, 30), "IMAGEW  =                 6000");
    EXPECT_NE(header.find("COMMENT solved by Orvella"), std::string::npos);
    // END is the nineteenth card, at offset 18 * 80 = 1440, and only spaces may follow it. A card
    // added to the header moves both offsets.
    EXPECT_EQ(header.substr(18 * 80, 80), std::string("END") + std::string(77, ' '));
    EXPECT_EQ(header.find_first_not_of(' ', 19 * 80), std::string::npos);
}

TEST(WcsFile, AstropyReadsTheCentreBack) {
    const PlateSolution solution = Solution();
    const fs::path file = Scratch("frame.wcs");
    SolutionTexts::WriteWcsFile(file, solution, false);
    const ReadBack r = AstropyReads(file);
    EXPECT_EQ(r.CardsOk, 1);
    EXPECT_EQ(r.Length % 2880, 0);
    EXPECT_NEAR(r.Ra, solution.RaDeg, 1e-9);
    EXPECT_NEAR(r.Dec, solution.DecDeg, 1e-9);
    EXPECT_EQ(r.Width, 6000);
    EXPECT_EQ(r.Height, 4000);
    // CD1_2 is about 2.08e-4 degrees per pixel here, so a tolerance of 1e-15 asks the written text
    // to keep some eleven significant digits.
    EXPECT_NEAR(r.Cd12, solution.CdXY * 180 / kPi, 1e-15);
    EXPECT_NEAR(r.Cd22, solution.CdYY * 180 / kPi, 1e-15);
}

TEST(WcsFile, APicturesRowsRunTopDownSoTwoCdSignsFlip) {
    const PlateSolution solution = Solution();
    const fs::path frame = Scratch("frame-signs.wcs"), picture = Scratch("picture.wcs");
    SolutionTexts::WriteWcsFile(frame, solution, false);
    SolutionTexts::WriteWcsFile(picture, solution, true);
    const ReadBack f = AstropyReads(frame), p = AstropyReads(picture);
    // CD1_2 and CD2_2 are the terms multiplied by the row offset, so reversing the rows negates
    // these two and leaves CD1_1 and CD2_1 alone. The comparison is exact because a change of sign
    // alters no digit.
    EXPECT_EQ(p.Cd12, -f.Cd12);
    EXPECT_EQ(p.Cd22, -f.Cd22);
    EXPECT_NEAR(p.Ra, solution.RaDeg, 1e-9);  // the centre does not move
    const std::string a = SolutionTexts::WcsHeader(solution, false), b = SolutionTexts::WcsHeader(solution, true);
    for (const char* same : {"CD1_1", "CD2_1", "CRVAL1", "CRVAL2", "CRPIX1"}) EXPECT_EQ(CardOf(a, same), CardOf(b, same));
}

TEST(WcsFile, AFailedWriteLeavesTheEarlierFileWhole) {
    const fs::path file = Scratch("old.wcs");
    { std::ofstream(file) << "earlier"; }
    // A folder where the temporary sibling would go: the new content cannot be written.
    const fs::path blocker = engine::core::AtomicFile::TempPathFor(file, engine::core::TempNaming::Part);
    // The inner folder keeps the blocker from being empty, so neither a plain remove nor a rename
    // of a file onto it can clear the way.
    fs::create_directories(blocker / "inside");
    EXPECT_THROW(SolutionTexts::WriteWcsFile(file, Solution(), false), engine::IoError);
    std::ifstream in(file);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "earlier");
}

TEST(DescribeSolution, OrientationAndSigns) {
    // A positive rotation reads as clockwise and one past the half turn as the shorter way round:
    // 270 becomes 360 - 270 = 90 counter-clockwise. 359.7 and -0.2 both lie within a fraction of a
    // degree of up.
    struct Case {
        double Rotation, Dec;
        const char* Expected;
    } cases[] = {
        {359.7, -5.3911, "north is up"},
        {90, -5.3911, "north is 90° clockwise from up"},
        {270, -5.3911, "north is 90° counter-clockwise from up"},
        {-0.2, -5.3911, "north is up"},
    };
    for (const Case& c : cases) {
        PlateSolution s = Solution(c.Rotation);
        s.DecDeg = c.Dec;
        EXPECT_TRUE(SolutionTexts::Describe(s).contains(QString::fromUtf8(c.Expected))) << c.Rotation;
    }
    PlateSolution s = Solution(0);
    // The whole degrees are 0 here, so the minus sign has to come from the value itself and not
    // from its integer part.
    s.DecDeg = -0.5;
    s.RaDeg = 83.8221;  // 5.588 h: 5 h 35 m
    EXPECT_EQ(SolutionTexts::Describe(s),
              QString::fromUtf8("RA 05h 35m, Dec \u221200° 30′ · field 2.5° × 1.7° · 1.5″/px · north is up · 412 stars matched"));
    // -15° is -1 h, which becomes 23 h. In the declination, 0.27 * 60 = 16.2 gives 16′.
    s.RaDeg = -15;  // brought into 0 … 24 h
    s.DecDeg = 41.27;
    EXPECT_TRUE(SolutionTexts::Describe(s).startsWith(QString::fromUtf8("RA 23h 00m, Dec +41° 16′")));
}

TEST(ScratchBytes, ColourFramesCountThreePlanesAndSmallStacksNeedNone) {
    engine::FrameResult colour;
    // The bin of 2 is what makes this frame count as colour: 6000 * 4000 pixels * 3 planes * 4
    // bytes is 288 MB a frame, or 28.8 GB for 100.
    colour.AnalysisBin = 2;
    colour.Width = 6000;
    colour.Height = 4000;
    EXPECT_EQ(SolutionTexts::ScratchBytes(colour, 100), int64_t(28'800'000'000));
    engine::FrameResult mono;
    mono.Width = 3000;
    mono.Height = 2000;
    EXPECT_EQ(SolutionTexts::ScratchBytes(mono, 10), 0);
    mono.Width = 16384;  // exactly 2^31: still fits
    mono.Height = 16384;
    EXPECT_EQ(SolutionTexts::ScratchBytes(mono, 2), 0);
    // One such frame takes 2^30 bytes, so the third passes the limit. The 64-bit factor comes
    // first so that the whole product is computed without overflowing an int.
    EXPECT_EQ(SolutionTexts::ScratchBytes(mono, 3), int64_t(3) * 16384 * 16384 * 4);
}

TEST(ExplainStackError, OutOfSpaceNamesTheTemporaryFolder) {
    const QString full = SolutionTexts::ExplainStackError(
        std::make_exception_ptr(engine::IoError("Could not write the cache: No space left on device.")));
    // The expected text carries the folder without a trailing slash, whatever form the path has; a
    // lone "/" is kept.
    std::string temp = TemporaryFolder::Current().string();
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    EXPECT_EQ(full, QStringLiteral("Could not write the cache: No space left on device. The temporary folder (") +
                        QString::fromStdString(temp) +
                        QStringLiteral(") is out of room (on many Linux systems /tmp is in memory): choose another one below."));
    // An error that says nothing about space passes through unchanged, with no hint added.
    EXPECT_EQ(SolutionTexts::ExplainStackError(std::make_exception_ptr(engine::IoError("The frame is unreadable."))),
              QStringLiteral("The frame is unreadable."));
    // A file of the temporary folder is named with the hint; a file elsewhere is what is full.
    const QString inTemporary = QString::fromStdString("Could not write " + temp + "/Halvora-stack-1a/slab (No space left on device).");
    EXPECT_EQ(SolutionTexts::ExplainStackError(std::make_exception_ptr(engine::IoError(inTemporary.toStdString()))),
              inTemporary + QStringLiteral(" The temporary folder (") + QString::fromStdString(temp) +
                  QStringLiteral(") is out of room (on many Linux systems /tmp is in memory): choose another one below."));
    const std::string elsewhere = "Could not write /media/disk/stacks/M31.fits (No space left on device).";
    EXPECT_EQ(SolutionTexts::ExplainStackError(std::make_exception_ptr(engine::IoError(elsewhere))).toStdString(), elsewhere);
}

}  // namespace
}  // namespace halvora::app
