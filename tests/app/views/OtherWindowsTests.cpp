// The main window's other windows through a recording factory: one settings window raised when
// asked again, a plan window per plan, files handed to an open combiner, a recipe refused by an
// open stitcher, the workflow question for one and three stacks, a cancelled masters dialog, a
// second editor refused, projects that cannot be read, memory given back after a close, and the
// library pages following the view mode and opening a stack file in the editor.
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "MainWindowFixture.h"
#include "engine/edit/LayerLook.h"
#include "engine/stacking/FitsWriter.h"
#include "pictures/EditorSource.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "app/stacking/StackingViewModel.h"
#include "support/OwnUserFolders.h"
#include "support/ProjectFixtures.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/EditorHandOff.h"
#include "projects/ProjectCard.h"
#include "reports/ReportItems.h"
#include "reports/TargetPlan.h"
#include "shell/App.h"
#include "views/CodeMenuModel.h"
#include "views/LibraryCards.h"
#include "views/LibraryViewModel.h"
#include "views/OtherWindows.h"

namespace halvora::app::views {
namespace {

// Answers each request with a bare QWindow that has no QML content and keeps what was asked for,
// so a test can check the kind and properties and then close the window through its index. Records
// are appended and not removed: a settings window opened, closed and opened again leaves two
// entries.
struct RecordingFactory : WindowFactory {
    struct Made {
        WindowKind Kind;
        QVariantMap Properties;
        // Guarded, because a window may be deleted before the test ends; the pointer then reads as
        // null and the record itself stays.
        QPointer<QWindow> Window;
    };
    std::vector<Made> Windows;
    // Files given to a window that was already open, one entry per call in call order. A new
    // window's files are among its Properties instead.
    std::vector<std::pair<WindowKind, QStringList>> Added;

    // The transient parent places the window over its owner but does not own its memory, so the
    // fixture deletes the windows in TearDown. The position in Windows is the order of making:
    // index 0 is the first window of the test, whatever its kind.
    QWindow* Record(WindowKind kind, const QVariantMap& properties, QWindow* owner) {
        auto* window = new QWindow();
        window->setTransientParent(owner);
        Windows.push_back({kind, properties, window});
        return window;
    }
    // Leaves the error text alone and does not return null, so the tests on this factory see
    // windows that could be made.
    QWindow* Make(WindowKind kind, const QVariantMap& properties, QWindow* owner, QString*) override {
        return Record(kind, properties, owner);
    }
    // An editor gets its picture as a source and not as a property map, so the record holds just
    // the title, under "title".
    QWindow* MakeEditor(const EditorSource& source, double, QWindow* owner, QString*) override {
        QWindow* window = Record(WindowKind::Editor, {{QStringLiteral("title"), source.Title}}, owner);
        return window;
    }
    void AddFiles(WindowKind kind, QWindow*, const QStringList& files) override { Added.emplace_back(kind, files); }
    // Counts windows made, not windows open: a closed one still counts, which is how the tests
    // tell a raised window (count unchanged) from a new one (count one higher).
    int Count(WindowKind kind) const {
        return int(std::count_if(Windows.begin(), Windows.end(), [kind](const Made& m) { return m.Kind == kind; }));
    }
};

// Joins a real main view model and a real OtherWindows to the recording factory, without starting
// the program's window. Tests call OtherWindows as QML would, then read the factory's records, the
// model's status line and the requested trims.
class OtherWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory = std::make_shared<RecordingFactory>();
        // The fixture keeps its own share of the factory, so the records can be read after the
        // hand-over.
        windows.SetFactory(factory);
        // As the main window binds it.
        ASSERT_TRUE(windows.setProperty("viewModel", QVariant::fromValue<QObject*>(vm.get())));
        windows.setProperty("owner", QVariant::fromValue(&owner));
        // Notes the delay of each memory trim and does nothing else, so a test can compare the
        // requests at once without waiting the delay out.
        windows.SetTrim([this](int delayMs) { trims.push_back(delayMs); });
    }
    void TearDown() override {
        // Runs while OtherWindows, the model and the owner still exist, since members are
        // destroyed after TearDown. A window already gone reads as null here, and deleting null
        // does nothing.
        for (auto& made : factory->Windows) delete made.Window.data();
    }
    // A source with a title and no picture: enough here, as the recording factory looks at nothing
    // else.
    EditorSource Source(const char* title) {
        EditorSource s;
        s.Title = QString::fromLatin1(title);
        return s;
    }

    // The order of these members matters. The driver is built from the model, so the model comes
    // first; and destruction runs backwards, so OtherWindows goes before the model and the owner
    // window that SetUp gave it pointers to.
    QQuickWindow owner;
    const std::unique_ptr<ShellViewModel> vm = MakeMainModel();
    const MainWindowDriver win{vm.get()};
    OtherWindows windows;
    std::shared_ptr<RecordingFactory> factory;
    // Delays in milliseconds, in the order the trims were asked for.
    std::vector<int> trims;
};

