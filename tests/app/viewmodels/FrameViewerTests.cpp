// The frame viewer: its texts and rules (render signature, best frame, region and profile captions,
// header filter, slider defaults), the play cache, the debounced refresh, the stretch and header
// panes and the sky toggles in app.json. The viewer runs on a fake screening source and window
// (ViewerFakes.h); what the window does with it is in ViewerWorkTests.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "base/AppSettings.h"
#include "base/ScreeningProfile.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "pictures/PictureFiles.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/ViewerTexts.h"
#include "ViewerFakes.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using engine::FramePtr;

// The ellipticity of a star `percent` longer than wide: (r² − 1) / (r² + 1), r = 1 + percent / 100.
double EllipticityOf(double percent) {
    // For 8 percent r is 1.08, r² is 1.1664 and the result 0.1664 / 2.1664 = 0.0768. Zero percent
    // gives 0. The labels go the other way with sqrt((1 + e) / (1 - e)), so the tests can state
    // the percentage they expect.
    const double r = 1 + percent / 100;
    return (r * r - 1) / (r * r + 1);
}

// Sets only the star count, the width and the ellipticity; the other members keep their defaults.
engine::RegionProfile Region(int stars, double fwhm, double ellip) {
    engine::RegionProfile region;
    region.StarCount = stars;
    region.MedianFwhm = fwhm;
    region.MedianEllip = ellip;
    return region;
}

TEST(ViewerTextsTest, RegionLabels) {
    const double e8 = EllipticityOf(8);
    EXPECT_EQ(ViewerTexts::RegionLabel(Region(12, 3.1, e8), false, 0), QStringLiteral("3.1 px · 8%"));
    EXPECT_EQ(ViewerTexts::RegionLabel(Region(12, 3.1, e8), true, 0), QStringLiteral("3.1 px · 8%"));  // no scale
    // In arcseconds the width is multiplied by the scale: 1.2 px × 2.0 = 2.4″. The case before
    // asks for arcseconds too, but with scale 0 it falls back to pixels.
    EXPECT_EQ(ViewerTexts::RegionLabel(Region(12, 1.2, EllipticityOf(12)), true, 2.0), QStringLiteral("2.4″ · 12%"));
    // sqrt(1.99 / 0.01) = 14.107: clamped at 0.99.
    EXPECT_EQ(ViewerTexts::RegionLabel(Region(3, 2.0, 0.999), false, 0), QStringLiteral("2.0 px · 1311%"));
    EXPECT_EQ(ViewerTexts::RegionLabel(Region(0, 2.0, 0.1), false, 0), QStringLiteral("no stars"));
    // A width that is not a number counts as no stars, even with four of them counted.
    EXPECT_EQ(ViewerTexts::RegionLabel(Region(4, std::nan(""), 0.1), false, 0), QStringLiteral("no stars"));
}

TEST(ViewerTextsTest, StarProfileCaptionsAndSmearNotes) {
    engine::FrameResult r;
    // A new result holds no coherent ellipticity and the star count is 0, so there is no profile
    // to describe.
    EXPECT_EQ(ViewerTexts::DescribeElongation(r, 0), QStringLiteral("Not enough measured stars to stack a profile."));
    // A small elongation is called round: 3 percent gets no number and no angle, while 20 percent
    // below gets both.
    r.CoherentEllip = EllipticityOf(3);
    EXPECT_EQ(ViewerTexts::DescribeElongation(r, 40), QStringLiteral("Mean of 40 stars - round."));
    r.CoherentEllip = EllipticityOf(20);
    r.TrailAngle = 45;
    EXPECT_EQ(ViewerTexts::DescribeElongation(r, 40), QStringLiteral("Mean of 40 stars - 20% longer than wide at 45°."));

    // A streak wins over a tail; a streak below either limit does not count.
    r.TailShift = 0.2;
    r.TailDx = 0;
    // The direction is a vector with y pointing up: (0, 1) reads "up", and the streak's (1, 0)
    // further down reads "right".
    r.TailDy = 1;
    EXPECT_EQ(ViewerTexts::SmearNote(r), QStringLiteral(" Lopsided: a tail up."));
    // The strength of 25 is enough for a streak, but the excess of 0.0001 is too small, so the
    // tail is still the one named. Raising the excess to 0.001 is all it takes to tip it.
    r.StreakZ = 25;
    r.StreakExcess = 0.0001;
    EXPECT_EQ(ViewerTexts::SmearNote(r), QStringLiteral(" Lopsided: a tail up."));
    r.StreakExcess = 0.001;
    r.StreakDx = 1;
    r.StreakDy = 0;
    r.StreakLength = 12;
    EXPECT_EQ(ViewerTexts::SmearNote(r), QStringLiteral(" A thin line runs off every bright star right, 12+ px."));
    EXPECT_TRUE(ViewerTexts::DescribeElongation(r, 40).endsWith(QStringLiteral("45°. A thin line runs off every bright star right, 12+ px.")));
    // Now neither counts: a shift of 0.1 is too small for a tail, and without StreakZ the
    // remaining streak values are ignored. The note is then empty, not a text saying there is
    // none.
    r.TailShift = 0.1;
    r.StreakZ.reset();
    EXPECT_EQ(ViewerTexts::SmearNote(r), QString());
}

