// The editor hand-off, on a fake screening source and window: the source of a file with its stars companion, of a
// combination of stack files, the stored stack's line, and what happens when there is nothing to
// edit or a file cannot be read. The planes themselves are checked against numpy in the engine's
// tests (StackPlanesTests).
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "shell/TemporaryFolder.h"
#include <QTest>

#include "engine/edit/LayerLook.h"
#include "pictures/EditorSource.h"
#include "pictures/PictureFiles.h"
#include "engine/stacking/StackFiles.h"
#include "screening/FrameRow.h"
#include "solve/PlateSolution.h"
#include "stores/StackStore.h"
#include "viewmodels/EditorHandOff.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/StackLine.h"
#include "StackingFakes.h"
#include "StackingFixtures.h"
#include "stores/ScanCache.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using engine::edit::LayerKind;
using engine::edit::LayerLook;
using engine::stacking::ColourPalette;

// The script runs at most once per process, on the first call, because a static local is
// initialised once; the tests that read its pictures then share one folder. A non-zero exit status
// leaves the path empty and that result is kept too, so those tests assert that the folder is not
// empty before they open a file from it.
const fs::path& Pictures() {
    static const fs::path folder = [] {
        const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "editor-pictures";
        // The macro has to be a string literal, since it is joined to its neighbours by the
        // preprocessor's literal concatenation. The output folder stands in single quotes so that
        // spaces in it reach the script as one argument. Only standard output is thrown away, so a
        // Python error still shows in the test log.
        const std::string command = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/editor_planes.py '" +
                                    out.string() + "' > /dev/null";
        if (std::system(command.c_str()) != 0) return fs::path();
        return out;
    }();
    return folder;
}

QString PicturePath(const char* name) { return QString::fromStdString((Pictures() / name).string()); }

// The window as the hand-off sees it: a status line the test reads, the viewer page the test turns
// and no colour pictures to make.
struct EditorHostState {
    QString Status;
    bool IsError = false;
    // Set by the test directly; the hand-off reads it through ViewerMode().
    bool Viewer = false;
};

// The hand-off takes its host as a unique_ptr, so a test keeps no hold on the host itself. What
// the host is told therefore lives in a shared EditorHostState, which both sides hold and which
// the test can read and change at any moment.
class FakeEditorHost final : public EditorHandOffHost {
public:
    explicit FakeEditorHost(std::shared_ptr<EditorHostState> state) : state_(std::move(state)) {}

    // Text and error flag are replaced together, so an ordinary line also clears the flag that an
    // earlier error left behind.
    void SetStatus(const QString& text, bool isError) override {
        state_->Status = text;
        state_->IsError = isError;
    }
    QString Status() const override { return state_->Status; }
    bool StatusIsError() const override { return state_->IsError; }
    bool ViewerMode() const override { return state_->Viewer; }
    std::vector<ColourPictureOption> ColourOptionsForSelected() override { return {}; }
    std::optional<engine::solve::PlateSolution> ShownSolution() const override { return std::nullopt; }
    FilterTypeRules WorkflowRules() override { return {}; }
    // Returns a future that is already finished and leaves the last argument's slot as it was, so
    // a caller waiting on it goes on at once without a picture.
    QFuture<void> BuildColourPicture(ColourPictureOption, std::stop_token, std::function<void(const QString&)>,
                                     std::shared_ptr<std::shared_ptr<const ColourPicture>>) override {
        return QtFuture::makeReadyFuture();
    }

private:
    std::shared_ptr<EditorHostState> state_;
};

// The hand-off on a fake stacking view model, with what its window was told.
struct FakeHandOff {
    // The order of the three members matters: Model's initialiser uses Stacking and Host, so both
    // must be declared, and so built, before it. On destruction the order is reversed and Model
    // goes first, while what it refers to is still alive.
    stacking_fakes::FakeStacking Stacking;
    std::shared_ptr<EditorHostState> Host = std::make_shared<EditorHostState>();
    EditorHandOff Model{Stacking.Screening, Stacking.Model, std::make_unique<FakeEditorHost>(Host), nullptr};
};

// The opening look expected for a stack: a default LayerLook with only these two values changed.
// Whole looks are compared with it, so a difference in another field fails as well.
LayerLook StackDefault() {
    LayerLook look;
    look.Brightness = 0.15;
    look.BlackClip = -3.0;
    return look;
}

