// The mosaic window loaded offscreen: the bound properties with their types and writability, no
// QML warning, a stitched window grabbed to a picture, readouts, keys, and the closing rule.
#include <functional>
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fstream>
#include <map>

#include "MosaicFixture.h"
#include "app/mosaic/MosaicWindowController.h"
#include "shell/ScreenFit.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "app/shell/WarningCounter.h"

namespace {

using namespace orvella::mosaictest;
using halvora::app::MosaicWindowController;
using orvella::testsupport::FindByName;

// Qt takes a plain function pointer as message handler, so the handler cannot capture a test's
// state; the count and the texts live at file scope and SetUp resets them before a test runs.
int g_warnings = 0;
QStringList g_messages;
// The handler that was installed before this test's own. Messages are passed on to it, and
// TearDown puts it back.
QtMessageHandler g_previous = nullptr;
// Counts warnings and critical messages and keeps their texts, so that a failing test can print
// what was logged. Debug and info messages are passed on without being counted.
void CountWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Two kinds of message say nothing about the window's QML: the platform plugin's remark on
    // size hints and the animation timer noise that WarningCounter recognises. They are left out
    // of the count, but still forwarded.
    const bool platformOnly = message.contains(QStringLiteral("does not support propagateSizeHints")) ||
                              halvora::app::WarningCounter::IsAnimationTimerNoise(message);
    if ((type == QtWarningMsg || type == QtCriticalMsg) && !platformOnly) {
        ++g_warnings;
        g_messages << message;
    }
    // Forwarding happens whether or not the message was counted, so the usual log output stays
    // complete. The pointer is null when there is no handler to pass on to.
    if (g_previous) g_previous(type, context, message);
}

// Runs a test with the counting handler installed and offers the loading of the window. Tests
// compare g_warnings with 0 at their end, so a QML binding error fails them even when the checked
// values are right.
class MosaicWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_warnings = 0;
        g_messages.clear();
        // Installed after the reset, so that a message counted here belongs to this test.
        g_previous = qInstallMessageHandler(CountWarnings);
    }
    // GoogleTest calls this even when a fatal assertion ended the test body early, so the counting
    // handler does not stay installed for the next test.
    void TearDown() override { qInstallMessageHandler(g_previous); }

    // Builds the window from the compiled-in QML with the given view model. Returns null, with a
    // recorded failure when the component did not compile, so callers assert on the result first.
    // The window has no parent: the caller deletes it, and does so before the engine and the view
    // model, both declared earlier in the test, go out of scope.
    QQuickWindow* Load(QQmlEngine& engine, MosaicViewModel* vm) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Mosaic/MosaicWindow.qml")));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // Initial properties are set before the object's bindings are first evaluated. Setting vm
        // after creation would let bindings run against a missing view model and log warnings that
        // the tests count. The created object outlives the local component.
        QObject* object = component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(vm)}});
        return qobject_cast<QQuickWindow*>(object);
    }
    // Reads the controller from the window's own "controller" property. The result is null when
    // the property is missing or holds another type, which the callers check.
    static MosaicWindowController* ControllerOf(QQuickWindow* window) {
        return qobject_cast<MosaicWindowController*>(window->property("controller").value<QObject*>());
    }
};

// One row of the property table: the name as QML uses it, the type name as the meta-object reports
// it, and whether QML may assign to it.
struct Expected {
    const char* Name;
    const char* Type;
    bool Writable;
};

// Looks up each row in the meta-object without needing an instance. A missing name ends this call
// only, because a fatal assertion returns from the function it stands in; further CheckProperties
// calls in the test still run.
void CheckProperties(const QMetaObject& meta, const std::vector<Expected>& expected) {
    for (const auto& e : expected) {
        const int index = meta.indexOfProperty(e.Name);
        ASSERT_GE(index, 0) << meta.className() << "::" << e.Name;
        const QMetaProperty p = meta.property(index);
        // The types are compared as text, so a row has to spell the namespace and the star of a
        // pointer type exactly as the meta-object does.
        EXPECT_STREQ(p.typeName(), e.Type) << e.Name;
        EXPECT_EQ(p.isWritable(), e.Writable) << e.Name;
        // A property that has no notify signal and is not constant cannot tell a binding to
        // update, and Qt logs a warning when a binding depends on one.
        EXPECT_TRUE(p.hasNotifySignal() || p.isConstant()) << e.Name;
    }
}

// QML finds these properties by name at run time, so renaming one or changing its type would still
// compile in C++. This table turns such a change into a test failure. The one-letter names only
// keep the rows short.
TEST(MosaicBindings, TheBoundPropertiesWithTheirTypesAndWritability) {
    const char* b = "bool";
    const char* d = "double";
    const char* i = "int";
    const char* t = "QString";
    const char* list = "halvora::app::MosaicItemList*";
    const char* strings = "QStringList";
    const char* bitmap = "halvora::app::Bitmap";
    const std::vector<Expected> vm = {
        {"TargetPickerOpen", b, true}, {"Idle", b, false}, {"HasPanels", b, false}, {"HasTargetChoices", b, false},
        {"TargetSearchText", t, true}, {"FilteredTargetChoices", list, false}, {"EqualizePanelFrameCounts", b, true},
        {"AddSelectedTargetsText", t, false}, {"CanAddSelectedTargets", b, false}, {"Panels", list, false},
        {"SelectedPanel", "halvora::app::MosaicPanelItem*", true}, {"LayoutSummary", t, true},
        {"ShowPreviewView", b, false}, {"ShowPanelOutline", b, true}, {"HasSelectedPanel", b, false},
        {"HasResult", b, false}, {"ViewingLayout", b, true}, {"Layout", "halvora::app::MosaicLayoutValue", true},
        {"OutlinedPanelIndex", i, false}, {"ShowLayoutView", b, false}, {"PreviewBitmap", bitmap, true},
        {"PreviewCrop", bitmap, true}, {"PreviewCropRect", "QRectF", true}, {"PreviewWidth", i, false},
        {"PreviewHeight", i, false}, {"PanelOutline", "QList<QPointF>", false}, {"PanelOutlineLabel", t, false},
        {"Busy", b, true}, {"Status", t, true}, {"Progress", d, true}, {"ProgressKnown", b, true},
        {"ProjectionChoices", strings, false}, {"ProjectionIndex", i, true}, {"ScaleChoices", strings, false},
        {"ScaleIndex", i, true}, {"FlattenPanelsFirst", b, true}, {"PanelGradientSettingsVisible", b, false},
        {"PanelGradientMethods", strings, false}, {"PanelGradientMethodIndex", i, true},
        {"PanelGradientShowDegree", b, false}, {"PanelGradientDegreeMax", d, false}, {"PanelGradientDegree", d, true},
        {"PanelGradientIsAi", b, false}, {"PanelGradientSmoothing", d, true}, {"PanelGradientLocal", b, true},
        {"PanelGradientIsBuiltIn", b, false}, {"PanelGradientDivide", b, true}, {"EqualizeBackground", b, true},
        {"MultiBandBlend", b, true}, {"EdgeCropPercent", d, true}, {"FeatherPercent", d, true},
        {"SelectedPanelHasTrim", b, false}, {"SelectedPanelLabel", t, false}, {"CanTweakSelectedPanel", b, false},
        {"PanelBrightness", d, true}, {"PanelContrast", d, true}, {"PanelBackground", d, true},
        {"PanelTiltY", d, true}, {"PanelTiltX", d, true}, {"IsSelectedPanelColour", b, false},
        {"PanelRedCyan", d, true}, {"PanelBlueYellow", d, true}, {"PanelSaturation", d, true},
        {"IsWorkflowReviewMode", b, false}, {"CanStitch", b, false}, {"HasWorkflowSupport", b, false},
        {"CanOpenWorkflow", b, false}, {"CanEdit", b, false}, {"CanSave", b, false}};
    // Counts the rows of the table, not the properties of the class: a row dropped by accident is
    // noticed, and adding or removing one means changing this number too.
    EXPECT_EQ(vm.size(), 69u);
    CheckProperties(MosaicViewModel::staticMetaObject, vm);
    CheckProperties(halvora::app::MosaicTargetPickerItem::staticMetaObject,
                    {{"IsSelected", b, true}, {"AlreadyAdded", b, true}, {"Title", t, false}, {"Subtitle", t, false},
                     {"Badge", t, false}});
    CheckProperties(halvora::app::MosaicPanelItem::staticMetaObject,
                    {{"Number", t, false}, {"Title", t, false}, {"FileName", t, false}, {"SizeText", t, false},
                     {"NoiseNote", t, true}, {"HasNoiseNote", b, false}, {"SolveBadge", t, false},
                     {"DistanceNote", t, true}, {"HasDistanceNote", b, false}});
}

