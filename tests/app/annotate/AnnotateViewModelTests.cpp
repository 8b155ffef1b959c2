// The annotate tool's view model on real files: a FITS stack written by the project's FITS writer
// with TAN cards, JPEG pictures, a stand-in plate solver and stand-in clipboards.
#include "annotate/AnnotateViewModel.h"

#include "core/InvalidOperationError.h"
#include "export/JxlNative.h"
#include "export/StackImageWriter.h"
#include "framing/PictureFrame.h"
#include "framing/Typefaces.h"
#include "engine/stacking/FitsWriter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

namespace halvora::app::annotate {
namespace {

namespace fs = std::filesystem;
using engine::solve::PlateSolution;
using engine::stacking::StretchedImage;

// The expected texts below depend on this size: 800 × 600 at 3″ per pixel reads as 40′ × 30′, and
// the copy note spells out 800 × 600. It also lies under the 2400 pixel preview limit, so previews
// keep these dimensions.
constexpr int kW = 800;
constexpr int kH = 600;

// Centred on M 51 at 3″ per pixel, north up and east left.
PlateSolution M51()
{
    PlateSolution s;
    s.RaDeg = 202.47;
    s.DecDeg = 47.195;
    s.PixelScaleArcsec = 3;
    s.SensorWidth = kW;
    s.SensorHeight = kH;
    s.FovWidthDeg = kW * 3 / 3600.0;
    s.FovHeightDeg = kH * 3 / 3600.0;
    // Radians per pixel: 3″ is about 1.45e-5 rad. The scale, the field and the matrix describe the
    // same geometry and must be changed together.
    const double perPixel = 3 / 3600.0 * std::numbers::pi / 180;
    s.CdXX = -perPixel;
    s.CdYY = perPixel;
    return s;
}

// A dim sky with noise and a few stars, rows bottom first.
std::vector<float> Sky(int w, int h)
{
    // The fixed seed gives the same sky on each call, so the FITS stack and the JPEG show the same
    // field.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 5);
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (float& v : plane) v = 1000 + noise(random);
    for (int k = 0; k < 30; ++k) {
        // Centres stay at least 20 pixels from the edges, so the 6 pixel reach of a star needs no
        // bounds check. With w = 800, k = 8 gives 20 + 776 % 760 = 36. Both sides must be larger
        // than 40, or the remainder has no valid divisor.
        const double cx = 20 + (k * 97) % (w - 40);
        const double cy = 20 + (k * 61) % (h - 40);
        for (int y = static_cast<int>(cy) - 6; y <= cy + 6; ++y)
            for (int x = static_cast<int>(cx) - 6; x <= cx + 6; ++x)
                plane[static_cast<std::size_t>(y) * w + x] +=
                    static_cast<float>(20000 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 4.5));
    }
    // One blank and one negative sample, as real stacks can hold, so that readers of the plane
    // have to cope with both. They are set last and lie in row 0, which no star reaches.
    plane[5] = std::nanf("");
    plane[6] = -3;
    return plane;
}

// Gives the folder the tests here share, making it on first use. ORVELLA_TEST_ROOT must be set in
// the environment. Creating a folder that exists is no error, so each helper can call this freely.
fs::path Folder()
{
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "annotate";
    fs::create_directories(folder);
    return folder;
}

// Gives a stack that knows its place on the sky through its header cards. It is written once and
// reused by later tests, so if the test folder is kept between runs, a change to Sky or M51 takes
// effect only after m51.fits is deleted.
fs::path WcsFits()
{
    const fs::path path = Folder() / "m51.fits";
    if (!fs::exists(path)) {
        const std::vector<std::vector<float>> planes = {Sky(kW, kH)};
        const auto cards = M51().ToFitsWcsCards(1);
        engine::stacking::FitsWriter::WritePlanes(path, planes, kW, kH, cards);
    }
    return path;
}

// Gives the same sky as WcsFits but without a place on the sky, so loading it has to go through
// the solver. It is also written once and then reused.
fs::path Jpeg()
{
    const fs::path path = Folder() / "field.jpg";
    if (!fs::exists(path)) {
        const std::vector<float> sky = Sky(kW, kH);
        std::vector<uint16_t> samples(sky.size());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A blank (NaN) sample is black: NaN has no 16-bit value.
                const float v = sky[static_cast<std::size_t>(y) * kW + x] * 3.0f;
                // The rows are turned over, as the sky starts at the bottom and a picture at the
                // top: y = 0 lands in row 599. The factor 3 puts the background near 3000 and a
                // single star's peak near 63000; overlapping stars may go beyond 65535 and are
                // clamped, and the negative sample becomes 0.
                samples[static_cast<std::size_t>(kH - 1 - y) * kW + x] =
                    std::isnan(v) ? uint16_t(0) : static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f));
            }
        StackImageWriter::WriteJpeg(StretchedImage(std::move(samples), kW, kH, 1), path);
    }
    return path;
}