TEST_F(OtherWindowsTest, SettingsTwiceIsOneWindowRaisedAndMadeAgainOnceClosed) {
    windows.openSettings();
    windows.openSettings();
    // An ASSERT and not an EXPECT, because the next line reads entry 0 and must not run on an
    // empty list.
    ASSERT_EQ(factory->Count(WindowKind::Settings), 1);
    QWindow* first = factory->Windows[0].Window;
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->transientParent(), &owner);
    EXPECT_EQ(factory->Windows[0].Properties.value(QStringLiteral("vm")).value<QObject*>(), vm.get());
    // Hiding is enough for the window to be forgotten: the lookup below gives null although the
    // QWindow object still exists.
    first->hide();
    EXPECT_EQ(windows.OpenWindow(WindowKind::Settings), nullptr);
    windows.openSettings();
    // Two in all: the hidden first window and the one made for this third request.
    EXPECT_EQ(factory->Count(WindowKind::Settings), 2);
    EXPECT_TRUE(trims.empty()) << "the settings window only forgets its reference";
}

// Unlike settings, a plan request does not raise a window that is already open: even the same plan
// object asked for twice gives two windows.
TEST_F(OtherWindowsTest, EachPlanHasItsOwnWindow) {
    QObject plan;
    windows.openPlan(&plan);
    windows.openPlan(&plan);
    EXPECT_EQ(factory->Count(WindowKind::TargetPlan), 2);
}

TEST_F(OtherWindowsTest, FilesGoToAnOpenCombinerAndItsCloseTrimsMemory) {
    // Of the three calls the first makes the window, the second passes its two files on to it, and
    // the third has no files and passes nothing on. That leaves one window made and one entry in
    // Added.
    windows.openCombine({});
    windows.openCombine({QStringLiteral("/a/R.fits"), QStringLiteral("/a/G.fits")});
    windows.openCombine({});
    ASSERT_EQ(factory->Count(WindowKind::Combine), 1);
    ASSERT_EQ(factory->Added.size(), 1u);
    EXPECT_EQ(factory->Added[0].first, WindowKind::Combine);
    EXPECT_EQ(factory->Added[0].second, (QStringList{QStringLiteral("/a/R.fits"), QStringLiteral("/a/G.fits")}));
    factory->Windows[0].Window->close();
    // One request in all, with a delay of 1500 ms: opening the combiner and adding files asked for
    // none.
    EXPECT_EQ(trims, std::vector<int>{1500});
    EXPECT_EQ(windows.OpenWindow(WindowKind::Combine), nullptr);
}

// A colour picture made for a window (the stitcher's panels, the editor) is said in the main
// window's line; once that window has closed, the line goes. Any other line stays.
TEST_F(OtherWindowsTest, APictureMadeForAWindowIsNotSaidAfterItCloses) {
    windows.openMosaic({QStringLiteral("/p/1.fits")}, false);
    // Said after the window opened, so the line belongs to the time the stitcher was up; it is the
    // line that has to go when the stitcher closes.
    win.SetStatus(QStringLiteral("SHO (SII + Ha + OIII) color picture of IC 1805 made for the editor."), false);
    factory->Windows[0].Window->close();
    EXPECT_EQ(vm->Status(), QString());
    windows.openMosaic({QStringLiteral("/p/1.fits")}, false);
    win.SetStatus(QStringLiteral("Moved 2 frames."), false);
    // Index 1, because the first stitcher keeps entry 0 after its close.
    factory->Windows[1].Window->close();
    EXPECT_EQ(vm->Status(), QStringLiteral("Moved 2 frames."));
}

TEST_F(OtherWindowsTest, ARecipeWhileTheStitcherIsOpenIsRefused) {
    windows.openMosaic({QStringLiteral("/p/1.fits")}, false);
    // The second argument marks a request to stitch a stored recipe again. With a stitcher open it
    // is refused as an error, while the plain request further down, with false, hands its file to
    // the open window.
    windows.openMosaic({}, true);
    EXPECT_EQ(factory->Count(WindowKind::Mosaic), 1);
    EXPECT_EQ(vm->Status(), QStringLiteral("The Mosaic Stitcher is open: close it to stitch another mosaic again."));
    EXPECT_TRUE(win.IsError());
    windows.openMosaic({QStringLiteral("/p/2.fits")}, false);
    // One entry shows that the refused recipe request added nothing to the open stitcher.
    ASSERT_EQ(factory->Added.size(), 1u);
    EXPECT_EQ(factory->Added[0].second, QStringList{QStringLiteral("/p/2.fits")});
}

// The library pages ask for a stitcher through a signal. After attachLibrary that signal has to
// follow the same rules as openMosaic, so the test emits it directly and mixes it with direct
// calls.
TEST_F(OtherWindowsTest, TheLibraryPagesReachTheOneStitcher) {
    LibraryViewModel library;
    ASSERT_TRUE(library.setProperty("viewModel", QVariant::fromValue<QObject*>(vm.get())));
    windows.attachLibrary(&library);
    MosaicRecipe recipe;
    recipe.Panels = {"/p/a.fits", "/p/b.fits"};
    MosaicCard card(recipe);
    // A stored mosaic opens a new stitcher given its recipe and the way to the workflows.
    emit library.mosaicRequested(card.Panels(), true, &card);
    ASSERT_EQ(factory->Count(WindowKind::Mosaic), 1);
    const QVariantMap& made = factory->Windows[0].Properties;
    // The very card object is passed on, not a copy of its recipe.
    EXPECT_EQ(made.value(QStringLiteral("recipe")).value<QObject*>(), &card);
    EXPECT_EQ(made.value(QStringLiteral("windows")).value<QObject*>(), &windows);
    // The signal carried the card's two panels as well, but for a recipe the file list stays
    // empty: the panels come from the recipe alone.
    EXPECT_TRUE(made.value(QStringLiteral("files")).toStringList().isEmpty());
    // The Create menu, the viewer and "Open its panels" meet the open one.
    windows.openMosaic({}, false);
    emit library.mosaicRequested({QStringLiteral("/p/c.fits")}, false, nullptr);
    emit library.mosaicRequested(card.Panels(), true, &card);
    EXPECT_EQ(factory->Count(WindowKind::Mosaic), 1);
    ASSERT_EQ(factory->Added.size(), 1u);
    EXPECT_EQ(factory->Added[0].second, QStringList{QStringLiteral("/p/c.fits")});
    EXPECT_EQ(vm->Status(), QStringLiteral("The Mosaic Stitcher is open: close it to stitch another mosaic again."));
    factory->Windows[0].Window->close();
    // After the close a plain request makes a new window again, this time with its file among the
    // properties and no "recipe" key at all.
    emit library.mosaicRequested({QStringLiteral("/p/d.fits")}, false, nullptr);
    ASSERT_EQ(factory->Count(WindowKind::Mosaic), 2);
    EXPECT_EQ(factory->Windows[1].Properties.value(QStringLiteral("files")).toStringList(), QStringList{QStringLiteral("/p/d.fits")});
    EXPECT_FALSE(factory->Windows[1].Properties.contains(QStringLiteral("recipe")));
}

