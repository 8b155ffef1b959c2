// The folder picker on generated trees: listing, filter words, ticks hidden by the filter, accept
// and cancel, and a new root chosen while a listing runs.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTest>

#include "base/AppSettings.h"
#include "viewmodels/FolderPickerViewModel.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders as needed and writes a single byte. Such a file is no real FITS
// frame, yet the tests expect it to be counted, so the listing has to go by file names and not by
// contents.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// Empties the folder before handing it out, so files left by an earlier run cannot change the
// counts. Two calls with the same name share one folder, and the second wipes what the first
// built. ORVELLA_TEST_ROOT must be set, as a path cannot be built from a null pointer.
fs::path Tree(const std::string& name) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "picker" / name;
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

// Root frames, three named folders, a hidden one, a folder of products only, and one without frames.
fs::path NightsTree() {
    const fs::path root = Tree("nights");
    // A frame lying directly in the root is what gives the root a row of its own, "(this folder)".
    Touch(root / "light_001.fits");
    Touch(root / "M42 Night Ha" / "a.fits");
    Touch(root / "M42 Night Ha" / "b.fit");
    Touch(root / "M42 Night Ha" / "M42_stacked.fits");  // a processing product
    Touch(root / "m31 night oiii" / "c.fits");
    Touch(root / "Barnard ha" / "d.xisf");
    Touch(root / ".cache" / "e.fits");
    Touch(root / "products" / "master_stacked.fits");
    Touch(root / "notes" / "readme.txt");
    return root;
}

// Waits up to 20 seconds while running the event loop, so work handed back to the main thread can
// complete; a plain blocking wait would hold it up. The ASSERT leaves only this helper, so a test
// that must stop on a timeout wraps the call in ASSERT_NO_FATAL_FAILURE.
void Finish(const Async& road) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return road.Future.isFinished(); }, 20000));
}

// Turns the rows that pass the filter into "path: label" strings in display order, so one
// comparison checks filter, order and frame counts together.
QStringList Shown(const FolderPickerViewModel& picker) {
    QStringList list;
    for (const auto& c : picker.Folders()) list << c->RelativePath() + QStringLiteral(": ") + c->FrameLabel();
    return list;
}

TEST(FolderPicker, ListsFrameFoldersWithTheRootFirst) {
    FolderPickerViewModel picker(nullptr);
    Finish(picker.ListAsync(QString::fromStdString(NightsTree().string())));
    // After the root the order ignores case: "m31" comes before "M42", where a plain byte order
    // would put the capital first. "M42 Night Ha" holds three files but counts 2, since
    // M42_stacked.fits is left out.
    EXPECT_EQ(Shown(picker), (QStringList{"(this folder): 1 frame", "Barnard ha: 1 frame", "m31 night oiii: 1 frame",
                                          "M42 Night Ha: 2 frames"}));
    EXPECT_FALSE(picker.IsListing());
    EXPECT_EQ(picker.Message(), QString());
    EXPECT_EQ(picker.SelectionSummary(), QStringLiteral("Nothing selected"));
}

// A row's frame count reads in the singular only for exactly one frame.
TEST(FolderPicker, FrameLabelIsSingularOnlyForOneFrame) {
    // 21 is there to catch a rule that looks only at the last digit.
    const struct {
        int frames;
        const char* label;
    } cases[] = {{0, "0 frames"}, {1, "1 frame"}, {2, "2 frames"}, {12, "12 frames"}, {21, "21 frames"}};
    for (const auto& c : cases) {
        const FolderChoice choice(nullptr, QStringLiteral("/n/a"), QStringLiteral("a"), c.frames);
        EXPECT_EQ(choice.FrameLabel(), QString::fromLatin1(c.label)) << c.frames;
    }
}

TEST(FolderPicker, FilterWordsMustAllBeThereInAnyCase) {
    FolderPickerViewModel picker(nullptr);
    Finish(picker.ListAsync(QString::fromStdString(NightsTree().string())));
    // Extra spaces are dropped, leaving the words "night" and "ha". "m31 night oiii" lacks the
    // second and "Barnard ha" the first, so one row stays.
    picker.SetFilter(QStringLiteral("  NIGHT  ha "));
    EXPECT_EQ(Shown(picker), (QStringList{"M42 Night Ha: 2 frames"}));
    picker.SetFilter(QStringLiteral("ha"));
    EXPECT_EQ(Shown(picker), (QStringList{"Barnard ha: 1 frame", "M42 Night Ha: 2 frames"}));
}