// Waits for the operation, then for every composition still running to land.
void Await(const QFuture<void>& future)
{
    // The wait keeps the event loop turning, which results handed back to this thread need. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 300000)); // sanitizer builds are slow
    ASSERT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 300000));
    // An idle pool does not prove delivery: the last result may still be queued for this thread,
    // and this short wait lets it run.
    QTest::qWait(20);
}

// The second half of Await, for setters and Clear, which start or drop compositions without
// returning a future to wait on.
void Settle()
{
    ASSERT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 300000));
    QTest::qWait(20);
}

// Replaces the plate solver with a fixed answer and counts how often it is asked. Tests fill it by
// position, as in {true, M51()}, so the order of the fields matters.
struct StandInSolver
{
    bool Available = true;
    // Empty means that solving fails, for the reason held in Why.
    std::optional<PlateSolution> Answer;
    // What the solver says when it has no answer.
    engine::solve::SolveFailure Why = engine::solve::SolveFailure::PatternsExhausted;
    // Shared rather than copied, so the count is still readable here after Install has handed the
    // callbacks to the model. The tests read it only after Await.
    std::shared_ptr<int> Calls = std::make_shared<int>(0);

    void Install(AnnotateViewModel& vm) const
    {
        // The callbacks hold copies of the fields, so a temporary StandInSolver will do, and later
        // changes to the fields do not reach the model. The first callback tells whether a star
        // database is there, the second solves.
        vm.SetSolver([available = Available] { return available; },
                     [answer = Answer, why = Why, calls = Calls](const std::vector<std::vector<float>>&, int, int,
                                                                 engine::solve::SolveReport* report) {
                         ++*calls;
                         // The reason is filled in only when there is no answer, and only if the
                         // caller passed a report.
                         if (!answer && report) report->Failure = why;
                         return answer;
                     });
    }
};