TEST_F(OtherWindowsTest, WorkflowQuestionForOneAndForThreeStacks) {
    // The wording depends on the number of labels: one gives "the stack", "it" and "this stack",
    // three give "the stacks", "them" and "these stacks". Each label stands on a line of its own,
    // indented by two spaces.
    const WorkflowQuestion one = WorkflowQuestionFor({QStringLiteral("Ha · 40 frames")});
    EXPECT_EQ(one.Title, QStringLiteral("Use the stack you have?"));
    EXPECT_EQ(one.Message, QStringLiteral("This target has a stack already:\n  Ha · 40 frames\n\nStart the workflows from it, or "
                                          "stack the frames again (for new frames, or other stacking settings). New "
                                          "stacks replace these."));
    EXPECT_EQ(one.UseText, QStringLiteral("Use this stack"));
    EXPECT_EQ(one.AgainText, QStringLiteral("Stack again"));
    const WorkflowQuestion three = WorkflowQuestionFor({QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")});
    EXPECT_EQ(three.Title, QStringLiteral("Use the stacks you have?"));
    EXPECT_TRUE(three.Message.startsWith(QStringLiteral("This target has stacks already:\n  R\n  G\n  B\n\nStart the "
                                                        "workflows from them, or")));
    EXPECT_EQ(three.UseText, QStringLiteral("Use these stacks"));
}

// The order under test is the question about existing stacks, then the masters dialog, then
// Prepare, then the window. The steps are replaced by small functions, so no stacks or frames are
// needed.
TEST_F(OtherWindowsTest, WorkflowsAskFirstAndACancelledMastersDialogOpensNothing) {
    // The "again" flag of each NeedsStacks call, in order: it shows which button's choice reached
    // the steps.
    std::vector<bool> agains;
    // Keeps the masters dialog's reply function, so the test decides when and how the dialog is
    // answered: an empty optional is a cancel, a value is the chosen masters. Each new ask
    // replaces the one before.
    std::function<void(std::optional<QVariant>)> pending;
    windows.SetMastersAsk([&](auto answer) { pending = answer; });
    OtherWindows::WorkflowSteps steps;
    // A list with at least one label is what brings up the question; with an empty list, as in the
    // next test, that question is skipped.
    steps.Existing = [](const QString&, const QStringList&) { return QStringList{QStringLiteral("L · 90 frames")}; };
    // Returning true makes the masters dialog part of the path. Were it false, the reply function
    // would stay empty and the test would stop at its check.
    steps.NeedsStacks = [&](const QString&, bool again, const QStringList&) {
        agains.push_back(again);
        return true;
    };
    // What this returns becomes the window's properties, which is how the target can be read back
    // from the factory's record.
    steps.Prepare = [](const QString& target, bool, const QVariant& masters, const QStringList&) {
        return QVariantMap{{QStringLiteral("target"), target}, {QStringLiteral("masters"), masters}};
    };
    windows.SetWorkflowSteps(steps);
    windows.openWorkflows(QStringLiteral("M 31"), {});
    ConfirmViewModel& confirm = *FeatureModel<ConfirmViewModel>(vm.get(), "Confirmation");
    ASSERT_TRUE(confirm.IsConfirmVisible());
    EXPECT_EQ(confirm.ConfirmTitle(), QStringLiteral("Use the stack you have?"));
    EXPECT_EQ(confirm.ConfirmSecondText(), QStringLiteral("Stack again"));
    EXPECT_FALSE(confirm.IsConfirmDestructive());
    // The second button is "Stack again", so the flag arrives as true; the first button, pressed
    // further down, gives false.
    confirm.ConfirmSecond();
    ASSERT_EQ(agains, std::vector<bool>{true});
    ASSERT_TRUE(pending);
    pending(std::nullopt);  // the masters dialog cancelled
    EXPECT_EQ(factory->Count(WindowKind::Workflow), 0);

    windows.openWorkflows(QStringLiteral("M 31"), {});
    // The cancelled attempt left nothing behind: the same target can be asked for again at once
    // and goes through the whole order anew.
    confirm.Confirm();
    EXPECT_EQ(agains, (std::vector<bool>{true, false}));
    pending(QVariant(QStringLiteral("masters")));
    ASSERT_EQ(factory->Count(WindowKind::Workflow), 1);
    EXPECT_EQ(factory->Windows.back().Properties.value(QStringLiteral("target")).toString(), QStringLiteral("M 31"));

    // With a workflow window open, another target gets a plain line and not an error, and no
    // second window.
    windows.openWorkflows(QStringLiteral("M 33"), {});
    EXPECT_EQ(vm->Status(), QStringLiteral("The workflow window is open: close it to open another target's."));
    EXPECT_FALSE(win.IsError());
    EXPECT_EQ(factory->Count(WindowKind::Workflow), 1);
}

// Frames never measured would stop a run at its first stack: that is said before the window
// opens, with measuring offered; "Open anyway" goes on, and Cancel opens nothing.
TEST_F(OtherWindowsTest, UnmeasuredFramesAreSaidBeforeTheWorkflowsOpen) {
    int measured = 0;
    OtherWindows::WorkflowSteps steps;
    // No stacks yet, so the question about using them does not come first and the measuring
    // question is the one that shows.
    steps.Existing = [](const QString&, const QStringList&) { return QStringList(); };
    // No stacking needed means no masters dialog, so this test sets no masters reply.
    steps.NeedsStacks = [](const QString&, bool, const QStringList&) { return false; };
    steps.Prepare = [](const QString& target, bool, const QVariant&, const QStringList&) {
        return QVariantMap{{QStringLiteral("target"), target}};
    };
    // A note with text is what raises the question, and it also opens the question's message.
    steps.MeasureNote = [](const QString&, const QStringList&) {
        return QStringLiteral("R has fewer than two good, measured frames to stack: scan with Metrics on first.");
    };
    steps.Measure = [&] { ++measured; };
    windows.SetWorkflowSteps(steps);

    windows.openWorkflows(QStringLiteral("M 42"), {});
    ConfirmViewModel& confirm = *FeatureModel<ConfirmViewModel>(vm.get(), "Confirmation");
    ASSERT_TRUE(confirm.IsConfirmVisible());
    EXPECT_EQ(confirm.ConfirmTitle(), QStringLiteral("Measure the frames first?"));
    EXPECT_TRUE(confirm.ConfirmMessage().startsWith(QStringLiteral("R has fewer than two good, measured frames"))) << confirm.ConfirmMessage().toStdString();
    EXPECT_EQ(confirm.ConfirmSecondText(), QStringLiteral("Open anyway"));
    EXPECT_EQ(factory->Count(WindowKind::Workflow), 0);
    // Cancel runs neither path: no window, and the measuring step is not called.
    confirm.CancelConfirm();
    EXPECT_EQ(factory->Count(WindowKind::Workflow), 0);
    EXPECT_EQ(measured, 0);

    windows.openWorkflows(QStringLiteral("M 42"), {});
    // The first button starts the measuring and ends there. The workflows do not open by
    // themselves afterwards, so they are asked for once more below.
    confirm.Confirm();
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(factory->Count(WindowKind::Workflow), 0);

    windows.openWorkflows(QStringLiteral("M 42"), {});
    confirm.ConfirmSecond();
    ASSERT_EQ(factory->Count(WindowKind::Workflow), 1);
    EXPECT_EQ(factory->Windows.back().Properties.value(QStringLiteral("target")).toString(), QStringLiteral("M 42"));
}

TEST_F(OtherWindowsTest, ASecondEditorIsRefusedAndTheOpenOneBroughtForward) {
    EditorHandOff& handOff = *FeatureModel<EditorHandOff>(vm.get(), "EditorHandOff");
    // OtherWindows installs this handler on the model. It is checked before use, because calling
    // an empty function would throw and end the test with a less clear message.
    ASSERT_TRUE(handOff.EditorRequested) << "the view model's editor requests come through the windows";
    // The line the editor's own lines will cover. It is expected back after the first close,
    // further down.
    win.SetStatus(QStringLiteral("Analysed 10 light frames."), false);
    handOff.EditorRequested(Source("M 42"));
    EXPECT_EQ(vm->Status(), QStringLiteral("Editing M 42."));
    // A refused editor is reported twice: by the false result for the caller and by the status
    // line for the user.
    EXPECT_FALSE(windows.ShowEditor(Source("M 43")));
    EXPECT_EQ(factory->Count(WindowKind::Editor), 1);
    EXPECT_EQ(vm->Status(), QStringLiteral("The editor is open: close it to open another picture."));
    // A picture the view model asks the editor for while it is open is refused as an error.
    handOff.EditorRequested(Source("M 44"));
    EXPECT_EQ(factory->Count(WindowKind::Editor), 1);
    EXPECT_EQ(vm->Status(), QStringLiteral("The editor is open: close it to edit another picture."));
    EXPECT_TRUE(win.IsError());
    // So is a colour picture the combiner made, in words of its own.
    ASSERT_TRUE(handOff.CombinedPictureRequested);
    handOff.CombinedPictureRequested(Source("M 42 colour"));
    EXPECT_EQ(factory->Count(WindowKind::Editor), 1);
    EXPECT_EQ(vm->Status(), QStringLiteral("The editor is open: close it to edit the color picture."));
    EXPECT_TRUE(win.IsError());

    // Asking to edit the shown picture is refused in the same words as the model's request above,
    // but as a plain line and not as an error.
    windows.editShown();
    EXPECT_EQ(vm->Status(), QStringLiteral("The editor is open: close it to edit another picture."));
    EXPECT_FALSE(win.IsError());

    auto answer = windows.OpenProjectAsync(QStringLiteral("/nowhere"));
    // Finished without any waiting: the open editor is noticed before the folder is read, so the
    // answer is the refusal although the folder does not exist.
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), std::optional<QString>(QStringLiteral("The editor is open: close it to open another picture.")));

    // Entry 0 is still the M 42 editor, since none of the refused requests reached the factory.
    factory->Windows[0].Window->close();
    EXPECT_EQ(trims, std::vector<int>{1500});
    // The editor's lines go with it: the line from before it opened is back.
    EXPECT_EQ(vm->Status(), QStringLiteral("Analysed 10 light frames."));
    EXPECT_TRUE(windows.ShowEditor(Source("M 43")));
    EXPECT_EQ(vm->Status(), QStringLiteral("Editing M 43."));
    // A line said while it was open stays after it closes.
    win.SetStatus(QStringLiteral("Moved 2 frames."), false);
    factory->Windows[1].Window->close();
    EXPECT_EQ(vm->Status(), QStringLiteral("Moved 2 frames."));
}

