// The workflow window over the view model, offscreen: it loads without a QML warning, follows a
// run, shows the review while paused; and the launcher's setup from stack files on the disk.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <cstdlib>
#include <fstream>

#include "CommandStandIns.h"
#include "WorkflowFixtures.h"
#include "app/workflows/WorkflowWindowServices.h"
#include "app/workflows/WorkflowLauncher.h"
#include "edit/ToolOptions.h"
#include "stacking/mosaic/MosaicOptions.h"
#include "support/QtTestMain.h"

namespace orvella::test::workflows {
namespace {

int warnings = 0;
QtMessageHandler previous = nullptr;

void CountWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg) ++warnings;
    if (previous) previous(type, context, message);
}

class WorkflowWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Fusion"));  // as the program sets it
            return true;
        }();
        (void)styled;
        engine.addImportPath(QStringLiteral("qrc:/"));
        warnings = 0;
        previous = qInstallMessageHandler(CountWarnings);
    }
    void TearDown() override {
        if (window) delete window;
        qInstallMessageHandler(previous);
    }
    QQuickWindow* Open(WorkflowViewModel* vm) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Workflows/WorkflowWindow.qml")));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        controller = std::make_unique<halvora::app::WorkflowWindowController>(halvora::app::WorkflowSurfaceOf(vm),
                                                                              &dialogs, &editors);
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("vm"), QVariant::fromValue(vm)},
             {QStringLiteral("controller"), QVariant::fromValue(controller.get())},
             {QStringLiteral("dialogs"), QVariant::fromValue(&dialogs)}});
        EXPECT_TRUE(made) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow*>(made);
        return window;
    }
    QString TextOf(const char* name) {
        QObject* item = testsupport::FindByName(window->contentItem(), name);
        return item ? item->property("text").toString() : QString("<missing>");
    }
    bool Enabled(const char* name) {
        auto* item = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), name));
        return item && item->isEnabled();
    }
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

TEST_F(WorkflowWindowTest, FollowsARunWithItsPauseAndReview) {
    SmallFlow flow = MakeSmallFlow();
    flow.Flow->Node("grad").Review = ReviewOf(std::make_shared<StandInReview>(true, 0, 0));
    flow.Flow->Node("grad").Pause = true;
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    ASSERT_TRUE(Open(&vm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(TextOf("NodeTitle"), "Remove the gradient");
    EXPECT_TRUE(Shown("RunAll"));
    EXPECT_FALSE(Shown("Continue"));
    EXPECT_TRUE(Shown("Steps"));
    vm.runAll();
    ASSERT_TRUE(WaitFor([&] { return vm.Paused() && !vm.ReviewAfter().IsNull(); }));
    ASSERT_TRUE(WaitFor([&] { return Shown("ReviewPane"); }));
    EXPECT_TRUE(Shown("Continue"));
    EXPECT_FALSE(Enabled("RunAll"));
    EXPECT_FALSE(Shown("Cancel"));  // no Cancel at a pause: Continue, Stop here
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    int differing = 0;  // a paused review is drawn, not a blank window
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8) differing += shot.pixel(x, y) != shot.pixel(0, 0);
    EXPECT_GT(differing, 500);
    if (const char* out = std::getenv("ORVELLA_SHOTS")) shot.save(QString(out) + "/workflow-review.png");
    vm.continueRun();
    ASSERT_TRUE(WaitFor([&] { return !vm.Busy(); }));
    ASSERT_TRUE(WaitFor([&] { return TextOf("Status") == "Done. Open the result in the editor."; }));
    EXPECT_TRUE(Shown("Steps"));
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);  // before its view model goes
}