TEST(ViewerTextsTest, RenderSignatureMarksEveryRenderSetting) {
    // The default stretch, which appears in the signature as 0.100/-2.80/1.0000.
    const StretchSetting automatic;
    EXPECT_EQ(ViewerTexts::RenderSignature(false, false, 0.15, false, automatic),
              QStringLiteral("False|False|0.150|False|0.100/-2.80/1.0000"));
    // The trail limit has three decimals and the stretch values three, two and four. Values that
    // differ only beyond these digits give the same signature, and so count as the same rendering.
    EXPECT_EQ(ViewerTexts::RenderSignature(true, false, 0.151, true, {0.2, 0, 0.0316}),
              QStringLiteral("True|False|0.151|True|0.200/0.00/0.0316"));
}

TEST(ViewerTextsTest, SliderDefaults) {
    EXPECT_EQ(ViewerTexts::DefaultOf(QStringLiteral("StretchBlack"), nullptr), -2.8);
    // Names are matched with their case, and an unknown name gives no value rather than 0.
    EXPECT_EQ(ViewerTexts::DefaultOf(QStringLiteral("stretchblack"), nullptr), std::nullopt);
    EXPECT_EQ(ViewerTexts::DefaultOf(QStringLiteral("Exposure"), nullptr), std::nullopt);
    EXPECT_EQ(ViewerTexts::DefaultOf(QStringLiteral("SkyHorizon"), nullptr), 0.6);
    // Without a "Balanced" profile a new profile stands in: its trail 0.15 is 16 % longer than wide.
    EXPECT_EQ(ViewerTexts::DefaultOf(QStringLiteral("TrailPercentLimit"), nullptr), 16);
    // With a profile at hand its own values are the defaults. CloudThreshold is answered from
    // GlowWarning, so the slider and the profile member do not share a name.
    ScreeningProfile strict;
    strict.GlowWarning = 0.35;
    strict.MaxFwhm = 4.5;
    EXPECT_EQ(ViewerTexts::DefaultOf(QStringLiteral("CloudThreshold"), &strict), 0.35);
    EXPECT_EQ(ViewerTexts::DefaultOf(QStringLiteral("MaxFwhm"), &strict), 4.5);
}

TEST(ViewerTextsTest, HeaderFilterAndCounts) {
    HeaderLines lines;
    auto add = [&](const char* k, const char* v, const char* c) {
        lines.push_back(std::make_shared<const HeaderLine>(HeaderLine::Of({k, v, c})));
    };
    add("SIMPLE", "T", "");
    add("EXPTIME", "300", "seconds");
    add("EXPOSURE", "300", "");
    add("OBJECT", "M 31", "");
    add("NOTE", "long Exposures", "");
    add("GAIN", "100", "chosen after an exp. series");
    add("", "", "HISTORY written by the camera");
    // The filter ignores case and looks at keyword, value and comment: two cards match by keyword,
    // NOTE by its value and GAIN by its comment. The cards keep their order.
    const HeaderLines shown = ViewerTexts::FilterHeader(lines, QStringLiteral("exp"));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0]->Keyword, QStringLiteral("EXPTIME"));
    EXPECT_EQ(shown[1]->Keyword, QStringLiteral("EXPOSURE"));
    EXPECT_EQ(shown[2]->Keyword, QStringLiteral("NOTE"));
    EXPECT_EQ(shown[3]->Keyword, QStringLiteral("GAIN"));
    // A filter of blanks only counts as none, so all cards are shown, and the count text below
    // drops its "of" for the same reason.
    EXPECT_EQ(ViewerTexts::FilterHeader(lines, QStringLiteral("   ")).size(), lines.size());
    EXPECT_EQ(ViewerTexts::HeaderCountText(4, 7, QStringLiteral("exp")), QStringLiteral("4 of 7 cards"));
    EXPECT_EQ(ViewerTexts::HeaderCountText(7, 7, QStringLiteral("  ")), QStringLiteral("7 cards"));
    // A card without a keyword is written as its comment alone, with no equals sign or slash. Each
    // card ends with a line break, the last one included.
    EXPECT_EQ(ViewerTexts::HeaderText({lines[1], lines[6]}),
              QStringLiteral("EXPTIME = 300 / seconds\nHISTORY written by the camera\n"));
}

