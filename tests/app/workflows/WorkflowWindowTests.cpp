// The workflow window over the view model, offscreen: it loads without a QML warning, follows a
// run, shows the review while paused; and the launcher's setup from stack files on the disk.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <filesystem>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <cstdlib>
#include <fstream>

#include "CommandStandIns.h"
#include "WorkflowFixtures.h"
#include "app/workflows/WorkflowWindowServices.h"
#include "app/workflows/WorkflowLauncher.h"
#include "app/workflows/WorkflowGraph.h"
#include "shell/Theme.h"
#include "engine/edit/CropOptions.h"
#include "engine/stacking/colour/NarrowbandOptions.h"
#include "engine/edit/ToolOptions.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "support/QtTestMain.h"
#include "app/shell/WarningCounter.h"

namespace orvella::test::workflows {
namespace {

// Shared by the message handler and the tests. It sits at file scope because a Qt message handler
// is a plain function pointer and cannot carry a pointer to the fixture. SetUp zeroes it before
// each test, and the tests that open a window expect zero at their end.
int warnings = 0;
// The handler that was in place before SetUp. CountWarnings passes each message on to it, and
// TearDown puts it back.
QtMessageHandler previous = nullptr;

// Counts only warnings and critical messages, leaving out what the program's own counter treats as
// animation timer noise. Counted or not, a message goes on to the earlier handler, so it still
// reaches the test log.
void CountWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtWarningMsg || type == QtCriticalMsg) && !halvora::app::WarningCounter::IsAnimationTimerNoise(message))
        ++warnings;
    if (previous) previous(type, context, message);
}

// Each test builds its view model as a local, opens the window over it with Open, drives either
// one and reads the other back. The local is destroyed before TearDown runs, which is why most
// tests delete the window themselves as their last step. The members are destroyed in reverse
// order, so the controller goes before the dialogs and editors it points to, and the engine
// outlives them all.
class WorkflowWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A Qt Quick Controls style must be chosen before the first QML that imports the controls
        // is loaded. SetUp runs for each test, but the static makes the call happen once in the
        // process.
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Fusion"));  // as the program sets it
            return true;
        }();
        (void)styled;
        // Lets the engine find the QML modules that are compiled into the program's resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Zeroed before the handler goes in, so a test's count starts with its own messages.
        warnings = 0;
        previous = qInstallMessageHandler(CountWarnings);
    }
    // The window is non-null here only when a test left it, for example because a failed ASSERT
    // returned early. It goes before the fixture's members do, since its QML holds raw pointers to
    // the controller and the dialogs and was made by the engine.
    void TearDown() override {
        if (window) delete window;
        qInstallMessageHandler(previous);
    }
    // Builds the controller over the view model, then the window over both. On failure it records
    // why and returns null, so callers wrap the call in ASSERT_TRUE. The caller of a component's
    // create function owns the object made, so the window has to be deleted by the test or by
    // TearDown.
    QQuickWindow* Open(WorkflowViewModel* vm) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Workflows/WorkflowWindow.qml")));
        // A qrc address loads synchronously, so a component that is not ready at this point has
        // failed to compile; it is not still loading.
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // Made before the window, which receives it as a raw pointer. The fixture keeps it alive
        // for as long as the window may use it.
        controller = std::make_unique<halvora::app::WorkflowWindowController>(halvora::app::WorkflowSurfaceOf(vm),
                                                                              &dialogs, &editors);
        // The three objects are handed over as initial properties, not set afterwards, so the
        // window's bindings find them in place when they are first evaluated. A binding that met a
        // null view model would log a warning and spoil the zero count.
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("vm"), QVariant::fromValue(vm)},
             {QStringLiteral("controller"), QVariant::fromValue(controller.get())},
             {QStringLiteral("dialogs"), QVariant::fromValue(&dialogs)}});
        EXPECT_TRUE(made) << component.errorString().toStdString();
        // Null both when nothing was created and when the root object is not a window, so either
        // case stops the test at its ASSERT_TRUE.
        window = qobject_cast<QQuickWindow*>(made);
        return window;
    }
    // An item that is not there gives "<missing>", so a comparison fails with a readable value
    // instead of a null pointer being used.
    QString TextOf(const char* name) {
        QObject* item = testsupport::FindByName(window->contentItem(), name);
        return item ? item->property("text").toString() : QString("<missing>");
    }
    // isEnabled is the effective state: an item under a disabled parent reads as disabled too. An
    // item that cannot be found also gives false.
    bool Enabled(const char* name) {
        auto* item = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), name));
        return item && item->isEnabled();
    }
    // isVisible also takes the parents into account, so a row inside a hidden panel counts as not
    // shown. An item that cannot be found gives false as well.
    bool Shown(const char* name) {
        auto* item = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), name));
        return item && item->isVisible();
    }
    TempFolder folder;
    QQmlEngine engine;
    halvora::app::WorkflowFileDialogs dialogs;
    StandInEditors editors;
    std::unique_ptr<halvora::app::WorkflowWindowController> controller;
    QQuickWindow* window = nullptr;
};

// Drives one run through its whole course: idle, paused with a review, continued, done. The review
// is attached to the step that pauses, so the pause and the review pane are checked together.
TEST_F(WorkflowWindowTest, FollowsARunWithItsPauseAndReview) {
    SmallFlow flow = MakeSmallFlow();
    flow.Flow->Node("grad").Review = ReviewOf(std::make_shared<StandInReview>(true, 0, 0));
    flow.Flow->Node("grad").Pause = true;
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    // The window has to be on screen, even the offscreen platform's, before visibility and
    // grabWindow mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(TextOf("NodeTitle"), "Remove the gradient");
    EXPECT_TRUE(Shown("RunAll"));
    EXPECT_FALSE(Shown("Continue"));
    EXPECT_TRUE(Shown("GraphArea"));
    vm.runAll();
    // The run goes on while the test waits, and being paused is not enough: the picture after the
    // step must also have arrived before the pane is examined.
    ASSERT_TRUE(WaitFor([&] { return vm.Paused() && !vm.ReviewAfter().IsNull(); }));
    // The pane is waited for separately, as the window may catch up with the view model a little
    // later.
    ASSERT_TRUE(WaitFor([&] { return Shown("ReviewPane"); }));
    EXPECT_TRUE(Shown("Continue"));
    // A paused run is still a run, so a new one cannot be started until it ends.
    EXPECT_FALSE(Enabled("RunAll"));
    EXPECT_FALSE(Shown("Cancel"));  // no Cancel at a pause: Continue, Stop here
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    // Every eighth pixel in both directions is compared with the top left one. A blank window has
    // a single colour and gives 0.
    int differing = 0;  // a paused review is drawn, not a blank window
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8) differing += shot.pixel(x, y) != shot.pixel(0, 0);
    EXPECT_GT(differing, 500);
    // The picture is kept only when the environment names a folder for it; otherwise the test
    // writes none.
    if (const char* out = std::getenv("ORVELLA_SHOTS")) shot.save(QString(out) + "/workflow-review.png");
    vm.continueRun();
    ASSERT_TRUE(WaitFor([&] { return !vm.Busy(); }));
    ASSERT_TRUE(WaitFor([&] { return TextOf("Status") == "Done. Open the result in the editor."; }));
    EXPECT_TRUE(Shown("GraphArea"));
    EXPECT_EQ(warnings, 0);
    // The view model is ended while the window still stands, then the window is deleted, and only
    // then does the local view model leave scope. The other tests that dispose by hand keep this
    // order.
    vm.Dispose();
    // The exchange sets the member to null before the delete, so TearDown does not delete the
    // window a second time.
    delete std::exchange(window, nullptr);  // before its view model goes
}