// The format has up to three parts divided by semicolons: for positive numbers, for negative ones
// and for zero. 12.46 takes the first part and is rounded to one decimal, giving "+12.5%"; -3
// takes the second and becomes "-3.0%".
TEST(MosaicReadouts, SignedPercentsAndWholeNumbers) {
    EXPECT_EQ(MosaicWindowController::Readout(12.46, "+0.0;-0.0;0", "%"), QStringLiteral("+12.5%"));
    EXPECT_EQ(MosaicWindowController::Readout(-3, "+0.0;-0.0;0", "%"), QStringLiteral("-3.0%"));
    // 0.04 rounds to 0.0 at one decimal, so it is shown by the zero part as "0%" and not as
    // "+0.0%". The same holds for -0.04 below, which must not read "-0.0%".
    EXPECT_EQ(MosaicWindowController::Readout(0.04, "+0.0;-0.0;0", "%"), QStringLiteral("0%"));
    EXPECT_EQ(MosaicWindowController::Readout(-0.04, "+0.0;-0.0;0", "%"), QStringLiteral("0%"));
    // A format with a single part serves for whole numbers and for plain decimals; no sign is put
    // in front of a positive value.
    EXPECT_EQ(MosaicWindowController::Readout(100, "0", "%"), QStringLiteral("100%"));
    EXPECT_EQ(MosaicWindowController::Readout(2.5, "0.0", "%"), QStringLiteral("2.5%"));
    // The save choice is recognised by its text, so rewording the dialog's types must keep the
    // linear one recognisable here.
    EXPECT_TRUE(MosaicWindowController::IsLinearTiffChoice(QStringLiteral("32-bit linear TIFF")));
    EXPECT_FALSE(MosaicWindowController::IsLinearTiffChoice(QStringLiteral("16-bit TIFF (auto-stretched)")));
}