TEST(ViewerTextsTest, HistogramCaptions) {
    // Without a histogram both texts are empty, so callers may pass null.
    EXPECT_EQ(ViewerTexts::HistogramCaption(nullptr), QString());
    EXPECT_EQ(ViewerTexts::HistogramRangeText(nullptr), QString());
    engine::HistogramData picture;
    picture.IsPicture = true;
    picture.Median = 12;
    EXPECT_EQ(ViewerTexts::HistogramCaption(&picture), QStringLiteral("sky level 12 (of 255)"));
    // The braces set all counts to zero. Each channel then gets a single filled level, which makes
    // that level its median however many counts it holds.
    std::array<std::array<int32_t, 256>, 3> channels{};
    channels[0][10] = 5;  // every red count at level 10
    channels[1][20] = 3;
    channels[2][30] = 1;
    // Once channel counts are there they replace the single median of 12 in the caption.
    picture.ChannelCounts = channels;
    EXPECT_EQ(ViewerTexts::HistogramCaption(&picture),
              QStringLiteral("sky level · red 10 · green 20 · blue 30 (of 255)"));
}

// A light frame of one session; the row's verdict as a pass hands it over.
std::shared_ptr<FrameRow> SessionRow(const std::string& path, const char* verdict, int stars, double sky,
                                     const char* pier = "West") {
    // Object, filter, exposure and date are the same for each row, so the rows belong to one
    // session until a test changes one of them. The parameters are what the choice of the best
    // frame depends on.
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->ImageType = "Light";
    r->Object = "M 31";
    r->Filter = "L";
    r->ExpTime = "300";
    r->DateObs = "2024-10-05T22:00:00";
    r->NStars = stars;
    r->SkyLevel = sky;
    r->PierSide = pier;
    r->Verdict = verdict;
    auto row = std::make_shared<FrameRow>(r);
    row->SetVerdicts(FrameRow::Judged::Of(*r));
    return row;
}

TEST(ViewerTextsTest, BestInSession) {
    // The bad frame has more stars and a darker sky, yet it is not a candidate: with the row
    // itself left out, nothing remains and the answer is null.
    const auto self = SessionRow("/n/a.fits", "good", 300, 100);
    const auto bad = SessionRow("/n/b.fits", "bad", 500, 50);
    EXPECT_EQ(ViewerTexts::BestInSession(*self, {self, bad}), nullptr);  // the row itself never counts

    // Equally starry: the darker sky wins, then path order.
    const auto c = SessionRow("/n/c.fits", "good", 300, 120);
    const auto d = SessionRow("/n/d.fits", "good", 300, 90);
    const auto e = SessionRow("/n/e.fits", "good", 300, 90);
    // All three have 300 stars. c drops out with its sky of 120 against 90, and d and e tie, so
    // the lower path decides for d.
    EXPECT_EQ(ViewerTexts::BestInSession(*bad, {bad, c, d, e}), d);

    // The same pier side first, even with fewer stars; another session never.
    const auto east = SessionRow("/n/f.fits", "good", 900, 10, "East");
    const auto other = SessionRow("/n/g.fits", "good", 2000, 5);
    // With 2000 stars and a sky of 5 this frame would win on numbers; the other filter alone puts
    // it in another session.
    other->Shared()->Filter = "Ha";
    // The pier side is a preference and the session a condition: c wins with 300 stars against 900
    // on the east side, but the east frame is taken below when no good west frame is left.
    EXPECT_EQ(ViewerTexts::BestInSession(*bad, {bad, c, east, other}), c);
    // Good frames only on the other pier side still give the best of them.
    EXPECT_EQ(ViewerTexts::BestInSession(*bad, {bad, east, other}), east);
}

// ---- the viewer at work ----

fs::path Field(const std::string& name, int seed) {
    // A file that exists is returned without looking at the seed, so a name must go with the same
    // seed everywhere: f0 with 10, f1 with 11, f2 with 12, f3 with 13. The files are shared
    // between tests; one that deletes a frame works on a copy.
    const fs::path stem = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "frame-viewer" / name;
    const fs::path out = stem.string() + ".fits";
    if (fs::exists(out)) return out;
    fs::create_directories(out.parent_path());
    const fs::path made = orvella::test::GeneratedFixtures(
        "starfield.py", "--out {out}/field --width 320 --height 240 --stars 40 --seed " + std::to_string(seed) + " > /dev/null");
    // A failure is reported but the path is still returned, so reading the file may then fail as
    // well.
    EXPECT_NO_THROW(orvella::test::CopyGeneratedFiles(made, "field", stem));
    return out;
}