// Run to the end, then run again with nothing changed: the second run redoes nothing, so it passes
// the pause, and the window ends as after the first run.
TEST_F(WorkflowWindowTest, ASecondRunWithNothingChangedEndsAsTheFirstDid) {
    SmallFlow flow = MakeSmallFlow();
    flow.Flow->Node("grad").Review = ReviewOf(std::make_shared<StandInReview>(true, 0, 0));
    flow.Flow->Node("grad").Pause = true;
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Holds what must be true after either run. A failed ASSERT inside a lambda leaves only the
    // lambda, so the test goes on after it; the trace set by the caller tells which run failed.
    auto expectEnded = [&] {
        ASSERT_TRUE(WaitFor([&] { return TextOf("Status") == "Done. Open the result in the editor."; }));
        EXPECT_FALSE(vm.Paused());
        EXPECT_FALSE(Shown("Continue"));
        EXPECT_FALSE(Shown("ReviewPane"));
        EXPECT_TRUE(Shown("GraphArea"));
        EXPECT_TRUE(Enabled("RunAll"));
        // The pausing step is still the selected one, so the run has not left the selection
        // somewhere else.
        EXPECT_EQ(TextOf("NodeTitle"), "Remove the gradient");
    };

    vm.runAll();
    ASSERT_TRUE(WaitFor([&] { return vm.Paused() && !vm.ReviewAfter().IsNull(); }));
    ASSERT_TRUE(WaitFor([&] { return Shown("ReviewPane"); }));
    vm.continueRun();
    ASSERT_TRUE(WaitFor([&] { return !vm.Busy(); }));
    {
        // The block ends the trace, so "first run" is not attached to failures of the second.
        SCOPED_TRACE("first run");
        expectEnded();
    }

    // Made after the first run has ended, so the spies count only the second run's signals.
    QSignalSpy paused(&vm, SIGNAL(PausedChanged()));
    QSignalSpy busy(&vm, SIGNAL(BusyChanged()));
    // A spy on a signal name that does not exist is invalid and would count 0 for ever, which
    // would make the check for no pause pass for nothing.
    ASSERT_TRUE(paused.isValid() && busy.isValid());
    vm.runAll();
    // Not being busy is also true before the run has begun. Two changes, on and then off, show
    // that it has started and ended.
    ASSERT_TRUE(WaitFor([&] { return busy.count() >= 2 && !vm.Busy(); }));
    // Counting the signal catches even a short pause that a look at Paused() afterwards would
    // miss.
    EXPECT_EQ(paused.count(), 0);
    {
        SCOPED_TRACE("second run");
        expectEnded();
    }
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The feather slider reaches 40 % while the record allows 45 %: showing a loaded 45 % writes
// nothing back, only the user's moves do.
TEST_F(WorkflowWindowTest, ASliderNarrowerThanItsRecordWritesNothingBack) {
    FlowBuilder b("narrow");
    stacking::MosaicOptions wide;
    // The record holds a fraction and the view model speaks in percent, so 0.45 appears as 45.
    wide.FeatherFraction = 0.45;
    b.Step("stitch", "Stitch Ha", NodeKind::Input, {}, wide);
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("stitch")}});
    const auto flow = b.Done();
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow}));
    ASSERT_TRUE(Open(&vm));
    vm.SetSelectedNodeId("stitch");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* slider = testsupport::FindByName(window->contentItem(), "SliderMosaicFeather");
    ASSERT_TRUE(slider);
    // The slider stops at its own upper end, 40, while the view model still says 45. Had the
    // slider sent its limited value back, the next two checks would find 40 and 0.40.
    EXPECT_EQ(slider->property("value").toDouble(), 40.0);
    EXPECT_EQ(vm.MosaicFeather(), 45.0);
    // Read from the workflow's own node and not through the view model, so a value changed
    // underneath would be seen.
    EXPECT_DOUBLE_EQ(WorkOptions(flow->Node("stitch").Options).As<stacking::MosaicOptions>()->FeatherFraction, 0.45);
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The run bar through idle, running and paused: what is enabled and what shows.
TEST_F(WorkflowWindowTest, TheButtonsFollowIdleRunningAndPaused) {
    SmallFlow flow = MakeSmallFlow();
    // The door holds the input step at its start until Open is called. That keeps the run in its
    // running state for as long as the checks need, with no reliance on timing.
    flow.In->Before = std::make_shared<Door>();
    // Only a step that may be left out offers "SkipStep", so the step must be optional for the
    // button to show at the pause.
    flow.Flow->Node("grad").Optional = true;
    flow.Flow->Node("grad").Review = ReviewOf(std::make_shared<StandInReview>(true, 0, 0));
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Idle, no step selected: "Run up to this step" is disabled all the same.
    vm.SetSelectedNodeId(QString());
    EXPECT_TRUE(Enabled("RunAll"));
    EXPECT_TRUE(Enabled("Save"));
    EXPECT_TRUE(Enabled("Load"));
    EXPECT_TRUE(Enabled("Flows"));
    EXPECT_FALSE(Enabled("RunSelected"));
    EXPECT_FALSE(Shown("Cancel"));
    EXPECT_FALSE(Shown("Continue"));
    EXPECT_FALSE(Shown("StopHere"));
    // Besides enabling "Run up to this step", this selection decides which step gets the pause set
    // below, because SetNodePause names no step of its own.
    vm.SetSelectedNodeId(QStringLiteral("grad"));
    EXPECT_TRUE(Enabled("RunSelected"));
    // Running, not paused.
    vm.SetNodePause(true);
    controller->runAll();
    // One arrival means that the input step has reached the door and the run is under way. The
    // status text is printed if it never gets there.
    ASSERT_TRUE(WaitFor([&] { return flow.In->Before->Arrivals() == 1; })) << vm.Status().toStdString();
    EXPECT_FALSE(Enabled("RunAll"));
    EXPECT_FALSE(Enabled("Save"));
    EXPECT_FALSE(Enabled("Load"));
    EXPECT_FALSE(Enabled("Flows"));
    EXPECT_FALSE(Enabled("RunSelected"));
    EXPECT_TRUE(Shown("Cancel"));
    EXPECT_FALSE(Shown("Continue"));
    EXPECT_FALSE(Shown("StopHere"));
    EXPECT_FALSE(Shown("SkipStep"));
    // Lets the input step finish, so the run moves on to the step with the pause.
    flow.In->Before->Open();
    // Paused at the optional step.
    ASSERT_TRUE(WaitFor([&] { return vm.Paused(); }));
    EXPECT_FALSE(Shown("Cancel"));
    EXPECT_TRUE(Shown("Continue"));
    EXPECT_TRUE(Shown("StopHere"));
    EXPECT_TRUE(Shown("SkipStep"));
    EXPECT_FALSE(Enabled("RunAll"));
    // Ends the run from the pause instead of continuing it, and the run bar must then return to
    // its idle state.
    vm.StopHere();
    ASSERT_TRUE(WaitFor([&] { return !vm.Busy(); }));
    EXPECT_TRUE(Enabled("RunAll"));
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The gradient method and the mosaic's per-panel switch show and hide their rows.
TEST_F(WorkflowWindowTest, TheGradientAndMosaicSwitchesShowTheirRows) {
    FlowBuilder b("switches");
    b.Step("stitch", "Stitch Ha", NodeKind::Input, {}, stacking::MosaicOptions{});
    b.Step("grad", "Remove the gradient", NodeKind::Process, {{"in", From("stitch")}}, stacking::GradientOptions{});
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("grad")}});
    WorkflowViewModel vm(SetupOf(folder.Path(), {b.Done()}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vm.SetSelectedNodeId(QStringLiteral("grad"));
    // Runs the event loop briefly, so the window can follow the new selection before its panels
    // are looked at. The short waits after other changes serve the same end.
    QTest::qWait(10);
    EXPECT_TRUE(Shown("GradientPanel"));
    EXPECT_FALSE(Shown("MosaicPanel"));
    // One line for each method index: which rows show, and the upper end of the degree slider.
    // Method 0 shows degree and local with a top of 4, method 1 only smoothing, and method 2
    // degree and smoothness with a top of 6.
    const struct {
        int method;
        bool smoothing, degree, local, smoothness;
        double maximum;
    } methods[] = {{0, false, true, true, false, 4}, {1, true, false, false, false, 4}, {2, false, true, false, true, 6}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.method);
        vm.SetGradientMethodIndex(m.method);
        QTest::qWait(5);
        EXPECT_EQ(Shown("GradientSmoothingRow"), m.smoothing);
        EXPECT_EQ(Shown("GradientDegreeRow"), m.degree);
        EXPECT_EQ(Shown("GradientLocal"), m.local);
        EXPECT_EQ(Shown("GradientSmoothnessRow"), m.smoothness);
        // The slider is found even for method 1, whose degree row is hidden: hiding a row does not
        // remove it, and its range is still checked.
        QObject* slider = testsupport::FindByName(window->contentItem(), "SliderGradientDegree");
        ASSERT_TRUE(slider);
        EXPECT_DOUBLE_EQ(slider->property("to").toDouble(), m.maximum);
        // In Qt Quick Controls the value 1 is SnapAlways, so the handle moves from step to step
        // even while it is dragged.
        EXPECT_EQ(slider->property("snapMode").toInt(), 1);  // Complexity snaps to whole steps
        EXPECT_DOUBLE_EQ(slider->property("stepSize").toDouble(), 1.0);
    }
    vm.SetSelectedNodeId(QStringLiteral("stitch"));
    QTest::qWait(10);
    EXPECT_TRUE(Shown("MosaicPanel"));
    EXPECT_FALSE(Shown("GradientPanel"));
    vm.SetMosaicFlattenPanels(true);
    QTest::qWait(5);
    EXPECT_TRUE(Shown("MosaicPanelGradient"));
    vm.SetMosaicFlattenPanels(false);
    QTest::qWait(5);
    EXPECT_FALSE(Shown("MosaicPanelGradient"));
    // The step was made with default mosaic options and nothing here changes the edge crop, so
    // this text shows the default.
    EXPECT_EQ(TextOf("ReadOutMosaicEdgeCrop"), "2.5%");
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// A double-click on a slider puts back its own property and no other.
TEST_F(WorkflowWindowTest, ADoubleClickResetsExactlyItsOwnProperty) {
    FlowBuilder b("reset");
    b.Step("blur", "Sharpen", NodeKind::Process, {}, halvora::engine::edit::BlurOptions{});
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("blur")}});
    WorkflowViewModel vm(SetupOf(folder.Path(), {b.Done()}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vm.SetSelectedNodeId(QStringLiteral("blur"));
    // With only the correction on, the strength sliders are hidden, as the end of this test shows,
    // and a click could not reach them. So it is switched off first.
    vm.SetBlurCorrectOnly(false);
    QTest::qWait(10);
    ASSERT_TRUE(Shown("BlurPanel"));
    // All three are moved by hand to values of their own, so a reset that touched a neighbour
    // would change 0.61 or -0.3 and be noticed.
    vm.SetBlurStars(0.61);
    vm.SetBlurNonstellar(0.12);
    vm.SetBlurHalos(-0.3);
    EXPECT_EQ(TextOf("ReadOutBlurHalos"), "-0.30");
    auto* slider = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "SliderBlurNonstellar"));
    ASSERT_TRUE(slider);
    // Mouse events take window coordinates, so the slider's middle is mapped from its own
    // coordinates to the scene.
    const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    // The expected value is asked of the view model, not written out, so the test still holds if
    // the default is changed. The wait gives the double-click time to take effect.
    ASSERT_TRUE(WaitFor([&] { return vm.BlurNonstellar() == *vm.DefaultOf("BlurNonstellar"); }, 2000));
    EXPECT_DOUBLE_EQ(vm.BlurStars(), 0.61);
    EXPECT_DOUBLE_EQ(vm.BlurHalos(), -0.3);
    EXPECT_EQ(TextOf("ReadOutBlurHalos"), "-0.30");
    // The manual blur size shows when the blur is not found from the stars.
    vm.SetBlurAuto(false);
    QTest::qWait(5);
    EXPECT_TRUE(Shown("BlurPsfRow"));
    // The blur is still not found from the stars here, so this shows that correcting only wins:
    // the manual size row goes as well.
    vm.SetBlurCorrectOnly(true);
    QTest::qWait(5);
    EXPECT_FALSE(Shown("BlurStrengths"));
    EXPECT_FALSE(Shown("BlurPsfRow"));
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// Needs no window: it writes real FITS files with Python and gives their paths to the launcher.
// The machine needs python3 with numpy and astropy, or the script's exit code fails the test.
TEST_F(WorkflowWindowTest, LauncherSuggestsRecipesForStackFilesOnTheDisk) {
    // The files are named M31 without a space and the script writes no object name, so the target
    // "M 31" expected below can be traced to this folder's name.
    const fs::path stacks = folder.Path() / "M 31";
    fs::create_directories(stacks);
    // Writes four single-plane pictures, 32 wide and 24 high, each with its filter in the header,
    // and a fifth with three planes and no filter, which stands for a color camera's stack.
    const std::string script =
        "import numpy as np, sys\n"
        "from astropy.io import fits\n"
        "for f in ['R', 'G', 'B', 'L']:\n"
        "    h = fits.Header(); h['FILTER'] = f\n"
        "    fits.PrimaryHDU(np.full((24, 32), 0.1, np.float32), h).writeto(sys.argv[1] + '/M31_' + f + '.fits')\n"
        "fits.PrimaryHDU(np.full((3, 24, 32), 0.1, np.float32)).writeto(sys.argv[1] + '/osc.fits')\n";
    const fs::path py = folder.Path() / "make.py";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python reads the script.
    std::ofstream(py) << script;
    // The paths are quoted because the folder's name holds a space. The variable set before the
    // command needs a POSIX shell.
    ASSERT_EQ(std::system(("PYENV_VERSION=system python3 '" + py.string() + "' '" + stacks.string() + "'").c_str()), 0);
    const fs::path work = folder.Path() / "work";
    const auto setup = halvora::app::WorkflowLauncher::SetupFromFiles(
        {stacks / "M31_R.fits", stacks / "M31_G.fits", stacks / "M31_B.fits", stacks / "M31_L.fits"}, work);
    EXPECT_EQ(setup.Target, "M 31");
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_FALSE(setup.Workflows.empty());
    EXPECT_TRUE(setup.Workflows.front()->IsDefault);
    EXPECT_EQ(setup.StackFiles().size(), 4u);
    const auto camera = halvora::app::WorkflowLauncher::SetupFromFiles({stacks / "osc.fits"}, work);
    EXPECT_FALSE(camera.Workflows.empty());
    // The launcher reports stacks that fit nothing by throwing. The ADD_FAILURE is reached only if
    // the call returns, so a lone luminance stack that is accepted fails the test too.
    try {
        halvora::app::WorkflowLauncher::SetupFromFiles({stacks / "M31_L.fits"}, work);
        ADD_FAILURE() << "a lone luminance stack fits no recipe";
    } catch (const std::exception& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "No workflow fits these stacks: it needs R, G and B, Ha and OIII, or a color camera's stack.");
    }
}