// Only the key and the frame count vary between cases. The fixed creation time is what the
// expected lines show as "Mar 7, 21:05".
StackEntry Entry(const std::string& key, int frames) {
    StackEntry entry;
    entry.Key = key;
    entry.Path = "/stacks/m31.fits";
    entry.Frames = frames;
    entry.Created = *DateTime::FromParts(2026, 3, 7, 21, 5, 0, 0, DateTime::Kind::Local);
    return entry;
}

TEST(EditorHandOff, StackLineCountsFramesAndWarnsUnderFive) {
    // The expected texts hold an English month name, so the default locale is pinned rather than
    // taken from the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The suffix alone marks the entry as the set of all frames: the third case differs from a
    // plain "M31" key by it, and its line says "rejected ones too" instead of "good".
    const std::string all = std::string("M31") + StackSets::Of(StackSets::kAll).KeySuffix;
    // Four and five frames lie on either side of the limit: 4 brings the warning about satellite
    // trails, 5 does not.
    const struct {
        StackEntry Entry;
        QString Want;
    } cases[] = {
        {Entry("M31", 4), "4 good frames, made Mar 7, 21:05  ⚠ too few to take satellite trails out"},
        {Entry("M31", 5), "5 good frames, made Mar 7, 21:05"},
        {Entry(all, 12), "12 frames, rejected ones too, made Mar 7, 21:05"},
    };
    for (const auto& c : cases) EXPECT_EQ(StackLine(c.Entry), c.Want);
}

TEST(EditorHandOff, SafeFileNameReplacesSlashesNulAndSpaces) {
    // The NUL is added as a QChar because a plain C string would end at it. Space, slash and NUL
    // each become one underscore, so the eight characters in give eight out: M_31_a_b.
    EXPECT_EQ(StackingViewModel::SafeFileName(QStringLiteral("M 31/a") + QChar(0) + "b"), "M_31_a_b");
    EXPECT_EQ(StackingViewModel::SafeFileName("NGC7000_SHO"), "NGC7000_SHO");
}

TEST(EditorHandOff, CombinedFilesMakeThePictureSource) {
    FakeHandOff fake;
    EditorHandOff& vm = fake.Model;
    engine::stacking::StackFilesResult result;
    result.Width = 2;
    result.Height = 1;
    // Three planes of 2 x 1 pixels with no value repeated, so a swapped or copied plane shows up
    // when the third is compared with {5, 6}.
    result.Combined.Linear = {std::vector<float>{1, 2}, std::vector<float>{3, 4}, std::vector<float>{5, 6}};
    const QStringList files{"/s/NGC 7000 Ha.fits", "/s/oiii.fits"};
    // An empty target falls back on the first file's name without its extension, which gives "NGC
    // 7000 Ha" in the second case. A note is added to the detail after the file names, and an
    // empty one adds no separator. The stem is the target and the palette's short name with spaces
    // replaced, so "NGC 7000" with Hoo gives NGC_7000_HOO, without the filters in brackets.
    const struct {
        std::string Target, Note;
        ColourPalette Palette;
        QString Title, Detail, Stem;
    } cases[] = {
        {"NGC 7000", "", ColourPalette::Hoo, "NGC 7000 · HOO (Ha + OIII)", "NGC 7000 Ha.fits · oiii.fits", "NGC_7000_HOO"},
        {"", "balanced on 40 stars", ColourPalette::Sho, "NGC 7000 Ha · SHO (SII + Ha + OIII)",
         "NGC 7000 Ha.fits · oiii.fits · balanced on 40 stars", "NGC_7000_Ha_SHO"},
        {"M31", "", ColourPalette::Lrgb, "M31 · LRGB", "NGC 7000 Ha.fits · oiii.fits", "M31_LRGB"},
    };
    for (const auto& c : cases) {
        result.Target = c.Target;
        result.Note = c.Note;
        const EditorSource s = vm.EditorSourceFromFiles(result, c.Palette, files);
        EXPECT_EQ(s.Title, c.Title);
        EXPECT_EQ(s.Detail, c.Detail);
        EXPECT_EQ(s.FileStem, c.Stem);
        EXPECT_EQ(s.Picture.Width, 2);
        ASSERT_EQ(s.Picture.Planes.size(), 3u);
        EXPECT_EQ(*s.Picture.Planes[2], (std::vector<float>{5, 6}));
        EXPECT_EQ(s.InitialLook, LayerLook::Default(LayerKind::Sky));
        EXPECT_TRUE(s.FitFullResolution);
        EXPECT_FALSE(s.HasStarsChoices());
        EXPECT_FALSE(s.Stars);
        EXPECT_EQ(s.Kind, "picture");
        // NaN is unequal to itself, so an equality check could not confirm it.
        EXPECT_TRUE(std::isnan(s.SkyNoiseReference));
        ASSERT_TRUE(s.Inputs);
        EXPECT_EQ(*s.Inputs, files);
        EXPECT_FALSE(s.TemporaryDirectory.isEmpty());
    }
}