TEST(FolderPicker, HiddenTicksCountAndAreAccepted) {
    // The settings are shared by the whole process and another test may have saved a root, so it
    // is cleared before the picker is opened.
    AppSettings::Current().MultiFolderRoot.reset();
    std::vector<std::string> accepted;
    FolderPickerViewModel picker([&](const std::vector<std::string>& paths) { accepted = paths; });
    Finish(picker.OpenAsync());  // no root saved yet: nothing listed
    EXPECT_TRUE(picker.IsVisible());
    EXPECT_TRUE(picker.Folders().empty());
    picker.AcceptCommand()->execute();  // nothing ticked: nothing happens
    EXPECT_TRUE(picker.IsVisible());
    EXPECT_TRUE(accepted.empty());

    const fs::path root = NightsTree();
    Finish(picker.ListAsync(QString::fromStdString(root.string())));
    picker.SetFilter(QStringLiteral("m42"));
    // "all" reaches only the rows the filter shows, here "M42 Night Ha".
    picker.SelectShownCommand()->execute(QStringLiteral("all"));
    picker.SetFilter(QStringLiteral("barnard"));
    // With this filter a single row is shown, so the front one is "Barnard ha".
    picker.Folders().front()->SetIsChecked(true);
    picker.SetFilter(QString());
    EXPECT_EQ(picker.SelectionSummary(), QStringLiteral("2 folders · 3 frames"));
    picker.SetFilter(QStringLiteral("oiii"));  // both ticked folders hidden now
    EXPECT_TRUE(picker.HasSelection());
    picker.AcceptCommand()->execute();
    EXPECT_FALSE(picker.IsVisible());
    // The paths come in listing order, not in the order of ticking: "M42 Night Ha" was ticked
    // first but stands second.
    EXPECT_EQ(accepted, (std::vector<std::string>{(root / "Barnard ha").string(), (root / "M42 Night Ha").string()}));
}

TEST(FolderPicker, ToggleTicksAllUnlessAllAreTicked) {
    FolderPickerViewModel picker(nullptr);
    Finish(picker.ListAsync(QString::fromStdString(NightsTree().string())));
    // Row 0 is the root, so these are "Barnard ha" and "m31 night oiii" with one frame each. The
    // pointers belong to the picker's rows, so they are used before any new listing.
    const QList<QObject*> two{picker.Folders()[1].get(), picker.Folders()[2].get()};
    // Starting with one of the two ticked tells the rule apart from flipping each row: flipping
    // would leave only the second ticked, while the first toggle must tick both and the next
    // untick both.
    picker.Folders()[1]->SetIsChecked(true);
    picker.ToggleChecked(two);
    EXPECT_EQ(picker.SelectionSummary(), QStringLiteral("2 folders · 2 frames"));
    picker.ToggleChecked(two);
    EXPECT_EQ(picker.SelectionSummary(), QStringLiteral("Nothing selected"));
    picker.SelectShown(QStringLiteral("all"));
    picker.SelectShown(QStringLiteral("none"));
    EXPECT_FALSE(picker.HasSelection());
}

TEST(FolderPicker, AnUnreadableOrEmptyRootSaysSo) {
    FolderPickerViewModel picker(nullptr);
    // Tree makes "gone" but not "missing" inside it. Only the start of the message is compared,
    // since the reason after it can differ between systems.
    Finish(picker.ListAsync(QString::fromStdString((Tree("gone") / "missing").string())));
    EXPECT_TRUE(picker.Message().startsWith(QStringLiteral("Could not read the folder: "))) << picker.Message().toStdString();
    EXPECT_TRUE(picker.Folders().empty());
    const fs::path empty = Tree("empty");
    // This root can be read but holds only a text file. The same picker is used again, so the new
    // message must also replace the earlier error.
    Touch(empty / "notes" / "a.txt");
    Finish(picker.ListAsync(QString::fromStdString(empty.string())));
    EXPECT_EQ(picker.Message(), QStringLiteral("No FITS frames anywhere under this folder."));
}

