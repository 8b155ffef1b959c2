// The frame settings: the start from the remembered settings and the title, a style bringing its
// own colours, alignment and spacing (and being remembered), the overlay preview and its size
// text, and frame changes counting as unsaved project work.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "EditorFixtures.h"
#include "app/edit/EditorViewModel.h"
#include "base/AppSettings.h"
#include "catalog/PlateSolving.h"
#include "solve/PlateSolution.h"
#include "support/ElsewhereSky.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace halvora::app;
using namespace halvora::app::testing;

namespace {

// One plane of 120 × 80 pixels without a stars layer. The size texts, the crop steps and the plate
// below count on exactly this size.
EditorSource Titled(const QString& title) {
    EditorSource source = SourceOf(1, false, 120, 80);
    source.Title = title;
    return source;
}

}  // namespace

TEST(EditorFrameTest, WithoutRememberedSettingsTheFrameStartsAsAGalleryMatTitledByTheFirstPart) {
    // The settings are shared by the whole process, so each frame test clears the remembered frame
    // first. A style left by an earlier test would otherwise decide how this one starts.
    AppSettings::Current().Frame.reset();
    EditorViewModel vm(Titled(QStringLiteral("M31 · Andromeda Galaxy · 2024")));
    EXPECT_EQ(vm.FrameStyleIndex(), 0);
    EXPECT_EQ(vm.FrameStyleNames().value(0), "Gallery mat");
    // The title is cut at the first " · ", so the name and year after it are dropped.
    EXPECT_EQ(vm.FrameTitle(), "M31");
    EXPECT_FALSE(vm.FrameOn());
    EXPECT_EQ(vm.FrameAlign(), 1);
    EXPECT_TRUE(vm.FrameSpaced());
    // The frame has to be switched on before the look is asked for, because with nothing to draw
    // there is no look to read colours from.
    const auto look = [&] {
        vm.SetFrameOn(true);
        return vm.FrameLookNow();
    }();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->FrameHex, "0A0A0C");
    EXPECT_EQ(look->LineHex, "C9A55C");
    EXPECT_EQ(look->TextHex, "F3EEE2");
}

// The first view model lives in its own block and is gone before the second is built, so the style
// can reach the second only through the shared settings.
TEST(EditorFrameTest, AStyleBringsItsDefaultsAndIsRememberedForTheNextPicture) {
    AppSettings::Current().Frame.reset();
    {
        EditorViewModel vm(Titled(QStringLiteral("NGC 7000")));
        vm.SetFrameOn(true);
        // The style is looked up by its shown name, so the test does not depend on the order of
        // the list.
        vm.SetFrameStyleIndex(int(vm.FrameStyleNames().indexOf(QStringLiteral("Caption band"))));
        const auto look = vm.FrameLookNow();
        ASSERT_TRUE(look);
        EXPECT_EQ(look->FrameHex, "0A0A0C");
        EXPECT_EQ(look->LineHex, "C9A55C");
        EXPECT_EQ(look->TextHex, "FFFFFF");
        EXPECT_EQ(vm.FrameAlign(), 0);
        EXPECT_FALSE(vm.FrameSpaced());
        ASSERT_TRUE(AppSettings::Current().Frame);
        // The settings keep a name of their own for the style, not the "Caption band" shown in the
        // list.
        EXPECT_EQ(AppSettings::Current().Frame->Style, "Caption");
    }
    EditorViewModel next(Titled(QStringLiteral("IC 1396")));
    EXPECT_EQ(next.FrameStyleNames().value(next.FrameStyleIndex()), "Caption band");
    EXPECT_EQ(next.FrameAlign(), 0);
    // The style is carried over but the switch is not: the first picture had its frame on, and the
    // next still starts without one.
    EXPECT_FALSE(next.FrameOn());
}

