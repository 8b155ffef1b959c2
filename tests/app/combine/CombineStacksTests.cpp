// The combine window's view model over small stack files (tests/fixtures/combine_stacks.py) and
// over three stacks of one synthetic star field that really combine (colour_starfield.py), their
// colour balanced on the field's catalogue served by a loopback stand-in; the window made as the
// main window makes it, driven headless. The only file of this program that includes cpp-httplib.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "combine/CombineStacksViewModel.h"
#include "combine/CombineWindow.h"
#include "app/shell/WarningCounter.h"
#include "core/AtomicFile.h"
#include "support/LoopbackCatalogue.h"
#include "support/QtTestMain.h"

namespace fs = std::filesystem;
using namespace halvora::app;
using halvora::engine::stacking::ColourPalette;

namespace {

// Runs a fixture script and returns the folder it fills. The callers build the same path
// themselves to name it in the arguments, so "combine-" plus the folder name here must match what
// they pass: "small" goes with "combine-small". Arguments reach the shell as they are, which
// leaves the quoting of paths to the caller.
fs::path Run(const std::string& script, const std::string& folder, const std::string& arguments) {
    // Under the run's own folder, which the test main removes at the end.
    const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("combine-" + folder);
    // A folder that is already there counts as done, and the script does not run again.
    if (fs::exists(out)) return out;
    // The variable is set for this one command only. Standard output is dropped, while error
    // messages still reach the test log.
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES + "/" +
                                script + "' " + arguments + " > /dev/null";
    // Throwing leaves the caller's static folder uninitialised, so the next test that asks for it
    // tries again instead of getting a path to nothing.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed: " + command);
    return out;
}

// The static is filled on the first call, so the script runs at most once per process however many
// tests use the files, and not at all when no test asks for them.
const fs::path& SmallStacks() {
    static const fs::path dir = [] {
        const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "combine-small";
        return Run("combine_stacks.py", "small", "'" + out.string() + "'");
    }();
    return dir;
}

// The width and height given here are the ones the combined result is later checked against.
const fs::path& StarStacks() {
    static const fs::path dir = [] {
        const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "combine-stars";
        return Run("colour_starfield.py", "stars",
                   "--out '" + out.string() + "' --width 400 --height 300 --density 3000");
    }();
    return dir;
}

QString Small(const char* name) { return QString::fromStdString((SmallStacks() / name).string()); }

// qWaitFor runs the event loop while it polls, so work that reports back to this thread can
// finish. A plain sleep would block it.
bool Wait(const std::function<bool()>& done, int ms = 20000) { return QTest::qWaitFor(done, ms); }

// Adds files and returns once the rows can be read. The last round of events lets anything still
// queued for this thread run after the future has finished. The ASSERT leaves only this helper,
// not the test that called it, so a timeout is recorded as a failure while the caller goes on.
void Add(CombineStacksViewModel& vm, const QStringList& paths) {
    QFuture<void> added = vm.AddFilesAsync(paths);
    ASSERT_TRUE(Wait([&] { return added.isFinished(); }));
    QCoreApplication::processEvents();
}

// The cast is there to reach Files() from a const reference; the rows are only read.
QStringList Names(const CombineStacksViewModel& vm) {
    QStringList names;
    for (const CombineFileRow* row : const_cast<CombineStacksViewModel&>(vm).Files()->Rows()) names << row->Name();
    return names;
}

// Returns the first row of that name, or null. The steps below use the result unchecked, so they
// must name a file that an earlier step has added.
CombineFileRow* RowNamed(CombineStacksViewModel& vm, const QString& name) {
    for (CombineFileRow* row : vm.Files()->Rows())
        if (row->Name() == name) return row;
    return nullptr;
}

// One step of the list's story: an action, then what the window shows.
struct Step {
    // Printed with a failure through SCOPED_TRACE, which tells which step of the loop went wrong.
    const char* What;
    std::function<void(CombineStacksViewModel&)> Do;
    QStringList Rows;          // file names in list order
    QStringList Palettes;      // offered palettes
    // -1 when no palette is offered.
    int PaletteIndex;
    QString Note;              // "" skips the check
    QString Status;            // "-" skips the check
    // Compared only when Status is compared too.
    bool StatusIsError;
    bool CanCombine;
};

// Runs one view model through a chain of steps. The chosen palette is kept by what it is, not by
// its place: RGB stands at 0, and when LRGB is put before it the index becomes 1. Once two files
// are red the list empties and the choice is lost, so after green is set back the index starts at
// 0, which is now LRGB.
TEST(CombineStacks, ListPalettesAndNotesFollowTheRows) {
    CombineStacksViewModel vm;
    // Checks the model's signals and indexes while rows come and go. In this mode it logs what it
    // finds as warnings.
    QAbstractItemModelTester tester(vm.Files(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // Rows stand in the order of their roles, not in the order of adding: blue, red, green goes in
    // and red, green, blue is shown. Role index 1 is red and 2 is green. The upper-case path shows
    // that listed files are compared without regard to case.
    const std::vector<Step> steps = {
        {"empty", [](CombineStacksViewModel&) {}, {}, {}, -1, "Add the stacks of one target: a file per filter.", "", false, false},
        {"blue, red, green in one go",
         [](CombineStacksViewModel& m) { Add(m, {Small("blue.fits"), Small("red.fits"), Small("green.fits")}); },
         {"red.fits", "green.fits", "blue.fits"}, {"RGB"}, 0, "", "", false, true},
        {"luminance offers LRGB first and keeps RGB",
         [](CombineStacksViewModel& m) { Add(m, {Small("lum.fits")}); },
         {"red.fits", "green.fits", "blue.fits", "lum.fits"}, {"LRGB", "RGB"}, 1, "", "", false, true},
        {"a listed path in other letters adds nothing",
         [](CombineStacksViewModel& m) { Add(m, {Small("red.fits").toUpper()}); },
         {"red.fits", "green.fits", "blue.fits", "lum.fits"}, {"LRGB", "RGB"}, 1, "", "", false, true},
        {"green set to red",
         [](CombineStacksViewModel& m) { RowNamed(m, "green.fits")->SetRoleIndex(1); },
         {"red.fits", "green.fits", "blue.fits", "lum.fits"}, {}, -1,
         "More than one file is set to red: set the others to Not used.", "", false, false},
        {"green back", [](CombineStacksViewModel& m) { RowNamed(m, "green.fits")->SetRoleIndex(2); },
         {"red.fits", "green.fits", "blue.fits", "lum.fits"}, {"LRGB", "RGB"}, 0, "", "", false, true},
        {"an empty file is refused by name",
         [](CombineStacksViewModel& m) { Add(m, {Small("empty.fits")}); },
         {"red.fits", "green.fits", "blue.fits", "lum.fits"}, {"LRGB", "RGB"}, 0, "",
         "Not a FITS, XISF or TIFF picture: empty.fits.", true, true},
        {"a file without a filter is added as not used",
         [](CombineStacksViewModel& m) { Add(m, {Small("plain.fits")}); },
         {"red.fits", "green.fits", "blue.fits", "lum.fits", "plain.fits"}, {"LRGB", "RGB"}, 0, "",
         "The filter of a file could not be read from its header or name: choose it in its row.", false, true},
    };
    // The view model carries over from step to step, so a step put in, taken out or moved changes
    // what the later ones must expect.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        step.Do(vm);
        EXPECT_EQ(Names(vm), step.Rows);
        EXPECT_EQ(vm.PaletteNames(), step.Palettes);
        EXPECT_EQ(vm.PaletteIndex(), step.PaletteIndex);
        if (!step.Note.isEmpty()) {
            EXPECT_EQ(vm.PaletteNote(), step.Note);
        }
        if (step.Status != "-") {
            EXPECT_EQ(vm.Status(), step.Status);
            EXPECT_EQ(vm.StatusIsError(), step.StatusIsError);
        }
        EXPECT_EQ(vm.CanCombine(), step.CanCombine);
    }
    // No role is held twice any more, since green has its own again and the file without a filter
    // is not used.
    EXPECT_EQ(vm.Duplicates(), "");
    // The palette note names the anchor stack.
    vm.SetPaletteIndex(0);
    EXPECT_EQ(vm.PaletteNote().left(1), "L");
    EXPECT_TRUE(vm.PaletteNote().endsWith(". The channels are lined up on the luminance stack by their stars."))
        << vm.PaletteNote().toStdString();
}

// With Ha and OIII the only palette is HOO, at index 0. Adding SII puts SHO in front, and the
// index moves to 1 so that HOO stays the chosen one.
TEST(CombineStacks, NarrowbandPalettesKeepTheChosenOne) {
    CombineStacksViewModel vm;
    Add(vm, {Small("oiii.fits"), Small("ha.fits")});
    EXPECT_EQ(Names(vm), (QStringList{"ha.fits", "oiii.fits"}));
    EXPECT_EQ(vm.PaletteNames(), QStringList{"HOO (Ha + OIII)"});
    EXPECT_EQ(vm.PaletteIndex(), 0);
    EXPECT_TRUE(vm.PaletteNote().endsWith("lined up on the Ha stack by their stars."));
    Add(vm, {Small("sii.fits")});
    EXPECT_EQ(vm.PaletteNames(), (QStringList{"SHO (SII + Ha + OIII)", "HOO (Ha + OIII)"}));
    EXPECT_EQ(vm.PaletteIndex(), 1);
    ASSERT_EQ(vm.Palette(), ColourPalette::Hoo);

    // A name that holds the filter gives the role; a colour file says its brightness is used.
    Add(vm, {Small("M42_Ha.fits"), Small("colour.fits")});
    // M42_Ha.fits has no FILTER in its header, so its role comes from the name. It then stands
    // beside ha.fits with the same role, and a role held twice blocks combining.
    EXPECT_EQ(vm.Duplicates(), "Ha");
    EXPECT_FALSE(vm.CanCombine());
    const CombineFileRow* colour = RowNamed(vm, "colour.fits");
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->Detail(), "24 × 16 · M42 · FILTER L · color: its brightness is used");
    EXPECT_EQ(RowNamed(vm, "M42_Ha.fits")->Detail(), "24 × 16 · no FILTER in the header");

    // Taking every row off leaves no palette.
    while (vm.Files()->Count() > 0) vm.RemoveRow(vm.Files()->At(0));
    // An emptied list goes back to the state of a new view model, with the opening note and index
    // -1.
    EXPECT_TRUE(vm.PaletteNames().isEmpty());
    EXPECT_EQ(vm.PaletteIndex(), -1);
    EXPECT_FALSE(vm.HasFiles());
    EXPECT_EQ(vm.PaletteNote(), "Add the stacks of one target: a file per filter.");
}

// Role and Bar follow from RoleIndex, so one call to the setter must announce all three, before
// the change and again after it. Bindings to any of them would otherwise show an old value.
TEST(CombineStacks, RoleChangeNotifiesRoleIndexRoleAndBarInOrder) {
    CombineStacksViewModel vm;
    Add(vm, {Small("red.fits")});
    CombineFileRow* row = vm.Files()->At(0);
    EXPECT_EQ(row->RoleIndex(), 1);
    EXPECT_EQ(row->Role(), 'R');
    QStringList changing, changed;
    QObject::connect(row, &ObservableObject::PropertyChanging, [&](const QString& n) { changing << n; });
    QObject::connect(row, &ObservableObject::PropertyChanged, [&](const QString& n) { changed << n; });
    // Index 7 stands for no role here: Role() becomes the zero character, which reads as false,
    // and the bar turns fully transparent.
    row->SetRoleIndex(7);
    EXPECT_EQ(changing, (QStringList{"RoleIndex", "Role", "Bar"}));
    EXPECT_EQ(changed, (QStringList{"RoleIndex", "Role", "Bar"}));
    EXPECT_FALSE(row->Role());
    EXPECT_EQ(row->Bar().alpha(), 0);
    // Setting the value it already has is not a change and must stay silent, so the count remains
    // 3.
    row->SetRoleIndex(7);
    EXPECT_EQ(changing.size(), 3);
}

TEST(CombineStacks, ThreeStacksCombineAndRaiseCombined) {
    const fs::path dir = StarStacks();
    CombineStacksViewModel vm;
    // The files go in as B, G, R, while the outcome further down lists them as R, G, B, by
    // channel.
    Add(vm, {QString::fromStdString((dir / "B.fits").string()), QString::fromStdString((dir / "G.fits").string()),
             QString::fromStdString((dir / "R.fits").string())});
    ASSERT_EQ(vm.PaletteNames(), QStringList{"RGB"}) << vm.Status().toStdString();
    QSignalSpy combined(&vm, &CombineStacksViewModel::Combined);
    vm.Combine();
    // Read before any event is processed, so Combine must set the busy state itself before it
    // returns. That is what keeps a second start out from the first moment.
    EXPECT_TRUE(vm.Busy());
    EXPECT_FALSE(vm.CanCombine());
    ASSERT_TRUE(Wait([&] { return combined.count() == 1; }, 60000)) << vm.Status().toStdString();
    EXPECT_FALSE(vm.Busy());
    // The means to cancel lasts only as long as the run.
    EXPECT_EQ(vm.Cancellation(), nullptr);
    EXPECT_TRUE(vm.Status().startsWith("Combined")) << vm.Status().toStdString();
    EXPECT_FALSE(vm.StatusIsError());
    const auto& outcome = vm.LastOutcome();
    ASSERT_TRUE(outcome.Result);
    EXPECT_EQ(outcome.Palette, ColourPalette::Rgb);
    EXPECT_EQ(outcome.Paths, (QStringList{QString::fromStdString((dir / "R.fits").string()),
                                          QString::fromStdString((dir / "G.fits").string()),
                                          QString::fromStdString((dir / "B.fits").string())}));
    EXPECT_EQ(outcome.Result->Width, 400);
    EXPECT_EQ(outcome.Result->Height, 300);
}

// Combines the star field with its catalogue served locally, then reads the gains back out of the
// status text. That text is therefore part of what is tested: a new wording of the line needs new
// parsing here.
TEST(CombineStacks, TheColourIsBalancedOnTheCatalogueStarsOfTheAnchorsSky) {
    const fs::path dir = StarStacks();
    // Must exist before Combine is called, since the catalogue is asked for during the run.
    orvella::testsupport::LoopbackCatalogue catalogue(halvora::engine::core::ReadWholeFile(dir / "gaia.tsv"),
                                                      fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "combine-gaia");
    CombineStacksViewModel vm;
    Add(vm, {QString::fromStdString((dir / "R.fits").string()), QString::fromStdString((dir / "G.fits").string()),
             QString::fromStdString((dir / "B.fits").string())});
    QSignalSpy combined(&vm, &CombineStacksViewModel::Combined);
    vm.Combine();
    ASSERT_TRUE(Wait([&] { return combined.count() == 1; }, 60000)) << vm.Status().toStdString();
    const std::string status = vm.Status().toStdString();
    // rfind with position 0 looks only at the start of the text, so this is a test for a prefix.
    ASSERT_TRUE(status.rfind("Combined: SPCC (", 0) == 0) << status;
    // One request has to serve the whole run, not one for each channel.
    EXPECT_EQ(catalogue.Requests(), 1);
    // The gains found are the ones the field's red and blue were drawn with (1.2 and 0.85).
    const double red = std::stod(status.substr(status.find("R \u00D7") + 4));
    const double green = std::stod(status.substr(status.find("G \u00D7") + 4));
    const double blue = std::stod(status.substr(status.find("B \u00D7") + 4));
    // Only the ratios to green are compared, because a factor common to all three channels does
    // not change the colour. Red may lie between 1.16 and 1.24, blue between 0.81 and 0.89.
    EXPECT_NEAR(red / green, 1.2, 0.04) << status;
    EXPECT_NEAR(blue / green, 0.85, 0.04) << status;
}

TEST(CombineStacks, StopCancelsWithoutCombined) {
    const fs::path dir = StarStacks();
    CombineStacksViewModel vm;
    Add(vm, {QString::fromStdString((dir / "R.fits").string()), QString::fromStdString((dir / "G.fits").string()),
             QString::fromStdString((dir / "B.fits").string())});
    QSignalSpy combined(&vm, &CombineStacksViewModel::Combined);
    QFuture<CombineStacksViewModel::Outcome> run = vm.CombineAsync();
    // The handle is there as soon as CombineAsync returns, so a stop can follow at once, with no
    // event processed in between.
    ASSERT_NE(vm.Cancellation(), nullptr);
    vm.Cancel();
    ASSERT_TRUE(Wait([&] { return run.isFinished(); }, 60000));
    // The future can finish before the work queued for this thread has run, so the status and the
    // busy state are read only after one more round of events.
    QCoreApplication::processEvents();
    // A stopped run still delivers an outcome, with Success false. Its future must not be a
    // cancelled one, as result() needs a value to return.
    EXPECT_FALSE(run.result().Success);
    EXPECT_EQ(vm.Status(), "Cancelled.");
    EXPECT_FALSE(vm.StatusIsError());
    EXPECT_FALSE(vm.Busy());
    EXPECT_EQ(combined.count(), 0);
    // Nothing to combine: no status change, no run.
    CombineStacksViewModel empty;
    // Here result() is called without an event loop running, so for an empty list the future has
    // to finish without needing this thread.
    EXPECT_FALSE(empty.CombineAsync().result().Success);
    EXPECT_EQ(empty.Status(), "");
}

TEST(CombineStacks, WindowShowsTheListClosesOnEscapeAndClosingCancels) {
    // Created before the engine, so that warnings raised while the window's QML loads are counted
    // as well.
    WarningCounter warnings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const fs::path dir = StarStacks();
    // The callback holds this by reference, so it has to outlive the window, which is deleted at
    // the end of the test.
    int handed = 0;
    QString error;
    QWindow* window = MakeCombineWindow(
        engine,
        {QString::fromStdString((dir / "R.fits").string()), QString::fromStdString((dir / "G.fits").string()),
         QString::fromStdString((dir / "B.fits").string())},
        1.0, [&](const auto&, ColourPalette, const QStringList&) { ++handed; }, &error);
    ASSERT_TRUE(window) << error.toStdString();
    CombineStacksViewModel* vm = CombineViewModelOf(window);
    ASSERT_TRUE(vm);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The files passed to MakeCombineWindow are read in the background, and the rows appear only
    // once events are processed.
    ASSERT_TRUE(Wait([&] { return vm->Files()->Count() == 3; }));
    // Gives the new rows time to be drawn before the picture is taken.
    QTest::qWait(100);
    const QImage grab = static_cast<QQuickWindow*>(window)->grabWindow();
    ASSERT_FALSE(grab.isNull());
    // The picture stays in the temporary folder for a look by eye. Whether it could be saved does
    // not affect the test.
    grab.save(QDir::temp().filePath(QStringLiteral("orvella-combine-window.png")));
    // Not blank: the list, the texts and the buttons draw more than a few colours.
    QSet<QRgb> colours;
    // Every third pixel in both directions, about a ninth of the picture, is enough to count
    // colours.
    for (int y = 0; y < grab.height(); y += 3)
        for (int x = 0; x < grab.width(); x += 3) colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 20);