// Without a stack store the editor's working folder is "Orvella" in the temporary folder the
// program uses: the one chosen in the settings, not the one the process started with.
TEST(EditorHandOff, WithoutAStackStoreTheWorkingFolderIsInTheChosenTemporaryFolder) {
    const std::filesystem::path chosen = std::filesystem::path(std::getenv("ORVELLA_TEST_ROOT")) / "chosen-temp";
    // Applied before the hand-off is built and asked for a source, so both see the chosen folder.
    // An empty optional is the answer expected when the folder is accepted.
    ASSERT_EQ(TemporaryFolder::Apply(chosen.string()), std::nullopt);
    FakeHandOff fake;
    engine::stacking::StackFilesResult result;
    result.Width = 1;
    result.Height = 1;
    result.Combined.Linear = {std::vector<float>{1}, std::vector<float>{2}, std::vector<float>{3}};
    const EditorSource s = fake.Model.EditorSourceFromFiles(result, ColourPalette::Rgb, {"/s/r.fits"});
    // The setting belongs to the whole process, so it is changed again before the comparison. The
    // source already holds its path as a string, and this call does not alter it.
    TemporaryFolder::Apply("");
    EXPECT_EQ(s.TemporaryDirectory.toStdString(), (chosen / "Orvella").string());
}