// Goes through the whole path: load the fixture panels, stitch them, grab the drawn window, then
// change a value in the view model and read it back from the QML text.
TEST_F(MosaicWindowTest, AStitchedWindowLoadsWithoutWarningsAndIsDrawn) {
    MosaicViewModel vm(QStringLiteral("/tmp"), {}, FixtureList(), {}, std::nullopt);
    // The files given to the constructor are loaded as a job, so the panel count only means
    // something once the view model is idle again.
    ASSERT_TRUE(WaitIdle(vm));
    ASSERT_EQ(vm.PanelCount(), 4);
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The window is already showing when the stitch starts, so its bindings live through the busy
    // state and the arrival of the result, and a warning from either would be counted.
    vm.StitchAsync();
    ASSERT_TRUE(WaitIdle(vm));
    ASSERT_TRUE(vm.HasResult()) << vm.Status().toStdString();
    vm.SetSelectedPanel(vm.Panels()->Items<halvora::app::MosaicPanelItem>()[0]);
    // Gives the event loop time to draw the new state before the picture is taken.
    QTest::qWait(100);
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    std::map<QRgb, int> colours;
    // Every seventh pixel in both directions is enough to tell a drawn window from an empty one
    // and keeps the map small.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7) ++colours[shot.pixel(x, y)];
    EXPECT_GT(colours.size(), 50u);  // not one flat colour
    // When this variable is set, the picture is saved to the path it names, for looking at by eye.
    // Without it the test writes no picture.
    const char* out = std::getenv("ORVELLA_MOSAIC_SHOT");
    if (out) shot.save(QString::fromLocal8Bit(out));
    auto* readout = FindByName(window, QStringLiteral("PanelBrightnessReadout"));
    ASSERT_TRUE(readout);
    // The text has to follow the view model through its notify signal: 12.46 shows as "+12.5%" and
    // 0 as plain "0%", the same rounding as in the readout test above.
    vm.SetPanelBrightness(12.46);
    EXPECT_EQ(readout->property("text").toString(), QStringLiteral("+12.5%"));
    vm.SetPanelBrightness(0);
    EXPECT_EQ(readout->property("text").toString(), QStringLiteral("0%"));

    // At the narrowest window the zoom bar leaves the view switch's row instead of covering it;
    // at a wide one they share it.
    vm.SetViewingLayout(false);
    auto* zoom = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ZoomBar")));
    auto* views = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ViewSwitch")));
    ASSERT_TRUE(zoom && views);
    for (int width : {980, 1520}) {
        // 980 is the window's minimum width and 1520 its own default one, so both arrangements of
        // the bars are tried.
        window->resize(width, 900);
        QTest::qWait(50);
        ASSERT_TRUE(zoom->isVisible() && views->isVisible()) << width;
        // The two items may have different parents, so both are mapped to window coordinates
        // before they are compared.
        const QRectF a = zoom->mapRectToScene(QRectF(0, 0, zoom->width(), zoom->height()));
        const QRectF b = views->mapRectToScene(QRectF(0, 0, views->width(), views->height()));
        EXPECT_FALSE(a.intersects(b)) << width;
        EXPECT_LE(a.right(), width) << width;
        EXPECT_LE(b.right(), width) << width;
        // Compares two truths. At 980 the zoom bar must start at or below the switch's lower edge;
        // at 1520 it must not, so a bar that stayed on its own row at the wide size would fail as
        // well.
        EXPECT_EQ(width == 980, a.top() >= b.bottom()) << width;
    }
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// Long titles and badges are the hard case for the picker: they must be cut or wrapped within the
// pane, both at the minimum width and at a wide one.
TEST_F(MosaicWindowTest, TheScansTargetsFillThePickerInsideItsPane) {
    // Stands in for a scanned session list with three choices whose titles, subtitles and badges
    // take up a lot of room.
    halvora::app::MosaicChoiceProvider provider = [] {
        std::vector<halvora::app::MosaicSourceChoice> choices;
        for (const char* title : {"M31 · OIII", "M31 · Color camera", "NGC 7000 · Ha · all exposures"}) {
            halvora::app::MosaicSourceChoice c;
            c.Id = std::string("target-filter:") + title;
            c.Group = "Scanned Targets";
            c.Title = title;
            c.Subtitle = "12 good frames (3 nights)";
            c.Badge = "Will stack & combine";
            choices.push_back(c);
        }
        return choices;
    };
    MosaicViewModel vm(QStringLiteral("/tmp"), provider, {}, {}, std::nullopt);
    ASSERT_TRUE(vm.TargetPickerOpen());  // choices and no files: the picker opens by itself
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    for (int width : {980, 1440}) {
        window->resize(width, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Lets the layout settle at the new width before positions are read.
        QTest::qWait(50);
        auto* picker = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("TargetPicker")));
        auto* canvas = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("CanvasFrame")));
        ASSERT_TRUE(picker && canvas);
        const QRectF p = picker->mapRectToScene(QRectF(0, 0, picker->width(), picker->height()));
        const QRectF c = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height()));
        // The left pane is 360 wide at both window widths, so the picker's right edge may not lie
        // beyond that, and the canvas must start to the right of it.
        EXPECT_LE(p.right(), 360) << width;
        EXPECT_LT(p.right(), c.left()) << width;
        // Everything inside the picker stays inside it: a long line would widen its column past
        // the pane, where the centre pane cuts off "Refresh", the badges and the button.
        std::function<void(QQuickItem*)> inside = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                // Hidden items and items without width take no room on the screen, and neither
                // they nor their children are looked at.
                if (!child->isVisible() || child->width() <= 0) continue;
                const QRectF r = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
                // Only the right edge is compared, as the risk is a column grown too wide. The
                // half pixel allows for rounding in the layout. Class and object name are printed
                // because the walk reaches many items that look alike in a failure.
                EXPECT_LE(r.right(), p.right() + 0.5) << width << " " << child->metaObject()->className() << " "
                                                      << child->objectName().toStdString();
                // The clipping item itself has been measured by now; only what lies within it is
                // skipped.
                if (child->clip()) continue;  // a list clips its own rows
                inside(child);
            }
        };
        inside(picker);
    }
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// The same key has two meanings that depend on the focus. In the text box it must edit the text
// and leave the panels alone although one is selected; with the focus elsewhere it removes the
// selected panel.
TEST_F(MosaicWindowTest, DeleteInTheFilterBoxEditsTextAndElsewhereRemovesThePanel) {
    auto provider = [] {
        halvora::app::MosaicSourceChoice c;
        c.Id = "x";
        c.Title = "M 31";
        return std::vector<halvora::app::MosaicSourceChoice>{c};
    };
    MosaicViewModel vm(QStringLiteral("/tmp"), provider, FixtureList().mid(0, 2), {}, std::nullopt);
    ASSERT_TRUE(WaitIdle(vm));
    ASSERT_EQ(vm.PanelCount(), 2);
    // The view model was given files, so the picker is opened by hand here; the filter box belongs
    // to it.
    vm.SetTargetPickerOpen(true);
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // With a panel selected, a Delete key that leaked out of the text box would remove it, which
    // the unchanged count of 2 below rules out.
    vm.SetSelectedPanel(vm.Panels()->Items<halvora::app::MosaicPanelItem>()[0]);
    auto* filter = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("TargetFilter")));
    ASSERT_TRUE(filter);
    filter->forceActiveFocus();
    // The keys give "m31"; Backspace leaves "m3", Home goes to the start and Delete takes the "m",
    // so "3" remains. A lost key or one handled elsewhere would leave another text.
    for (char c : std::string("m31")) QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Backspace);
    QTest::keyClick(window, Qt::Key_Home);
    QTest::keyClick(window, Qt::Key_Delete);
    EXPECT_EQ(vm.TargetSearchText(), QStringLiteral("3"));
    EXPECT_EQ(vm.PanelCount(), 2);
    auto* scaler = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("Scaler")));
    ASSERT_TRUE(scaler);
    // Takes the focus out of the text box, so the following keys reach the window's own handling.
    scaler->forceActiveFocus();
    // Escape hides the outline but keeps the selection. The selection has to survive, because the
    // Delete that follows acts on it.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(vm.ShowPanelOutline());
    EXPECT_TRUE(vm.HasSelectedPanel());
    QTest::keyClick(window, Qt::Key_Delete);
    // Removing a panel may set off work in the view model, so the count is read once it is idle:
    // one of the two panels is left.
    ASSERT_TRUE(WaitIdle(vm));
    EXPECT_EQ(vm.PanelCount(), 1);
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// The item's bounds in window coordinates, with which items under different parents can be
// compared directly.
QRectF SceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// A stitched mosaic of one panel with the given plane (64 × 64 unless said), as a finished stitch
// hands it over.
std::shared_ptr<halvora::engine::stacking::MosaicResult> OnePanelResult(std::vector<float> plane, int side = 64) {
    auto layout = std::make_shared<halvora::engine::stacking::MosaicLayout>();
    layout->Panels = {MadePanel("A", 10, 0)};
    layout->Width = side;
    layout->Height = side;
    auto result = std::make_shared<halvora::engine::stacking::MosaicResult>();
    // The plane has to hold side × side values and nothing here checks it: RampPlane(1600) goes
    // with a side of 1600, RampPlane(64) with the default. It is moved in, not copied.
    result->Planes = {std::move(plane)};
    result->Width = side;
    result->Height = side;
    result->Layout = layout;
    return result;
}

// A plane with some structure, so that its stretch is not flat.
std::vector<float> RampPlane(int side) {
    std::vector<float> plane(size_t(side) * size_t(side));
    // Values climb from 0.1 to 0.196 over 97 pixels and then start again: i = 96 gives 0.196, i =
    // 97 gives 0.1. As 97 does not divide a side of 64, the pattern shifts from row to row.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = 0.1f + 0.001f * float(i % 97);
    return plane;
}

