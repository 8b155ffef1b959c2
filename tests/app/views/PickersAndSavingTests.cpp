// Pickers answered by a recording stand-in: the folders to scan, the master titles, the move
// destination, the overlay's root, dropped and opened files; and the pictures saved and copied at
// full size with their marks and signature, written whole or not at all, and the share card.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "base/AppSettings.h"
#include "catalog/SkyAnnotations.h"
#include "shell/CrashReports.h"
#include "support/QtTestMain.h"
#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/NightMasters.h"
#include "views/MainPickers.h"
#include "views/PictureSaving.h"
#include "views/ReportShare.h"

namespace halvora::app::views {
namespace {

// Pick calls done before it returns, so a test can check the outcome on the line after the call
// that opened the picker. Asked grows across calls until a test clears it, and Next stays in force
// until it is replaced, so two picks in a row get the same answer.
struct RecordingPickers : PickerService {
    std::vector<PickRequest> Asked;
    PickAnswer Next;  // the answer every picker gives
    void Pick(const PickRequest& request, std::function<void(PickAnswer)> done) override {
        // The request is stored before done runs, so code called from the answer already finds it
        // in Asked.
        Asked.push_back(request);
        done(Next);
    }
};

// With Failure set, both setters throw before they store anything, so Text and Image keep what an
// earlier copy left there. Clearing Failure makes the same object work again, which lets one test
// cover a failed copy and the copy after it.
struct RecordingClipboard : ClipboardService {
    bool Available() const override { return true; }
    void SetText(const QString& text) override {
        if (!Failure.isEmpty()) throw std::runtime_error(Failure.toStdString());
        Text = text;
    }
    void SetImage(const QImage& image) override {
        if (!Failure.isEmpty()) throw std::runtime_error(Failure.toStdString());
        Image = image;
    }
    QString Text, Failure;
    QImage Image;
};

// vm is declared before main and so is destroyed after it: the view model that main was given
// outlives it. The fixture keeps its own shared pointer to the pickers, through which tests set
// the next answer and read the requests after main has received them.
class PickersTest : public ::testing::Test {
protected:
    void SetUp() override {
        pickers = std::make_shared<RecordingPickers>();
        main.SetPickers(pickers);
        // The view model is handed over by property name, as a QML binding would do it. A misspelt
        // name would still compile: setProperty would add a dynamic property and main would be
        // left without its view model.
        main.setProperty("viewModel", QVariant::fromValue(&vm));
    }
    MainViewModel vm;
    MainPickers main;
    std::shared_ptr<RecordingPickers> pickers;
    QTemporaryDir dir;
};

// The three paths end up in one FolderPath string, separated by a semicolon and a space, as in
// "<dir>/a; <dir>/b; <dir>/c". One pick must cause at most one scan, not one for each folder.
TEST_F(PickersTest, ThreeFoldersAreJoinedAndScannedOnce) {
    QStringList folders;
    for (const char* name : {"a", "b", "c"}) {
        QDir(dir.path()).mkpath(QString::fromLatin1(name));
        folders << QDir(dir.path()).filePath(QString::fromLatin1(name));
    }
    pickers->Next.Paths = folders;
    int scans = 0;
    // The signal also fires when a scan ends, so the handler counts it just when IsRunning is
    // true. Three folders scanned one after another would give 3 here.
    QObject::connect(&vm, &MainViewModel::IsRunningChanged, [&] { scans += vm.IsRunning() ? 1 : 0; });
    main.browse();
    ASSERT_EQ(pickers->Asked.size(), 1u);
    EXPECT_EQ(pickers->Asked[0].Title, QStringLiteral("Choose one or more folders of FITS or XISF frames"));
    EXPECT_TRUE(pickers->Asked[0].Multiple);
    EXPECT_EQ(vm.FolderPath(), folders.join(QStringLiteral("; ")));
    EXPECT_LE(scans, 1);
    // A scan still running must end before the fixture removes its folders and view model. If none
    // is running, the wait returns at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.IsRunning(); }, 5000));
}

// A tag is matched exactly: "Dark" has a title while "dark" has none, and "1" stands for a flat
// while "7" gives an empty title. The second half follows one tag through the picker to the
// masterChosen signal.
TEST_F(PickersTest, MasterTitlesFromTheirTags) {
    EXPECT_EQ(MasterPickTitle(QStringLiteral("DarkFlat")), QStringLiteral("Choose the master dark flat"));
    EXPECT_EQ(MasterPickTitle(QStringLiteral("Dark")), QStringLiteral("Choose the master dark"));
    EXPECT_EQ(MasterPickTitle(QStringLiteral("Bias")), QStringLiteral("Choose the master bias"));
    EXPECT_EQ(MasterPickTitle(QStringLiteral("1")), QStringLiteral("Choose the master flat"));
    EXPECT_EQ(MasterPickTitle(QStringLiteral("dark")), QString()) << "letter case as written";
    EXPECT_EQ(MasterPickTitle(QStringLiteral("Light")), QString());
    EXPECT_EQ(MasterPickTitle(QStringLiteral("7")), QString());

    QStringList chosen;
    // Kind and path go into one flat list, so a single comparison checks their values, their order
    // and the number of signals: one signal leaves two entries, a second would leave four.
    QObject::connect(&main, &MainPickers::masterChosen, [&](const QString& kind, const QString& path) { chosen << kind << path; });
    pickers->Next.Paths = {QStringLiteral("/m/darkflat.fits")};
    main.addMaster(QStringLiteral("DarkFlat"));
    ASSERT_EQ(pickers->Asked.size(), 1u);
    EXPECT_EQ(pickers->Asked[0].Title, QStringLiteral("Choose the master dark flat"));
    EXPECT_EQ(PickerService::NameFilters(pickers->Asked[0]),
              (QStringList{QStringLiteral("FITS or XISF (*.fit *.fits *.fts *.xisf)"), QStringLiteral("All (*.*)")}));
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("DarkFlat"), QStringLiteral("/m/darkflat.fits")}));
    // Asked is not cleared after the first pick, so a count that stays at 1 shows that this call
    // asked nothing.
    main.addMaster(QStringLiteral("Flats"));
    EXPECT_EQ(pickers->Asked.size(), 1u) << "a tag that is no master kind opens no picker";
}