// Reads up to n leading bytes to compare with a format's signature. A shorter file gives fewer
// bytes and one that cannot be opened gives none, so the comparison fails without reading past the
// data.
std::vector<uint8_t> Head(const fs::path& path, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(n);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

TEST(AnnotateViewModel, FreshModelDefaultsAndDependentProperties)
{
    AnnotateViewModel vm;
    // The expected font is looked up the same way instead of being spelled out, because the
    // installed families differ between machines.
    EXPECT_EQ(vm.NotesFont(),
              orvella::framing::PictureFrame::FirstFound(orvella::framing::PictureFrame::SansFamilies(),
                                                         orvella::framing::Families()));
    EXPECT_EQ(vm.NotesMarkColour().Hex, QStringLiteral("F3EEE2"));
    EXPECT_EQ(vm.NotesMarkColour().Name, QStringLiteral("Ivory"));
    EXPECT_EQ(vm.NotesTextColour(), vm.NotesMarkColour());
    EXPECT_EQ(vm.Colours().size(), 13u);
    EXPECT_TRUE(vm.ShowLanding());
    EXPECT_FALSE(vm.CanSave());
    EXPECT_TRUE(vm.Idle());

    EXPECT_EQ(vm.InsetLinesLabel(), QStringLiteral("Columns"));
    // Only the side decides this label, and the one change of side must announce it exactly once
    // for the page's binding to follow.
    QSignalSpy label(&vm, &AnnotateViewModel::InsetLinesLabelChanged);
    vm.SetInsetSideIndex(2);
    EXPECT_EQ(vm.InsetLinesLabel(), QStringLiteral("Rows"));
    EXPECT_EQ(label.count(), 1);
    EXPECT_TRUE(vm.InsetLinesFree());
    // Links index 2 takes away the free choice of lines; the side alone, set above, does not.
    vm.SetInsetLinksIndex(2);
    EXPECT_FALSE(vm.InsetLinesFree());

    EXPECT_EQ(vm.DefaultOf(QStringLiteral("InsetZoom")), 1.6);
    EXPECT_EQ(vm.DefaultOf(QStringLiteral("NotesDensity")), 0.7);
    // A text setting has no numeric default to return.
    EXPECT_FALSE(vm.DefaultOf(QStringLiteral("InsetHeading")));

    vm.ApplyInsetPreset(QStringLiteral("museum"));
    EXPECT_TRUE(vm.InsetsOn());
    EXPECT_EQ(vm.InsetPaperIndex(), 3);
    EXPECT_EQ(vm.InsetShapeIndex(), 0);
    EXPECT_TRUE(vm.InsetFrameLine());
    EXPECT_EQ(vm.InsetLinksIndex(), 1);
    EXPECT_TRUE(vm.InsetHeadingOn());
    EXPECT_TRUE(vm.InsetDetails());
    // Applied on top of museum, so it must also undo what that preset set: the heading goes off
    // again.
    vm.ApplyInsetPreset(QStringLiteral("minimal"));
    EXPECT_EQ(vm.InsetShapeIndex(), 2);
    EXPECT_FALSE(vm.InsetHeadingOn());
}

TEST(AnnotateViewModel, CentreNoteTexts)
{
    // 202.47° / 15 is 13.498 h, or 13h 29.9m, which rounds to 30m. 359.99° rounds up to 24h 00m
    // and must wrap to 0h, and -15° is first brought round to 345°, which is 23h.
    EXPECT_EQ(AnnotateViewModel::Ra(202.47), QStringLiteral("RA 13h 30m"));
    EXPECT_EQ(AnnotateViewModel::Ra(359.99), QStringLiteral("RA 0h 00m"));
    EXPECT_EQ(AnnotateViewModel::Ra(-15), QStringLiteral("RA 23h 00m"));
    EXPECT_EQ(AnnotateViewModel::Dec(47.195), QStringLiteral("Dec +47° 12′"));
    // The sign is the typographic minus U+2212, not a hyphen, and 0.02° is 1.2′, shown with two
    // digits as 01′.
    EXPECT_EQ(AnnotateViewModel::Dec(-5.02), QStringLiteral("Dec \u22125° 01′"));
    // 0.9999° is 59.99′, which rounds to 60′ and has to carry into the degrees instead of reading
    // 10° 60′.
    EXPECT_EQ(AnnotateViewModel::Dec(10.9999), QStringLiteral("Dec +11° 00′"));
    EXPECT_EQ(AnnotateViewModel::Fov(1.234), QStringLiteral("1.23°"));
    EXPECT_EQ(AnnotateViewModel::Fov(2), QStringLiteral("2.0°"));
    EXPECT_EQ(AnnotateViewModel::Fov(0.5), QStringLiteral("30′"));
    EXPECT_EQ(AnnotateViewModel::Fov(0.8), QStringLiteral("48′"));
    // Below one degree the field is given in minutes, but this one would round to 60′, so it moves
    // up to degrees.
    EXPECT_EQ(AnnotateViewModel::Fov(0.9999999), QStringLiteral("1.0°"));
}

TEST(AnnotateViewModel, PicturesShrinkToAtMost2400PixelsAndConvertBothWays)
{
    QImage large(3000, 2400, QImage::Format_RGBA8888);
    large.fill(QColor(10, 20, 30));
    const QImage shrunk = AnnotateViewModel::Shrunk(large);
    // The longer side sets the scale: 2400 / 3000 = 0.8, and 2400 × 0.8 = 1920.
    EXPECT_EQ(shrunk.size(), QSize(2400, 1920));
    EXPECT_EQ(shrunk.pixelColor(1200, 960), QColor(10, 20, 30));
    QImage small(2000, 1500, QImage::Format_RGBA8888);
    small.fill(QColor(1, 2, 3));
    EXPECT_EQ(AnnotateViewModel::Shrunk(small), small);

    // 16-bit grey to bytes (v × 255 + 32767) / 65535 and back × 257.
    const StretchedImage grey({0, 257, 32896, 65535}, 2, 2, 1);
    // 257 gives (65535 + 32767) / 65535 = 1 in whole numbers, and 32896, which is 128 × 257, gives
    // 128.
    const QImage bitmap = AnnotateViewModel::ToBitmap(grey);
    EXPECT_EQ(bitmap.pixelColor(1, 0), QColor(1, 1, 1));
    EXPECT_EQ(bitmap.pixelColor(0, 1), QColor(128, 128, 128));
    const StretchedImage back = AnnotateViewModel::ToStretched(bitmap);
    // Grey comes back as three channels, so sample 3 × 3 is the red of the last pixel and 2 × 3 +
    // 1 the green of the third. 255 × 257 = 65535 brings white back exactly.
    EXPECT_EQ(back.Channels, 3);
    EXPECT_EQ(back.Samples[3 * 3], 65535);
    EXPECT_EQ(back.Samples[2 * 3 + 1], 128 * 257);
}

TEST(AnnotateViewModel, AStackWithTanCardsIsAnnotatedWithoutSolving)
{
    AnnotateViewModel vm;
    // Checks the close-up list's model rules at each change during the whole test, and aborts on
    // the first signal or index that does not fit.
    QAbstractItemModelTester tester(vm.InsetObjects(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    StandInSolver solver;
    solver.Install(vm);
    QStringList notes;
    QObject::connect(&vm, &AnnotateViewModel::NoteChanged, [&] { notes << vm.Note(); });
    Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
    // The header cards already give the place, so the solver must not be asked even though it is
    // available.
    EXPECT_EQ(*solver.Calls, 0);
    EXPECT_TRUE(vm.Solved());
    EXPECT_TRUE(vm.CanSave());
    EXPECT_FALSE(vm.Busy());
    EXPECT_FALSE(vm.NoteIsError());
    EXPECT_EQ(vm.FileName(), QStringLiteral("m51.fits"));
    EXPECT_EQ(vm.SuggestedName(), QStringLiteral("m51_annotated.jpg"));
    ASSERT_GE(notes.size(), 2);
    EXPECT_EQ(notes.front(), QStringLiteral("Reading the picture…"));
    // Just the reading note and the final centre note: a third would mean that the search for the
    // place was announced without being needed.
    EXPECT_EQ(notes.size(), 2) << notes.join(" | ").toStdString();
    EXPECT_TRUE(vm.Note().startsWith(QStringLiteral("Centre RA 13h 30m, Dec +47° 12′ · "))) << vm.Note().toStdString();
    EXPECT_EQ(vm.Note(), QStringLiteral("Centre RA 13h 30m, Dec +47° 12′ · 40′ × 30′ · 3″ per pixel"));
    ASSERT_FALSE(vm.Picture().isNull());
    EXPECT_EQ(vm.Picture().size(), QSize(kW, kH));

    // The catalogue's objects inside the picture, the first six ticked.
    const auto& rows = vm.InsetObjects()->Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(vm.HasInsetObjects());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Chosen, i < 6);
        // Marks are in pixels of the picture, with the right and bottom limits excluded.
        EXPECT_TRUE(rows[i].Mark.X >= 0 && rows[i].Mark.X < kW && rows[i].Mark.Y >= 0 && rows[i].Mark.Y < kH);
    }
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.Name.startsWith("M51"); }));

    // Settings redraw once per actual change; status properties never do.
    int before = vm.RedrawCount();
    vm.SetNotesGrid(true);
    vm.SetNotesGrid(true);
    vm.SetInsetZoom(2.5);
    vm.SetNote(QStringLiteral("x"), false);
    EXPECT_EQ(vm.RedrawCount() - before, 2);
    Settle();

    // "None" then "All": two redraws in all, every row ticked.
    before = vm.RedrawCount();
    // Six rows are ticked at this point, so both calls change something. Each must ask for a
    // single redraw, however many rows it touches.
    vm.ChooseAllInsets(false);
    vm.ChooseAllInsets(true);
    EXPECT_EQ(vm.RedrawCount() - before, 2);
    for (const auto& r : vm.InsetObjects()->Rows()) EXPECT_TRUE(r.Chosen);
    // Ticking one row while insets are off still redraws, and the preview keeps its own size.
    before = vm.RedrawCount();
    // All rows are ticked by now, so clearing the first is a real change. It goes through the
    // model's role, the way a view edits a row.
    vm.InsetObjects()->setData(vm.InsetObjects()->index(0), false, InsetObjectList::ChosenRole);
    EXPECT_EQ(vm.RedrawCount() - before, 1);
    Settle();
    EXPECT_EQ(vm.Picture().size(), QSize(kW, kH));

    // The composed preview is no blank picture: saved as PNG and read back it holds the ivory marks.
    const QString png = QString::fromStdString((Folder() / "preview.png").string());
    ASSERT_TRUE(vm.Picture().save(png));
    const QImage read(png);
    int ivory = 0;
    for (int y = 0; y < read.height(); ++y)
        for (int x = 0; x < read.width(); ++x) {
            const QColor c = read.pixelColor(x, y);
            // The default mark colour F3EEE2 is 243, 238, 226, which clears all three limits; blue
            // has the lowest limit because it is the weakest channel of ivory.
            if (c.red() > 200 && c.green() > 200 && c.blue() > 180) ++ivory;
        }
    EXPECT_GT(ivory, 50);
}