// Cards of the graph as the window shows them.
QList<QQuickItem*> CardsOf(QQuickWindow* window, const char* name) {
    // Walks the item tree depth first, parents before children, and collects the visible items of
    // that name. Tests pick from the result by index, so they rely on the tree's order being the
    // order on the screen. Being visible includes the parents, so items in a hidden part are left
    // out.
    QList<QQuickItem*> found;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String(name) && item->isVisible()) found.append(item);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(window->contentItem());
    return found;
}

void PressAt(QQuickWindow* window, QQuickItem* item) {
    // The press and the release go to whatever lies at this point of the window, so the item has
    // to be in view and uncovered.
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
}

int Differing(const QImage& shot) {
    // Samples on a grid of 8 pixels. A 1200 by 640 picture gives 150 × 80 = 12000 samples, so the
    // tests' limit of 500 asks for about 4 % of them to differ from the top left pixel: far from a
    // blank window, yet loose enough for changes in the layout.
    int differing = 0;
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8) differing += shot.pixel(x, y) != shot.pixel(0, 0);
    return differing;
}

// Two filter stacks share a card; a chip selects its own member once, a card its primary; fast
// mode and the full pipeline switch the optional tool step's card.
// Each recipe of the list: its title, the "Suggested" chip only on a suggested one, its summary
// and what it needs, in the list's order.
TEST_F(WorkflowWindowTest, TheRecipeListShowsEachRecipesTitleChipSummaryAndNeeds) {
    struct Recipe {
        const char* Id;
        const char* Title;
        bool Suggested;
        const char* Summary;
        const char* Needs;
    };
    // One suggested recipe and one that is not, so that the chip can be seen both present and
    // absent. The suggested one comes first, and the position check below relies on that.
    const Recipe recipes[] = {
        {"hoo", "HOO + RGB stars", true, "Ha and OIII as colour, stars from RGB", "Ha, OIII and RGB stacks"},
        {"rgb", "Plain RGB", false, "Red, green and blue combined", "R, G and B stacks"},
    };
    std::vector<std::shared_ptr<Workflow>> flows;
    for (const Recipe& r : recipes) {
        FlowBuilder b(r.Id, r.Title);
        b.Step("in", "Stack", NodeKind::Input);
        b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("in")}});
        std::shared_ptr<Workflow> flow = b.Done();
        flow->IsDefault = r.Suggested;
        flow->Description = r.Summary;
        flow->Needs = r.Needs;
        flows.push_back(flow);
    }
    WorkflowViewModel vm(SetupOf(folder.Path(), flows));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The list makes its entries after the window is shown, so both must be there before they are
    // picked by index.
    ASSERT_TRUE(WaitFor([&] { return CardsOf(window, "FlowTitle").size() == 2; }));
    const QList<QQuickItem*> titles = CardsOf(window, "FlowTitle");
    const QList<QQuickItem*> summaries = CardsOf(window, "FlowSummary");
    const QList<QQuickItem*> needs = CardsOf(window, "FlowNeeds");
    const QList<QQuickItem*> chips = CardsOf(window, "SuggestedChip");
    ASSERT_EQ(summaries.size(), 2);
    ASSERT_EQ(needs.size(), 2);
    // Only visible items are collected, so a chip that exists but is hidden on the second recipe
    // does not count.
    ASSERT_EQ(chips.size(), 1);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(recipes[i].Id);
        EXPECT_EQ(titles[i]->property("text").toString(), QString::fromUtf8(recipes[i].Title));
        EXPECT_EQ(summaries[i]->property("text").toString(), QString::fromUtf8(recipes[i].Summary));
        // The window adds the word in front: the record "R, G and B stacks" is shown as "Needs R,
        // G and B stacks".
        EXPECT_EQ(needs[i]->property("text").toString(), QStringLiteral("Needs ") + QString::fromUtf8(recipes[i].Needs));
    }
    // The chip stands beside the suggested recipe's title, level with its top.
    const QPointF chipAt = chips[0]->mapToScene(QPointF(0, 0));
    const QPointF titleAt = titles[0]->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(chipAt.y(), titleAt.y(), 1.0);
    EXPECT_GT(chipAt.x(), titleAt.x());
    EXPECT_EQ(warnings, 0);
}