// The buttons act on a click, as buttons do: a press that slides off "Close" or "Apply to
// workflow & close" before it is let go does nothing; a click on "Close" then hands the mosaic
// back once and closes the window.
TEST_F(MosaicWindowTest, ButtonsActOnAClickNotOnAPress) {
    // Counts how often the mosaic is handed back; it is declared before the view model, whose
    // callback refers to it.
    int calls = 0;
    // Built from a finished result and a callback instead of files, the view model is in review
    // mode, where closing is tied to handing the mosaic back.
    MosaicViewModel vm(QStringLiteral("/tmp"), OnePanelResult(RampPlane(64)), {}, [&](const auto&, const auto&) { ++calls; });
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->resize(1366, 740);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (const char* name : {"CloseButton", "ApplyToWorkflowButton", "ApplyToWorkflowPaneButton"}) {
        SCOPED_TRACE(name);
        auto* button = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
        ASSERT_TRUE(button && button->isVisible());
        const QPoint on = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        // 40 above the button's top edge, so the release lies outside the button whatever its
        // height.
        const QPoint off = button->mapToScene(QPointF(button->width() / 2, -40)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, on);
        // The move between press and release matters: it tells the button that the pointer has
        // left before the mouse button is let go.
        QTest::mouseMove(window, off);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, off);
        // A close set off by mistake could take effect only after the event loop has run, so time
        // passes before the window is checked.
        QTest::qWait(100);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(calls, 0);
    }
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("CloseButton")));
    // Handing back is not finished when the click returns, so the window's closing is waited for
    // and not checked at once.
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// On a 1366 × 768 screen the options pane runs past the window: its scroll bar shows without
// being touched, and scrolling it to the end brings every build action into the window.
TEST_F(MosaicWindowTest, TheBuildActionsAreReachableOnASmallScreen) {
    MosaicViewModel vm(QStringLiteral("/tmp"), OnePanelResult(RampPlane(64)), {}, [](const auto&, const auto&) {});
    // A selected panel brings in the fine-tuning sliders, which make the options pane longer and
    // the case harder.
    vm.SetSelectedPanel(vm.Panels()->Items<halvora::app::MosaicPanelItem>()[0]);
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    // 740 and not 768: the window's title bar and frame take part of the screen's height.
    window->resize(1366, 740);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* scroll = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("OptionsScroll")));
    ASSERT_TRUE(scroll);
    QQuickItem* bar = nullptr;
    // The bar is found by class and orientation among the visual children. It is a std::function
    // because the lambda calls itself. Items below the bar that matches are not searched.
    std::function<void(QQuickItem*)> findBar = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical) bar = child;
            else findBar(child);
        }
    };
    findBar(scroll);
    ASSERT_TRUE(bar);
    // The visible part of the pane in window coordinates. It stays put while the content scrolls,
    // so it is taken once and used before and after the scroll.
    const QRectF view = SceneRect(scroll);
    const QRectF inWindow(0, 0, window->width(), window->height());
    const char* actions[] = {"ApplyToWorkflowPaneButton", "OpenEditorButton", "SaveButton"};
    auto* save = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("SaveButton")));
    ASSERT_TRUE(save);
    // The pane does run past the window at this size, so the bar is needed.
    ASSERT_GT(SceneRect(save).bottom(), view.bottom());
    // A scroll bar's size is the share of the content that can be seen, so a value below 1 means
    // there is something to scroll to.
    EXPECT_LT(bar->property("size").toDouble(), 1.0);
    EXPECT_TRUE(bar->isVisible());
    // The handle is drawn before the pane is touched, not only while it scrolls.
    auto* handle = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(handle);
    EXPECT_GT(handle->opacity(), 0.5);
    EXPECT_GT(handle->height(), 0.0);
    EXPECT_GT(bar->width(), 0.0);
    // The bar must lie within the visible pane; one pushed past its edge would count as visible
    // and still not be seen.
    EXPECT_TRUE(view.contains(SceneRect(bar)));

    // The position is the share of the content above the view, so its largest value is 1 less the
    // size: with a size of 0.6 the end lies at 0.4.
    bar->setProperty("position", 1.0 - bar->property("size").toDouble());
    // The pane follows the bar through bindings and layout, so the Save button's arrival is waited
    // for. It was below the view before, which shows that the scroll moved it.
    ASSERT_TRUE(WaitFor([&] { return SceneRect(save).bottom() <= view.bottom(); }, 5000));
    for (const char* name : actions) {
        SCOPED_TRACE(name);
        auto* button = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
        ASSERT_TRUE(button && button->isVisible());
        const QRectF r = SceneRect(button);
        EXPECT_TRUE(view.contains(r)) << r.top() << " " << r.bottom() << " in " << view.top() << " " << view.bottom();
        EXPECT_TRUE(inWindow.contains(r));
        // The bar lies beside the buttons, not over them.
        EXPECT_FALSE(r.intersects(SceneRect(bar)));
    }
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// In review mode while a job runs, closing closes at once without handing anything back, and
// the job ends as cancelled.
TEST_F(MosaicWindowTest, ClosingInReviewModeWhileBusyClosesAtOnceAndCancelsTheJob) {
    int calls = 0;
    MosaicViewModel vm(QStringLiteral("/tmp"), OnePanelResult(RampPlane(64)), {}, [&](const auto&, const auto&) { ++calls; });
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(vm.IsWorkflowReviewMode());
    // The job has no end of its own: only ThrowIfStopped can leave the loop. Becoming idle below
    // is therefore proof that closing stopped it. The short sleep keeps the loop from using up a
    // processor core.
    vm.RunJobAsync(QStringLiteral("Waiting"), [](MosaicViewModel::JobContext& job) {
        for (;;) {
            job.ThrowIfStopped();
            QThread::msleep(2);
        }
    });
    // Busy has to be set by the time RunJobAsync returns; otherwise the close below would meet an
    // idle window and follow the other closing rule.
    ASSERT_TRUE(vm.Busy());
    // The close is accepted at once, unlike in an idle review window, where close() returns false
    // until the mosaic has been handed back.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // The window is gone from the screen while the job may still be unwinding, so the status is
    // read only after the view model is idle.
    ASSERT_TRUE(WaitIdle(vm));
    EXPECT_EQ(vm.Status(), QStringLiteral("Cancelled."));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// After "Fit" the preview stays fitted as the window shrinks or grows, until a zoom ends it.
TEST_F(MosaicWindowTest, AfterFitThePreviewStaysFittedWhenTheWindowIsResized) {
    // A side of 1600 is larger than the canvas in these window sizes, so fitting means shrinking
    // and the fit scale changes with the window.
    MosaicViewModel vm(QStringLiteral("/tmp"), OnePanelResult(RampPlane(1600), 1600), {}, [](const auto&, const auto&) {});
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->resize(1520, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* canvas = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("PreviewCanvas")));
    ASSERT_TRUE(canvas && canvas->isVisible());
    // Both are read afresh at every call, because the resizes and clicks below change them.
    const auto scale = [&] { return canvas->property("scale").toDouble(); };
    const auto fit = [&] { return canvas->property("fitScale").toDouble(); };
    // A resize reaches the canvas through events and layout, so this waits until the canvas has
    // another size. Asking for a size that leaves the canvas unchanged would time out and return
    // false, so successive sizes have to differ.
    const auto resizeTo = [&](int w, int h) {
        const QSizeF before = canvas->size();
        window->resize(w, h);
        return WaitFor([&] { return canvas->size() != before; }, 5000);
    };
    ASSERT_LT(fit(), 1.0);  // the whole mosaic needs less than 1:1, so 200% is a real zoom
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("DoubleSizeButton")));
    EXPECT_DOUBLE_EQ(scale(), 2.0);
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("FitButton")));
    EXPECT_DOUBLE_EQ(scale(), fit());
    const double first = fit();
    // The first step shrinks the window from 1520 × 900, the second lets it grow again.
    for (const auto& [w, h] : {std::pair{1200, 800}, std::pair{1400, 880}}) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(resizeTo(w, h));
        // If the fit scale had stayed the same, the equality on the next line would hold even for
        // a preview that does not follow the window.
        EXPECT_NE(fit(), first);
        EXPECT_DOUBLE_EQ(scale(), fit());
    }
    // A zoom ends the fit: the next resize keeps the zoom.
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("DoubleSizeButton")));
    ASSERT_TRUE(resizeTo(1300, 820));
    EXPECT_DOUBLE_EQ(scale(), 2.0);
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// The save dialog's chosen type reaches the file: a .tif name with "32-bit linear TIFF" is a
// 32-bit floating-point TIFF, with the 16-bit choice a 16-bit one; a .fits name is FITS and a
// .jpg name JPEG whatever the type chosen (tiffinfo and the files' own headers tell).
TEST_F(MosaicWindowTest, TheChosenTypeAndTheNameMakeTheFormat) {
    MosaicViewModel vm(QStringLiteral("/tmp"), OnePanelResult(RampPlane(64)), {}, [](const auto&, const auto&) {});
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    auto* controller = ControllerOf(window);
    ASSERT_TRUE(controller);
    // The types are taken from the dialog itself, so the test saves with exactly the strings a
    // user can choose. The cases refer to them by position: 1 is the linear TIFF, 2 the 16-bit
    // one, and reordering the list breaks them.
    const QStringList types = FindByName(window, QStringLiteral("SaveDialog"))->property("nameFilters").toStringList();
    ASSERT_EQ(types.size(), 5);
    // The files go to the test root if the variable names one, and to the system's temporary
    // directory if not.
    const char* root = std::getenv("ORVELLA_TEST_ROOT");
    const fs::path dir = fs::path(root ? root : fs::temp_directory_path().string()) / "mosaic-save-types";
    fs::create_directories(dir);
    const struct {
        const char* Name;
        int Type;
        const char* Shows;  // in tiffinfo's report, or the file's first bytes
    } cases[] = {
        {"linear.tif", 1, "Sample Format: IEEE floating point"},
        {"stretched.tif", 2, "Bits/Sample: 16"},
        {"linear.fits", 1, "SIMPLE  ="},
        {"picture.jpg", 1, "\xFF\xD8\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = dir / c.Name;
        // Removes what an earlier run left, so that finding the file below proves this save wrote
        // it.
        fs::remove(file);
        controller->OnSaveChosen(QUrl::fromLocalFile(QString::fromStdString(file.string())), types[c.Type]);
        // Saving runs as a job; before the view model is idle the file may be missing or half
        // written.
        ASSERT_TRUE(WaitIdle(vm));
        ASSERT_TRUE(fs::exists(file)) << vm.Status().toStdString();
        std::string seen;
        if (file.extension() == ".tif") {
            // An independent program reads the TIFF, so a mistake shared by this program's own
            // writer and reader would not stay hidden. tiffinfo has to be installed for it.
            seen = RunPython("import subprocess\nprint(subprocess.run(['tiffinfo', '" + file.string() +
                             "'], capture_output=True, text=True).stdout)");
            // The table holds one text for each file, so the linear TIFF's sample size is checked
            // here besides its sample format.
            if (c.Type == 1) {
                EXPECT_NE(seen.find("Bits/Sample: 32"), std::string::npos) << seen;
            }
        } else {
            std::ifstream in(file, std::ios::binary);
            // 16 bytes are enough for the longest signature looked for, the nine characters of
            // "SIMPLE  =".
            seen.resize(16);
            in.read(seen.data(), 16);
        }
        EXPECT_NE(seen.find(c.Shows), std::string::npos) << seen;
    }
    delete window;
}

// Closes by the window first and then by the controller's action. The two together must hand the
// mosaic back once, not twice, and the window closes only after that.
TEST_F(MosaicWindowTest, ClosingInReviewModeHandsBackOnce) {
    auto result = OnePanelResult(std::vector<float>(64 * 64, 0.5f));
    int calls = 0;
    MosaicViewModel vm(QStringLiteral("/tmp"), result, {}, [&](const auto&, const auto&) { ++calls; });
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* controller = ControllerOf(window);
    ASSERT_TRUE(controller);
    EXPECT_FALSE(window->close());  // the closing rule keeps it open until handed back
    // The same action as the "Apply to workflow" buttons, called directly so that the rule is
    // tested without mouse input.
    controller->OnApplyToWorkflow();
    // The controller closes the window itself once the mosaic is handed back; the test does not
    // call close() again.
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_TRUE(controller->HandedBack());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// The fine-tuning heading names the selected panel and is empty without one, where the hint
// below it shows instead; the source buttons keep 6 below them over the 8 of their row.
TEST_F(MosaicWindowTest, TheFineTuningHeadingNamesTheSelectedPanelOnly) {
    auto result = OnePanelResult(std::vector<float>(64 * 64, 0.5f));
    MosaicViewModel vm(QStringLiteral("/tmp"), result, {}, [](const auto&, const auto&) {});
    ASSERT_TRUE(vm.HasResult());
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* label = FindByName(window, QStringLiteral("SelectedPanelLabel"));
    ASSERT_TRUE(label);
    // Clears a selection the view model may have made by itself, so the empty heading is really
    // tested.
    vm.SetSelectedPanel(nullptr);
    ASSERT_FALSE(vm.HasSelectedPanel());
    EXPECT_EQ(label->property("text").toString().toStdString(), "");
    vm.SetSelectedPanel(vm.Panels()->Items<halvora::app::MosaicPanelItem>()[0]);
    ASSERT_TRUE(vm.HasSelectedPanel());
    EXPECT_FALSE(vm.SelectedPanelLabel().isEmpty());
    EXPECT_EQ(label->property("text").toString(), vm.SelectedPanelLabel());

    // Positions are read next, so the layout gets time to settle after the selection changed.
    QTest::qWait(50);
    auto* add = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("AddFilesButton")));
    auto* list = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("PanelList")));
    ASSERT_TRUE(add && list && add->isVisible() && !vm.TargetPickerOpen());
    // The list sits 4 inside its frame.
    EXPECT_DOUBLE_EQ(SceneRect(list).top() - 4 - SceneRect(add).bottom(), 6.0 + 8.0);
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// A double click on a slider puts its value back to the view model's default, and each slider
// says so in its tip.
TEST_F(MosaicWindowTest, ADoubleClickPutsEachSliderBackToItsDefault) {
    MosaicViewModel vm(QStringLiteral("/tmp"), {}, FixtureList(), {}, std::nullopt);
    ASSERT_TRUE(WaitIdle(vm));
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vm.StitchAsync();
    ASSERT_TRUE(WaitIdle(vm));
    // The fine-tuning sliders need a stitched result and a selected panel, so both are set up
    // before the cases run.
    ASSERT_TRUE(vm.HasResult()) << vm.Status().toStdString();
    vm.SetSelectedPanel(vm.Panels()->Items<halvora::app::MosaicPanelItem>()[0]);
    ASSERT_TRUE(vm.CanTweakSelectedPanel());
    const struct {
        // The view model's property name, which is also the slider's object name once "Slider" is
        // added to it.
        const char* Property;
        int Method;  // the gradient method that shows the slider
        // A value apart from the default, so that the double click has something to undo.
        double Moved;
        double Default;
    } cases[] = {
        {"PanelGradientDegree", 0, 3, 2}, {"PanelGradientSmoothing", 1, 0.8, 0.3}, {"EdgeCropPercent", 0, 10, 2.5},
        {"FeatherPercent", 0, 30, 18},    {"PanelBrightness", 0, 40, 0},           {"PanelContrast", 0, -25, 0},
        {"PanelBackground", 0, 12, 0},    {"PanelTiltY", 0, -30, 0},               {"PanelTiltX", 0, 55, 0},
    };
    for (const auto& c : cases) {
        // The degree slider shows with method 0 and the smoothing slider with method 1. The method
        // is set for every case, so no case depends on the one before it.
        vm.SetPanelGradientMethodIndex(c.Method);
        const QByteArray name(c.Property);
        // The meta-object call returns false for a name that is not a declared property, which
        // catches a typing error in the table.
        ASSERT_TRUE(vm.setProperty(name, c.Moved)) << c.Property;
        QTest::qWait(30);
        auto* slider = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name + "Slider")));
        ASSERT_TRUE(slider && slider->isVisible()) << c.Property;
        // After the slider has taken the value over, the view model must still hold it exactly: a
        // slider that clamped or rounded it and wrote it back would fail here.
        EXPECT_DOUBLE_EQ(vm.property(name).toDouble(), c.Moved) << c.Property;
        // ToolTip.text is an attached property, so it has no entry of its own on the slider.
        // QQmlProperty needs the slider's QML context to resolve the name ToolTip.
        EXPECT_EQ(QQmlProperty(slider, QStringLiteral("ToolTip.text"), qmlContext(slider)).read().toString(),
                  QStringLiteral("Double-click to go back to the default"))
            << c.Property;
        // The centre of the slider, not of its handle: the double click must work wherever the
        // handle stands.
        const QPoint centre = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2)).toPoint();
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::qWait(30);
        // For example, FeatherPercent was moved to 30 and has to be back at 18 now, in the view
        // model and not only on the slider.
        EXPECT_DOUBLE_EQ(vm.property(name).toDouble(), c.Default) << c.Property;
    }
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