TEST_F(PickersTest, ANightsFindOpensAtTheNightsOwnStartFolder) {
    // The frames live elsewhere: the night's picker must not open there.
    QDir(dir.path()).mkpath(QStringLiteral("frames"));
    QDir(dir.path()).mkpath(QStringLiteral("masters"));
    const QString frames = QDir(dir.path()).filePath(QStringLiteral("frames"));
    const QString masters = QDir(dir.path()).filePath(QStringLiteral("masters"));
    // With the frames folder set as the scanned folder, a picker that fell back to it would show
    // that path in StartFolder, and the second case would fail.
    vm.SetFolderPath(frames);
    const struct {
        QString Start;     // the row's start folder
        QString Expected;  // where the picker is asked to open
    } cases[] = {
        {masters, masters},
        {QString(), QString()},  // none: the picker's own choice, not the frames folder
    };
    for (const auto& c : cases) {
        // Requests of the previous case are dropped, so the count of one and index 0 below belong
        // to this case.
        pickers->Asked.clear();
        NightMastersRow row(QStringLiteral("2024-03-03"), QStringLiteral("3 Mar 2024"), QStringLiteral("12 frames"));
        QStringList found;
        // The row's action records the folder it is given. Comparing the whole list with one entry
        // later proves that it ran once and with the picked folder, not with the start folder's
        // value by way of another route.
        row.SetFindIn([&](const QString& folder) { found << folder; });
        row.SetStartFolder(c.Start);
        pickers->Next.Paths = {masters};
        // The row is a local object passed by pointer. That suffices because the recording pickers
        // answer within this call, before the row goes out of scope.
        main.findNightMasters(&row);
        ASSERT_EQ(pickers->Asked.size(), 1u) << c.Start.toStdString();
        EXPECT_EQ(pickers->Asked[0].Title, QStringLiteral("Choose the folder with the masters for 3 Mar 2024"));
        EXPECT_FALSE(pickers->Asked[0].Multiple);
        EXPECT_EQ(pickers->Asked[0].StartFolder, c.Expected) << c.Start.toStdString();
        EXPECT_EQ(found, QStringList{masters});
    }
    // A row without a find action opens no picker.
    pickers->Asked.clear();
    NightMastersRow bare(QStringLiteral("n"), QStringLiteral("n"), QString());
    main.findNightMasters(&bare);
    EXPECT_TRUE(pickers->Asked.empty());
}