TEST(FolderPicker, ANewRootDuringASlowListingIsNeverOverwritten) {
    const fs::path big = Tree("big");
    // 40 folders of 100 files, 4000 in all, keep the first listing busy while the second root is
    // set.
    for (int f = 0; f < 40; ++f)
        for (int i = 0; i < 100; ++i) Touch(big / ("night" + std::to_string(f)) / ("f" + std::to_string(i) + ".fits"));
    // Built before the first listing starts, so no file writing comes between the two listing
    // calls.
    const fs::path small = NightsTree();

    FolderPickerViewModel picker(nullptr);
    QSignalSpy listing(&picker, &FolderPickerViewModel::IsListingChanged);
    const Async first = picker.ListAsync(QString::fromStdString(big.string()));
    // When the first listing ends, the picker still lists, or already shows the second root.
    bool earlyClear = false;
    QFutureWatcher<void> watcher;
    // 4 is the number of choices in the second tree; the first has 40. If the picker is no longer
    // listing and does not hold 4, the first run switched the listing state off while the second
    // was still due.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [&] {
        earlyClear = !picker.IsListing() && picker.AllChoices().size() != 4;
    });
    // The future is set after connecting, so its finished signal cannot be missed.
    watcher.setFuture(first.Future);
    const Async second = picker.SetRootAsync(QString::fromStdString(small.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Future.isFinished() && second.Future.isFinished(); }, 20000));
    // Both futures can be finished before the watcher's signal is delivered; this short turn of
    // the event loop lets it arrive before the checks.
    QTest::qWait(20);
    EXPECT_FALSE(earlyClear);
    EXPECT_FALSE(picker.IsListing());
    EXPECT_EQ(picker.AllChoices().size(), 4u);
    EXPECT_EQ(picker.RootPath(), QString::fromStdString(small.string()));
    // SetRootAsync also saves the root in the settings, and the later root must be the one kept.
    EXPECT_EQ(AppSettings::Current().MultiFolderRoot.value_or(""), small.string());
    EXPECT_EQ(listing.count(), 2);  // on once, off once
}

// Escape while the saved root is being listed stops the listing; opening the picker again lists
// the root anew, whether the stopped listing has wound down by then or not.
TEST(FolderPicker, ACancelledListingIsListedAgainOnTheNextOpening) {
    const fs::path big = Tree("cancelled");
    for (int f = 0; f < 40; ++f)
        for (int i = 0; i < 100; ++i) Touch(big / ("night" + std::to_string(f)) / ("f" + std::to_string(i) + ".fits"));
    // OpenAsync lists the saved root, so it is set here instead of being passed in.
    AppSettings::Current().MultiFolderRoot = big.string();
    for (const bool waitForTheStop : {true, false}) {
        SCOPED_TRACE(waitForTheStop ? "reopened once the stop took" : "reopened at once");
        // A new picker for each pass, so the second pass cannot succeed with choices the first one
        // listed.
        FolderPickerViewModel picker(nullptr);
        const Async first = picker.OpenAsync();
        // The state must already be on when OpenAsync returns, before the event loop has run.
        ASSERT_TRUE(picker.IsListing());
        EXPECT_EQ(picker.Message(), QStringLiteral("Looking for folders with FITS frames…"));
        picker.CancelCommand()->execute();
        EXPECT_FALSE(picker.IsVisible());
        if (waitForTheStop) {
            ASSERT_NO_FATAL_FAILURE(Finish(first));
        }
        const Async second = picker.OpenAsync();
        EXPECT_TRUE(picker.IsVisible());
        ASSERT_NO_FATAL_FAILURE(Finish(second));
        // In the second pass the stopped listing may still be winding down. Waiting for it too
        // makes the checks below see what is left after both have ended.
        ASSERT_NO_FATAL_FAILURE(Finish(first));
        EXPECT_FALSE(picker.IsListing());
        // One choice per night folder and none for the root, which has no frames directly in it.
        // With no filter set, the shown rows match the full list.
        EXPECT_EQ(picker.AllChoices().size(), 40u);
        EXPECT_EQ(picker.Folders().size(), 40u);
        EXPECT_EQ(picker.Message(), QString());
    }
}

}  // namespace
}  // namespace halvora::app