TEST(AnnotateViewModel, ThePictureShowsItsNotesAsSoonAsItsPlaceIsKnown)
{
    AnnotateViewModel vm;
    Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
    ASSERT_TRUE(vm.Solved());
    const QImage onLoad = vm.Picture();
    ASSERT_FALSE(onLoad.isNull());

    // Redrawn from the same settings, the picture is what the load showed.
    vm.SetNotesGrid(!vm.NotesGrid());
    // Two toggles restore the setting but still ask for fresh compositions, so the comparison is
    // with a newly drawn picture and not with the one from the load.
    vm.SetNotesGrid(!vm.NotesGrid());
    Settle();
    const QImage redrawn = vm.Picture();
    EXPECT_TRUE(onLoad == redrawn);

    // And those settings draw something: without the object marks the picture differs.
    vm.SetNotesObjects(false);
    Settle();
    // Guards the equality above: two pictures without any notes would be equal as well.
    EXPECT_FALSE(vm.Picture() == redrawn);
}

TEST(AnnotateViewModel, AnOlderSlowerCompositionNeverReplacesANewerOne)
{
    AnnotateViewModel vm;
    Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
    ASSERT_TRUE(vm.Solved());
    std::vector<QSize> shown;
    // Records each picture the model shows, not just the last, so a stale one that appears only
    // for a moment is caught too.
    QObject::connect(&vm, &AnnotateViewModel::PictureChanged, [&] { shown.push_back(vm.Picture().size()); });
    for (int round = 0; round < 5; ++round) {
        // Both compositions are asked for before Settle waits, so they can overlap on the pool and
        // finish in either order. Repeating the pair gives the slower one several chances to come
        // in last.
        vm.SetInsetsOn(true);  // a wider canvas with close-ups, slower
        vm.SetInsetsOn(false); // the picture alone, started last
        Settle();
    }
    ASSERT_FALSE(shown.empty());
    for (const QSize& size : shown) EXPECT_EQ(size, QSize(kW, kH));
    // Proves that close-ups do widen the picture; otherwise the size check above could not tell
    // the two compositions apart.
    vm.SetInsetsOn(true);
    Settle();
    EXPECT_GT(vm.Picture().width(), kW);
}