// A project opened from the rail: its "Opening…" line gives way to the editor's, and when the
// editor closes the opening is over, so the line is not brought back.
TEST_F(OtherWindowsTest, AnOpenedProjectsOpeningLineEndsWithTheOpening) {
    const orvella::testsupport::OwnUserFolders folders;
    const std::filesystem::path folder = orvella::testsupport::WriteFixtureProject({.Name = "sword"});
    ProjectInfo info;
    // The folder is what gets opened, the name is what the status line shows.
    info.Folder = folder;
    info.Data.Name = "sword";
    ProjectCard card(info);
    win.SetStatus(QStringLiteral("Analysed 10 light frames."), false);
    windows.openRailProject(&card);
    // The line is there as soon as the call returns; the editor follows later, which is why the
    // test then waits for it, for up to ten seconds.
    EXPECT_EQ(vm->Status(), QStringLiteral("Opening the project sword…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return factory->Count(WindowKind::Editor) == 1; }, 10000)) << vm->Status().toStdString();
    // Lets work still queued after the window was made run, so the status line has settled before
    // it is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm->Status().startsWith(QStringLiteral("Editing "))) << vm->Status().toStdString();
    factory->Windows[0].Window->close();
    // Empty, and not the "Analysed 10 light frames." from the start: the opening line had already
    // replaced that one, and the opening line itself is not restored.
    EXPECT_EQ(vm->Status(), QString());
    EXPECT_FALSE(win.IsError());
    // Again: the same project opens once more.
    windows.openRailProject(&card);
    // A second editor shows that the close fully released the first one, as an editor still held
    // open would have refused the project.
    ASSERT_TRUE(QTest::qWaitFor([&] { return factory->Count(WindowKind::Editor) == 2; }, 10000)) << vm->Status().toStdString();
}

TEST_F(OtherWindowsTest, TheLibraryPagesMeetTheOneEditorRule) {
    LibraryViewModel library;
    ASSERT_TRUE(library.setProperty("viewModel", QVariant::fromValue<QObject*>(vm.get())));
    windows.attachLibrary(&library);
    // The editor must be open before the page asks, as the refusal is what this test is about.
    ASSERT_TRUE(windows.ShowEditor(Source("M 42")));
    ProjectInfo info;
    // Nothing exists at this path, so a read attempt would end in a different message from the one
    // expected below.
    info.Folder = "/nowhere/M 33";
    ProjectCard card(info);
    auto done = library.OpenProjectAsync(&card, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(vm->Status(), QStringLiteral("The editor is open: close it to open another picture."));
    EXPECT_EQ(factory->Count(WindowKind::Editor), 1);
}

// The rail's project line has its own menu: the project's name over the entries, and last the
// window of all projects, which the library page's card menu does not offer.
TEST_F(OtherWindowsTest, TheRailsProjectMenuEndsWithTheWindowOfAllProjects) {
    LibraryViewModel library;
    ASSERT_TRUE(library.setProperty("viewModel", QVariant::fromValue<QObject*>(vm.get())));
    windows.attachLibrary(&library);
    ProjectInfo info;
    info.Folder = "/nowhere/M 33";
    info.Data.Name = "Triangulum";
    ProjectCard card(info);
    CodeMenuModel* menu = library.RailProjectMenu(&card);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->AtPointer());
    std::vector<QString> lines;
    for (const QVariant& item : menu->Items()) {
        const QVariantMap map = item.toMap();
        // One string per entry, as "kind label | hint". An entry without a hint keeps the bar and
        // a trailing space, hence "entry Show folder | " in the expected list.
        lines.push_back(map.value("kind").toString() + " " + map.value("label").toString() + " | " +
                        map.value("hint").toString());
    }
    EXPECT_EQ(lines, (std::vector<QString>{"heading TRIANGULUM | ", "entry Open in the editor | ", "entry Show folder | ",
                                           "entry All projects… | previews, sizes and folders"}));
    // The index counts the heading too: 0 is the name, 1 the editor, 2 the folder and 3 the window
    // of all projects.
    menu->run(3);
    EXPECT_EQ(factory->Count(WindowKind::Projects), 1);
    // An object that is not a project card gives no menu.
    EXPECT_EQ(library.RailProjectMenu(&library), nullptr);
}

// An empty folder of the test root for a stack store.
std::filesystem::path LibraryRoot() {
    // The environment variable has to be set before this runs, as the path is built straight from
    // it.
    const std::filesystem::path root = std::filesystem::path(std::getenv("ORVELLA_TEST_ROOT")) / "other-windows-library";
    // Cleared first, so that stacks and scans left by an earlier test or run do not appear in the
    // lists.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

// A stored stack for the library pages: a session key (camera, target, filter, exposure, night),
// its file under `root`.
StackEntry StoredStack(StackStore& store, const std::filesystem::path& root, const std::string& file) {
    StackEntry e;
    // The separator is its own character between the literals: written inside a string before
    // "300" or "2024", the hex escape would take the digits after it as part of itself. The root
    // folder follows as a last part of the key.
    e.Key = std::string("cam") + '\x1F' + "M31" + '\x1F' + "Ha" + '\x1F' + "300" + '\x1F' + "2024-10-05" + '\x1F' + root.string();
    e.Path = (root / "made" / file).string();
    e.Kept = true;
    e.Frames = 12;
    e.Caption = "M31 Ha";
    e.Created = *DateTime::FromParts(2024, 10, 5, 23, 0, 0, 0, DateTime::Kind::Local);
    std::filesystem::create_directories(root / "made");
    // One byte, so the file exists but is not a readable picture; a test that opens it writes real
    // FITS data over it. The temporary stream closes at the end of this statement, before the
    // entry goes into the store.
    std::ofstream(e.Path) << "x";
    store.Put(e);
    return e;
}

TEST_F(OtherWindowsTest, TheLibraryPagesFollowTheMainViewModelsViewMode) {
    const std::filesystem::path root = LibraryRoot();
    // The cache is set before the stack store is asked for, and the store is checked before it is
    // used through its pointer.
    vm->SetCache(ScanCache::TryOpen(root / "scans.db"));
    StackStore* stacks = FeatureModel<StackingViewModel>(vm.get(), "Stacking")->Stacks();
    ASSERT_TRUE(stacks);
    StoredStack(*stacks, root, "m31.fits");
    LibraryViewModel library;
    library.SetViewModel(vm.get());
    windows.attachLibrary(&library);
    // The stack is already stored, yet the list is empty: attaching the library loads no cards, so
    // the card seen below comes from the change of view mode.
    EXPECT_TRUE(library.LibraryStackList().isEmpty());
    // Switching to My Stacks reloads its cards.
    win.SetViewMode(LibraryViewModel::kStacksMode);
    // The cards arrive some time after the mode change, so the list is waited for and not read at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.LibraryStackList().size() == 1; }, 3000));
}

TEST_F(OtherWindowsTest, AStackCardOpensInTheEditorThroughTheMainViewModelWithItsStarsCompanion) {
    const std::filesystem::path root = LibraryRoot();
    vm->SetCache(ScanCache::TryOpen(root / "scans.db"));
    StackStore* stacks = FeatureModel<StackingViewModel>(vm.get(), "Stacking")->Stacks();
    ASSERT_TRUE(stacks);
    LibraryViewModel library;
    library.SetViewModel(vm.get());
    windows.attachLibrary(&library);
    // A mono stack with blank (0) edges, and its stars picture beside it as a star remover leaves it.
    const StackEntry e = StoredStack(*stacks, root, "m31.fits");
    // 40 by 30 gives 1200 samples per plane, stored row by row, so samples 0 to 39 are the first
    // row, which the loop sets to 0.
    const int w = 40, h = 30;
    std::vector<float> plane(size_t(w) * h, 500.0f), stars(size_t(w) * h, 2.0f);
    for (int x = 0; x < w; ++x) plane[size_t(x)] = 0.0f;  // the first row: no coverage
    using engine::stacking::FitsWriter;
    // Replaces the one-byte file StoredStack left at this path, so the card now leads to a real
    // picture.
    FitsWriter::WritePlanes(e.Path, std::vector<std::vector<float>>{plane}, w, h, {}, engine::core::Durability::Scratch);
    // The companion is found by its name: the stack's own name, m31, with "_stars" added, in the
    // same folder.
    const std::filesystem::path companion = root / "made" / "m31_stars.fits";
    FitsWriter::WritePlanes(companion.string(), std::vector<std::vector<float>>{stars}, w, h, {},
                            engine::core::Durability::Scratch);
    std::vector<EditorSource> requested;
    EditorHandOff* handOff = FeatureModel<EditorHandOff>(vm.get(), "EditorHandOff");
    // Takes the place of the handler OtherWindows installed, so the source lands in the list here
    // and no editor window is asked for.
    handOff->EditorRequested = [&](const EditorSource& source) { requested.push_back(source); };
    auto refresh = library.RefreshLibraryStacksAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refresh.isFinished(); }, 10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(library.LibraryStackList().size(), 1);
    CodeMenuModel* menu = library.CardMenu(library.LibraryStackList()[0]);
    ASSERT_TRUE(menu);
    // The label is checked before the entry is run by the same index, so a menu in another order
    // stops the test here and does not run some other action.
    ASSERT_EQ(menu->Spec().Items[1].Label, QStringLiteral("Open in the editor"));
    menu->run(1);
    // Waits in steps of 5 ms, 2000 at most, so about ten seconds, and ends as soon as a source
    // arrives.
    for (int i = 0; i < 2000 && requested.empty(); ++i) QTest::qWait(5);
    ASSERT_EQ(requested.size(), 1u) << win.Status().toStdString();
    const EditorSource& s = requested.front();
    // The title is the file's name without its extension, not the stored caption "M31 Ha".
    EXPECT_EQ(s.Title, QStringLiteral("m31"));
    ASSERT_TRUE(s.Inputs);
    EXPECT_EQ(*s.Inputs, QStringList{QString::fromStdString(e.Path)});
    ASSERT_EQ(s.Picture.Planes.size(), 1u);
    // Blank samples take the sky, as the editor's balanced reading gives them.
    EXPECT_EQ(s.Picture.Planes[0]->at(0), 500.0f);
    ASSERT_TRUE(s.Stars);
    EXPECT_EQ(s.StarsLabel, QStringLiteral("m31_stars.fits"));
    EXPECT_EQ(s.InitialLook, engine::edit::LayerLook::Default(engine::edit::LayerKind::Sky));
    // The handler refers to the local list, which ends with this test body, while the model lives
    // on until the fixture is destroyed.
    handOff->EditorRequested = nullptr;
}

TEST_F(OtherWindowsTest, AProjectThatCannotBeReadSaysWhy) {
    QTemporaryDir dir;
    const std::filesystem::path bad = std::filesystem::path(dir.path().toStdString()) / "bad";
    std::filesystem::create_directories(bad);
    std::ofstream(bad / "project.json") << "{ not json";
    // Two ways to fail: a folder that does not exist, and one whose project.json is there but is
    // not valid JSON. Both must come back as an answer with text.
    for (const std::filesystem::path& folder : {std::filesystem::path(dir.path().toStdString()) / "missing", bad}) {
        auto answer = windows.OpenProjectAsync(QString::fromStdString(folder.string()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 5000));
        ASSERT_TRUE(answer.result().has_value());
        EXPECT_TRUE(answer.result()->startsWith(QStringLiteral("Could not open the project: "))) << answer.result()->toStdString();
        // Longer than the fixed opening words, so a reason does follow them, whatever its wording.
        EXPECT_GT(answer.result()->size(), QStringLiteral("Could not open the project: ").size());
    }
    EXPECT_EQ(factory->Count(WindowKind::Editor), 0);
}

TEST_F(OtherWindowsTest, NothingOpensWithoutAWindowOrViewModel) {
    OtherWindows bare;
    // The factory is set, so when no window is made it is not for want of a factory: what this
    // object lacks is the view model and the owner.
    bare.SetFactory(factory);
    bare.openSettings();
    bare.openCombine({});
    EXPECT_TRUE(factory->Windows.empty());
    auto answer = bare.OpenProjectAsync(QStringLiteral("/x"));
    EXPECT_EQ(answer.result(), std::optional<QString>(QStringLiteral("The main window is not ready.")));
}

// "When to shoot it again…" from the rail: the plan window, made by the program's own window
// factory, starts over the middle of the main window, which owns it.
class PlanFromTheMainWindowTest : public MainWindowTest {};

TEST_F(PlanFromTheMainWindowTest, ThePlanWindowStartsCentredOnTheMainWindow) {
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, main));
    // Gives the main window a known place, with its middle at (799, 499), so a plan window that
    // opened elsewhere would show in the checks below.
    main->setGeometry(QRect(180, 90, 1240, 820));
    QCoreApplication::processEvents();
    auto* windows = main->findChild<OtherWindows*>(QStringLiteral("OtherWindows"));
    ASSERT_TRUE(windows);
    auto plan = std::make_shared<report::TargetPlan>();
    plan->Target = "M81";
    plan->Lines = {{"Broadband (L)", "tomorrow night, 23:51–01:16", "1.4 h · Moon down"}};
    plan->Season = "In season: 3 h a night now.";
    plan->Basis = "Above 60° in full darkness.";
    report::TargetPlanView view(plan);
    windows->openPlan(&view);
    QWindow* shown = nullptr;
    // openPlan hands back no window, so it is looked for among the program's top-level windows by
    // its object name, and it counts once it is visible.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == QLatin1String("targetPlanWindow") && w->isVisible()) shown = w;
        return shown != nullptr;
    }, 5000)) << model->Status().toStdString();
    EXPECT_EQ(shown->transientParent(), main);
    const QPoint middle = shown->geometry().center(), ownerMiddle = main->geometry().center();
    // One pixel of difference is allowed, as the middle of an even and of an odd width cannot
    // match exactly in whole pixels.
    EXPECT_LE(std::abs(middle.x() - ownerMiddle.x()), 1) << middle.x() << " over " << ownerMiddle.x();
    EXPECT_LE(std::abs(middle.y() - ownerMiddle.y()), 1) << middle.y() << " over " << ownerMiddle.y();
    // Laid out before it showed: its height is its content's, not a first guess; it is drawn, and
    // its Close button closes it.
    auto* planWindow = qobject_cast<QQuickWindow*>(shown);
    ASSERT_TRUE(planWindow);
    auto* scaler = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(planWindow->contentItem(), QStringLiteral("Scaler")));
    ASSERT_TRUE(scaler);
    EXPECT_EQ(planWindow->height(), qRound(scaler->height()));
    const QImage grab = planWindow->grabWindow();
    std::set<QRgb> colours;
    // Every second pixel both ways, a quarter of the picture, is enough to tell drawn text from a
    // blank window.
    for (int y = 0; y < grab.height(); y += 2)
        for (int x = 0; x < grab.width(); x += 2) colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
    auto* close = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(planWindow->contentItem(), QStringLiteral("closePlanButton")));
    ASSERT_TRUE(close);
    // Closing may delete the window: it is watched through a guarded pointer.
    const QPointer<QWindow> watched(shown);
    orvella::testsupport::Click(planWindow, close);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watched || !watched->isVisible(); }, 2000));
    QCoreApplication::processEvents();
}