TEST_F(MosaicWindowTest, TheSourceButtonsSayWhereTheyPickPanelsFrom) {
    MosaicViewModel vm(QStringLiteral("/tmp"), {}, {}, {}, std::nullopt);
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    // The expected texts of the source buttons. An empty tip means that the button has none.
    const struct {
        const char* Name;
        const char* Text;
        const char* Tip;
    } cases[] = {
        {"SelectTargetsButton", "Select targets…",
         "Pick targets, color combinations, or stacks directly from your scanned session list (automatically stacks "
         "any unstacked target)"},
        {"AddFilesButton", "Add files…", "Pick stacked FITS or XISF panel files from disk"},
        {"ClearButton", "Clear", ""},
    };
    for (const auto& c : cases) {
        // The window is not shown in this test: texts and tips are set as soon as the objects
        // exist.
        QObject* button = FindByName(window, QString::fromLatin1(c.Name));
        ASSERT_TRUE(button) << c.Name;
        // The texts contain the one-character ellipsis, so they are converted from UTF-8; reading
        // them as Latin-1 would give other characters.
        EXPECT_EQ(button->property("text").toString(), QString::fromUtf8(c.Text)) << c.Name;
        EXPECT_EQ(QQmlProperty(button, QStringLiteral("ToolTip.text"), qmlContext(button)).read().toString(),
                  QString::fromUtf8(c.Tip))
            << c.Name;
    }
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

TEST_F(MosaicWindowTest, OpenInEditorOpensOneEditorWindowAndThenBringsItForward) {
    std::vector<float> plane(64 * 64);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = 0.1f + 0.001f * float(i % 97);
    auto result = OnePanelResult(std::move(plane));
    MosaicViewModel vm(QStringLiteral("/tmp"), result, {}, [](const auto&, const auto&) {});
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* controller = ControllerOf(window);
    ASSERT_TRUE(controller);
    controller->OnOpenEditor();
    // The editor window appears some time after the call, so it is waited for; if it does not
    // come, the status text says why.
    ASSERT_TRUE(WaitFor([&] { return controller->Editor() != nullptr; })) << vm.Status().toStdString();
    QWindow* editor = controller->Editor();
    EXPECT_EQ(editor->title(), QStringLiteral("Orvella · Edit"));
    EXPECT_TRUE(editor->isVisible());
    // Being the transient parent ties the editor to the mosaic window, so that a window manager
    // can keep it in front.
    EXPECT_EQ(editor->transientParent(), window);
    EXPECT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    // A second click brings the same editor forward instead of opening another.
    int editors = 0;
    // Counts the windows that carry the editor's title; each comparison adds 1 or 0. The count is
    // compared before and after, so it also holds if such a window existed earlier.
    for (QWindow* w : QGuiApplication::topLevelWindows()) editors += w->title() == QStringLiteral("Orvella · Edit");
    controller->OnOpenEditor();
    // A second editor would also open with a delay, so the test gives it time to appear before it
    // counts again.
    QTest::qWait(100);
    EXPECT_EQ(controller->Editor(), editor);
    int after = 0;
    for (QWindow* w : QGuiApplication::topLevelWindows()) after += w->title() == QStringLiteral("Orvella · Edit");
    EXPECT_EQ(after, editors);
    // The editor is closed while its transient parent still exists; the mosaic window goes after
    // it.
    editor->close();
    delete window;
}


// "Add files…" opens the toolkit's own file dialog, whose type box showed the type with all its
// eleven patterns and so was cut after "(*.fits *.fit *.fts *.x": it shows the type's name, whole.
TEST_F(MosaicWindowTest, TheFileDialogsTypeBoxShowsTheTypesNameWhole) {
    MosaicViewModel vm(QStringLiteral("/tmp"), {}, {}, {}, std::nullopt);
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->resize(1366, 740);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    orvella::testsupport::Click(window, FindByName(window, QStringLiteral("AddFilesButton")));
    QQuickItem* types = nullptr;
    // The dialog's inner items carry no name of this program, so the type box is found by its
    // class and by how its current text begins. A width above 0 means that it has been laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        types = orvella::testsupport::FindItem(window->contentItem(), [](QQuickItem* i) {
            return i->inherits("QQuickComboBox") && i->isVisible() && i->width() > 0 &&
                   i->property("currentText").toString().startsWith(QStringLiteral("FITS, XISF"));
        });
        return types != nullptr;
    }, 5000));
    QTest::qWait(300);  // the dialog's opening transition
    // displayText is what the box draws, while currentText, used in the search, comes from the
    // chosen entry. Only the drawn one has to be free of the patterns.
    EXPECT_EQ(types->property("displayText").toString().toStdString(), "FITS, XISF, TIFF, JPEG or PNG images");
    auto* text = types->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(text);
    // The implicit width is what the whole text needs. If it is no more than the item's width,
    // give or take half a pixel, nothing is cut off.
    EXPECT_LE(text->implicitWidth(), text->width() + 0.5) << text->property("text").toString().toStdString();
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// On a 1366 × 768 screen the window gets the working area less its frame; there, and on a
// 1600 × 1000 one, the build actions scrolled to and the status bar's buttons show whole inside the
// window, before a stitch and after it (when the fine-tuning sliders lengthen the options pane).
TEST_F(MosaicWindowTest, TheBuildActionsShowWholeOnSmallAndLargerScreens) {
    MosaicViewModel vm(QStringLiteral("/tmp"), {}, FixtureList(), {}, std::nullopt);
    ASSERT_TRUE(WaitIdle(vm));
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    // Its own size; the shell's fit makes it smaller on a smaller screen.
    EXPECT_EQ(window->size(), QSize(1520, 900));
    EXPECT_EQ(window->minimumSize(), QSize(980, 620));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* scroll = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("OptionsScroll")));
    ASSERT_TRUE(scroll);
    // The scroll view's content item is the flickable that does the scrolling; contentY and
    // contentHeight belong to it.
    auto* flick = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(flick);
    // All screen sizes are tried first without a result and then with one, on the same window, so
    // the pane's growth after a stitch is covered too.
    for (bool stitched : {false, true}) {
        if (stitched) {
            vm.StitchAsync();
            ASSERT_TRUE(WaitIdle(vm));
            ASSERT_TRUE(vm.HasResult()) << vm.Status().toStdString();
            vm.SetSelectedPanel(vm.Panels()->Items<halvora::app::MosaicPanelItem>()[0]);
        }
        // The window at its minimum size (a screen of 0 × 0 stands for it), then as the shell fits
        // it to the screens.
        for (QSize screen : {QSize(0, 0), QSize(1280, 800), QSize(1366, 768), QSize(1600, 1000)}) {
            // The fit starts from the window's own 1520 × 900, keeps to the 980 × 620 minimum, and
            // leaves the frame allowance free within the screen.
            const QSize size = screen.isEmpty() ? QSize(980, 620)
                                                : halvora::app::ScreenFit::Fit(QRect(QPoint(0, 0), QSize(1520, 900)),
                                                                               QSize(980, 620),
                                                                               QRect(QPoint(0, 0), screen),
                                                                               halvora::app::ScreenFit::kFrameAllowance)
                                                      .Geometry.size();
            window->resize(size);
            QTest::qWait(50);
            const std::string where = std::to_string(size.width()) + (stitched ? " stitched" : "");
            // The rest compares positions with this size, so a window that took another one would
            // make those results meaningless.
            ASSERT_EQ(window->size(), size) << where;
            // The furthest scroll position: 1000 of content in a view of 700 gives 300. If the
            // content is shorter than the view the difference is negative, and the next line keeps
            // it at 0.
            const double end = flick->property("contentHeight").toDouble() - flick->height();
            flick->setProperty("contentY", std::max(0.0, end));
            QTest::qWait(20);
            // Both rectangles are widened by half a pixel on all sides, so that a rounded edge
            // does not count as cut off.
            const QRectF view = SceneRect(flick).adjusted(-0.5, -0.5, 0.5, 0.5);
            const QRectF whole = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(-0.5, -0.5, 0.5, 0.5);
            // Some actions are hidden depending on the state and are skipped, so the visible ones
            // are counted: at least four of the five names must have been measured, or the loop
            // could pass without checking anything.
            int shown = 0;
            for (const char* name : {"BuildGroup", "StitchButton", "MosaicWorkflowButton", "OpenEditorButton",
                                     "SaveButton"}) {
                auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
                ASSERT_TRUE(item) << name;
                if (!item->isVisible()) continue;
                ++shown;
                const QRectF r = SceneRect(item);
                EXPECT_TRUE(view.contains(r)) << where << " " << name << " bottom " << r.bottom() << " below "
                                              << view.bottom();
                EXPECT_TRUE(whole.contains(r)) << where << " " << name;
            }
            EXPECT_GE(shown, 4) << where;
            // Only the centre pane gives up room.
            for (const auto& [name, width] : {std::pair{"LeftPane", 360.0}, std::pair{"OptionsPane", 350.0}}) {
                auto* pane = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
                ASSERT_TRUE(pane) << name;
                EXPECT_EQ(pane->width(), width) << where << " " << name;
            }
            // These sit in the status bar outside the scrolled pane, so they are compared with the
            // window only.
            for (const char* name : {"CloseButton", "StatusText"}) {
                auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
                ASSERT_TRUE(item && item->isVisible()) << name;
                EXPECT_TRUE(whole.contains(SceneRect(item))) << where << " " << name;
            }
        }
    }
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