// Reads and measures the frame in the calling thread. The result can still be changed, which the
// pinning test uses to set verdicts and the object by hand.
FramePtr Measured(const fs::path& path) {
    const engine::FitsImage image = engine::FitsReader::Read(path);
    return std::make_shared<engine::FrameResult>(engine::FrameAnalyzer::Analyze(image, path.string(), nullptr));
}

// fake_ owns the viewer together with its fake screening source and host; viewer_ points into it
// and is valid until TearDown.
class FrameViewerTest : public testing::Test {
protected:
    void SetUp() override {
        fake_ = std::make_unique<viewer_fakes::FakeViewer>();
        viewer_ = &fake_->Viewer;
    }
    void TearDown() override { fake_.reset(); }
    // Four measured frames as rows of the table, in path order.
    std::vector<std::shared_ptr<FrameRow>> LoadFour() {
        std::vector<FramePtr> results;
        for (int i = 0; i < 4; ++i) results.push_back(Measured(Field("f" + std::to_string(i), 10 + i)));
        return fake_->Load(results);
    }
    // A small picture of one grey shade. The shade tells pictures apart when one is read back from
    // the cache.
    static QImage Picture(int shade) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor(shade, shade, shade));
        return image;
    }
    std::unique_ptr<viewer_fakes::FakeViewer> fake_;
    FrameViewer* viewer_ = nullptr;
};

// With a stack on screen the stretch controls rest, and the note names what is there.
TEST_F(FrameViewerTest, TheStretchNoteNamesTheStackOrColourPictureOnScreen) {
    struct Case {
        bool stack, colour;
        const char* note;
    };
    const std::vector<Case> cases = {
        {true, false, "A stack is on screen. Its stretch is its own - the controls act on single frames."},
        {true, true, "A color picture is on screen. Its stretch is its own - the controls act on single frames."},
        {false, false, ""},
    };
    for (const Case& c : cases) {
        // The flags are read when the note is asked for, so setting them on the fake host is
        // enough.
        fake_->Host->StackShown = c.stack;
        fake_->Host->ColourShown = c.colour;
        EXPECT_EQ(viewer_->StretchNote(), QString::fromUtf8(c.note)) << c.stack << c.colour;
        if (c.stack) {
            EXPECT_FALSE(viewer_->StretchAvailable());
        }
    }
}

