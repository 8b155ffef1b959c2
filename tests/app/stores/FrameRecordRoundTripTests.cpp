// Every member of the measured-frame record, set to a value that is not its default, written by the
// program's writers and read back by its readers with nothing kept from the write: the JSON record
// alone, and the scan cache (its row, header, star and background columns) reopened on its file, as a
// rescan finds the frame, and as the stored-results listing reads it. Members that are never stored
// must come back at their defaults; the verdict a stored result had is judged anew.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "solve/PlateSolution.h"
#include "stores/ScanCache.h"
#include "stores/ScanCacheJson.h"

namespace halvora::app {
namespace {

using engine::FrameResult;
using engine::IssueClass;
using engine::Star;
using test::ScratchFolder;
using test::WriteBytes;

// Where a member goes: through both readers, through the JSON record only (the scan cache judges
// stored results anew, and never stores a failed read), or nowhere.
enum class Kept { Everywhere, JsonOnly, Never };

struct Member {
    const char* Name;
    Kept Where;
    std::function<void(FrameResult&)> Set;
    std::function<bool(const FrameResult&)> Came;   // the written value came back
    std::function<bool(const FrameResult&)> Fresh;  // the member has its constructor's value
};

#define MEMBER(name, value, where)                                                                        \
    Member {                                                                                              \
        #name, Kept::where, [](FrameResult& r) { r.name = value; },                                       \
            [](const FrameResult& r) { return r.name == decltype(r.name)(value); },                       \
            [](const FrameResult& r) { return r.name == FrameResult().name; }                             \
    }

std::shared_ptr<engine::solve::PlateSolution> Plate() {
    auto p = std::make_shared<engine::solve::PlateSolution>();
    p->RaDeg = 10.684708333333334;
    p->DecDeg = -41.26875;
    p->PixelScaleArcsec = 1.2345678901234567;
    p->RotationDeg = -179.5;
    p->FovWidthDeg = 2.1;
    p->FovHeightDeg = 1.4000000000000001;
    p->Matched = 57;
    p->SensorWidth = 6248;
    p->SensorHeight = 4176;
    p->CdXX = -3.4e-6;
    p->CdXY = 1.25e-7;
    p->CdYX = -1.3e-7;
    p->CdYY = 3.41e-6;
    return p;
}

bool SamePlate(const FrameResult& r) {
    const auto p = Plate();
    return r.Plate && r.Plate->RaDeg == p->RaDeg && r.Plate->DecDeg == p->DecDeg &&
           r.Plate->PixelScaleArcsec == p->PixelScaleArcsec && r.Plate->RotationDeg == p->RotationDeg &&
           r.Plate->FovWidthDeg == p->FovWidthDeg && r.Plate->FovHeightDeg == p->FovHeightDeg &&
           r.Plate->Matched == p->Matched && r.Plate->SensorWidth == p->SensorWidth &&
           r.Plate->SensorHeight == p->SensorHeight && r.Plate->CdXX == p->CdXX && r.Plate->CdXY == p->CdXY &&
           r.Plate->CdYX == p->CdYX && r.Plate->CdYY == p->CdYY && r.Plate->HasWcs();
}

engine::FieldShape Field() {
    engine::FieldShape f;
    f.Cols = 3;
    f.Rows = 2;
    f.Fwhm = {1.01, 0.998, 1.2, 0.9, 1.0, 1.105};
    f.E1 = {0.0125, -0.03, 0, 0.1, 0.2, -0.0001, 0.05, 0.06, 0.07};
    f.E2 = {-0.0125, 0.03, 0, -0.1, -0.2, 0.0001, -0.05, -0.06, -0.07};
    f.Count = {4, 0, 7, 12, 3, 5, 1, 2, 9};
    return f;
}

const std::vector<Member>& Members() {
    using D = std::optional<double>;
    using S = std::optional<std::string>;
    static const std::vector<Member> members = {
        MEMBER(NStars, 412, Everywhere),
        MEMBER(UnsaturatedStars, 398, Everywhere),
        MEMBER(MedianFwhm, 3.0000000000000004, Everywhere),
        MEMBER(PsfFwhm, D(2.75), Everywhere),
        MEMBER(MoffatFwhm, D(2.612), Everywhere),
        MEMBER(MoffatEccentricity, D(0.314), Everywhere),
        MEMBER(AnalysisBin, 2, Everywhere),
        MEMBER(Measured, true, Everywhere),
        MEMBER(MedianHfr, 1.87, Everywhere),
        MEMBER(HfrStDev, 0.31, Everywhere),
        MEMBER(HfrStars, 377, Everywhere),
        MEMBER(CoherentEllip, 0.117, Everywhere),
        MEMBER(PixelScale, D(1.2345), Everywhere),
        MEMBER(TrailAngle, 179.9, Everywhere),
        MEMBER(GhostStrength, D(0.2003), Everywhere),
        MEMBER(GhostDx, 12, Everywhere),
        MEMBER(GhostDy, -7, Everywhere),
        MEMBER(SmearEllip, D(0.325), Everywhere),
        MEMBER(SmearAngle, 90.0, Everywhere),
        MEMBER(SmearNoise, D(0.0125), Everywhere),
        MEMBER(TailShift, D(-0.44), Everywhere),
        MEMBER(TailDx, -0.12, Everywhere),
        MEMBER(TailDy, 0.08, Everywhere),
        MEMBER(StreakExcess, D(3.5), Everywhere),
        MEMBER(StreakZ, D(268.0), Everywhere),
        MEMBER(StreakDx, 0.866, Everywhere),
        MEMBER(StreakDy, -0.5, Everywhere),
        MEMBER(StreakLength, 140, Everywhere),
        MEMBER(ShapeSignature, (std::optional<std::vector<double>>(std::vector<double>{0.5, 1e-5, -2.25e20})),
               Everywhere),
        MEMBER(ShapeNoise, D(0.004), Everywhere),
        MEMBER(ShapeDeviation, D(1.75), Everywhere),
        MEMBER(WingShare, D(0.061), Everywhere),
        MEMBER(WingRatio, D(1.9), Everywhere),
        Member{"Field", Kept::Everywhere, [](FrameResult& r) { r.Field = std::make_shared<engine::FieldShape>(Field()); },
               [](const FrameResult& r) { return r.Field && *r.Field == Field(); },
               [](const FrameResult& r) { return !r.Field; }},
        MEMBER(WEllipMedian, 0.093, Everywhere),
        MEMBER(FieldRotation, D(-12.5), Everywhere),
        MEMBER(NShapeStars, 250, Everywhere),
        MEMBER(SkyLevel, 1234.5, Everywhere),
        MEMBER(Pedestal, D(100.0), Everywhere),
        MEMBER(SkyNoise, 12.34, Everywhere),
        MEMBER(Error, S("IoException: The frame could not be read."), JsonOnly),
        MEMBER(Instrument, S("ZWO ASI2600MM Pro"), Everywhere),
        MEMBER(Object, S("M 31 <core> & 'halo' \"\xCE\xA9\""), Everywhere),
        MEMBER(Filter, S("H\xCE\xB1"), Everywhere),
        MEMBER(ExpTime, S("300.0"), Everywhere),
        MEMBER(DateObs, S("2024-03-01T22:10:05.123"), Everywhere),
        MEMBER(PierSide, S("WEST"), Everywhere),
        MEMBER(Altitude, D(47.3), Everywhere),
        MEMBER(Airmass, D(1.358), Everywhere),
        Member{"Plate", Kept::Everywhere, [](FrameResult& r) { r.Plate = Plate(); }, SamePlate,
               [](const FrameResult& r) { return !r.Plate; }},
        MEMBER(PlateVersion, S("tycho2-2024.1"), Everywhere),
        MEMBER(ImageType, S("Light Frame"), Everywhere),
        MEMBER(Width, 6248, Everywhere),
        MEMBER(Height, 4176, Everywhere),
        MEMBER(BitDepth, std::optional<int32_t>(16), Everywhere),
        MEMBER(Verdict, std::string("bad"), JsonOnly),
        MEMBER(Reasons, (std::vector<std::string>{"trailing", "clouds"}), JsonOnly),
        MEMBER(RejectedFor, IssueClass::Clouds, Never),
        MEMBER(Unusable, true, Never),
        MEMBER(Warnings, (std::vector<std::string>{"low altitude"}), JsonOnly),
        MEMBER(FwhmRatio, D(1.21), Everywhere),
        MEMBER(HaloSpread, D(2.5), Everywhere),
        MEMBER(HaloRatio, D(1.15), Everywhere),
        MEMBER(HaloGlow, D(0.03), Everywhere),
        MEMBER(HaloGlowRatio, D(1.4), Everywhere),
        MEMBER(RigFwhmRatio, D(1.05), Everywhere),
        MEMBER(StarRatio, D(0.82), Everywhere),
        MEMBER(CloudGlow, D(0.11), Everywhere),
        MEMBER(Transparency, D(0.93), Everywhere),
        MEMBER(TransparencyLoss, D(0.07), Everywhere),
        MEMBER(SkyRatio, D(1.3), Everywhere),
        MEMBER(SkyNoiseRatio, D(1.1), Everywhere),
        MEMBER(SessionSize, 36, Everywhere),
        MEMBER(SessionUnchecked, true, Everywhere),
        MEMBER(CloudUnchecked, true, Everywhere),
        MEMBER(BackgroundNoise, 11.987654321, Everywhere),
        MEMBER(CnnBadFraction, D(0.125), Everywhere),
        MEMBER(CnnMeanBadProb, D(0.0625), Everywhere),
        MEMBER(CnnPatches, 64, Everywhere),
        MEMBER(CnnVerdict, S("good"), Everywhere),
        MEMBER(CnnModel, S("v5"), Everywhere),
        MEMBER(CnnStretch, 2, Everywhere),
    };
    return members;
}

// The stars of the result: every one of a star's thirteen values away from its default.
std::vector<Star> Stars() {
    std::vector<Star> stars;
    for (int i = 0; i < 3; ++i) {
        Star s;
        s.X = 10.1 * (i + 1);
        s.Y = 5.3 * (i + 1);
        s.Flux = 1000.0 / (i + 1);
        s.SigmaMajor = 1.7 + i;
        s.SigmaMinor = 1.2 + i;
        s.Ellipticity = 0.29 - 0.01 * i;
        s.Fwhm = 2.5 + 0.1 * i;
        s.Background = 1201.25;
        s.Saturated = i == 1;
        s.WeightedEllip = 0.11 * (i + 1);
        s.WeightedAngle = 33.3 * (i + 1);
        s.AdaptiveFwhm = 2.2 + i;
        s.ApertureFlux = 950.5 / (i + 1);
        stars.push_back(s);
    }
    return stars;
}

// The values a star keeps through its blob: each narrowed to a 32-bit float.
bool SameAsStored(const Star& a, const Star& b) {
    auto f = [](double v) { return double(float(v)); };
    return a.X == f(b.X) && a.Y == f(b.Y) && a.Flux == f(b.Flux) && a.SigmaMajor == f(b.SigmaMajor) &&
           a.SigmaMinor == f(b.SigmaMinor) && a.Ellipticity == f(b.Ellipticity) && a.Fwhm == f(b.Fwhm) &&
           a.Background == f(b.Background) && a.Saturated == b.Saturated && a.WeightedEllip == f(b.WeightedEllip) &&
           a.WeightedAngle == f(b.WeightedAngle) && a.AdaptiveFwhm == f(b.AdaptiveFwhm) &&
           a.ApertureFlux == f(b.ApertureFlux);
}

FrameResult Everything(const std::string& path, bool withError) {
    FrameResult r;
    r.Path = path;
    for (const Member& m : Members())
        if (withError || std::string(m.Name) != "Error") m.Set(r);
    r.Header.Set("OBJECT", "M 31");
    r.Header.Set("EXPTIME", "300.0");
    r.Header.Set("Comment", "mixed \"case\" key \xC3\xA9");
    r.Stars = Stars();
    r.BackgroundMap = engine::Grid::FromArray({1.5f, 2.5f, 3.5f, 4.5f, 5.5f, -6.5f}, 2, 3);
    r.FileSize = 987654321;
    return r;
}

TEST(FrameRecordRoundTrip, TheTableCoversEveryStoredMemberWithValuesAwayFromTheirDefaults) {
    // 92 members: the table's 82, plus Path, the header, the stars, the background map and the file
    // size checked by the tests below, and the five computed ones (StarFwhm, FwhmArcsec,
    // SkyBrightness, StarSnr, IsLightFrame).
    EXPECT_EQ(Members().size(), 82u);
    const FrameResult fresh;
    for (const Member& m : Members()) EXPECT_TRUE(m.Fresh(fresh) && !m.Came(fresh)) << m.Name;
}

TEST(FrameRecordRoundTrip, TheJsonRecordBringsBackEveryMemberItHolds) {
    const FrameResult written = Everything("/nights/2024-03-01/L_001.fits", true);
    const std::optional<FrameResult> read =
        ScanCacheJsonContext::ReadResult(ScanCacheJsonContext::WriteResult(written));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Path, written.Path);
    for (const Member& m : Members()) {
        if (m.Where == Kept::Never) {
            EXPECT_TRUE(m.Fresh(*read)) << m.Name << " is never stored";
        } else {
            EXPECT_TRUE(m.Came(*read)) << m.Name;
        }
    }
    // Kept apart from the record: the header, the stars, the map and the file size.
    EXPECT_TRUE(read->Header.Empty());
    EXPECT_TRUE(read->Stars.empty());
    EXPECT_FALSE(read->BackgroundMap);
    EXPECT_EQ(read->FileSize, 0);
    // Computed from what came back.
    EXPECT_EQ(read->FwhmArcsec(), written.FwhmArcsec());
    EXPECT_TRUE(read->IsLightFrame());
    // The header map has a text of its own.
    const std::optional<engine::HeaderMap> header =
        ScanCacheJsonContext::ReadHeader(ScanCacheJsonContext::WriteHeader(&written.Header));
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, written.Header);
}