TEST(EditorFrameTest, TheOverlayFollowsTheNewestRequestAndClearsWhenTheFrameGoes) {
    AppSettings::Current().Frame.reset();  // a gallery mat, with margins on every side
    EditorViewModel vm(Titled(QStringLiteral("M 42")));
    ASSERT_TRUE(WaitForRender(vm));
    vm.SetFrameOn(true);
    vm.SetFrameBorder(2.0);  // a second request while the first may still run
    // The size text stays empty until an overlay has been drawn, which makes it the sign that a
    // result has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.FrameSizeText().isEmpty(); }, 20000));
    // Leaves time for a late result of the first request to land, so that the values read below
    // would show it if it replaced the newer one.
    QTest::qWait(200);
    // The rectangle is not an area: x and y hold the left and top margins, width and height the
    // right and bottom ones. The saved width is therefore x + 120 + width.
    const QRectF margin = vm.FrameMargin();
    EXPECT_GT(margin.x(), 0);
    EXPECT_GT(margin.height(), 0);
    EXPECT_FALSE(vm.FrameOverlay().Image().isNull());
    EXPECT_EQ(vm.FrameSizeText(), QStringLiteral("Saved at %1 × %2")
                                      .arg(qRound64(margin.x() + 120 + margin.width()))
                                      .arg(qRound64(margin.y() + 80 + margin.height())));
    // The second request's margins: a narrower border gives narrower margins.
    vm.SetFrameBorder(0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.FrameMargin().x() < margin.x(); }, 20000));
    vm.SetFrameOn(false);
    // Checked without a wait, since switching the frame off must clear the overlay, margins and
    // size text at once.
    EXPECT_TRUE(vm.FrameOverlay().Image().isNull());
    EXPECT_EQ(vm.FrameMargin(), QRectF());
    EXPECT_EQ(vm.FrameSizeText(), "");
}

TEST(EditorFrameTest, TheOverlayIsDrawnAgainWhenAStepChangesThePictureSize) {
    AppSettings::Current().Frame.reset();
    EditorViewModel vm(Titled(QStringLiteral("M 42")));
    ASSERT_TRUE(WaitForRender(vm));
    // The saved size the window shows must add the current margins to the current picture.
    const auto sizeMatchesPicture = [&] {
        const QRectF m = vm.FrameMargin();
        return vm.FrameSizeText() == QStringLiteral("Saved at %1 × %2")
                                         .arg(qRound64(m.x() + vm.ImageWidth() + m.width()))
                                         .arg(qRound64(m.y() + vm.ImageHeight() + m.height()));
    };
    vm.SetFrameOn(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.FrameSizeText().isEmpty(); }, 20000));
    ASSERT_TRUE(sizeMatchesPicture());
    // The rows depend on their order, as each runs on what the one before left: the crop makes 64
    // × 48, undo brings back 120 × 80, and redo returns to 64 × 48.
    const struct {
        const char* step;
        std::function<bool()> run;
        int width, height;
    } steps[] = {
        {"crop",
         [&] {
             vm.SetIsCropping(true);
             // Left, top, width and height in picture pixels. The selection ends at 84 × 58,
             // inside the 120 × 80 picture, so nothing is clipped and the result is exactly 64 ×
             // 48.
             vm.SetCropSelection(QRectF(20, 10, 64, 48));
             QFuture<void> done = vm.ApplyCropAsync();
             return QTest::qWaitFor([&] { return done.isFinished(); }, 60000);
         },
         64, 48},
        {"undo", [&] { return vm.Undo(); }, 120, 80},
        {"redo", [&] { return vm.Redo(); }, 64, 48},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(s.run()) << s.step;
        ASSERT_EQ(vm.ImageWidth(), s.width) << s.step;
        ASSERT_EQ(vm.ImageHeight(), s.height) << s.step;
        // The picture size changes first and the overlay follows later, so the text is waited for
        // while the sizes above are compared directly.
        EXPECT_TRUE(QTest::qWaitFor(sizeMatchesPicture, 20000)) << s.step << ": " << vm.FrameSizeText().toStdString();
        ASSERT_TRUE(WaitForRender(vm)) << s.step;
    }
}