// Picking a root changes the layout in one case and leaves it in the other: from the subfolder
// layout it switches to the tree below the chosen root, from the flat layout it does not switch.
TEST_F(PickersTest, AMoveDestinationTurnsTheSubfolderLayoutIntoTheTree) {
    pickers->Next.Paths = {dir.path()};
    FrameMoves* moves = vm.Moves();
    moves->SetMoveToSubfolder(true);
    main.browseMoveRoot();
    EXPECT_EQ(pickers->Asked.at(0).Title, QStringLiteral("Choose the destination folder"));
    EXPECT_EQ(moves->MoveRoot(), dir.path());
    EXPECT_TRUE(moves->MoveToTree());
    moves->SetMoveToFlat(true);
    // Next still holds the same folder, so this second pick repeats the first one and differs just
    // in the layout that was set before it.
    main.browseMoveRoot();
    EXPECT_TRUE(moves->MoveToFlat()) << "the flat layout stays";
}

TEST_F(PickersTest, AMissingOverlayRootShowsTheOverlayThenTheRootPicker) {
    int focused = 0;
    bool listedWhenFocused = false;
    // The state of the list is noted at the moment of the signal. Looked at after the wait, the
    // listing would be finished in either case, and a signal sent too early would go unnoticed.
    QObject::connect(&main, &MainPickers::focusFolderList, [&] {
        ++focused;
        listedWhenFocused = !vm.FolderPicker()->IsListing() && vm.FolderPicker()->Message().isEmpty();
    });
    // The remembered root is gone (earlier tests of the run may have left one that exists).
    AppSettings::Current().MultiFolderRoot = (dir.path() + QStringLiteral("/gone")).toStdString();
    pickers->Next.Paths = {};  // the root picker cancelled
    main.addMultiple();
    EXPECT_TRUE(vm.FolderPicker()->IsVisible());
    ASSERT_EQ(pickers->Asked.size(), 1u);
    EXPECT_EQ(pickers->Asked[0].Title, QStringLiteral("Choose the folder that holds your sessions"));
    // After a cancelled root pick the overlay is visible but has no folders to offer, so the
    // keyboard focus must not have been moved to the list.
    EXPECT_EQ(focused, 0);
    // A root chosen: the list takes the keyboard once its folders are listed, not before.
    QDir(dir.path()).mkpath(QStringLiteral("night"));
    // The unnamed stream is destroyed at the end of this statement, which closes the file. It is
    // therefore on disk before the root is chosen and its folders are listed.
    std::ofstream((dir.path() + QStringLiteral("/night/light_1.fits")).toStdString()) << "x";
    pickers->Next.Paths = {dir.path()};
    main.chooseMultiRoot();
    // The folders are listed while events are processed, so the test waits up to five seconds. It
    // asks for a count of exactly 1, since the counter started at 0 and the cancelled pick left it
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused == 1; }, 5000));
    EXPECT_TRUE(listedWhenFocused);
    EXPECT_EQ(vm.FolderPicker()->Folders().size(), 1u);
}

// Two routes lead to the same message: a dropped file of a kind that cannot be opened, and an open
// picker closed without a choice. Both mark the status as an error.
TEST_F(PickersTest, DroppedTextFilesAndACancelledPickSayWhatMayBeOpened) {
    const QString text = QDir(dir.path()).filePath(QStringLiteral("notes.txt"));
    std::ofstream(text.toStdString()) << "clear skies";
    main.openDropped({text});
    EXPECT_EQ(vm.Status(), QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."));
    EXPECT_TRUE(vm.IsError());

    // The status is overwritten and its error flag cleared, so the message and the flag checked at
    // the end must come from openFile and cannot be left over from the drop.
    vm.SetStatus(QStringLiteral("before"), false);
    pickers->Next.Paths = {};
    main.openFile();
    ASSERT_EQ(pickers->Asked.size(), 1u);
    EXPECT_EQ(pickers->Asked[0].Title, QStringLiteral("Open a FITS frame, a TIFF or a picture"));
    EXPECT_EQ(PickerService::NameFilters(pickers->Asked[0]).last(), QStringLiteral("All (*.*)"));
    EXPECT_EQ(vm.Status(), QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."));
    EXPECT_TRUE(vm.IsError());
}

// ---- saving pictures ----

QImage Grey(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // This colour has to match the grey in DrawnHeight and in the ring test. Were they to differ,
    // each untouched pixel would count as drawn.
    image.fill(QColor(40, 40, 40));
    return image;
}

// The annotations exist but are empty, and the five layers named here are switched off. What
// RenderAnnotated then adds to a grey picture is the signature, so its size can be measured alone.
// A default state, which has no annotations, gets no signature.
SkyOverlayState MarksOnly() {
    SkyOverlayState state;
    state.Annotations = std::make_shared<const engine::catalog::SkyAnnotations>();
    state.ShowConstellations = state.ShowObjects = state.ShowGrid = state.ShowNamedStars = state.ShowCompass = false;
    return state;
}

// The height of what was drawn over the grey picture.
int DrawnHeight(const QImage& image) {
    const QRgb grey = qRgb(40, 40, 40);
    // The start values lie outside the picture on both sides, so the first changed row sets both,
    // and a bottom still at -1 means that nothing was drawn.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb needs a format of 32 bits a pixel, which the pictures from Grey
        // have.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xFF000000u) != grey) {
                // One changed pixel settles the row, so the rest of it is skipped. Rows are
                // visited from the top down, hence bottom can simply take the current row.
                top = std::min(top, y);
                bottom = y;
                break;
            }
    }
    // Both end rows count: marks from row 270 to row 289 give 289 - 270 + 1 = 20. Unchanged rows
    // between them are included, so this is an extent and not a count of drawn rows.
    return bottom < 0 ? 0 : bottom - top + 1;
}