class FrameRecordInTheCache : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string db = dir / "scans.db";
    std::string frame = dir / "night/L_001.fits";
    const std::string bytes = std::string(4321, 'x');

    void SetUp() override {
        WriteBytes(frame, bytes);
        auto cache = ScanCache::TryOpen(db);
        ASSERT_TRUE(cache);
        cache->Put(Everything(frame, false), true);
        ASSERT_TRUE(cache->Flush(std::chrono::seconds(20)));
    }

    void ExpectEverythingBack(const FrameResult& back) {
        EXPECT_EQ(back.Path, frame);
        for (const Member& m : Members()) {
            if (m.Where == Kept::Everywhere) {
                EXPECT_TRUE(m.Came(back)) << m.Name;
            } else {
                EXPECT_TRUE(m.Fresh(back)) << m.Name << " does not come back from the cache";
            }
        }
        // The header column, its keys compared without case once handed on.
        ASSERT_EQ(back.Header.Size(), 3u);
        EXPECT_EQ(back.Header.ValueOr("object"), "M 31");
        EXPECT_EQ(back.Header.ValueOr("EXPTIME"), "300.0");
        EXPECT_EQ(back.Header.ValueOr("COMMENT"), "mixed \"case\" key \xC3\xA9");
        // The star blob: every value of every star, as 32-bit floats.
        const std::vector<Star> stars = Stars();
        ASSERT_EQ(back.Stars.size(), stars.size());
        for (size_t i = 0; i < stars.size(); ++i) EXPECT_TRUE(SameAsStored(back.Stars[i], stars[i])) << "star " << i;
        // The background blob.
        ASSERT_TRUE(back.BackgroundMap);
        EXPECT_EQ(back.BackgroundMap->Rows, 2);
        EXPECT_EQ(back.BackgroundMap->Cols, 3);
        EXPECT_EQ(back.BackgroundMap->Values, (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f, 5.5f, -6.5f}));
        // The size is the file's, taken when the row was written.
        EXPECT_EQ(back.FileSize, int64_t(bytes.size()));
    }
};

TEST_F(FrameRecordInTheCache, ARescanFindsEveryStoredMember) {
    auto cache = ScanCache::TryOpen(db);
    ASSERT_TRUE(cache);
    const std::optional<FrameResult> back = cache->TryGet(frame, true, true, std::string("v5"));
    ASSERT_TRUE(back);
    ExpectEverythingBack(*back);
}

TEST_F(FrameRecordInTheCache, TheStoredResultsListingReadsEveryStoredMember) {
    auto cache = ScanCache::TryOpen(db);
    ASSERT_TRUE(cache);
    const std::vector<FrameResult> all = cache->LoadAllStored(std::nullopt, true);
    ASSERT_EQ(all.size(), 1u);
    ExpectEverythingBack(all[0]);
    // The rig history reads the record alone.
    const std::vector<FrameResult> measured = cache->LoadMeasured();
    ASSERT_EQ(measured.size(), 1u);
    EXPECT_EQ(measured[0].Path, frame);
    for (const Member& m : Members())
        if (m.Where == Kept::Everywhere) {
            EXPECT_TRUE(m.Came(measured[0])) << m.Name;
        }
}

}  // namespace
}  // namespace halvora::app