TEST(AnnotateViewModel, SavesByExtensionThroughAPartFile)
{
    AnnotateViewModel vm;
    vm.SetInsetsOn(true);
    Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
    ASSERT_TRUE(vm.CanSave());
    const fs::path folder = Folder() / "saved";
    fs::create_directories(folder);

    // The capitals check that the extension is matched without regard to case; the file must start
    // with the JPEG signature FF D8 FF.
    Await(vm.SaveAsync(QString::fromStdString((folder / "a.JPG").string())));
    EXPECT_EQ(vm.Note(), QStringLiteral("Saved a.JPG."));
    EXPECT_EQ(Head(folder / "a.JPG", 3), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));

    Await(vm.SaveAsync(QString::fromStdString((folder / "b.tiff").string())));
    EXPECT_EQ(vm.Note(), QStringLiteral("Saved b.tiff."));
    // II marks little-endian byte order and 42 is TIFF's fixed number, here in two bytes.
    EXPECT_EQ(Head(folder / "b.tiff", 4), (std::vector<uint8_t>{'I', 'I', 42, 0}));
    // Close-ups widen the picture; a 16-bit RGB TIFF holds 6 bytes a pixel.
    EXPECT_GT(fs::file_size(folder / "b.tiff"), static_cast<std::uintmax_t>(kW) * kH * 6);

    // Any other name gets a 16-bit TIFF under that very name.
    for (const char* name : {"c.png", "f"}) {
        // One name has an extension that is not among the supported ones and the other has none;
        // neither may be refused or renamed.
        Await(vm.SaveAsync(QString::fromStdString((folder / name).string())));
        EXPECT_EQ(vm.Note(), QStringLiteral("Saved ") + QString::fromUtf8(name) + QStringLiteral(".")) << name;
        EXPECT_EQ(Head(folder / name, 4), (std::vector<uint8_t>{'I', 'I', 42, 0})) << name;
        EXPECT_FALSE(fs::exists(folder / (std::string(name) + ".tif"))) << name;
    }

    Await(vm.SaveAsync(QString::fromStdString((folder / "d.jxl").string())));
    // Whether JPEG XL can be written depends on the library found at run time, so both outcomes
    // are covered: a real file, or an error note and no file.
    if (JxlNative::Version()) {
        EXPECT_EQ(vm.Note(), QStringLiteral("Saved d.jxl."));
        const auto head = Head(folder / "d.jxl", 2);
        // A JPEG XL file may be a bare codestream, starting FF 0A, or a container, whose first box
        // is 12 bytes long and named JXL. Either is accepted.
        const bool codestream = head == std::vector<uint8_t>{0xFF, 0x0A};
        const bool container = Head(folder / "d.jxl", 8) == std::vector<uint8_t>{0, 0, 0, 0x0C, 'J', 'X', 'L', ' '};
        EXPECT_TRUE(codestream || container);
    } else {
        EXPECT_TRUE(vm.NoteIsError());
        EXPECT_TRUE(vm.Note().startsWith(QStringLiteral("Could not save d.jxl: ")));
        EXPECT_FALSE(fs::exists(folder / "d.jxl"));
    }
    // Looks over the folder after all the saves above, so a part file left by any of them,
    // including a failed JPEG XL save, shows up here.
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_NE(entry.path().extension(), ".part");
    EXPECT_FALSE(vm.Busy());

    // A folder that is not there: the save fails with a sentence, nothing left behind.
    Await(vm.SaveAsync(QString::fromStdString((folder / "missing" / "e.jpg").string())));
    EXPECT_TRUE(vm.NoteIsError());
    EXPECT_TRUE(vm.Note().startsWith(QStringLiteral("Could not save e.jpg: "))) << vm.Note().toStdString();
    EXPECT_FALSE(vm.Busy());
}