// The layout is 1200 units wide for 1200 pixels but 1600 units for 6400, so the larger picture has
// 6400 / 1600 = 4 pixels a unit. Its resolution and the height of its signature must both be four
// times those of the small one.
TEST(PictureSavingTest, TheSignatureGrowsWithPicturesWiderThanTheLayout) {
    EXPECT_EQ(AnnotatedLayoutWidth(1200), 1200);
    EXPECT_EQ(AnnotatedLayoutWidth(6400), 1600);
    const QImage small = RenderAnnotated(Grey(1200, 300), MarksOnly());
    const QImage large = RenderAnnotated(Grey(6400, 1600), MarksOnly());
    ASSERT_EQ(small.size(), QSize(1200, 300));
    ASSERT_EQ(large.size(), QSize(6400, 1600));
    // QImage stores whole dots per metre, and 0.0254 metres make an inch. 96 dots per inch are
    // stored as 3780 and read back as about 96.01, so the comparison needs a tolerance.
    EXPECT_NEAR(small.dotsPerMeterX() * 0.0254, 96, 0.5);
    EXPECT_NEAR(large.dotsPerMeterX() * 0.0254, 384, 0.5);
    const int h1 = DrawnHeight(small), h4 = DrawnHeight(large);
    // This has to hold before the ratio is taken: a height of 0 would make the division below
    // meaningless. The ratio may be off by 0.5 because soft edges can add or drop a row.
    ASSERT_GT(h1, 8) << "a signature is drawn";
    EXPECT_NEAR(double(h4) / h1, 4.0, 0.5);
    EXPECT_EQ(DrawnHeight(RenderAnnotated(Grey(1200, 300), SkyOverlayState{})), 0) << "no annotations, no signature";
}

// Detected stars are ringed at the export's scale: a ring of 3.5 units with a 1-unit pen is, at
// four pixels a unit, hollow at the star and drawn 12 to 16 pixels out from it.
TEST(PictureSavingTest, DetectedStarsAreRingedAtTheExportsScale) {
    auto marks = std::make_shared<engine::catalog::SkyAnnotations>();
    // With a sensor as large as the picture, one sensor pixel is one picture pixel. The star's
    // place follows as x = 3199.5 + 0.5 = 3200 and y = 1600 - 1199.5 - 0.5 = 400.
    marks->SensorWidth = 6400;
    marks->SensorHeight = 1600;
    // Sensor rows count up from the bottom, and a pixel's centre is half a pixel in: this star
    // lies at (3200, 400) of the picture.
    marks->Detected.push_back({3199.5, 1199.5});
    SkyOverlayState state = MarksOnly();
    state.Annotations = marks;
    state.ShowDetected = true;
    const QImage out = RenderAnnotated(Grey(6400, 1600), state);
    ASSERT_EQ(out.size(), QSize(6400, 1600));
    // The alpha byte is forced to opaque on the picture's side, so just the colour decides, and
    // qRgb gives an opaque value to compare with.
    const auto changed = [&](int x, int y) { return (out.pixel(x, y) | 0xFF000000u) != qRgb(40, 40, 40); };
    EXPECT_FALSE(changed(3200, 400)) << "the ring is hollow";
    // The radius is 3.5 × 4 = 14 pixels, so these four points lie in the middle of the stroke. A
    // ring drawn at 3.5 pixels, without the export's scale, would leave them grey.
    for (const QPoint& at : {QPoint(3214, 400), QPoint(3186, 400), QPoint(3200, 414), QPoint(3200, 386)})
        EXPECT_TRUE(changed(at.x(), at.y())) << at.x() << "," << at.y();
    // At 22 pixels out, these points are 6 beyond the outer edge of the stroke, far enough that
    // its smoothed rim cannot reach them.
    for (const QPoint& at : {QPoint(3222, 400), QPoint(3178, 400), QPoint(3200, 422), QPoint(3200, 378)})
        EXPECT_FALSE(changed(at.x(), at.y())) << at.x() << "," << at.y();
}