// Only a colour picture on screen takes the histogram from the frame; a grey stack, or a colour
// picture no longer shown, gives the frame's back. The picture is one colour, so each channel's
// median is that colour's own level.
TEST_F(FrameViewerTest, TheHistogramIsTheColourPicturesOnlyWhileItIsOnScreen) {
    const auto rows = LoadFour();
    fake_->Screening.Select(rows[0]);
    // Waits for the picture and the histogram both, as the caption taken next is what the later
    // cases are compared with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->HasPicture() && viewer_->HasHistogram(); }, 20000));
    const QString frame = viewer_->HistogramCaption();
    ASSERT_TRUE(frame.startsWith(QStringLiteral("sky "))) << frame.toStdString();
    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(QColor(200, 90, 30));
    fake_->Host->ColourPicture = colour;
    const QString colourCaption = QStringLiteral("sky level \u00B7 red 200 \u00B7 green 90 \u00B7 blue 30 (of 255)");
    // The caption is a reference to one of the two strings above, not a copy. The last check in
    // the loop compares addresses to learn whether the frame's own caption is expected.
    struct Case {
        const char* name;
        bool stack, colour;
        const QString& caption;
    };
    const Case cases[] = {
        {"colour picture shown", true, true, colourCaption},
        {"grey stack shown", true, false, frame},
        {"colour picture again", true, true, colourCaption},
        {"back on the frame", false, true, frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_->Host->StackShown = c.stack;
        fake_->Host->ColourShown = c.colour;
        // Changing the flags on the fake host tells the viewer nothing, so the update is called by
        // hand. In the last case the colour flag is still set, but with no stack shown it does not
        // count.
        viewer_->UpdateHistogramForPicture();
        EXPECT_EQ(viewer_->HistogramCaption().toStdString(), c.caption.toStdString());
        EXPECT_EQ(viewer_->HistogramHasFile(), &c.caption == &frame);
    }
}

TEST_F(FrameViewerTest, PlayCacheFollowsTheRenderSignature) {
    viewer_->Lookup("/n/a.fits");
    viewer_->Remember("/n/a.fits", Picture(10));
    EXPECT_FALSE(viewer_->Lookup("/n/a.fits").isNull());
    // The signature holds three decimals, so this is the smallest change it can show.
    fake_->Host->TrailThreshold = 0.151;  // 0.150 → 0.151
    EXPECT_TRUE(viewer_->Lookup("/n/a.fits").isNull());
    // The lookup under the new signature did more than miss: it emptied the cache.
    EXPECT_EQ(viewer_->PlayCacheCount(), 0);
}

TEST_F(FrameViewerTest, TheTwentyFifthFrameDropsTheOldestButNotFromTheScreen) {
    viewer_->Lookup("/n/0.fits");
    // Remember returns the picture the cache holds. That very picture goes on screen, so dropping
    // it from the cache must not let it go.
    const QImage first = viewer_->Remember("/n/0.fits", Picture(0));
    viewer_->SetPreview(first);
    viewer_->SetHeroDisplay(first);
    // Pictures 1 to 23 join picture 0 and fill the cache to its limit of 24.
    for (int i = 1; i < 24; ++i) viewer_->Remember("/n/" + std::to_string(i) + ".fits", Picture(i));
    EXPECT_EQ(viewer_->PlayCacheCount(), 24);
    viewer_->Remember("/n/24.fits", Picture(24));
    EXPECT_EQ(viewer_->PlayCacheCount(), 24);
    EXPECT_TRUE(viewer_->Lookup("/n/0.fits").isNull());
    EXPECT_EQ(viewer_->PicturesLetGo(), 0);  // on screen: dropped from the cache only
    // The same cache key means the same picture data, not one drawn again to look alike.
    EXPECT_EQ(viewer_->Preview().cacheKey(), first.cacheKey());
    viewer_->Remember("/n/25.fits", Picture(25));
    EXPECT_EQ(viewer_->PicturesLetGo(), 1);  // /n/1.fits was not on screen
    // The same path again keeps the cached picture and lets the new one go.
    const QImage again = viewer_->Remember("/n/25.fits", Picture(99));
    EXPECT_EQ(again.pixelColor(0, 0).red(), 25);
    EXPECT_EQ(viewer_->PicturesLetGo(), 2);
}

TEST_F(FrameViewerTest, PrefetchFromTheLastRowWrapsToTheFirstThree) {
    const auto rows = LoadFour();
    ASSERT_EQ(rows.size(), 4u);
    // Six are asked for but the table has four rows: the prefetch wraps to rows 0, 1 and 2 and
    // stops before the row it started from, which gives three renders.
    viewer_->PrefetchAround(rows[3], 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->PlayCacheCount() == 3; }, 20000));
    // Leaves time for a surplus render to show up in the count below.
    QTest::qWait(100);
    EXPECT_EQ(viewer_->PlaybackRenders(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(viewer_->Lookup(rows[size_t(i)]->Result().Path).isNull()) << i;
    EXPECT_TRUE(viewer_->Lookup(rows[3]->Result().Path).isNull());
}

// An ordinary picture is shown in its own colours; a frame that cannot be drawn any more leaves
// no earlier picture on screen and says why.
TEST_F(FrameViewerTest, APictureShowsInColourAndAFailedRenderClearsThePicture) {
    PictureFiles::Install();
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-picture";
    fs::create_directories(dir);
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(QColor(200, 40, 30));
    const fs::path png = dir / "red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(png.string())));
    auto picture = std::make_shared<engine::FrameResult>();
    picture->Path = png.string();
    const fs::path doomed = dir / "doomed.fits";
    // A copy, since this file is deleted further down and f0 is shared with other tests.
    // Overwriting allows for a copy left by an earlier run.
    fs::copy_file(Field("f0", 10), doomed, fs::copy_options::overwrite_existing);
    // Frames listed before any measuring scan read them: one cut short, one whose header claims
    // far more pixels than any frame holds.
    std::string bytes;
    {
        std::ifstream in(Field("f1", 11), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path cut = dir / "cut.fits", huge = dir / "huge.fits";
    // Half of the bytes keeps the header readable and loses part of the pixels.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::string header;
    // A FITS card is 80 characters long, so each text is filled up with blanks. A header comes in
    // blocks of 2880 bytes: six cards make 480, and 2400 blanks follow below. No pixels are
    // written, so the frame has to be refused by what its header claims.
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
                             "NAXIS1  =               200000", "NAXIS2  =               200000", "END"})
        header += std::string(card) + std::string(80 - std::strlen(card), ' ');
    std::ofstream(huge, std::ios::binary) << header + std::string(2880 - header.size(), ' ');
    const auto listed = [](const fs::path& path) {
        auto result = std::make_shared<engine::FrameResult>();
        result->Path = path.string();
        return result;
    };
    // The order matters, as the rows are picked by index: 0 the picture, 1 a readable frame, 2 the
    // one to be deleted, 3 the cut one, 4 the huge one.
    const auto rows = fake_->Load({picture, Measured(Field("f1", 11)), Measured(doomed), listed(cut), listed(huge)});
    ASSERT_EQ(rows.size(), 5u);

    fake_->Screening.Select(rows[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->HasPicture() && viewer_->PreviewCaption() != "Rendering…"; }, 20000));
    EXPECT_EQ(viewer_->PreviewCaption(), QStringLiteral("The picture as it is. Annotate names what is in it."));
    const QColor shown = viewer_->Preview().pixelColor(viewer_->Preview().width() / 2, viewer_->Preview().height() / 2);
    // The picture was filled with red 200 and green 40, a difference of 160. Drawn in grey the two
    // would be equal.
    EXPECT_GT(shown.red(), shown.green() + 100) << "drawn from its grey luminance instead of its colours";

    // A readable frame is shown first, so there is an earlier picture on screen for the failed
    // render to clear.
    fake_->Screening.Select(rows[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->StretchAvailable(); }, 20000));
    // Deleted only after it was measured and listed, so the row is still there to be selected.
    fs::remove(doomed);
    fake_->Screening.Select(rows[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->PreviewCaption().startsWith("Preview unavailable: "); }, 20000))
        << viewer_->PreviewCaption().toStdString();
    EXPECT_EQ(viewer_->PreviewCaption().toStdString(),
              "Preview unavailable: doomed.fits is not there any more: it was moved or deleted.");
    EXPECT_FALSE(viewer_->HasPicture());
    EXPECT_TRUE(viewer_->Preview().isNull());
    EXPECT_FALSE(viewer_->StretchAvailable());
    // The reasons the frame list gives these files after a scan, never the failure's kind.
    const std::pair<size_t, const char*> unreadable[] = {
        {3, "Preview unavailable: The file is cut short: it ends before all of its pixels."},
        {4, "Preview unavailable: The file claims a frame of 200000 \u00d7 200000 pixels, far more than Orvella can hold."}};
    for (const auto& [index, caption] : unreadable) {
        // Going back to the readable frame before each case clears the last failure, so the
        // caption waited for next belongs to the new selection.
        fake_->Screening.Select(rows[1]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->StretchAvailable(); }, 20000));
        fake_->Screening.Select(rows[index]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->PreviewCaption().startsWith("Preview unavailable: "); }, 20000))
            << viewer_->PreviewCaption().toStdString();
        EXPECT_EQ(viewer_->PreviewCaption().toStdString(), caption);
        EXPECT_FALSE(viewer_->HasPicture());
    }
}