TEST(AnnotateViewModel, APictureWithoutPlaceShowsWhySaveStaysOff)
{
    {
        AnnotateViewModel vm;
        // No star database: the picture must still be shown, with the note as the reason why
        // saving is off.
        StandInSolver{false, std::nullopt}.Install(vm);
        Await(vm.LoadAsync(QString::fromStdString(Jpeg().string())));
        EXPECT_TRUE(vm.HasPicture());
        EXPECT_FALSE(vm.Picture().isNull());
        EXPECT_TRUE(vm.NoteIsError());
        EXPECT_EQ(vm.Note(), QStringLiteral("The star database is not installed, so the picture's place on the sky "
                                            "cannot be found. Install it in Settings."));
        EXPECT_FALSE(vm.CanSave());
        EXPECT_FALSE(vm.Busy());
        // Asking to save regardless of CanSave must end normally and write nothing.
        Await(vm.SaveAsync(QString::fromStdString((Folder() / "never.jpg").string())));
        EXPECT_FALSE(fs::exists(Folder() / "never.jpg"));
    }
    // The note ends with the solver's reason when it has one the user can act on.
    const QString unsolved = QStringLiteral("Could not find where the picture is on the sky: it may have too few "
                                            "stars, or a field the star database does not cover.");
    using engine::solve::SolveFailure;
    // Each reason is added to the same opening sentence, except Unusable, which leaves that
    // sentence as it is.
    const struct
    {
        SolveFailure Why;
        QString Note;
    } reasons[] = {
        {SolveFailure::PatternsExhausted,
         unsolved + QStringLiteral(" Every pattern of its brightest stars was tried, and none matched the star "
                                   "database.")},
        {SolveFailure::BudgetSpent,
         unsolved + QStringLiteral(" The solver's work budget ran out before a pattern of its stars matched.")},
        {SolveFailure::TooFewStars, unsolved + QStringLiteral(" Too few stars stood out in it to form patterns.")},
        {SolveFailure::Unusable, unsolved},
    };
    for (const auto& reason : reasons) {
        AnnotateViewModel vm;
        StandInSolver none;
        none.Why = reason.Why;
        none.Install(vm);
        Await(vm.LoadAsync(QString::fromStdString(Jpeg().string())));
        // One failed answer is final: the model does not ask the solver again by itself.
        EXPECT_EQ(*none.Calls, 1);
        EXPECT_EQ(vm.Note(), reason.Note);
        EXPECT_TRUE(vm.NoteIsError());
        EXPECT_FALSE(vm.CanSave());
    }
    {
        AnnotateViewModel vm;
        StandInSolver solver{true, M51()};
        solver.Install(vm);
        QStringList notes;
        QObject::connect(&vm, &AnnotateViewModel::NoteChanged, [&] { notes << vm.Note(); });
        Await(vm.LoadAsync(QString::fromStdString(Jpeg().string())));
        EXPECT_EQ(*solver.Calls, 1);
        // The searching note is passing and is replaced once the answer is in, so it is looked for
        // among the notes collected and not in the current one.
        EXPECT_TRUE(notes.contains(QStringLiteral("Finding where the picture is on the sky…")));
        EXPECT_TRUE(vm.Note().startsWith(QStringLiteral("Centre RA 13h 30m"))) << vm.Note().toStdString();
        EXPECT_TRUE(vm.CanSave());
    }
}