// A wide export is painted in strips by several workers; it must be the picture one paint of
// the same marks gives: grid lines across the whole width (dashed, with labels), figures, object
// outlines, named stars, detected stars and the horizon fade, compared everywhere but the corner
// of the signature, which only the export draws.
TEST(PictureSavingTest, AWideExportInStripsIsTheOnePaintPicture) {
    constexpr int W = 3000, H = 1400;
    auto marks = std::make_shared<engine::catalog::SkyAnnotations>();
    marks->SensorWidth = W;
    marks->SensorHeight = H;
    // Each of the six lines runs from x = 0 to x = 3000 in 61 points and swings 40 pixels up and
    // down. Lines this long cross from strip to strip, where a dash pattern that started afresh
    // would show up as a difference.
    for (int i = 0; i < 6; ++i) {
        engine::catalog::GridLine line;
        const double y = 100 + 230 * i;
        for (int k = 0; k <= 60; ++k) line.Points.push_back({k * W / 60.0, y + 40 * std::sin(k * 0.2)});
        line.Label = "+" + std::to_string(10 + i) + "°";
        line.LabelX = 0;
        line.LabelY = y;
        marks->Grid.push_back(line);
    }
    engine::catalog::ConstellationMark figure;
    figure.Name = "Orion";
    // Two separate polylines, one of three points and one of two, both nearly as wide as the
    // picture, so that the figure too is shared between strips.
    figure.Lines = {{{200, 300}, {2800, 500}, {2600, 1200}}, {{150, 1300}, {2900, 1250}}};
    figure.Stars = {{200, 300}, {2800, 500}, {2600, 1200}};
    figure.LabelAt = {1500, 700};
    figure.Visible = 1;
    marks->Constellations.push_back(figure);
    // The objects step diagonally from (120, 300) to (2760, 1070). Their outlines have 40 points
    // at steps of 0.157 radians, together 6.28 and so almost a full turn, on an ellipse of 150 by
    // 100 pixels.
    for (int i = 0; i < 12; ++i) {
        engine::catalog::DsoMark o;
        o.Label = "NGC " + std::to_string(2000 + i);
        o.Detail = "EmN";
        o.X = 120 + 240 * i;
        o.Y = 300 + 70 * i;
        o.SizePx = 150;
        for (int k = 0; k < 40; ++k)
            o.Outline.push_back({o.X + 75 * std::cos(k * 0.157), o.Y + 50 * std::sin(k * 0.157)});
        marks->Objects.push_back(o);
        marks->Stars.push_back({"HD " + std::to_string(100 + i), 250.0 + 230 * i, 1000.0 - 40 * i, 4});
    }
    // The remainder scatters the stars over the height: i = 36 gives 36 × 37 = 1332, less 1300 is
    // 32, so y = 82.5. The last one lies at x = 2915.7, still inside the picture.
    for (int i = 0; i < 400; ++i) marks->Detected.push_back({7.3 * i + 3, 50 + (i * 37) % 1300 + 0.5});
    SkyOverlayState layer;
    layer.Annotations = marks;
    layer.ShowDetected = true;
    layer.HorizonOn = true;
    layer.Horizon = 0.8;
    // The background differs from pixel to pixel, with periods of 251, 241 and 239 in the three
    // channels, so a strip put back in the wrong place would not match. The pixel (300, 250), for
    // example, is (49, 9, 72).
    QImage picture(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) picture.setPixel(x, y, qRgb(x % 251, y % 241, (x + y) % 239));

    const QImage strips = RenderAnnotated(picture, layer);
    // The reference is painted on a copy because the unmarked picture is needed again below, to
    // tell marked pixels from untouched ones.
    QImage one = picture.copy();
    {
        const double layoutWidth = AnnotatedLayoutWidth(W), scale = W / layoutWidth;
        // Text is laid out at the export's resolution, 96 dots per layout unit.
        one.setDotsPerMeterX(int(std::lround(96.0 * scale / 0.0254)));
        one.setDotsPerMeterY(int(std::lround(96.0 * scale / 0.0254)));
        QPainter painter(&one);
        // Smoothing changes the pixels at the edge of each mark, so the reference has to be
        // painted with smoothing as well to be comparable.
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        SkyOverlayState state = layer;
        state.SetBitmap(W, H);
        // The zoom of layoutWidth / W and the painter's scale of W / layoutWidth cancel out, so a
        // sensor pixel falls on a picture pixel. Width and Height below are in layout units, which
        // the painter's scale turns back into W × H.
        state.SetView(layoutWidth / W, 0, 0);
        state.Width = layoutWidth;
        state.Height = H / scale;
        PaintSkyOverlay(painter, state);
    }
    ASSERT_EQ(strips.size(), one.size());
    int marked = 0, differing = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // This leaves out the bottom right corner, x above 2500 together with y above 1300.
            // The reference has no signature there and would differ.
            if (x > W - 500 && y > H - 100) continue;  // the signature
            const QRgb a = strips.pixel(x, y), b = one.pixel(x, y), p = picture.pixel(x, y);
            marked += a != p;
            // The channel that differs most decides, and up to 2 steps of 255 are accepted as
            // rounding between the two ways of painting.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            differing += d > 2;
        }
    // Without enough marks the comparison would say little. The limit below is a whole-number
    // division: 60000 marked pixels allow at most 59 that differ.
    EXPECT_GT(marked, 50000) << "the marks are drawn";
    EXPECT_LT(differing, marked / 1000) << differing << " of " << marked << " marked pixels differ";
}