TEST(EditorFrameTest, FrameChangesCountAsUnsavedWork) {
    AppSettings::Current().Frame.reset();
    EditorViewModel vm(Titled(QStringLiteral("M 42")));
    EXPECT_FALSE(vm.HasUnsavedChanges());
    vm.SetFrameOn(true);
    EXPECT_TRUE(vm.HasUnsavedChanges());
    vm.SetFrameOn(false);
    // Going back to the starting state counts as no change, so the answer comes from comparing
    // states and not from a mark that stays once set.
    EXPECT_FALSE(vm.HasUnsavedChanges());
    // The subtitle counts even while the frame is off.
    vm.SetFrameSubtitle(QStringLiteral("Ha 2 h"));
    EXPECT_TRUE(vm.HasUnsavedChanges());
    // Not part of a project: no unsaved work.
    vm.SetFrameSubtitle(QString());
    // With the subtitle empty again, the border is the only thing that differs from the start.
    vm.SetFrameBorder(1.5);
    EXPECT_FALSE(vm.HasUnsavedChanges());
}

namespace {

// A plate solved on the opened 120 × 80 picture: 2″ per pixel, north up.
std::shared_ptr<const halvora::engine::solve::PlateSolution> OrionPlate() {
    auto plate = std::make_shared<halvora::engine::solve::PlateSolution>();
    plate->RaDeg = 83.8;
    plate->DecDeg = -5.4;
    plate->PixelScaleArcsec = 2;
    plate->SensorWidth = 120;
    plate->SensorHeight = 80;
    // Arcseconds to degrees to radians: 2″ is about 0.0000097 radians.
    const double radiansPerPixel = 2.0 / 3600 * M_PI / 180;
    // Negative because right ascension grows towards the left when north is up.
    plate->CdXX = -radiansPerPixel;
    plate->CdYY = radiansPerPixel;
    return plate;
}

}  // namespace

TEST(EditorSkyTest, TheOpenedPlateAnnotatesThePictureWhileItsPixelsLineUp) {
    AppSettings::Current().Frame.reset();
    EditorSource source = Titled(QStringLiteral("M 42"));
    source.Plate = OrionPlate();
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));
    vm.SetAnnotateOn(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.AnnotateNote().startsWith("Centre"); }, 20000))
        << vm.AnnotateNote().toStdString();
    // 83.8° is 5h 35.2m and -5.4° is 5° 24′ south. At 2″ per pixel, 120 × 80 pixels span 240″ ×
    // 160″, which is 4′ × 2.7′ and rounds to 4′ × 3′.
    EXPECT_EQ(vm.AnnotateNote(), "Centre RA 5h 35m, Dec −5° 24′ · 4′ × 3′ · 2″ per pixel");
    ASSERT_TRUE(vm.NotesNow());
    EXPECT_DOUBLE_EQ(vm.NotesNow()->ArcsecPerPixel, 2);
    // Without the frame the annotations come alone, over the picture.
    const auto look = vm.FrameLookNow();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->Style, orvella::framing::FrameStyle::Overlay);
    EXPECT_TRUE(look->Notes);
    vm.SetAnnotateOn(false);
    // Frame and annotations are both off now, so there is nothing left to draw.
    EXPECT_FALSE(vm.FrameLookNow());
}

TEST(EditorSkyTest, AfterAFlipThePlateIsNotUsedAndAFailedSearchIsTriedAgain) {
    using halvora::engine::solve::PlateSolving;
    PlateSolving::Close();  // no star database: a solve cannot run
    EditorSource source = Titled(QStringLiteral("M 42"));
    source.Plate = OrionPlate();
    EditorViewModel vm(source);
    ASSERT_TRUE(WaitForRender(vm));
    // The flip moves the pixels, so the plate of the opened picture no longer fits them and a new
    // search is needed.
    QFuture<void> flipped = vm.OrientAsync(4, QStringLiteral("Flipped top to bottom"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return flipped.isFinished(); }, 20000));
    vm.SetAnnotateOn(true);
    // No wait here: without a database the answer is set before the call returns.
    EXPECT_EQ(vm.AnnotateNote(), "The star database is not installed, so the picture's place on the sky cannot be "
                                 "found. Install it in Settings.");
    EXPECT_FALSE(vm.NotesNow());
    // Switched on again: searched again, not left with the old answer for good.
    vm.SetAnnotateNote(QString());
    vm.SetAnnotateOn(false);
    vm.SetAnnotateOn(true);
    EXPECT_FALSE(vm.AnnotateNote().isEmpty());
}