TEST(AnnotateViewModel, AFileThatCannotBeReadKeepsThePreviousPicture)
{
    AnnotateViewModel vm;
    Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
    const fs::path broken = Folder() / "broken.fits";
    // One short header card without the END card or the 2880 byte block that FITS asks for. The
    // temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(broken) << "SIMPLE  =                    T";
    Await(vm.LoadAsync(QString::fromStdString(broken.string())));
    EXPECT_TRUE(vm.NoteIsError());
    EXPECT_TRUE(vm.Note().startsWith(QStringLiteral("Could not open broken.fits: "))) << vm.Note().toStdString();
    // The old picture stays on show, but its solution was dropped when the new load began, so it
    // can no longer be saved.
    EXPECT_TRUE(vm.HasPicture());
    EXPECT_FALSE(vm.Solved());
    EXPECT_FALSE(vm.CanSave());
    EXPECT_FALSE(vm.Busy());
}

TEST(AnnotateViewModel, ClearDuringALoadLeavesTheToolIdle)
{
    AnnotateViewModel vm;
    const QFuture<void> load = vm.LoadAsync(QString::fromStdString(WcsFits().string()));
    EXPECT_TRUE(vm.Busy());
    // A second file while the first loads is refused.
    const QFuture<void> refused = vm.LoadAsync(QString::fromStdString(Jpeg().string()));
    // A refusal is a future that is already finished, so callers can wait on it like on any other.
    EXPECT_TRUE(refused.isFinished());
    vm.Clear();
    // Clear frees the tool at once, without waiting for the load still running in the background.
    EXPECT_FALSE(vm.Busy());
    EXPECT_TRUE(vm.Idle());
    // Lets the abandoned load run to its end. Its late result must be discarded: the checks below
    // would find a picture, a note or close-up objects if it still landed.
    Await(load);
    EXPECT_FALSE(vm.Busy());
    EXPECT_FALSE(vm.HasPicture());
    EXPECT_TRUE(vm.Picture().isNull());
    EXPECT_TRUE(vm.Note().isEmpty());
    EXPECT_FALSE(vm.HasInsetObjects());
    // The tool takes the next picture.
    Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
    EXPECT_TRUE(vm.Solved());
}