// The window's buttons take their own paddings and text sizes rather than the theme's standard
// button's; "Reset" and a panel's "✕" have no minimum height, the view switch is a segment frame.
TEST_F(MosaicWindowTest, TheButtonsTakeTheWindowsPaddingsAndSizes) {
    MosaicViewModel vm(QStringLiteral("/tmp"), {}, FixtureList().mid(0, 2), {}, std::nullopt);
    ASSERT_TRUE(WaitIdle(vm));
    QQmlEngine engine;
    QQuickWindow* window = Load(engine, &vm);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* panels = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("PanelList")));
    ASSERT_TRUE(panels);
    // The list makes its rows after the model has them. The remove button looked up below is part
    // of a row, so the rows must exist first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels->property("count").toInt() == 2; }, 2000))
        << panels->property("count").toInt();
    QTest::qWait(50);
    // Expected paddings and text size, one row for each control. ViewSwitch is not a button, but
    // it has the same padding properties.
    const struct {
        const char* Name;
        int Left, Top, Right, Bottom;
        double TextPixels;  // the size its text is drawn at; < 0: the theme's
    } cases[] = {
        {"AddFilesButton", 11, 5, 11, 5, 12},       {"ClearButton", 11, 5, 11, 5, 12},
        {"AddSelectedTargetsButton", 11, 5, 11, 5, 12}, {"ApplyToWorkflowPaneButton", 11, 5, 11, 5, 12},
        {"StitchButton", 11, 5, 11, 5, 12},         {"MosaicWorkflowButton", 11, 5, 11, 5, 12},
        {"OpenEditorButton", 11, 5, 11, 5, 12},     {"SaveButton", 11, 5, 11, 5, 12},
        {"OutlineButton", 9, 2, 9, 2, 11},          {"FitButton", 9, 2, 9, 2, 11},
        {"ActualSizeButton", 9, 2, 9, 2, 11},       {"DoubleSizeButton", 9, 2, 9, 2, 11},
        {"ViewLayoutButton", 10, 3, 10, 3, -1},     {"ViewPreviewButton", 10, 3, 10, 3, -1},
        {"CancelButton", 10, 2, 10, 2, 11},         {"ApplyToWorkflowButton", 14, 3, 14, 3, -1},
        {"CloseButton", 14, 3, 14, 3, -1},          {"ResetTrimButton", 7, 1, 7, 1, 10.5},
        {"RemovePanelButton", 6, 2, 6, 2, 11},      {"ViewSwitch", 2, 2, 2, 2, -1},
    };
    // The list's rows are reached through the items only.
    const auto find = [&](const char* name) -> QObject* {
        const QString wanted = QString::fromLatin1(name);
        // The object tree is tried first, then the list's visual children. Null is returned when
        // neither holds the name, and the loops assert on it.
        if (QObject* o = FindByName(window, wanted)) return o;
        return orvella::testsupport::FindItem(panels, [&](QQuickItem* i) { return i->objectName() == wanted; });
    };
    for (const auto& c : cases) {
        QObject* o = find(c.Name);
        ASSERT_TRUE(o) << c.Name;
        EXPECT_EQ(o->property("leftPadding").toDouble(), c.Left) << c.Name;
        EXPECT_EQ(o->property("topPadding").toDouble(), c.Top) << c.Name;
        EXPECT_EQ(o->property("rightPadding").toDouble(), c.Right) << c.Name;
        EXPECT_EQ(o->property("bottomPadding").toDouble(), c.Bottom) << c.Name;
        if (c.TextPixels > 0) {
            // The text item that draws the button's text, wherever it sits in the content.
            auto* text = orvella::testsupport::FindItem(o->property("contentItem").value<QQuickItem*>(),
                                                        [](QQuickItem* i) { return i->inherits("QQuickText"); });
            ASSERT_TRUE(text) << c.Name;
            // Makes sure the text item found is the one that draws the button's label, and not
            // some other text in its content, before its font is measured.
            EXPECT_EQ(text->property("text"), o->property("text")) << c.Name;
            const QFont font = text->property("font").value<QFont>();
            // A QFont holds whole pixel sizes only, so a size such as 10.5 has to be set in
            // points, and pixelSize() is then -1. At 96 dots per inch 7.875 points × 96 / 72 gives
            // 10.5 pixels; a font set in pixels is taken as it is.
            EXPECT_DOUBLE_EQ(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72, c.TextPixels)
                << c.Name;
        }
    }
    for (const char* name : {"ResetTrimButton", "RemovePanelButton"}) {
        QObject* o = find(name);
        ASSERT_TRUE(o) << name;
        // With no minimum height the implicit height is just content plus paddings: a text 13 high
        // with paddings of 1 and 1 gives 15. A minimum inherited from the theme would make the
        // left side larger.
        EXPECT_EQ(o->property("implicitHeight").toDouble(), o->property("implicitContentHeight").toDouble() +
                                                                 o->property("topPadding").toDouble() +
                                                                 o->property("bottomPadding").toDouble())
            << name;
    }
    // Texts between whole pixel sizes.
    const struct {
        const char* Name;
        double Pixels;
    } texts[] = {
        {"PanelsHint", 11.5},    {"PanelTitle", 12.5},          {"PanelSize", 10.5},
        {"PanelSolve", 10.5},    {"SelectedPanelLabel", 11.5}, {"FineTuningHint", 10.5},
        {"PanelGradientMethodBox", 11.5}, {"TargetFilter", 11.5},
    };
    // These items have a font of their own, so it is read from them directly, with the same
    // conversion from points.
    for (const auto& t : texts) {
        QObject* o = find(t.Name);
        ASSERT_TRUE(o) << t.Name;
        const QFont font = o->property("font").value<QFont>();
        EXPECT_DOUBLE_EQ(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72, t.Pixels) << t.Name;
    }
    // A check box draws its label through its content item, so the font is measured there, after
    // making sure that it shows the box's own text.
    for (const char* name : {"EqualizeFrameCounts", "FollowLocalBox", "DivideBox"}) {
        QObject* box = find(name);
        ASSERT_TRUE(box) << name;
        auto* text = box->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(text) << name;
        EXPECT_EQ(text->property("text").toString(), box->property("text").toString()) << name;
        const QFont font = text->property("font").value<QFont>();
        EXPECT_DOUBLE_EQ(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72, 11.5) << name;
    }
    // The build actions stand 8 apart; the selected panel's name is cut, not wrapped.
    auto* editor = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("OpenEditorButton")));
    auto* save = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("SaveButton")));
    ASSERT_TRUE(editor && save && editor->isVisible() && save->isVisible());
    EXPECT_DOUBLE_EQ(SceneRect(save).top() - SceneRect(editor).bottom(), 8.0);
    QObject* label = FindByName(window, QStringLiteral("SelectedPanelLabel"));
    ASSERT_TRUE(label);
    // Both are needed to keep the name on one line: wrapMode 0 is Text.NoWrap, and ElideRight then
    // cuts a long name at its end.
    EXPECT_EQ(label->property("elide").toInt(), int(Qt::ElideRight));
    EXPECT_EQ(label->property("wrapMode").toInt(), 0);
    EXPECT_EQ(g_warnings, 0) << g_messages.join(QStringLiteral("\n")).toStdString();
    delete window;
}

}  // namespace

namespace {

// Tests the controller without a window or QML, connected to a view model by hand. SetVm has to
// come first, as the handlers work on that view model.
TEST(MosaicWindowHandlers, PickedFilesWithoutALocalPathAreLeftOutAndTheSaveNameCountsPanels) {
    MosaicViewModel vm(QStringLiteral("/tmp"), {}, {}, {}, std::nullopt);
    MosaicWindowController controller;
    controller.SetVm(&vm);
    QList<QUrl> picked;
    for (const auto& f : FixtureList()) picked << QUrl::fromLocalFile(f);
    // A web address put between the files, not at the end: five are picked, and the count of 4
    // shows that the files after it are still taken.
    picked.insert(1, QUrl(QStringLiteral("https://example.org/panel.fits")));
    controller.OnAddPanels(picked);
    ASSERT_TRUE(WaitIdle(vm));
    EXPECT_EQ(vm.PanelCount(), 4);
    // The suggested name takes its number from the panels that were added, so the address that was
    // left out does not count in it either.
    EXPECT_EQ(controller.SuggestedSaveName(), QStringLiteral("Mosaic_4panels.fits"));
    // Outside review mode the window simply closes, and nothing is handed back.
    EXPECT_TRUE(controller.OnClosing());
}

}  // namespace