TEST_F(FrameViewerTest, PinningTheBestFrameShowsItOrSaysWhyNot) {
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-best";
    fs::create_directories(dir);
    const fs::path best = dir / "best.fits";
    // A copy of its own, because the second half of the test deletes it.
    fs::copy_file(Field("f2", 12), best, fs::copy_options::overwrite_existing);
    const FramePtr rejected = Measured(Field("f3", 13));
    rejected->Verdict = "bad";
    const FramePtr good = Measured(best);
    good->Verdict = "good";
    // One target, so both frames are of one session whatever their folders are called.
    rejected->Object = good->Object = "M42";
    const auto rows = fake_->Load({rejected, good});
    // The verdicts were set on the results by hand, so they are handed to the rows here, before
    // the best frame is looked for.
    for (const auto& row : rows) row->SetVerdicts(FrameRow::Judged::Of(row->Result()));
    fake_->Screening.Select(rows[0]);
    ASSERT_EQ(viewer_->BestInSession(*rows[0]), rows[1]);

    QFuture<bool> pinned = viewer_->PinBestAsync();
    // The wait keeps the event loop turning while the frame is read. The result is taken only
    // after the future has finished, as asking earlier would block.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinned.isFinished(); }, 20000));
    EXPECT_TRUE(pinned.result());
    EXPECT_EQ(viewer_->ReferenceLabel(), QStringLiteral("best: ") + rows[1]->ShortName());
    EXPECT_FALSE(viewer_->ReferencePreview().isNull());

    // The best frame gone from disk: the pin fails and the status line says why.
    fs::remove(best);
    // The reference from the first pin is still held, yet the call has to read the file again and
    // so notices that it is gone.
    pinned = viewer_->PinBestAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinned.isFinished(); }, 20000));
    EXPECT_FALSE(pinned.result());
    EXPECT_TRUE(fake_->Host->Status.startsWith(QStringLiteral("Could not read the best frame: ")))
        << fake_->Host->Status.toStdString();
    EXPECT_TRUE(fake_->Host->StatusIsError);
}

TEST_F(FrameViewerTest, TwoRefreshesCloseTogetherGiveOnePass) {
    const int before = viewer_->PreviewPasses();
    viewer_->SchedulePreviewRefresh();
    QTest::qWait(100);
    viewer_->SchedulePreviewRefresh();
    // A first timer left running would have had 280 ms to fire. No pass by now shows that the
    // second call started the delay afresh.
    QTest::qWait(180);  // 280 ms after the first call, 180 after the second
    EXPECT_EQ(viewer_->PreviewPasses(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->PreviewPasses() == before + 1; }, 2000));
    // Leaves time for a second pass, in case the first call had kept one of its own.
    QTest::qWait(400);
    EXPECT_EQ(viewer_->PreviewPasses(), before + 1);
}