TEST(AnnotateViewModel, ClearWhileCompositionsRunIsClean)
{
    AnnotateViewModel vm;
    vm.SetInsetsOn(true);
    Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
    for (int i = 0; i < 4; ++i) {
        // Alternating the value keeps the setting changing from pass to pass, as setting the value
        // already held starts no composition.
        vm.SetNotesGrid(i % 2 == 0); // a composition reading the preview
        vm.Clear();                  // releases the model's pictures at once
        EXPECT_TRUE(vm.Picture().isNull());
        Settle();
        // Asked again after the pool is idle: the composition that was running during Clear must
        // not bring its picture back.
        EXPECT_TRUE(vm.Picture().isNull());
        Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
        vm.SetNotesConstellations(i % 2 == 0);
        // Starts without settling first, so the composition for the constellations may still be
        // reading the pictures this load replaces.
        Await(vm.LoadAsync(QString::fromStdString(WcsFits().string()))); // a new load replaces them
    }
    Settle();
    // Only the height is compared, since close-ups are on and make the picture wider than kW.
    EXPECT_EQ(vm.Picture().height(), kH);
}

TEST(AnnotateViewModel, AModelGoneWhileItComposesLeavesNothingBehind)
{
    {
        // The model is destroyed at the end of this block while its compositions may still run.
        // Settle comes after the block so that they finish without it; a worker touching the dead
        // model would show as a crash or a sanitizer report.
        AnnotateViewModel vm;
        vm.SetInsetsOn(true);
        Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
        vm.SetNotesGrid(true);
        vm.SetNotesConstellations(true);
    }
    Settle();
}

TEST(AnnotateViewModel, CopyReportsWhatTheClipboardDid)
{
    AnnotateViewModel vm;
    Await(vm.LoadAsync(QString::fromStdString(WcsFits().string())));
    QSize handed;
    Await(vm.CopyAsync([&](StretchedImage picture) {
        handed = QSize(picture.Width, picture.Height);
        return QtFuture::makeReadyFuture(ClipboardPictures::CopyResult{true, QSize(picture.Width, picture.Height)});
    }));
    EXPECT_EQ(handed, QSize(kW, kH));
    EXPECT_EQ(vm.Note(), QStringLiteral("Picture copied (800 × 600) - paste it into a post or a message."));
    // An empty result means that nothing was copied. This counts as an ordinary answer, not a
    // failure, so the note is not marked as an error.
    Await(vm.CopyAsync([](StretchedImage) { return QtFuture::makeReadyFuture(ClipboardPictures::CopyResult{}); }));
    EXPECT_EQ(vm.Note(), QStringLiteral("The clipboard is not available."));
    EXPECT_FALSE(vm.NoteIsError());
    EXPECT_FALSE(vm.Busy());

    // A clipboard that fails says why, as an error, whether the hand-off throws or its task fails.
    using Copier = AnnotateViewModel::Copier;
    struct Failure {
        const char* Label;
        Copier Copy;
        const char* Note;
    };
    // Three ways to fail: throwing before there is a future, a future that carries the exception,
    // and running out of memory, which gets a fixed sentence of its own instead of the exception's
    // text.
    const Failure failures[] = {
        {"refused at once",
         [](StretchedImage) -> QFuture<ClipboardPictures::CopyResult> {
             throw engine::InvalidOperationError("The clipboard is held by another program.");
         },
         "Could not copy the picture: The clipboard is held by another program."},
        {"failed later",
         [](StretchedImage) {
             return QtFuture::makeExceptionalFuture<ClipboardPictures::CopyResult>(
                 std::make_exception_ptr(engine::InvalidOperationError("The clipboard went away.")));
         },
         "Could not copy the picture: The clipboard went away."},
        {"out of memory",
         [](StretchedImage) -> QFuture<ClipboardPictures::CopyResult> { throw std::bad_alloc(); },
         "Could not copy the picture: Out of memory."},
    };
    // The same model is used for each failure, so one that left it busy would also spoil the next
    // copy.
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.Label);
        Await(vm.CopyAsync(f.Copy));
        EXPECT_EQ(vm.Note(), QString::fromUtf8(f.Note));
        EXPECT_TRUE(vm.NoteIsError());
        EXPECT_FALSE(vm.Busy());
    }
}

} // namespace
} // namespace halvora::app::annotate