TEST(EditorSkyTest, ASearchThatFindsNoPlaceSaysWhy) {
    using halvora::engine::solve::PlateSolving;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvella-editor-sky-" + std::to_string(::getpid()) + ".ovdb");
    // With a database open the search really runs, and its failure comes from the picture and not
    // from a missing installation.
    ASSERT_TRUE(OpenElsewhereSky(file));
    // The test picture holds four stars: too few to form a pattern.
    EditorViewModel vm(Titled(QStringLiteral("M 42")));
    ASSERT_TRUE(WaitForRender(vm));
    vm.SetAnnotateOn(true);
    // The outcome is only stored here, because a failed ASSERT leaves the test at once and would
    // skip closing the database and removing its file.
    const bool ended = QTest::qWaitFor([&] { return vm.AnnotateNote().startsWith("Could not"); }, 60000);
    PlateSolving::Close();
    std::filesystem::remove(file);
    ASSERT_TRUE(ended) << vm.AnnotateNote().toStdString();
    EXPECT_EQ(vm.AnnotateNote(),
              "Could not find where the picture is on the sky. Too few stars stood out in it to form patterns.");
    EXPECT_FALSE(vm.NotesNow());
}

// A logo that is no picture is refused with a sentence; switching the logo on before any logo file
// is chosen, with nothing else drawn, keeps the remembered settings as they were.
TEST(EditorFrameTest, AnUnreadableLogoOrALogoWithoutAFileRemembersNothing) {
    AppSettings::Current().Frame.reset();
    EditorViewModel vm(Titled(QStringLiteral("M 42")));
    const std::filesystem::path notALogo =
        std::filesystem::path(std::getenv("ORVELLA_TEST_ROOT")) / ("not-a-logo-" + std::to_string(::getpid()) + ".png");
    { std::ofstream(notALogo) << "plain text"; }
    vm.SetLogo(QString::fromStdString(notALogo.string()));
    EXPECT_EQ(vm.Status(), QStringLiteral("Could not read ") + QString::fromStdString(notALogo.filename().string()) +
                               QStringLiteral(" as a picture (PNG, JPG or WebP)."));
    EXPECT_TRUE(vm.StatusIsError());
    // The refused path is not kept, so the logo has no file when it is switched on below.
    EXPECT_TRUE(vm.LogoPath().isEmpty());

    vm.SetLogoOn(true);
    EXPECT_FALSE(vm.FrameLookNow());
    EXPECT_FALSE(AppSettings::Current().Frame) << "a logo with no file was remembered";
    vm.SetFrameOn(true);
    // The frame gives the look something to draw, and from then on the settings are remembered.
    EXPECT_TRUE(AppSettings::Current().Frame);
}

// The remembered logo comes back with the next picture while its file is still there; a file that
// has gone since is dropped, and the logo starts off.
TEST(EditorFrameTest, ARememberedLogoIsKeptOnlyWhileItsFileExists) {
    const std::filesystem::path root(std::getenv("ORVELLA_TEST_ROOT"));
    const std::filesystem::path kept = root / ("kept-logo-" + std::to_string(::getpid()) + ".png");
    const std::filesystem::path gone = root / ("gone-logo-" + std::to_string(::getpid()) + ".png");
    QImage logo(8, 8, QImage::Format_ARGB32);
    logo.fill(Qt::white);
    ASSERT_TRUE(logo.save(QString::fromStdString(kept.string())));
    // Makes sure the second case has no file, even if an earlier run left one under the same name.
    std::filesystem::remove(gone);
    const struct {
        std::filesystem::path file;
        bool exists;
    } cases[] = {{kept, true}, {gone, false}};
    for (const auto& c : cases) {
        auto saved = std::make_shared<SavedFrame>();
        saved->LogoOn = true;
        saved->LogoPath = c.file.string();
        // Must be set before the view model is built, which takes its logo from the remembered
        // settings as it starts.
        AppSettings::Current().Frame = saved;
        EditorViewModel vm(Titled(QStringLiteral("M 42")));
        EXPECT_EQ(vm.LogoPath(), c.exists ? QString::fromStdString(c.file.string()) : QString()) << c.file;
        EXPECT_EQ(vm.LogoOn(), c.exists) << c.file;
    }
    // Later tests share these settings and should not meet a logo path whose file is about to be
    // removed.
    AppSettings::Current().Frame.reset();
    std::filesystem::remove(kept);
}