TEST_F(FrameViewerTest, PreviewStretchAndReference) {
    const auto rows = LoadFour();
    QSignalSpy changed(viewer_, &ObservableObject::PropertyChanged);
    viewer_->SetStretchBlack(-2.8);  // its start value: nothing is announced or redrawn
    EXPECT_EQ(changed.count(), 0);

    fake_->Screening.Select(rows[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->HasPicture() && viewer_->StretchAvailable(); }, 20000))
        << viewer_->PreviewCaption().toStdString();
    EXPECT_TRUE(viewer_->HasHistogram());
    EXPECT_FALSE(viewer_->StarProfile().isNull());
    EXPECT_TRUE(viewer_->StarProfileCaption().startsWith(QStringLiteral("Mean of ")));
    // Drawing a newly selected frame is not counted as a restretch; only redrawing the kept one
    // is.
    EXPECT_EQ(viewer_->Restretches(), 0);

    viewer_->SetReference();
    EXPECT_EQ(viewer_->ReferenceLabel(), QStringLiteral("ref: ") + rows[1]->ShortName());
    EXPECT_TRUE(viewer_->HasReference());
    // Holds the picture drawn with the default stretch, so its cache key can be told from that of
    // the redrawn one.
    const QImage drawn = viewer_->Preview();

    // A slider move redraws the kept frame once and, with a new signature, the reference too.
    viewer_->SetStretchWhite(0.5);
    // The slider is not linear: half way reads 3.2 %, not 50 %.
    EXPECT_EQ(viewer_->StretchWhiteText(), QStringLiteral("3.2 %"));
    // The reference is redrawn after the change, so its signature has to catch up with the
    // viewer's. That redraw is not counted as a restretch: the count below is 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->ReferenceSignature() == viewer_->RenderSignature(); }, 20000));
    EXPECT_EQ(viewer_->Restretches(), 1);
    EXPECT_NE(viewer_->Preview().cacheKey(), drawn.cacheKey());

    // Back to the defaults: one redraw, also when only the strength differed.
    viewer_->ResetStretch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Restretches() == 2; }, 20000));
    viewer_->SetStretchStrength(0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Restretches() == 3; }, 20000));
    viewer_->ResetStretch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Restretches() == 4; }, 20000));
    // Gives a surplus redraw from the last reset time to appear before the count is compared
    // again.
    QTest::qWait(150);
    EXPECT_EQ(viewer_->Restretches(), 4);
    EXPECT_TRUE(viewer_->StretchIsAuto());

    // Playing: no stretch, and no comparing with the best frame.
    viewer_->SetIsPlaying(true);
    EXPECT_FALSE(viewer_->StretchAvailable());
    EXPECT_EQ(viewer_->StretchNote(), QStringLiteral("The stretch is applied to the frames as they play."));
    EXPECT_FALSE(viewer_->CanCompareWithBest());
    viewer_->SetIsPlaying(false);

    viewer_->ClearReference();
    EXPECT_FALSE(viewer_->HasReference());
    EXPECT_TRUE(viewer_->ReferenceLabel().isEmpty());
}

TEST_F(FrameViewerTest, HeaderPaneReadsOnOpeningOnly) {
    const auto rows = LoadFour();
    fake_->Screening.Select(rows[0]);
    viewer_->SetHeaderOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->HeaderShown().empty(); }, 20000));
    // The number of reads once the pane is filled; closing it must not raise it.
    const int reads = viewer_->HeaderReads();
    EXPECT_EQ(viewer_->HeaderTitle(), rows[0]->ShortName());
    EXPECT_TRUE(viewer_->HeaderCountText().endsWith(QStringLiteral(" cards")));
    // Lower case finds the upper case keywords here as well, and the count text changes to its
    // "of" form.
    viewer_->SetHeaderFilter(QStringLiteral("naxis"));
    EXPECT_GE(viewer_->HeaderShown().size(), 3u);  // NAXIS, NAXIS1, NAXIS2
    EXPECT_TRUE(viewer_->HeaderCountText().contains(QStringLiteral(" of ")));

    QSignalSpy open(viewer_, &FrameViewer::HeaderOpenChanged);
    viewer_->SetHeaderOpen(false);
    EXPECT_EQ(open.count(), 1);
    // A read started by closing would need a moment to be counted.
    QTest::qWait(50);
    EXPECT_EQ(viewer_->HeaderReads(), reads);
}