TEST_F(WorkflowWindowTest, TheArrowKeysInTheRecipeListChooseTheRecipe) {
    std::vector<std::shared_ptr<Workflow>> flows;
    for (const char* id : {"first", "second", "third"}) {
        FlowBuilder b(id, id);
        b.Step("in", "Stack", NodeKind::Input);
        b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("in")}});
        flows.push_back(b.Done());
    }
    WorkflowViewModel vm(SetupOf(folder.Path(), flows));
    ASSERT_TRUE(Open(&vm));
    // Key events go to the focus item of the active window, so the window has to be active and not
    // merely exposed.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* list = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "Flows"));
    ASSERT_TRUE(list);
    const QList<halvora::app::WorkflowItem*> items = vm.Items();
    ASSERT_EQ(items.size(), 3);
    struct Case {
        int From;
        std::vector<Qt::Key> Keys;
        int Chosen;
    };
    // Each case gives the starting recipe, the keys and the recipe expected at the end. From 2, Up
    // goes to 1 and Down back to 2.
    const Case cases[] = {
        {0, {Qt::Key_Down}, 1},
        {0, {Qt::Key_Down, Qt::Key_Down}, 2},
        {1, {Qt::Key_Up}, 0},
        {2, {Qt::Key_Up, Qt::Key_Down}, 2},
        {0, {Qt::Key_Up}, 0},  // already at the top: the choice stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.From << ", " << c.Keys.size() << " keys");
        // A choice made elsewhere moves the list's place with it, so the keys go on from there.
        vm.Select(items[c.From]);
        ASSERT_EQ(vm.SelectedItem(), items[c.From]);
        // Focus is given again for each case, so a case does not depend on where the one before
        // left it.
        list->forceActiveFocus();
        ASSERT_TRUE(list->hasActiveFocus());
        for (const Qt::Key key : c.Keys) QTest::keyClick(window, key);
        EXPECT_EQ(vm.SelectedItem(), items[c.Chosen]);
        // The view model's choice and the list's own index are checked apart, since keys that
        // moved only one of them would leave the two at odds.
        EXPECT_EQ(list->property("currentIndex").toInt(), c.Chosen);
    }
    EXPECT_EQ(warnings, 0);
}