// Settings, the colour combiner and the editor's kin open the same way: over the middle of the
// main window, not where the window manager would drop them.
TEST_F(PlanFromTheMainWindowTest, TheSettingsWindowStartsCentredOnTheMainWindow) {
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, main));
    main->setGeometry(QRect(160, 70, 1240, 820));
    QCoreApplication::processEvents();
    auto* windows = main->findChild<OtherWindows*>(QStringLiteral("OtherWindows"));
    ASSERT_TRUE(windows);
    windows->openSettings();
    // Settings is a single window that OtherWindows remembers, so it can be asked for directly and
    // needs no search by name.
    QWindow* shown = windows->OpenWindow(WindowKind::Settings);
    ASSERT_TRUE(shown) << model->Status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible(); }, 5000));
    EXPECT_EQ(shown->transientParent(), main);
    const QPoint middle = shown->geometry().center(), ownerMiddle = main->geometry().center();
    EXPECT_LE(std::abs(middle.x() - ownerMiddle.x()), 1) << middle.x() << " over " << ownerMiddle.x();
    EXPECT_LE(std::abs(middle.y() - ownerMiddle.y()), 1) << middle.y() << " over " << ownerMiddle.y();
    // Guarded before the close, since the window may be hidden or deleted by it; either outcome
    // passes.
    const QPointer<QWindow> watched(shown);
    shown->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watched || !watched->isVisible(); }, 2000));
    QCoreApplication::processEvents();
}