TEST_F(FrameViewerTest, ReferenceAlignComparesComponents) {
    QSignalSpy spy(viewer_, &FrameViewer::ReferenceAlignChanged);
    // No alignment is set at the start, so clearing it again changes nothing and sends no signal.
    viewer_->SetReferenceAlign(std::nullopt);
    EXPECT_EQ(spy.count(), 0);
    viewer_->SetReferenceAlign(QTransform(1, 0, 0, 1, 3, 4));
    // A second transform with equal components sends nothing, so the count stays at 1 after both
    // calls.
    viewer_->SetReferenceAlign(QTransform(1, 0, 0, 1, 3, 4));
    EXPECT_EQ(spy.count(), 1);
    viewer_->SetReferenceAlign(std::nullopt);
    EXPECT_EQ(spy.count(), 2);
    const double nan = std::nan("");
    viewer_->SetReferenceAlign(QTransform(nan, 0, 0, 1, 0, 0));
    // NaN is not equal to itself, so both calls count as changes and the count goes from 2 to 4. A
    // caller that keeps setting such a transform gets a signal each time.
    viewer_->SetReferenceAlign(QTransform(nan, 0, 0, 1, 0, 0));
    EXPECT_EQ(spy.count(), 4);  // a NaN component is never equal
}

TEST_F(FrameViewerTest, OpticsShowForAFullSetOfTilesOrAFieldMap) {
    // Exactly nine tiles make a full set: eight are too few, and ten do not count either.
    const std::pair<size_t, bool> cases[] = {{0, false}, {1, false}, {4, false}, {8, false}, {9, true}, {10, false}};
    for (const auto& [tiles, shown] : cases) {
        viewer_->SetRegionTiles(std::vector<RegionTile>(tiles, RegionTile{QImage(4, 4, QImage::Format_RGB32), "tile"}));
        EXPECT_EQ(viewer_->HasOptics(), shown) << tiles << " tiles";
    }
    // The tiles are cleared first, so the field map alone has to bring the optics up. An empty map
    // is enough; only null means there is none.
    viewer_->SetRegionTiles({});
    viewer_->SetFieldMap(std::make_shared<engine::FwhmMap>());
    EXPECT_TRUE(viewer_->HasOptics());
    viewer_->SetFieldMap(nullptr);
    EXPECT_FALSE(viewer_->HasOptics());
}

TEST_F(FrameViewerTest, SkyTogglesAreSavedOncePerChange) {
    const fs::path file = AppSettings::FilePath();
    const bool start = viewer_->SkyGrid();
    // With the file gone, its presence later proves that a change was saved.
    fs::remove(file);
    viewer_->SetSkyGrid(start);  // no change: nothing saved
    EXPECT_FALSE(fs::exists(file));
    viewer_->SetSkyGrid(!start);
    ASSERT_TRUE(fs::exists(file));
    // Read back from disk, not from the settings in memory. Setting the start value again
    // afterwards leaves the settings as they were found.
    EXPECT_EQ(AppSettings::LoadFrom(file).SkyGrid, !start);
    viewer_->SetSkyGrid(start);
    EXPECT_EQ(AppSettings::LoadFrom(file).SkyGrid, start);
}

TEST(FrameViewerStartTest, SavedSkyStyleIsClamped) {
    AppSettings& settings = AppSettings::Current();
    // A full copy, since the settings are shared by the whole process and the values below would
    // reach other tests.
    const AppSettings saved = settings;
    settings.SkyTextScale = 3;
    settings.SkyLabelBackground = -1;
    settings.SkyDensity = 1.7;
    settings.SkyFont = std::string("No Such Font Family 12345");
    {
        // The viewer takes the saved values over when it is made, so it is built after they are
        // set. 3 is cut to 2.5, -1 raised to 0 and 1.7 cut to 1, and a font that is not installed
        // becomes "Default".
        viewer_fakes::FakeViewer fake;
        EXPECT_EQ(fake.Viewer.SkyTextScale(), 2.5);
        EXPECT_EQ(fake.Viewer.SkyLabelBackground(), 0.0);
        EXPECT_EQ(fake.Viewer.SkyDensity(), 1.0);
        EXPECT_EQ(fake.Viewer.SkyFont(), QStringLiteral("Default"));
        EXPECT_EQ(fake.Viewer.SkyHorizonText(), QStringLiteral("60%"));
    }
    settings.SkyDensity = -0.2;
    {
        // The lower limit of the density needs a viewer of its own, as the first one had already
        // started with 1.7.
        viewer_fakes::FakeViewer fake;
        EXPECT_EQ(fake.Viewer.SkyDensity(), 0.0);
    }
    // The checks above use EXPECT, so this is reached even when one fails. Saving brings the file
    // back in line with the settings in memory.
    settings = saved;
    settings.Save();
}

}  // namespace
}  // namespace halvora::app