// An extension in the name beats the chosen type, so "a.WCS" is a sky solution even with type 0.
// Without an extension the type decides and its extension is added: type 0 makes "a.jpg", type 2
// "a.wcs". Letter case does not matter for the choice but is kept in the path, and an extension
// such as ".tif" stays in the name while the data is JPEG.
TEST(PictureSavingTest, TargetsFollowTheNameOrTheChosenType) {
    struct Case {
        const char* Chosen;
        int Type;
        const char* Path;
        const char* Format;
        bool Sky;
    };
    for (const Case& c : std::vector<Case>{{"/p/a.jpg", 0, "/p/a.jpg", "jpg", false},
                                           {"/p/a.JPEG", 1, "/p/a.JPEG", "jpg", false},
                                           {"/p/a.png", 0, "/p/a.png", "png", false},
                                           {"/p/a.WCS", 0, "/p/a.WCS", "", true},
                                           {"/p/a.tif", 0, "/p/a.tif", "jpg", false},
                                           {"/p/a.tif", 1, "/p/a.tif", "jpg", false},
                                           {"/p/a.Png", 0, "/p/a.Png", "png", false},
                                           {"/p/a", 0, "/p/a.jpg", "jpg", false},
                                           {"/p/a", 2, "/p/a.wcs", "", true}}) {
        const PictureTarget t = PictureTargetFor(QString::fromLatin1(c.Chosen), c.Type);
        EXPECT_EQ(t.Path, QString::fromLatin1(c.Path)) << c.Chosen;
        // The rows for sky solutions have an empty format. QByteArray compares a null and an empty
        // array as equal, so either passes.
        EXPECT_EQ(t.Format, QByteArray(c.Format)) << c.Chosen;
        EXPECT_EQ(t.SkySolution, c.Sky) << c.Chosen;
    }
}

class SaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        pickers = std::make_shared<RecordingPickers>();
        saver.SetPickers(pickers);
        saver.SetClipboard(&clipboard);
        saver.setProperty("viewModel", QVariant::fromValue(&vm));
    }
    // The write fault is set through a free function and not on the saver, so it would stay in
    // force for later tests. Clearing it here also covers tests that end early at a failed ASSERT.
    void TearDown() override { SetPictureWriteFault({}); }
    QString Path(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

    MainViewModel vm;
    PictureSaver saver;
    std::shared_ptr<RecordingPickers> pickers;
    RecordingClipboard clipboard;
    QTemporaryDir dir;
};