// Five steps make four cards, because the two stacks share one: card 0 holds the stacks, 1 the
// combination, 2 the sharpening and 3 the result. The indexes below follow this order.
TEST_F(WorkflowWindowTest, TheGraphShowsTheRecipeAndItsChipsSelectOneMember) {
    FlowBuilder b("graph");
    b.Step("ha", "Stack Ha", NodeKind::Input);
    b.Step("oiii", "Stack OIII", NodeKind::Input);
    b.Step("combine", "Combine the colours", NodeKind::Process, {{"ha", From("ha")}, {"oiii", From("oiii")}});
    b.Step("bxt", "Sharpen", NodeKind::Tool, {{"in", From("combine")}});
    // Last() is the step added most recently, so these two lines must come before the result step
    // is added.
    b.Last().Optional = true;
    b.Last().Tool = "bxt";
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("bxt")}});
    WorkflowViewModel vm(SetupOf(folder.Path(), {b.Done()}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(WaitFor([&] { return CardsOf(window, "GraphCard").size() == 4; }));
    auto* graph = qobject_cast<halvora::app::WorkflowGraph*>(testsupport::FindByName(window->contentItem(), "Graph"));
    ASSERT_TRUE(graph);
    // Counts the graph's click signal, so a press on a chip that also counted as a press on the
    // card beneath would give 2 instead of 1.
    int clicks = 0;
    QObject::connect(graph, &halvora::app::WorkflowGraph::NodeClicked, [&] { ++clicks; });
    const QList<QQuickItem*> chips = CardsOf(window, "Chip");
    ASSERT_EQ(chips.size(), 2);
    PressAt(window, chips[1]);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(vm.SelectedNodeId(), "oiii");
    ASSERT_TRUE(WaitFor([&] { return TextOf("NodeTitle") == "Stack OIII"; }));
    // The card itself selects its primary: here the selected member.
    QQuickItem* combine = CardsOf(window, "GraphCard")[1];
    PressAt(window, combine);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(vm.SelectedNodeId(), "combine");
    // The optional tool's card: "Use" checked, then switched off by fast mode and on again.
    const auto useBox = [&] {
        // Looked up again at each use, so no pointer to a box is kept while the cards change. Null
        // unless exactly one box is visible, and so callers test it before reading it.
        const QList<QQuickItem*> boxes = CardsOf(window, "UseStep");
        return boxes.size() == 1 ? boxes.front() : nullptr;
    };
    ASSERT_TRUE(useBox());
    EXPECT_TRUE(useBox()->property("checked").toBool());
    auto* fast = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "FastMode"));
    ASSERT_TRUE(fast);
    PressAt(window, fast);
    ASSERT_TRUE(WaitFor([&] { return useBox() && !useBox()->property("checked").toBool(); }));
    // A step that is switched off keeps its card, drawn dimmed.
    EXPECT_DOUBLE_EQ(CardsOf(window, "GraphCard")[2]->opacity(), 0.55);
    vm.ApplyFullPipeline();
    ASSERT_TRUE(WaitFor([&] { return useBox() && useBox()->property("checked").toBool(); }));
    EXPECT_DOUBLE_EQ(CardsOf(window, "GraphCard")[2]->opacity(), 1.0);
    // The card's own "Use" box switches the step through the view model.
    PressAt(window, useBox());
    ASSERT_TRUE(WaitFor([&] { return useBox() && !useBox()->property("checked").toBool(); }));
    // Read from the workflow's node itself: the press must change what will run and not only the
    // box on the card.
    EXPECT_FALSE(vm.SelectedWorkflow()->Node("bxt").Enabled);
    EXPECT_EQ(clicks, 2);  // the box is not a press on the card
    // Switched on again, so the picture below shows the whole recipe in use.
    PressAt(window, useBox());
    ASSERT_TRUE(WaitFor([&] { return useBox() && useBox()->property("checked").toBool(); }));
    const QImage shot = window->grabWindow();
    EXPECT_GT(Differing(shot), 500);
    if (const char* out = std::getenv("ORVELLA_SHOTS")) shot.save(QString(out) + "/workflow-graph.png");
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// A step to be used whose outside tool is missing is passed over: its card reads "Off" in green and
// carries nothing more, and the status line gives the plain done text.
TEST_F(WorkflowWindowTest, AStepPassedOverForAMissingToolReadsOffInGreen) {
    SmallFlow flow = MakeSmallFlow();
    // A reference into the workflow, so the state the run leaves can be read from it afterwards.
    WorkNode& grad = flow.Flow->Node("grad");
    grad.Tool = "bxt";
    grad.Optional = true;
    // Answers for the missing tool without looking at what is installed on the machine. Both
    // answers are set before the view model is made and the run starts.
    flow.Flow->Services.Routing.CanRun = [](const std::string&) { return false; };
    flow.Flow->Services.Routing.Missing = [](const std::string&) { return std::string("BlurXTerminator is not installed."); };
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(Finish(vm.RunAllAsync()));
    ASSERT_TRUE(WaitFor([&] { return TextOf("Status") == "Done. Open the result in the editor."; })) << TextOf("Status").toStdString();
    // The step ends as Skipped, and the card has a word of its own for it, checked below.
    ASSERT_EQ(grad.State.Load(), NodeState::Skipped);
    QQuickItem* card = nullptr;
    // The card is found by its title, not by its place among the cards, and is waited for because
    // the graph may still be following the run.
    ASSERT_TRUE(WaitFor([&] {
        for (QQuickItem* c : CardsOf(window, "GraphCard"))
            if (c->property("card").toMap().value("Title").toString() == "Remove the gradient") card = c;
        return card != nullptr;
    }));
    QQuickItem* state = nullptr;
    // A walk of its own, since CardsOf begins at the window and would find the state lines of the
    // other cards too.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("CardState") && item->isVisible()) state = item;
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(card);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->property("text").toString(), "Off");
    EXPECT_EQ(state->property("color").value<QColor>(), halvora::app::Theme::colour(QStringLiteral("#3FB950")));
    // The state line holds the dot and the state, nothing else.
    EXPECT_EQ(state->parentItem()->childItems().size(), 2);
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The graph is laid out again only when its area moves by 24 or more.
TEST_F(WorkflowWindowTest, ASmallResizeKeepsTheGraphLayout) {
    SmallFlow flow = MakeSmallFlow();
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* graph = qobject_cast<halvora::app::WorkflowGraph*>(testsupport::FindByName(window->contentItem(), "Graph"));
    ASSERT_TRUE(graph);
    // Lets the first layout finish before the counting starts, or it would be counted as an answer
    // to the resize.
    QTest::qWait(20);
    int shows = 0;
    QObject::connect(graph, &halvora::app::WorkflowGraph::Shown, [&] { ++shows; });
    // One below the limit, so the layout must stay as it is.
    window->resize(window->width() + 23, window->height());
    QTest::qWait(20);
    EXPECT_EQ(shows, 0);
    // Only 1 more than the last size, yet 23 + 1 = 24 from the size last laid out. The layout must
    // follow here, which shows that small moves add up and are not each measured from the one
    // before.
    window->resize(window->width() + 1, window->height());  // 24 from the last layout
    QTest::qWait(20);
    EXPECT_EQ(shows, 1);
    // The height counts as well as the width: 30 is over the limit by itself.
    window->resize(window->width(), window->height() - 30);
    QTest::qWait(20);
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// A long recipe in a short area takes several lanes; the running card is brought into view once
// each time the run reaches another card, not on every report. The run strip shows while the run
// can be cancelled and takes no room otherwise.
TEST_F(WorkflowWindowTest, TheRunningCardIsBroughtIntoViewOnceAndTheStripFollowsTheRun) {
    FlowBuilder b("long");
    b.Step("s0", "Stack L", NodeKind::Input);
    std::vector<std::shared_ptr<StepControl>> controls;
    for (int i = 1; i < 8; ++i) {
        // The loop starts at step 1, so controls[0] belongs to s1 and controls[5] to s6. Each step
        // takes the one before it as input, which makes a single chain.
        controls.push_back(b.Step("s" + std::to_string(i), "Step " + std::to_string(i), NodeKind::Process,
                                  {{"in", From("s" + std::to_string(i - 1))}}));
    }
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("s7")}});
    const auto door = std::make_shared<Door>();
    // The step reports a quarter and a half done and then stops at the door, so the run stays on
    // s6 while the window is measured.
    controls[5]->Fractions = {0.25, 0.5};
    controls[5]->After = door;  // step 6 reports, then waits
    WorkflowViewModel vm(SetupOf(folder.Path(), {b.Done()}));
    ASSERT_TRUE(Open(&vm));
    window->resize(1200, 640);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* graph = qobject_cast<halvora::app::WorkflowGraph*>(testsupport::FindByName(window->contentItem(), "Graph"));
    ASSERT_TRUE(graph);
    QTest::qWait(30);
    auto* box = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "CarouselBox"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isVisible());
    auto* area = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "GraphArea"));
    // The graph's height with no strip shown. It is the measure for both the height lost during
    // the run and its return afterwards.
    const double idleHeight = area->height();
    // The window's own count is set back, so anything brought into view while it opened is left
    // out.
    window->setProperty("cardsBroughtIntoView", 0);
    controller->runAll();
    ASSERT_TRUE(WaitFor([&] { return door->Arrivals() == 1; })) << vm.Status().toStdString();
    ASSERT_TRUE(WaitFor([&] { return graph->CurrentId() == "s6"; }));
    QTest::qWait(30);
    EXPECT_TRUE(box->isVisible());
    EXPECT_NEAR(area->height(), idleHeight - 150, 1.0);  // the strip's 142 and its 8 below
    // The exact number depends on how many of the quick steps before s6 were seen, so only a lower
    // limit is checked. The number is kept to show that further reports add nothing.
    const int broughtWhileRunning = window->property("cardsBroughtIntoView").toInt();
    EXPECT_GE(broughtWhileRunning, 1);
    // The running card lies within the scrolled view.
    auto* scroll = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "GraphScroll"));
    auto* zoom = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "GraphZoom"));
    ASSERT_TRUE(scroll && zoom);
    // The card is given in the graph's own units. Its place in the view is that times the scale,
    // plus the zoomed item's offset, less what has been scrolled away: a card at y 300 with a
    // scale of 0.5, no offset and 40 scrolled has its top at 110. Half a pixel is allowed for
    // rounding.
    const QRectF card = graph->CurrentCard();
    const double s = graph->Scale();
    const double top = zoom->y() + card.y() * s - scroll->property("contentY").toDouble();
    const double left = zoom->x() + card.x() * s - scroll->property("contentX").toDouble();
    EXPECT_GE(top, -0.5);
    EXPECT_LE(top + card.height() * s, scroll->height() + 0.5);
    EXPECT_GE(left, -0.5);
    EXPECT_LE(left + card.width() * s, scroll->width() + 0.5);
    // More reports of the same step bring nothing into view again.
    for (const double fraction : {0.6, 0.7, 0.8})
        vm.HandleRunEvent(vm.SelectedWorkflow(), NodeEvent{"s6", NodeState::Running, fraction, {}});
    // The three events name the step that is already running, so the current card does not change.
    QTest::qWait(30);
    EXPECT_EQ(window->property("cardsBroughtIntoView").toInt(), broughtWhileRunning);
    auto* strip = testsupport::FindByName(window->contentItem(), "RunCard_s6");
    ASSERT_TRUE(strip);
    // The running card lies in front of its neighbours in the strip.
    EXPECT_DOUBLE_EQ(strip->property("z").toDouble(), 100);
    // Long enough for the slide to end, so the picture shows the cards at rest.
    QTest::qWait(650);  // the cards' slide to their places
    const QImage shot = window->grabWindow();
    EXPECT_GT(Differing(shot), 500);
    if (const char* out = std::getenv("ORVELLA_SHOTS")) shot.save(QString(out) + "/workflow-running.png");
    // Without this the step would wait at the door and the run could not end.
    door->Open();
    ASSERT_TRUE(WaitFor([&] { return !vm.Busy(); }));
    QTest::qWait(30);
    EXPECT_FALSE(box->isVisible());
    // The hidden strip must give back all of its 150, its spacing included.
    EXPECT_NEAR(area->height(), idleHeight, 1.0);
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The bottom bar's buttons in each state, and the "Open in the editor" faces.
TEST_F(WorkflowWindowTest, TheBottomBarFollowsTheStateTable) {
    SmallFlow flow = MakeSmallFlow();
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Lists the visible buttons from left to right as the row holds them, so one comparison finds
    // a missing button, an extra one or a changed order.
    const auto shownButtons = [&] {
        QStringList names;
        auto* row = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "RunButtons"));
        for (QQuickItem* child : row->childItems())
            if (child->isVisible()) names << child->objectName();
        return names;
    };
    EXPECT_EQ(shownButtons(), (QStringList{"RunAll", "OpenEditor", "Close"}));
    EXPECT_TRUE(Enabled("Close"));
    auto* open = testsupport::FindByName(window->contentItem(), "OpenEditor");
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->property("done").toBool());
    controller->runAll();
    // Both are waited for: the result may be ready a moment before the run is no longer busy.
    ASSERT_TRUE(WaitFor([&] { return vm.ResultReady() && !vm.Busy(); }));
    QTest::qWait(10);
    EXPECT_TRUE(open->property("done").toBool());
    EXPECT_EQ(open->property("face").value<QColor>(), QColor("#238636"));
    // Ready but not pressable: the dim green face.
    open->setProperty("enabled", false);
    // The button still has its result, so it must stay green when disabled and only turn darker.
    EXPECT_EQ(open->property("face").value<QColor>(), QColor("#1B3A24"));
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The status line's warning class, the run bar's indeterminate progress and the tooltips of the
// link and run buttons, as the layout's tables give them.
TEST_F(WorkflowWindowTest, TheStatusProgressAndTooltipsFollowTheLayoutTables) {
    SmallFlow flow = MakeSmallFlow();
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* status = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "Status"));
    auto* progress = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "RunProgress"));
    ASSERT_TRUE(status && progress);
    // The style classes are read instead of the colour, so the check does not depend on the theme.
    const auto classes = [&] { return status->property("classes").toStringList(); };
    // The second argument marks the text as a warning. The next call passes false, and the class
    // must then go away again and not stay from the earlier text.
    vm.SetStatus(QStringLiteral("Could not load: not a workflow file."), true);
    QTest::qWait(10);
    EXPECT_EQ(classes(), (QStringList{"muted", "warn"}));
    vm.SetStatus(QStringLiteral("Loaded."), false);
    QTest::qWait(10);
    EXPECT_EQ(classes(), QStringList{"muted"});
    vm.SetProgressKnown(false);
    EXPECT_TRUE(progress->property("indeterminate").toBool());
    vm.SetProgressKnown(true);
    vm.SetProgress(0.4);
    // The bar is hidden while nothing runs, but its bindings still follow the view model, so its
    // properties can be read without a run.
    EXPECT_FALSE(progress->property("indeterminate").toBool());
    EXPECT_DOUBLE_EQ(progress->property("value").toDouble(), 0.4);
    EXPECT_FALSE(progress->isVisible()) << "shown only while a run can be cancelled";

    // The tooltip is an attached property, which QObject::property does not reach by this name.
    // QQmlProperty resolves it with the item's QML context, where the ToolTip type is imported.
    const auto tip = [&](const char* name) {
        QObject* item = testsupport::FindByName(window->contentItem(), name);
        return item ? QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString()
                    : QStringLiteral("<missing>");
    };
    const struct {
        const char* Name;
        const char* Tip;
    } tips[] = {
        {"FastMode", "Turns off heavy AI steps (sharpening, star extraction, denoising) for faster processing on slower "
                     "PCs; you can still run them later in the editor"},
        {"FullPipeline", "Turns all optional steps back on"},
        {"Save", "Save this workflow's settings (which steps are on, and every step's settings) to a file"},
        {"Load", "Load settings saved earlier, for this target or another; the workflow they are for is chosen"},
        {"StopHere", "Stop the run before this step; what ran is kept"},
        {"SkipStep", "Do not run this step: the picture goes on to the next step as it is"},
        {"Continue", "Run this step with these settings and go on"},
        {"RunAll", "Runs every step that has not run with its present settings, pausing before the steps set to pause"},
        {"OpenEditor", "The result as a picture and a stars layer, to stretch and finish"},
    };
    // The pause's buttons are in the table too: they exist while hidden, so their texts can be
    // read at idle.
    for (const auto& t : tips) EXPECT_EQ(tip(t.Name), QString::fromUtf8(t.Tip)) << t.Name;
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The value texts of the settings rows.
TEST_F(WorkflowWindowTest, RowValueTexts) {
    FlowBuilder b("rows");
    b.Step("crop", "Crop", NodeKind::Process, {}, halvora::engine::edit::CropOptions{});
    b.Step("blend", "Blend Ha", NodeKind::Process, {{"in", From("crop")}}, stacking::HaBlendOptions{});
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("blend")}});
    WorkflowViewModel vm(SetupOf(folder.Path(), {b.Done()}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vm.SetSelectedNodeId(QStringLiteral("crop"));
    QTest::qWait(10);
    // One decimal and a sign, except for zero: 5 becomes "+5.0°", and -12.34 is rounded to
    // "-12.3°".
    for (const auto& [angle, text] : std::vector<std::pair<double, QString>>{{0, "0.0°"}, {5, "+5.0°"}, {-12.34, "-12.3°"}}) {
        vm.SetCropRotation(angle);
        QTest::qWait(5);
        EXPECT_EQ(TextOf("ReadOutCropRotation"), text) << angle;
    }
    // The rotation has ticks of 0.1 but leaves a value between them where the user put it.
    QObject* rotation = testsupport::FindByName(window->contentItem(), "SliderCropRotation");
    ASSERT_TRUE(rotation);
    // In Qt Quick Controls the value 0 is NoSnap, so the step size does not hold the handle to its
    // ticks.
    EXPECT_EQ(rotation->property("snapMode").toInt(), 0);
    EXPECT_DOUBLE_EQ(rotation->property("stepSize").toDouble(), 0.1);
    vm.SetSelectedNodeId(QStringLiteral("blend"));
    QTest::qWait(10);
    // This property is a fraction, unlike the mosaic feather, which the view model gives in
    // percent. The row turns 0.35 into 35%.
    vm.SetBlendSmoothing(0.35);
    QTest::qWait(5);
    EXPECT_EQ(TextOf("ReadOutBlendSmoothing"), "35%");
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The thumbnail's box is as wide as the settings column and takes the thumbnail's shape; without
// a thumbnail it takes no room.
TEST_F(WorkflowWindowTest, TheThumbnailBoxTakesTheThumbnailsShape) {
    SmallFlow flow = MakeSmallFlow();
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* box = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "NodeThumbBox"));
    ASSERT_TRUE(box);
    // A wide shape and a tall one, so a box with a fixed height could not pass both.
    const struct {
        int width, height;
    } shapes[] = {{300, 100}, {120, 160}};
    for (const auto& shape : shapes) {
        QImage thumb(shape.width, shape.height, QImage::Format_ARGB32);
        thumb.fill(Qt::gray);
        vm.SetNodeThumb(halvora::app::Bitmap(thumb));
        ASSERT_TRUE(WaitFor([&] { return box->isVisible() && box->width() > 0; }));
        QTest::qWait(20);
        // The width stays and the height follows: a box 300 wide must be 100 high for the first
        // shape and 400 for the second. One pixel is allowed for rounding.
        EXPECT_NEAR(box->height(), box->width() * shape.height / shape.width, 1.0) << shape.width << "x" << shape.height;
    }
    vm.SetNodeThumb({});
    QTest::qWait(20);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// Closing the window ends its view model and leaves the window to whoever made it (the main
// window's keeper deletes it once hidden): nothing is destroyed from inside, so no error is logged.
TEST_F(WorkflowWindowTest, ClosingDisposesTheViewModelAndLeavesTheWindowToItsMaker) {
    SmallFlow flow = MakeSmallFlow();
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Becomes null by itself if the window is deleted, so it can be tested even after a deletion
    // that should not have taken place.
    QPointer<QQuickWindow> kept(window);
    // Disposing clears the workflows' work folder: it is how the test sees the view model end.
    const std::filesystem::path work = folder.Path() / "work";
    // The folder has to exist first, or its absence later would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(work));
    window->close();
    // Also gives a deletion asked for with deleteLater the time to happen, so the check that
    // follows would see it.
    QTest::qWait(50);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(window->isVisible());
    // The folder may go some time after the close, so it is waited for, up to five seconds. The
    // test does not call Dispose itself, as closing must do it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(work); }, 5000)) << "closing did not dispose";
    EXPECT_EQ(warnings, 0);
    // The window is still the test's own, so it is deleted here, before the view model.
    delete std::exchange(window, nullptr);
}

// The crop section's buttons act on the view model and say what they do; the combo rows put their
// label in the column the section gives (96, or 76 in the colour calibration).
TEST_F(WorkflowWindowTest, CropButtonsActAndTheSettingsRowsCarryTheirTooltips) {
    FlowBuilder b("crop");
    b.Step("crop", "Crop", NodeKind::Process, {}, halvora::engine::edit::CropOptions{});
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("crop")}});
    WorkflowViewModel vm(SetupOf(folder.Path(), {b.Done()}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vm.SetSelectedNodeId(QStringLiteral("crop"));
    QTest::qWait(10);
    // These buttons and rows carry their text in a property of their own, so it is read directly
    // and not through the attached tooltip.
    const auto tipOf = [&](const char* name) {
        QObject* item = testsupport::FindByName(window->contentItem(), name);
        return item ? item->property("tip").toString() : QString("<missing>");
    };
    const std::vector<std::pair<const char*, QString>> tips = {
        {"AutoTrimCrop", "Detect and trim dark or uncovered stacking borders around the edges"},
        {"ResetCropBox", "Reset the crop box and rotation to the whole picture"},
        {"CropLeft90", "Rotate 90° counter-clockwise"},
        {"CropRight90", "Rotate 90° clockwise"},
        {"Crop180", "Rotate 180°"},
        {"CropZero", "Reset rotation angle to 0°"},
    };
    for (const auto& [name, tip] : tips) EXPECT_EQ(tipOf(name), tip) << name;
    // Both are moved away from what the buttons should give, so each button has something to
    // change.
    vm.SetCropRotation(30);
    vm.SetCropAutoTrim(false);
    // Raises the button's clicked signal, so its handler runs without the button having to be
    // scrolled into view.
    ASSERT_TRUE(QMetaObject::invokeMethod(testsupport::FindByName(window->contentItem(), "AutoTrimCrop"), "clicked"));
    EXPECT_TRUE(vm.CropAutoTrim());
    ASSERT_TRUE(QMetaObject::invokeMethod(testsupport::FindByName(window->contentItem(), "ResetCropBox"), "clicked"));
    EXPECT_EQ(vm.CropRotation(), 0.0);
    // The reset also switches off the trimming that the button before had just turned on.
    EXPECT_FALSE(vm.CropAutoTrim());
    EXPECT_EQ(vm.CropAspectIndex(), 1);
    auto* aspect = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "CropAspectRow"));
    ASSERT_TRUE(aspect);
    EXPECT_EQ(aspect->property("labelWidth").toDouble(), 96.0);
    // The box begins after the label's column and a gap of 6, so the combo boxes of one section
    // line up.
    EXPECT_EQ(qobject_cast<QQuickItem*>(aspect->property("box").value<QObject*>())->x(), 96.0 + 6.0);
    // The colour calibration's row is there although the crop step is selected, so its column can
    // be checked without such a step in the recipe.
    auto* white = testsupport::FindByName(window->contentItem(), "SpccWhiteRow");
    ASSERT_TRUE(white);
    EXPECT_EQ(white->property("labelWidth").toDouble(), 76.0);
    EXPECT_EQ(white->property("tip").toString(), "Reference spectrum that defines neutral white (R = G = B)");
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// A review of a full-size picture: after "Fit" the preview stays fitted as the window shrinks or
// grows, until 1:1 ends it.
TEST_F(WorkflowWindowTest, AfterFitTheReviewStaysFittedWhenTheWindowIsResized) {
    SmallFlow flow = MakeSmallFlow();
    // The review's picture is 4000 by 3000, larger than the window, so fitting it and showing it
    // 1:1 give different scales.
    flow.Flow->Node("grad").Review = ReviewOf(std::make_shared<StandInReview>(true, 4000, 3000));
    flow.Flow->Node("grad").Pause = true;
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    window->resize(1400, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vm.runAll();
    ASSERT_TRUE(WaitFor([&] { return vm.Paused() && !vm.ReviewAfter().IsNull() && Shown("ReviewFit"); }));
    auto* canvas = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "ReviewCanvas"));
    ASSERT_TRUE(canvas);
    const auto scale = [&] { return canvas->property("scale").toDouble(); };
    const auto fit = [&] { return canvas->property("fitScale").toDouble(); };
    // The canvas gets its new size some time after the window, so the lambda waits for that
    // change. It gives false if the canvas never changes.
    const auto resizeTo = [&](int width, int height) {
        const QSizeF before = canvas->size();
        window->resize(width, height);
        return WaitFor([&] { return canvas->size() != before; });
    };
    // With a fit scale of 1 the two buttons would give the same result, and the checks below could
    // not tell them apart.
    ASSERT_TRUE(WaitFor([&] { return fit() < 1.0; })) << canvas->width();
    // Starts from 1:1, so "Fit" has a scale to change.
    ASSERT_TRUE(QMetaObject::invokeMethod(testsupport::FindByName(window->contentItem(), "ReviewActual"), "clicked"));
    ASSERT_DOUBLE_EQ(scale(), 1.0);
    ASSERT_TRUE(QMetaObject::invokeMethod(testsupport::FindByName(window->contentItem(), "ReviewFit"), "clicked"));
    EXPECT_DOUBLE_EQ(scale(), fit());
    const double first = fit();
    // First smaller than the 1400 by 900 at the start, then larger, to check the fit in both
    // directions.
    for (const auto& [width, height] : {std::pair{1200, 780}, std::pair{1500, 960}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(resizeTo(width, height));
        // The fit itself must have moved, or a scale that simply stayed where it was would pass
        // the next check.
        EXPECT_NE(fit(), first);
        EXPECT_DOUBLE_EQ(scale(), fit());
    }
    // From here the scale belongs to the user: the canvas changes size once more, and 1:1 must
    // stay.
    ASSERT_TRUE(QMetaObject::invokeMethod(testsupport::FindByName(window->contentItem(), "ReviewActual"), "clicked"));
    ASSERT_TRUE(resizeTo(1300, 840));
    EXPECT_DOUBLE_EQ(scale(), 1.0);
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

}  // namespace
}  // namespace orvella::test::workflows