// The feather slider reaches 40 % while the record allows 45 %: showing a loaded 45 % writes
// nothing back, only the user's moves do.
TEST_F(WorkflowWindowTest, ASliderNarrowerThanItsRecordWritesNothingBack) {
    FlowBuilder b("narrow");
    stacking::MosaicOptions wide;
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
    EXPECT_EQ(slider->property("value").toDouble(), 40.0);
    EXPECT_EQ(vm.MosaicFeather(), 45.0);
    EXPECT_DOUBLE_EQ(WorkOptions(flow->Node("stitch").Options).As<stacking::MosaicOptions>()->FeatherFraction, 0.45);
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

// The run bar through idle, running and paused: what is enabled and what shows.
TEST_F(WorkflowWindowTest, TheButtonsFollowIdleRunningAndPaused) {
    SmallFlow flow = MakeSmallFlow();
    flow.In->Before = std::make_shared<Door>();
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
    vm.SetSelectedNodeId(QStringLiteral("grad"));
    EXPECT_TRUE(Enabled("RunSelected"));
    // Running, not paused.
    vm.SetNodePause(true);
    controller->runAll();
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
    flow.In->Before->Open();
    // Paused at the optional step.
    ASSERT_TRUE(WaitFor([&] { return vm.Paused(); }));
    EXPECT_FALSE(Shown("Cancel"));
    EXPECT_TRUE(Shown("Continue"));
    EXPECT_TRUE(Shown("StopHere"));
    EXPECT_TRUE(Shown("SkipStep"));
    EXPECT_FALSE(Enabled("RunAll"));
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
    QTest::qWait(10);
    EXPECT_TRUE(Shown("GradientPanel"));
    EXPECT_FALSE(Shown("MosaicPanel"));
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
        QObject* slider = testsupport::FindByName(window->contentItem(), "SliderGradientDegree");
        ASSERT_TRUE(slider);
        EXPECT_DOUBLE_EQ(slider->property("to").toDouble(), m.maximum);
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
    vm.SetBlurCorrectOnly(false);
    QTest::qWait(10);
    ASSERT_TRUE(Shown("BlurPanel"));
    vm.SetBlurStars(0.61);
    vm.SetBlurNonstellar(0.12);
    vm.SetBlurHalos(-0.3);
    EXPECT_EQ(TextOf("ReadOutBlurHalos"), "-0.30");
    auto* slider = qobject_cast<QQuickItem*>(testsupport::FindByName(window->contentItem(), "SliderBlurNonstellar"));
    ASSERT_TRUE(slider);
    const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    ASSERT_TRUE(WaitFor([&] { return vm.BlurNonstellar() == *vm.DefaultOf("BlurNonstellar"); }, 2000));
    EXPECT_DOUBLE_EQ(vm.BlurStars(), 0.61);
    EXPECT_DOUBLE_EQ(vm.BlurHalos(), -0.3);
    EXPECT_EQ(TextOf("ReadOutBlurHalos"), "-0.30");
    // The manual blur size shows when the blur is not found from the stars.
    vm.SetBlurAuto(false);
    QTest::qWait(5);
    EXPECT_TRUE(Shown("BlurPsfRow"));
    vm.SetBlurCorrectOnly(true);
    QTest::qWait(5);
    EXPECT_FALSE(Shown("BlurStrengths"));
    EXPECT_FALSE(Shown("BlurPsfRow"));
    EXPECT_EQ(warnings, 0);
    vm.Dispose();
    delete std::exchange(window, nullptr);
}

TEST_F(WorkflowWindowTest, LauncherSuggestsRecipesForStackFilesOnTheDisk) {
    const fs::path stacks = folder.Path() / "M 31";
    fs::create_directories(stacks);
    const std::string script =
        "import numpy as np, sys\n"
        "from astropy.io import fits\n"
        "for f in ['R', 'G', 'B', 'L']:\n"
        "    h = fits.Header(); h['FILTER'] = f\n"
        "    fits.PrimaryHDU(np.full((24, 32), 0.1, np.float32), h).writeto(sys.argv[1] + '/M31_' + f + '.fits')\n"
        "fits.PrimaryHDU(np.full((3, 24, 32), 0.1, np.float32)).writeto(sys.argv[1] + '/osc.fits')\n";
    const fs::path py = folder.Path() / "make.py";
    std::ofstream(py) << script;
    ASSERT_EQ(std::system(("PYENV_VERSION=system python3 '" + py.string() + "' '" + stacks.string() + "'").c_str()), 0);
    const fs::path work = folder.Path() / "work";
    const auto setup = halvora::app::WorkflowLauncher::SetupFromFiles(
        {stacks / "M31_R.fits", stacks / "M31_G.fits", stacks / "M31_B.fits", stacks / "M31_L.fits"}, work);
    EXPECT_EQ(setup.Target, "M 31");
    ASSERT_FALSE(setup.Workflows.empty());
    EXPECT_TRUE(setup.Workflows.front()->IsDefault);
    EXPECT_EQ(setup.StackFiles().size(), 4u);
    const auto camera = halvora::app::WorkflowLauncher::SetupFromFiles({stacks / "osc.fits"}, work);
    EXPECT_FALSE(camera.Workflows.empty());
    try {
        halvora::app::WorkflowLauncher::SetupFromFiles({stacks / "M31_L.fits"}, work);
        ADD_FAILURE() << "a lone luminance stack fits no recipe";
    } catch (const std::exception& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "No workflow fits these stacks: it needs R, G and B, Ha and OIII, or a color camera's stack.");
    }
}

}  // namespace
}  // namespace orvella::test::workflows