TEST_F(SaverTest, TheJpegReadsBackAtFullSizeAndTheStatusSaysSo) {
    pickers->Next.Paths = {Path("m31.jpg")};
    saver.SavePicture(Grey(640, 480), SkyOverlayState{});
    ASSERT_EQ(pickers->Asked.size(), 1u);
    EXPECT_EQ(pickers->Asked[0].Title, QStringLiteral("Save the picture"));
    QImageReader reader(Path("m31.jpg"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(640, 480));
    EXPECT_EQ(vm.Status(), QStringLiteral("Picture saved as m31.jpg (640 × 480)."));

    pickers->Next.Paths = {Path("m31.tif")};
    // The annotations of this state are empty, yet the message gains its ending about them: their
    // presence counts, not whether they hold any marks.
    saver.SavePicture(Grey(64, 48), MarksOnly());
    // Another extension the user typed keeps its name and holds JPEG data (the JPEG start marker).
    EXPECT_FALSE(QFile::exists(Path("m31.tif.jpg")));
    QFile typed(Path("m31.tif"));
    ASSERT_TRUE(typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(typed.read(3), QByteArray("\xFF\xD8\xFF"));
    EXPECT_EQ(vm.Status(), QStringLiteral("Picture saved as m31.tif (64 × 48), with its annotations."));
}

TEST_F(SaverTest, AFailedWriteKeepsTheOldFileByteForByte) {
    const QString target = Path("keep.png");
    {
        // The inner scope closes the file, so its content is written out before the save starts.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old picture");
    }
    // QSaveFile writes to a temporary file and replaces the target on commit. After cancelWriting
    // the commit fails and the temporary file is dropped, which is how a write that breaks off is
    // imitated.
    SetPictureWriteFault([](QSaveFile& file) { file.cancelWriting(); });
    pickers->Next.Paths = {target};
    saver.SavePicture(Grey(64, 48), SkyOverlayState{});
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("Could not save the picture: "))) << vm.Status().toStdString();
    EXPECT_TRUE(vm.IsError());
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old picture"));
}

TEST_F(SaverTest, AWcsNameWritesTheSkySolutionNotAPicture) {
    pickers->Next.Paths = {Path("sky.WCS")};
    // A known status beforehand shows that the save reported something. The wording is left open,
    // apart from the check that it does not claim a saved picture.
    vm.SetStatus(QStringLiteral("before"), false);
    saver.SavePicture(Grey(64, 48), SkyOverlayState{});
    EXPECT_NE(vm.Status(), QStringLiteral("before")) << "SaveWcsFile reports on the status line";
    EXPECT_FALSE(vm.Status().startsWith(QStringLiteral("Picture saved")));
    EXPECT_FALSE(QFile::exists(Path("sky.WCS.jpg")));
}

TEST_F(SaverTest, CopiesAndTheShareCard) {
    saver.CopyPicture(Grey(1200, 800), MarksOnly());
    EXPECT_EQ(clipboard.Image.size(), QSize(1200, 800));
    EXPECT_EQ(vm.Status(), QStringLiteral("Picture copied (1200 × 800), with its annotations."));

    // The card is grabbed at twice its size in whole pixels: 2 × 837.4 = 1674.8 becomes 1675,
    // where cutting off the fraction would lose the last row.
    EXPECT_EQ(PictureSaver::CardGrabSize(1200, 837.4), QSize(2400, 1675));
    EXPECT_EQ(PictureSaver::CardGrabSize(1200, 800), QSize(2400, 1600));
    EXPECT_EQ(ShareFileName(QStringLiteral("M 31"), QStringLiteral("2024-10-05")), QStringLiteral("M 31 2024-10-05.png"));
    // A slash cannot be part of a file name and becomes an underscore. Parts that are missing or
    // hold just spaces are left out without a stray space, and if none remains a fixed name is
    // used.
    EXPECT_EQ(ShareFileName(QStringLiteral("Sh2/155"), QString()), QStringLiteral("Sh2_155.png"));
    EXPECT_EQ(ShareFileName(QString(), QStringLiteral("  ")), QStringLiteral("night report.png"));
}

TEST_F(SaverTest, TheReportCardIsWrittenWholeOrNotAtAll) {
    ReportShare share;
    share.SetViewModel(&vm);
    share.SetClipboard(&clipboard);
    const QString target = Path("M 31 2024-10-05.png");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last night's card");
    }
    SetPictureWriteFault([](QSaveFile& file) { file.cancelWriting(); });
    share.saveImage(QUrl::fromLocalFile(target), QVariant::fromValue(Grey(40, 20)));
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("Could not save the report: "))) << vm.Status().toStdString();
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("last night's card"));
    // The reading handle is released before the same path is saved again, since on Windows an open
    // file can prevent its replacement.
    old.close();
    // The call that follows is the one that failed above. With the fault removed it succeeds, so
    // the failure came from the write and not from the arguments.
    SetPictureWriteFault({});
    share.saveImage(QUrl::fromLocalFile(target), QVariant::fromValue(Grey(40, 20)));
    EXPECT_EQ(vm.Status(), QStringLiteral("Report saved as M 31 2024-10-05.png."));
    EXPECT_EQ(QImageReader(target).size(), QSize(40, 20));
    // The card is drawn at twice its size: the file says 192 dots per inch.
    EXPECT_NEAR(QImageReader(target).read().dotsPerMeterX() * 0.0254, 192.0, 0.1);
}