    // A second request adds files to the open window.
    AddCombineFiles(window, {Small("lum.fits")});
    ASSERT_TRUE(Wait([&] { return vm->Files()->Count() == 4; }));

    // Closing while combining cancels and hands nothing over.
    vm->Combine();
    ASSERT_TRUE(vm->Busy());
    window->close();
    // The closed window object still exists, so its view model can be asked until the run has
    // wound down.
    ASSERT_TRUE(Wait([&] { return !vm->Busy(); }, 60000));
    EXPECT_EQ(vm->Status(), "Cancelled.");
    EXPECT_EQ(handed, 0);

    // Escape closes an idle window.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Key events need an active window with a focused item, which a window shown again may not
    // have yet.
    window->requestActivate();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(Wait([&] { return !window->isVisible(); }, 3000));
    EXPECT_EQ(warnings.Count(), 0);
    // The test owns the window and deletes it here while the engine, a local variable, is still
    // alive.
    delete window;
}

// Stopped, then combined again in the same window: the second run ends as a first one would, with
// one hand-off and the window closing, nothing of the stopped run left in its line.
TEST(CombineStacks, ACombinationStoppedThenRunAgainHandsOffOnce) {
    WarningCounter warnings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const fs::path dir = StarStacks();
    int handed = 0;
    QStringList files;
    QWindow* window = MakeCombineWindow(
        engine,
        {QString::fromStdString((dir / "R.fits").string()), QString::fromStdString((dir / "G.fits").string()),
         QString::fromStdString((dir / "B.fits").string())},
        1.0, [&](const auto&, ColourPalette, const QStringList& paths) {
            ++handed;
            files = paths;
        });
    ASSERT_TRUE(window);
    CombineStacksViewModel* vm = CombineViewModelOf(window);
    ASSERT_TRUE(vm);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Waits for CanCombine instead of a row count, because Combine needs the roles to be known and
    // not just the files to be listed.
    ASSERT_TRUE(Wait([&] { return vm->CanCombine(); }));

    vm->Combine();
    ASSERT_TRUE(vm->Busy());
    vm->Cancel();
    ASSERT_TRUE(Wait([&] { return !vm->Busy(); }, 60000));
    EXPECT_EQ(vm->Status(), "Cancelled.");
    EXPECT_FALSE(vm->StatusIsError());
    EXPECT_EQ(handed, 0);
    // A stop is not an end: the window stays open with its three rows, ready for the next run.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(vm->Files()->Count(), 3);
    EXPECT_TRUE(vm->CanCombine());

    vm->Combine();
    ASSERT_TRUE(vm->Busy());
    // Both conditions are needed, because the hand-off may come before the busy state is cleared.
    ASSERT_TRUE(Wait([&] { return handed > 0 && !vm->Busy(); }, 60000)) << vm->Status().toStdString();
    EXPECT_TRUE(Wait([&] { return !window->isVisible(); }, 3000));
    // A second hand-off, left over from the stopped run, would get time to arrive here and turn
    // the count of 1 into 2.
    QTest::qWait(50);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(files.size(), 3);
    EXPECT_TRUE(vm->Status().startsWith("Combined")) << vm->Status().toStdString();
    EXPECT_FALSE(vm->StatusIsError());
    EXPECT_EQ(warnings.Count(), 0);
    delete window;
}