// The same plan asked for again after its window closed: a new window with the same texts and
// size, over the middle of the main window where it now stands.
TEST_F(PlanFromTheMainWindowTest, ThePlanOpenedAgainAfterItsWindowClosedShowsTheSame) {
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* main = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, main));
    auto* windows = main->findChild<OtherWindows*>(QStringLiteral("OtherWindows"));
    ASSERT_TRUE(windows);
    auto plan = std::make_shared<report::TargetPlan>();
    plan->Target = "M81";
    plan->Lines = {{"Broadband (L)", "tomorrow night, 23:51–01:16", "1.4 h · Moon down"},
                   {"Narrowband (Ha)", "tonight, 20:55–00:45", ""}};
    plan->Season = "In season: 3 h a night now.";
    plan->Basis = "Above 60° in full darkness.";
    report::TargetPlanView view(plan);
    // What one showing of the plan looked like, copied out before the window closes so that two
    // showings can be compared afterwards.
    struct Seen {
        QString Title;
        QStringList Texts;
        QSize Size;
        QPoint MiddleOff;
    };
    // Returns nothing, as the ASSERT macros inside need. A failed one leaves only this lambda, so
    // the callers wrap it to stop the test as well.
    auto openAndClose = [&](const QRect& mainAt, Seen& seen) {
        main->setGeometry(mainAt);
        QCoreApplication::processEvents();
        windows->openPlan(&view);
        QQuickWindow* shown = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWindow* w : QGuiApplication::topLevelWindows())
                if (w->objectName() == QLatin1String("targetPlanWindow") && w->isVisible())
                    shown = qobject_cast<QQuickWindow*>(w);
            return shown != nullptr;
        }, 5000)) << model->Status().toStdString();
        seen.Title = shown->title();
        // The predicate says no to each item, so the search does not stop early and passes through
        // the whole tree, gathering the visible texts in tree order.
        orvella::testsupport::FindItem(shown->contentItem(), [&](QQuickItem* item) {
            const QVariant text = item->property("text");
            if (item->isVisible() && text.isValid() && !text.toString().isEmpty()) seen.Texts << text.toString();
            return false;
        });
        seen.Size = shown->size();
        seen.MiddleOff = shown->geometry().center() - main->geometry().center();
        auto* close = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(shown->contentItem(), QStringLiteral("closePlanButton")));
        ASSERT_TRUE(close);
        const QPointer<QWindow> watched(shown);
        orvella::testsupport::Click(shown, close);
        // Stricter than the tests above: hidden is not enough, the window must be deleted, so the
        // second showing cannot be the first window shown again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 3000)) << "a closed plan window is gone";
    };
    Seen first, second;
    ASSERT_NO_FATAL_FAILURE(openAndClose(QRect(180, 90, 1240, 820), first));
    // Another place and another size for the main window, with its middle now at (709, 469): the
    // plan has to follow the middle but keep its own size.
    ASSERT_NO_FATAL_FAILURE(openAndClose(QRect(60, 40, 1300, 860), second));
    EXPECT_EQ(first.Title, QStringLiteral("When to shoot M81 again"));
    EXPECT_EQ(second.Title, first.Title);
    EXPECT_TRUE(first.Texts.contains(QStringLiteral("1.4 h · Moon down"))) << first.Texts.join(" | ").toStdString();
    // Compares the order of the texts as well as their wording, since both lists were gathered by
    // the same walk.
    EXPECT_EQ(second.Texts, first.Texts);
    EXPECT_EQ(second.Size, first.Size);
    for (const QPoint& off : {first.MiddleOff, second.MiddleOff}) {
        EXPECT_LE(std::abs(off.x()), 1);
        EXPECT_LE(std::abs(off.y()), 1);
    }
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace halvora::app::views