// A clipboard that fails while the report is copied is left to the handler of unexpected failures:
// one report that the app kept running, the status line as it was, and the next copy works.
TEST_F(SaverTest, AFailingClipboardIsWrittenUpAndTheStatusLineStays) {
    ReportShare share;
    share.SetViewModel(&vm);
    share.SetClipboard(&clipboard);
    CrashReports::ResetForTests();
    std::vector<std::filesystem::path> reports;
    // The handler writes to the local list by reference, so it must be unsubscribed before the
    // test returns.
    const int subscription = CrashReports::Subscribe([&](const std::filesystem::path& path) { reports.push_back(path); });
    struct Case {
        const char* Name;
        std::function<void()> Copy;
        QString Done;
    };
    const Case cases[] = {
        {"image", [&] { share.copyImage(QVariant::fromValue(Grey(4, 4))); },
         QStringLiteral("Report image copied - paste it into a post or a message.")},
        {"text", [&] { share.copyText(QStringLiteral("M 31, 14 Mar: 40 of 44 frames kept")); },
         QStringLiteral("Report copied as text.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        reports.clear();
        vm.SetStatus(QStringLiteral("Scanned 44 frames."), false);
        // The case's name is part of the failure text, so finding this text in the report proves
        // that the report is about this copy and not about the one before.
        clipboard.Failure = QStringLiteral("the clipboard is busy ") + QString::fromLatin1(c.Name);
        c.Copy();
        EXPECT_EQ(vm.Status(), QStringLiteral("Scanned 44 frames."));
        EXPECT_FALSE(vm.IsError());
        // This must be an ASSERT: front() on an empty vector, two lines further down, would be
        // undefined.
        ASSERT_EQ(reports.size(), 1u);
        std::ifstream in(reports.front());
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("The app kept running"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find(clipboard.Failure.toStdString()), std::string::npos) << text.str();
        clipboard.Failure.clear();
        c.Copy();
        EXPECT_EQ(vm.Status(), c.Done);
    }
    CrashReports::Unsubscribe(subscription);
    CrashReports::ResetForTests();
}

// The rail's view flags are plain comparisons announced with ViewMode: one change turns one off
// and another on.
TEST(ViewFlagsTest, SwitchingViewsMovesTheFlagsInOneChange) {
    MainViewModel vm;
    vm.SetViewMode(2);
    EXPECT_TRUE(vm.IsTableView());
    int changes = 0;
    // The checks run inside the signal handler, so both flags must already have their new values
    // when the change is announced. The handler is connected after the first SetViewMode, which is
    // therefore not counted.
    const auto watch = QObject::connect(&vm, &MainViewModel::ViewModeChanged, [&] {
        ++changes;
        EXPECT_FALSE(vm.IsTableView());
        EXPECT_TRUE(vm.IsMosaicsView());
    });
    vm.SetViewMode(5);
    EXPECT_EQ(changes, 1);
    // The handler expects view 5 and refers to a local counter. Left connected, it would fail in
    // the loops below, which pass through all nine views.
    QObject::disconnect(watch);
    const char* names[] = {"IsSingleView", "IsGridView", "IsTableView", "IsReportView", "IsSummaryView",
                           "IsMosaicsView", "IsAnnotateView", "IsStacksView", "IsProjectsView"};
    for (int mode = 0; mode < 9; ++mode) {
        vm.SetViewMode(mode);
        // The position of a name in the array is its view number. A name that is no property would
        // read as false and fail in its own view.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(vm.property(names[i]).toBool(), i == mode) << names[i] << " in view " << mode;
    }
    // The four pages beside the screening views count as library views, through the property too.
    for (int mode = 0; mode < 9; ++mode) {
        vm.SetViewMode(mode);
        // Views 5 to 8 count as library views: mosaics, annotate, stacks and projects.
        EXPECT_EQ(vm.property("IsLibraryView").toBool(), mode >= 5) << "view " << mode;
    }
    // Each flag is announced by ViewMode's signal, so a binding follows it.
    const QMetaObject* meta = vm.metaObject();
    for (const char* name : {"IsSingleView", "IsGridView", "IsTableView", "IsReportView", "IsSummaryView",
                             "IsMosaicsView", "IsAnnotateView", "IsStacksView", "IsProjectsView", "IsLibraryView"}) {
        // A property without a notify signal gives an invalid method with an empty name, so it
        // fails this comparison. In QML, a binding to it would keep its old value after a change
        // of view.
        const QMetaProperty p = meta->property(meta->indexOfProperty(name));
        EXPECT_EQ(p.notifySignal().name(), QByteArray("ViewModeChanged")) << name;
    }
}

}  // namespace
}  // namespace halvora::app::views