// The receiver must get the result while the window is still open. The callback notes the window's
// visibility at that moment, and closing is waited for only afterwards.
TEST(CombineStacks, SuccessHandsOffBeforeTheWindowCloses) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const fs::path dir = StarStacks();
    // Declared apart from the call that fills it, because the callback reads it by reference. By
    // the time of the hand-off it points to the finished window.
    QWindow* window = nullptr;
    bool visibleAtHandOff = false;
    QStringList files;
    window = MakeCombineWindow(
        engine,
        {QString::fromStdString((dir / "G.fits").string()), QString::fromStdString((dir / "R.fits").string()),
         QString::fromStdString((dir / "B.fits").string())},
        1.25,
        [&](const auto& result, ColourPalette palette, const QStringList& paths) {
            visibleAtHandOff = window->isVisible();
            files = paths;
            EXPECT_EQ(palette, ColourPalette::Rgb);
            EXPECT_EQ(result.Width, 400);
        });
    ASSERT_TRUE(window);
    CombineStacksViewModel* vm = CombineViewModelOf(window);
    window->show();
    ASSERT_TRUE(Wait([&] { return vm->CanCombine(); }));
    vm->Combine();
    // The callback sets the visibility flag before the paths, so once the list is filled the flag
    // can be relied on.
    ASSERT_TRUE(Wait([&] { return !files.isEmpty(); }, 60000)) << vm->Status().toStdString();
    EXPECT_TRUE(visibleAtHandOff);
    EXPECT_TRUE(Wait([&] { return !window->isVisible(); }, 3000));
    EXPECT_EQ(files.size(), 3);
    // G was passed first, yet R comes out first: the paths follow the channels.
    EXPECT_TRUE(files[0].endsWith("R.fits"));
    delete window;
}

}  // namespace