TEST(EditorHandOff, AFileOpensWithItsStarsCompanion) {
    ASSERT_FALSE(Pictures().empty());
    FakeHandOff fake;
    EditorHandOff& vm = fake.Model;
    std::optional<EditorSource> got;
    // The handler copies the source, so that it can be examined after the callback has returned.
    vm.EditorRequested = [&](const EditorSource& source) { got = source; };
    QFuture<void> done = vm.OpenTiffInEditorAsync(PicturePath("M31_STARLESS.fits"));
    // Checked before the event loop has turned: the line must be there as soon as the call
    // returns, while the reading is still to finish.
    EXPECT_EQ(fake.Host->Status, "Reading M31_STARLESS.fits for the editor…");
    // qWaitFor keeps handling events while it waits. Blocking on the future instead would hold up
    // any step of the reading that is posted to this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Title, "M31_STARLESS");
    EXPECT_EQ(got->FileStem, "M31_STARLESS");
    EXPECT_EQ(got->Detail, QString::fromStdString(Pictures().string()));
    // The label keeps the companion's extension, while the title and the file stem drop that of
    // the opened file.
    EXPECT_EQ(got->StarsLabel, "M31_stars.fits");
    ASSERT_TRUE(got->Stars);
    EXPECT_EQ(got->Stars->Planes.size(), 3u);
    EXPECT_EQ(got->InitialLook, LayerLook::Default(LayerKind::Sky));
    EXPECT_TRUE(got->FitFullResolution);
    EXPECT_FALSE(got->Plate);

    // Alone, a mono stack opens with the stack's look and is not fitted at full resolution.
    got.reset();
    // The handler from above is still in place. As the optional was emptied first, a value after
    // the wait can only come from this second reading.
    done = vm.OpenTiffInEditorAsync(PicturePath("mono.fits"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->Stars);
    EXPECT_EQ(got->StarsLabel, "");
    EXPECT_EQ(got->InitialLook, StackDefault());
    EXPECT_FALSE(got->FitFullResolution);
    ASSERT_TRUE(got->Inputs);
    EXPECT_EQ(*got->Inputs, QStringList{PicturePath("mono.fits")});
}

// An ordinary picture's black is black: a 16-bit grey PNG ramp that starts at 0 opens with the
// values the file holds (to the 8 bits pictures are read at), column 0 included.
TEST(EditorHandOff, APicturesBlackPixelsStayBlack) {
    PictureFiles::Install();
    const fs::path png = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "ramp16.png";
    const fs::path values = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "ramp16.txt";
    // The ramp climbs from 0 to 65535 over 600 columns, by i * 65535 // 599: column 1 holds 109
    // and column 599 holds 65535. All 400 rows are alike. The script opens the saved PNG again and
    // writes one row as text, so the expected values are those in the file and not those meant to
    // go into it.
    const std::string command = "PYENV_VERSION=system python3 -c \"import sys, numpy as np\n"
                                "from PIL import Image\n"
                                "ramp = np.tile((np.arange(600) * 65535 // 599).astype(np.uint16), (400, 1))\n"
                                "Image.fromarray(ramp).save(sys.argv[1])\n"
                                "row = np.asarray(Image.open(sys.argv[1]))[0]\n"
                                "open(sys.argv[2], 'w').write(' '.join(str(int(v)) for v in row))\" '" +
                                png.string() + "' '" + values.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<double> file;
    std::ifstream in(values);
    for (double v; in >> v;) file.push_back(v);
    // Checked before the values are indexed; the loop above stops at the first token that is not a
    // number, so a short or damaged text ends here.
    ASSERT_EQ(file.size(), 600u);
    ASSERT_EQ(file[0], 0);

    FakeHandOff fake;
    std::optional<EditorSource> got;
    fake.Model.EditorRequested = [&](const EditorSource& source) { got = source; };
    QFuture<void> done = fake.Model.OpenTiffInEditorAsync(QString::fromStdString(png.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    ASSERT_TRUE(got) << fake.Host->Status.toStdString();
    ASSERT_EQ(got->Picture.Width, 600);
    ASSERT_EQ(got->Picture.Planes.size(), 1u);
    const engine::edit::Plane& plane = *got->Picture.Planes[0];
    // The picture's top row is the plane's last.
    const size_t top = size_t(got->Picture.Height - 1) * 600;
    // One step of 8 bits is 65535 / 255 = 257 on the 16-bit scale, which is the tolerance. Column
    // 1 holds 109 and may come back as 0, for example. With a height of 400 the row starts at
    // index 399 * 600 = 239400.
    for (size_t x = 0; x < 600; ++x) EXPECT_NEAR(plane[top + x], file[x], 257) << "column " << x;
    // The tolerance above would let a black raised by as much as 257 pass, so column 0 is also
    // compared exactly, in the last row of the plane and in the first.
    EXPECT_EQ(plane[top], 0.0f);
    EXPECT_EQ(plane[0], 0.0f);
}

// A FITS file's WCS cards come with it: its plate maps pixels to the sky as astropy reads the
// cards, in the CD form and in the PC + CDELT form; a file without cards has no plate.
TEST(EditorHandOff, AFitsFilesWcsComesWithIt) {
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "editor-wcs";
    fs::create_directories(folder);
    // Both plates have 2 arcseconds per pixel, are turned by 12 degrees and have their reference
    // at the middle of the 120 x 80 picture. astropy's to_header writes the PC form, so for "cd"
    // those cards are removed and the matrix is written as CD cards. In the PC form the matrix is
    // divided by CDELT row by row, which leaves a pure rotation. The text file beside each plate
    // holds astropy's own sky positions for two pixels.
    const std::string command =
        "PYENV_VERSION=system python3 -c \"import sys, numpy as np\n"
        "from astropy.io import fits\nfrom astropy.wcs import WCS\n"
        "out = sys.argv[1]\n"
        "data = (np.random.default_rng(3).normal(1000, 5, (3, 80, 120))).astype(np.float32)\n"
        "for name, form in (('cd', 'cd'), ('pc', 'pc'), ('none', None)):\n"
        "    h = fits.Header()\n"
        "    if form:\n"
        "        w = WCS(naxis=2); w.wcs.ctype = ['RA---TAN', 'DEC--TAN']; w.wcs.crval = [83.8, -5.4]\n"
        "        w.wcs.crpix = [60.5, 40.5]; a = np.radians(12.0); s = 2.0 / 3600\n"
        "        m = np.array([[-s * np.cos(a), s * np.sin(a)], [s * np.sin(a), s * np.cos(a)]])\n"
        "        if form == 'cd': w.wcs.cd = m\n"
        "        else: w.wcs.cdelt = [-s, s]; w.wcs.pc = m / np.array([[-s], [s]])\n"
        "        h = w.to_header()\n"
        "        if form == 'cd':\n"
        "            for k in ('PC1_1', 'PC1_2', 'PC2_1', 'PC2_2', 'CDELT1', 'CDELT2'): h.remove(k, ignore_missing=True)\n"
        "            for i in range(2):\n"
        "                for j in range(2): h['CD%d_%d' % (i + 1, j + 1)] = m[i][j]\n"
        "    fits.PrimaryHDU(data, h).writeto(out + '/' + name + '.fits', overwrite=True)\n"
        "    if form:\n"
        "        ra, dec = WCS(fits.getheader(out + '/' + name + '.fits'), naxis=2).wcs_pix2world([[5, 7], [110, 70]], 0).T\n"
        "        open(out + '/' + name + '.txt', 'w').write(' '.join(repr(v) for v in (*ra, *dec)))\n"
        "\" '" + folder.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (const char* name : {"cd", "pc", "none"}) {
        SCOPED_TRACE(name);
        FakeHandOff fake;
        std::optional<EditorSource> got;
        fake.Model.EditorRequested = [&](const EditorSource& source) { got = source; };
        QFuture<void> done = fake.Model.OpenTiffInEditorAsync(QString::fromStdString((folder / (std::string(name) + ".fits")).string()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
        ASSERT_TRUE(got) << fake.Host->Status.toStdString();
        // The script writes no text file for this one, so the loop moves on before it would read
        // the positions.
        if (std::string(name) == "none") {
            EXPECT_FALSE(got->Plate);
            continue;
        }
        ASSERT_TRUE(got->Plate);
        std::ifstream in(folder / (std::string(name) + ".txt"));
        // Read in the order the script writes them: both right ascensions, then both declinations.
        double ra[2], dec[2];
        in >> ra[0] >> ra[1] >> dec[0] >> dec[1];
        const engine::solve::Wcs wcs = got->Plate->ToWcs();
        // The same two pixels as in the script, counted from 0 as its last argument to
        // wcs_pix2world says. FITS counts from 1, so the reference card 60.5 is 59.5 here.
        const double pixels[2][2] = {{5, 7}, {110, 70}};
        for (int i = 0; i < 2; ++i) {
            const auto [r, d] = wcs.PixelToSky(pixels[i][0], pixels[i][1]);
            // PixelToSky answers in radians and astropy in degrees. The tolerance of 1e-6 degrees
            // is 0.0036 arcseconds, about 0.002 of a pixel, so counting pixels from the wrong
            // number, which shifts the place by whole pixels of 2 arcseconds, would fail.
            EXPECT_NEAR(r * 180 / M_PI, ra[i], 1e-6) << "pixel " << i;
            EXPECT_NEAR(d * 180 / M_PI, dec[i], 1e-6) << "pixel " << i;
        }
        EXPECT_NEAR(got->Plate->PixelScaleArcsec, 2.0, 1e-6);
    }
}

TEST(EditorHandOff, TheReadingLineEndsWithTheReadingAndTheEarlierLineComesBack) {
    ASSERT_FALSE(Pictures().empty());
    FakeHandOff fake;
    EditorHandOff& vm = fake.Model;
    int opened = 0;
    vm.EditorRequested = [&](const EditorSource&) { ++opened; };
    struct Case {
        QString Before;
        bool BeforeIsError;
        QString SaidMeanwhile;  // a line spoken while the file is read, empty for none
        QString After;
        bool AfterIsError;
    };
    const QString analysed = QStringLiteral("Analysed 10 light frames.");
    const QString moved = QStringLiteral("Moved 2 frames.");
    const QString failed = QStringLiteral("Could not move 1 frame.");
    // In turn: an ordinary line comes back after the reading; an error does not, and leaves an
    // empty line with the flag cleared; an empty line stays empty; and a line spoken meanwhile is
    // kept instead of being overwritten by the earlier one.
    for (const Case& c : {Case{analysed, false, {}, analysed, false}, Case{failed, true, {}, {}, false},
                          Case{{}, false, {}, {}, false}, Case{analysed, false, moved, moved, false}}) {
        fake.Host->Status = c.Before;
        fake.Host->IsError = c.BeforeIsError;
        QFuture<void> done = vm.OpenTiffInEditorAsync(PicturePath("M31_STARLESS.fits"));
        EXPECT_EQ(fake.Host->Status, "Reading M31_STARLESS.fits for the editor…");
        // Written straight into the shared state, as if another part of the window had spoken. The
        // hand-off is not told of it and can only notice by asking the host for its status.
        if (!c.SaidMeanwhile.isEmpty()) fake.Host->Status = c.SaidMeanwhile;
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
        EXPECT_EQ(fake.Host->Status, c.After) << c.Before.toStdString();
        EXPECT_EQ(fake.Host->IsError, c.AfterIsError) << c.Before.toStdString();
    }
    EXPECT_EQ(opened, 4);
}

TEST(EditorHandOff, ReadFailuresAndNothingToEditGoToTheStatusLine) {
    ASSERT_FALSE(Pictures().empty());
    FakeHandOff fake;
    EditorHandOff& vm = fake.Model;
    int raised = 0;
    vm.EditorRequested = [&](const EditorSource&) { ++raised; };
    const fs::path broken = Pictures() / "broken.fits";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is opened below.
    std::ofstream(broken) << "SIMPLE  = nonsense";
    QFuture<void> done = vm.OpenTiffInEditorAsync(QString::fromStdString(broken.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    // Only the start is compared, since the rest is the reader's own reason.
    EXPECT_TRUE(fake.Host->Status.startsWith("Could not read broken.fits: ")) << fake.Host->Status.toStdString();
    EXPECT_TRUE(fake.Host->IsError);
    EXPECT_EQ(raised, 0);

    // Without a handler the file is still read and nothing else happens.
    vm.EditorRequested = nullptr;
    done = vm.OpenTiffInEditorAsync(PicturePath("rgb_plain.fits"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    // The failed reading left the flag set, so this also shows that a new reading clears it.
    EXPECT_FALSE(fake.Host->IsError);

    // Nothing shown and no viewer: nothing to edit.
    EXPECT_FALSE(vm.CanEdit());
    QFuture<std::optional<EditorSource>> prepared = vm.PrepareEditorAsync();
    // The refusal comes without a turn of the event loop. The check also guards the next line,
    // because result() would block on an unfinished future.
    ASSERT_TRUE(prepared.isFinished());
    EXPECT_FALSE(prepared.result());
    EXPECT_EQ(fake.Host->Status, "Show a stack or a color picture to edit it.");
    EXPECT_TRUE(fake.Host->IsError);
}

// The stack on show goes to the editor named as it is on screen: the shown title and detail, the
// file name its Save offers, its file as the input and the stack's opening look.
TEST(EditorHandOff, TheStackOnShowOpensUnderItsScreenNames) {
    ASSERT_FALSE(Pictures().empty());
    Scratch dir;
    const auto cache = ScanCache::TryOpen((dir / "scans.db").string());
    ASSERT_TRUE(cache);
    // Built with a database path, unlike the one in FakeHandOff, because this test needs the stack
    // store that Stacks() returns. The hand-off is declared after it and so is destroyed before
    // it.
    stacking_fakes::FakeStacking stacking(cache->DatabasePath());
    auto host = std::make_shared<EditorHostState>();
    EditorHandOff vm{stacking.Screening, stacking.Model, std::make_unique<FakeEditorHost>(host), nullptr};

    // The literal is split after \x1F where a digit follows: a hex escape takes in all the hex
    // digits after it, so "\x1F300" would be read as one oversized character. M and H are not hex
    // digits, so no split is needed there.
    auto session = Session("cam\x1FM 31\x1FHa\x1F" "300\x1F" "2024-01-05", QStringLiteral("M 31"), "Ha", "2024-01-05");
    auto frame = std::make_shared<engine::FrameResult>();
    frame->Path = (dir / "m31/a.fits").string();
    auto row = std::make_shared<FrameRow>(frame);
    // The link is made both ways: the row knows its session and the session lists the row.
    row->SetSession(session);
    session->Frames.push_back(row);
    stacking.Screening.Selected = row;
    // The same key is used to store the stack, to show it and, further down, to replace its entry,
    // which ties the stack on show to its file.
    const std::string key = StackKeyOf(*session, StackSets::kAll);
    const QString file = PicturePath("rgb_gains.fits");
    stacking.Model.Stacks()->Put({key, file.toStdString(), false, 12, "c", DateTime::LocalNow()});
    stacking.Model.DisplayStack(QStringLiteral("All frames \u00B7 12 frames"), StackSets::kAll, session, key);
    stacking.Model.StackDialog()->SetShownStackDetail(QStringLiteral("All frames \u00B7 12 frames"));
    ASSERT_TRUE(vm.CanEdit());

    QFuture<std::optional<EditorSource>> prepared = vm.PrepareEditorAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.isFinished(); }, 20000));
    const std::optional<EditorSource> made = prepared.result();
    ASSERT_TRUE(made) << host->Status.toStdString();
    const EditorSource& got = *made;
    EXPECT_EQ(got.Title, QStringLiteral("Stack \u00B7 M 31 \u00B7 Ha \u00B7 2024-01-05"));
    EXPECT_EQ(got.Detail, QStringLiteral("All frames \u00B7 12 frames"));
    // Built from target, filter, date and frame set. The space in "M 31" becomes an underscore and
    // the hyphens of the date stay.
    EXPECT_EQ(got.FileStem, QStringLiteral("M_31_Ha_2024-01-05_all_stack"));
    ASSERT_TRUE(got.Inputs);
    // The input is the stored stack's file, not the path of the selected frame.
    EXPECT_EQ(*got.Inputs, QStringList{file});
    EXPECT_EQ(got.Picture.Planes.size(), 3u);
    EXPECT_EQ(got.InitialLook, StackDefault());
    EXPECT_FALSE(got.FitFullResolution);
    EXPECT_FALSE(host->IsError);

    // The stack's file gone: nothing to open, and the window says so.
    stacking.Model.Stacks()->Put({key, (dir / "gone.fits").string(), false, 12, "c", DateTime::LocalNow()});
    prepared = vm.PrepareEditorAsync();
    ASSERT_TRUE(prepared.isFinished());
    EXPECT_FALSE(prepared.result());
    EXPECT_EQ(host->Status, QStringLiteral("The stack's file is not there any more."));
    EXPECT_TRUE(host->IsError);
}

TEST(EditorHandOff, TheViewersSelectedFrameCanBeEditedAndTheChangeIsAnnounced) {
    FakeHandOff fake;
    EditorHandOff& vm = fake.Model;
    int announced = 0;
    QObject::connect(&vm, &EditorHandOff::CanEditChanged, [&] { ++announced; });
    auto frame = std::make_shared<engine::FrameResult>();
    frame->Path = "/night/M31_0001.fits";
    const auto row = std::make_shared<FrameRow>(frame);
    const struct {
        bool Viewer, Selected, Want;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        fake.Host->Viewer = c.Viewer;
        fake.Stacking.Screening.Selected = c.Selected ? row : nullptr;
        EXPECT_EQ(vm.CanEdit(), c.Want) << c.Viewer << c.Selected;
    }
    // Assigning Selected in the fake sends no signal, so the events are raised by hand. The count
    // of 2 means one announcement for each, and none from the CanEdit() calls in the loop above.
    emit fake.Stacking.Screening.Events().SelectionChanged();
    emit fake.Stacking.Screening.Events().BusyChanged();
    EXPECT_EQ(announced, 2);
    // A stack run takes the frame away from the editor and gives it back when it ends.
    for (const bool stacking : {true, false}) {
        announced = 0;
        // The last case above left the viewer open with a frame selected, so the answer now
        // depends on the stack run alone. Each pass changes the value, hence one announcement each
        // time.
        fake.Stacking.Model.StackDialog()->SetIsStacking(stacking);
        EXPECT_EQ(announced, 1) << stacking;
        EXPECT_EQ(vm.CanEdit(), !stacking) << stacking;
    }
}

}  // namespace
}  // namespace halvora::app
