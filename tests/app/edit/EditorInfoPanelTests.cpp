// The editor window's info panel, option bars and commands on the real view model: which rows each
// kind of picture and layer shows, the value texts, double-click resets, the tab and layer buttons,
// the curve channel marks, the pickers the outputs open (answered by a fake), the STARS FROM menu,
// the busy state of the output bar, the tool bars and the Frame tab's lists.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "EditorFixtures.h"
#include "app/edit/EditorWindowController.h"
#include "base/AppSettings.h"
#include "app/shell/WarningCounter.h"
#include "catalog/PlateSolving.h"
#include "engine/edit/ToneCurve.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using orvella::testsupport::Click;
namespace fs = std::filesystem;

namespace {

// By name, also among the items a Repeater or a popup made (they have no object parent there).
QObject* FindByName(QQuickWindow* window, const QString& name) {
    // The window is searched first and its content item only when that gives null, so an object
    // reached from the window wins over one of the same name reached only through the content
    // item.
    if (QObject* found = orvella::testsupport::FindByName(window, name)) return found;
    return orvella::testsupport::FindByName(window->contentItem(), name);
}

// Answers the pickers with what the test sets and remembers what was asked.
class FakePicks : public IEditorDialogs {
public:
    // Requests in the order they were made: a test that calls savePicture and then saveLayers
    // finds them at index 0 and 1. Nothing clears the list, so its size is also the number of
    // pickers opened since the fake was built.
    std::vector<EditorPick> Asked;
    // Given to each Pick whatever kind of picker asked, and kept until the test sets another. Left
    // empty it stands for a cancelled picker.
    QList<QUrl> Answer;
    // Counts the calls of AskNewProject only; AskSaveProject leaves it alone.
    int ProjectQuestions = 0;
    // An empty optional plays a cancelled question. A choice whose first value is false plays an
    // answer not to save, one with true plays a save under the name given beside it.
    std::optional<EditorCloseChoice> ProjectAnswer;

    // Like the other answers here, the future is already finished when it is handed back, so no
    // test has to close a real dialog or wait for one.
    QFuture<bool> AskStopStep(const QString&) override { return QtFuture::makeReadyFuture(false); }
    QFuture<std::optional<EditorCloseChoice>> AskSaveProject(const std::optional<QString>&, const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<EditorCloseChoice>());
    }
    QFuture<std::optional<EditorCloseChoice>> AskNewProject(const QString&) override {
        ++ProjectQuestions;
        return QtFuture::makeReadyFuture(ProjectAnswer);
    }
    // The request is copied into the list before the answer goes out, so a test can read its
    // title, name and types even when the answer is empty.
    QFuture<QList<QUrl>> Pick(const EditorPick& pick) override {
        Asked.push_back(pick);
        return QtFuture::makeReadyFuture(Answer);
    }
};

// Gives each test its own folder under the folder named by ORVELLA_TEST_ROOT, which must be set,
// since the path is built straight from its value. The folder is made if needed but not emptied,
// so files of an earlier run under the same root are still there.
fs::path TestRoot(const char* name) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "editor-info-panel" / name;
    fs::create_directories(root);
    return root;
}

// A real editor window on a real view model and controller, with only the dialogs and the project
// save replaced. The order of the members matters: the controller holds pointers to vm and dialogs
// and its save callback uses saves and saveSucceeds, so all four are declared before it and
// outlive it. The engine stands before the window it creates for the same reason.
struct Window {
    EditorViewModel vm;
    FakePicks dialogs;
    // Counts the calls of the project save callback, also those that report failure because
    // saveSucceeds is false.
    int saves = 0;
    // The result the save callback reports. It is read at each call, so a test can switch it
    // between two saves of the same window.
    bool saveSucceeds = true;
    EditorWindowController controller;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    // The default size is roomy; a test about narrow windows passes its own. The checks in here
    // are EXPECT because gtest's ASSERT macros return from the function they stand in, which a
    // constructor does not allow.
    explicit Window(EditorSource source, int width = 1500, int height = 1100)
        : vm(std::move(source)), controller(&vm, &dialogs, [this](const std::optional<QString>&) {
              ++saves;
              return QtFuture::makeReadyFuture(saveSucceeds);
          }) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorWindow.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The view model and the controller go in as initial properties, so the bindings in the
        // QML find them on their first evaluation. Setting them after creation would let those
        // bindings run against nothing and print warnings, which the tests count. The cast gives
        // null if the root object is not a window.
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{"vm", QVariant::fromValue(&vm)}, {"controller", QVariant::fromValue(&controller)}})));
        EXPECT_TRUE(window) << component.errorString().toStdString();
        window->resize(width, height);
        // Clicks, hover and grabs need a window that is on screen, so no test starts before it is
        // exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The QML goes first, while the view model and the controller its bindings read are still
    // alive. The check covers a window that could not be created.
    ~Window() {
        if (window) window->hide();
        window.reset();
    }
    // Gives null for an unknown name and also for an object that is not a visual item, such as a
    // popup or a menu. For those the tests call FindByName and read properties from the plain
    // QObject.
    QQuickItem* Find(const QString& name) const { return qobject_cast<QQuickItem*>(FindByName(window.get(), name)); }
    // An item that has not been made yet counts as not shown, so the same check serves hidden rows
    // and tabs that were never opened. In Qt Quick isVisible also takes the parents into account:
    // a row inside a folded, hidden card reads as false even if its own flag is on.
    bool Shown(const QString& name) const {
        QQuickItem* item = Find(name);
        return item && item->isVisible();
    }
    // The marker text keeps a missing item apart from one whose text is empty, and a failed
    // comparison then prints it. The item need not be visible: texts on a page that is not showing
    // can be read too.
    QString Text(const QString& name) const {
        QObject* item = FindByName(window.get(), name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    // Toggles only a closed card, since ToggleFold on an open one would close it. This goes
    // through the view model, not through the header button; tests of the button click it
    // themselves. The short wait runs the event loop so that the bindings and the layout follow.
    void Open(const QString& card) {
        if (!vm.IsCardOpen(card)) vm.ToggleFold(card);
        QTest::qWait(10);
    }
    // Clicks the real button: 0 is Look, 1 is Tools and any other number is Frame.
    void Tab(int tab) {
        Click(window.get(), Find(tab == 0 ? "LookTabButton" : tab == 1 ? "ToolsTabButton" : "FrameTabButton"));
        QTest::qWait(10);
    }
    // A double-click in the middle of a slider row's slider.
    void DoubleClick(const QString& row) {
        // A row and its parts share a stem: BrightnessRow has BrightnessRowSlider, and its value
        // text is BrightnessRowValue.
        QQuickItem* slider = Find(row + "Slider");
        ASSERT_TRUE(slider) << row.toStdString();
        // A card just opened or a merge still moves the rows: click once the slider stays put.
        const auto centreOf = [slider] { return slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2)); };
        QPointF centre = centreOf();
        // Counts checks in a row at which the slider was visible, had a width and stood where it
        // stood before. Any move sets it back to 0, so five of them mean at least 100 ms of rest
        // at 20 ms a check. A slider that moves after four good checks starts again from 0. The
        // whole wait gives up after 5 seconds.
        int still = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QTest::qWait(20);
            const QPointF now = centreOf();
            still = slider->isVisible() && slider->width() > 0 && now == centre ? still + 1 : 0;
            centre = now;
            return still >= 5;
        }, 5000)) << row.toStdString();
        QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTest::qWait(10);
    }
    // Merges on the view model directly and not by the button, so the controller has to be told
    // afterwards that the stars changed. An ASSERT that fails in here leaves only this helper; the
    // calling test goes on.
    void Merge() {
        QFuture<void> merged = vm.MergeStarsAsync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return merged.isFinished(); }, 30000));
        controller.afterStarsChanged();
        // The layer bar leaves once the merge is shown, moving every row below it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown(QStringLiteral("LayerBar")); }, 5000));
        QTest::qWait(10);
    }
};

// One kind of picture and the layer looked at. One plane is a mono picture and three a colour one;
// stars says whether it comes with a separate stars layer. When merged is set, layer no longer
// matters, as there is only one layer left.
struct Case {
    const char* name;
    int planes;
    bool stars;
    int layer;  // 1: the stars layer
    bool merged;
};

// Mono and colour, each in four states: no stars layer, picture layer active, stars layer active,
// and merged. A new state belongs in both halves, or the expectations that depend on colour are
// checked for one half only.
const Case kCases[] = {
    {"mono whole", 1, false, 0, false},      {"mono picture layer", 1, true, 0, false},
    {"mono stars layer", 1, true, 1, false}, {"mono merged", 1, true, 0, true},
    {"colour whole", 3, false, 0, false},    {"colour picture layer", 3, true, 0, false},
    {"colour stars layer", 3, true, 1, false}, {"colour merged", 3, true, 0, true},
};

}  // namespace

// The expectations are worked out from three flags, colour, stars and c.merged, instead of being
// listed per case. For "colour merged" they are true, false and true: no stretch mode, no channel
// stretch, the brightness row reads "Midtones" and its slider ends at 0.9. For "mono stars layer"
// they are false, true and false: no black clip, the star rows are there and the label is "Star
// brightness".
TEST(EditorInfoPanelTest, TheLookTabShowsTheRowsOfEachKindOfPictureAndLayer) {
    WarningCounter warnings;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Window w(SourceOf(c.planes, c.stars));
        if (c.merged) w.Merge();
        if (c.layer == 1) Click(w.window.get(), w.Find("StarsLayerButton"));
        // After a merge nothing counts as the stars layer, so the merged state switches this flag
        // off whatever layer the case names.
        const bool colour = c.planes == 3, stars = c.layer == 1 && !c.merged;
        ASSERT_EQ(w.vm.StarsActive(), stars);
        // Opening a card folds the others of its tab, so the rows of each card are checked while
        // that card is the open one. Checking both lists after the loop would find the stretch
        // rows hidden.
        for (const char* card : {"stretch", "contrast"}) {
            w.Open(card);
            if (QString(card) == "stretch") {
                EXPECT_EQ(w.Shown("StretchModeRow"), !c.merged);
                EXPECT_EQ(w.Shown("AutoStretchLink"), !c.merged);
                EXPECT_TRUE(w.Shown("ResetLookLink"));
                EXPECT_EQ(w.Shown("BlackClipRow"), !stars);
                EXPECT_TRUE(w.Shown("WhiteRow"));
                EXPECT_EQ(w.Shown("ColorKeepRow"), colour && !c.merged);
                EXPECT_EQ(w.Shown("CoreSoftnessRow"), stars);
                EXPECT_EQ(w.Shown("ChannelStretchRow"), colour && !stars && !c.merged);
                EXPECT_EQ(w.Shown("StarReduceRow"), stars);
                EXPECT_EQ(w.Shown("StarReduceModeRow"), stars);
                EXPECT_EQ(w.Shown("OpacityRow"), stars);
                // The same slider serves three purposes, and label and range change together:
                // "Background" ends at 0.6, "Star brightness" and "Midtones" at 0.9.
                EXPECT_EQ(w.Text("BrightnessRowLabel"), c.merged ? "Midtones" : stars ? "Star brightness" : "Background");
                EXPECT_EQ(w.Text("HighlightCompressRowLabel"), stars ? "Star tightness" : "Multiscale");
                EXPECT_DOUBLE_EQ(w.Find("BrightnessRowSlider")->property("to").toDouble(),
                                 stars || c.merged ? 0.9 : 0.6);
            } else {
                EXPECT_EQ(w.Shown("TemperatureRow"), colour);
                EXPECT_EQ(w.Shown("TintRow"), colour);
                EXPECT_TRUE(w.Shown("ContrastRow"));
                EXPECT_EQ(w.Shown("SaturationRow"), colour);
                EXPECT_EQ(w.Shown("ScnrRow"), colour);
                EXPECT_EQ(w.Shown("ScnrModeRow"), colour);
                EXPECT_EQ(w.Shown("HaloMagentaRow"), colour && stars);
            }
        }
        EXPECT_EQ(w.Shown("ToneCard"), !stars);
        EXPECT_EQ(w.Shown("ByColorCard"), colour);
        EXPECT_TRUE(w.Shown("CurvesCard"));
        EXPECT_EQ(w.Shown("CurveChannels"), colour && w.vm.CurvesOpen());
        EXPECT_EQ(w.Shown("LayerBar"), c.stars && !c.merged);
        EXPECT_EQ(w.Find("StretchCard")->property("title").toString(),
                  c.merged ? "TONE & LEVELS (MERGED)" : "STRETCH");
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The window's first frame makes only the Look tab; the other two are made on first view and
// then kept, so their cards keep their state.
TEST(EditorInfoPanelTest, TheToolsAndFrameTabsAreMadeWhenFirstShownAndKept) {
    // The counter is created before the window and read after the window's block has closed, so
    // warnings printed while the QML is built, used or torn down all fall between the two. Moving
    // the final check inside the block would leave out the teardown.
    WarningCounter warnings;
    {
        Window w(SourceOf(3, false));
        ASSERT_EQ(w.vm.InspectorTab(), 0);
        EXPECT_TRUE(w.Find("StretchCard"));
        EXPECT_FALSE(w.Find("toolsTabPanel"));
        EXPECT_FALSE(w.Find("LogoSizeRow"));
        w.Tab(1);
        QQuickItem* tools = w.Find("toolsTabPanel");
        // The pointer is kept to compare it later. Finding the same address after a visit to the
        // Frame tab shows that the panel was hidden and shown again, not built a second time.
        ASSERT_TRUE(tools);
        EXPECT_TRUE(tools->isVisible());
        EXPECT_GT(tools->height(), 0);
        EXPECT_FALSE(w.Find("LogoSizeRow"));
        w.Tab(2);
        EXPECT_TRUE(w.Find("LogoSizeRow"));
        EXPECT_FALSE(tools->isVisible());
        w.Tab(1);
        EXPECT_EQ(w.Find("toolsTabPanel"), tools);
        EXPECT_TRUE(tools->isVisible());
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Each value is picked to hit one rule. Shadows of 0.004 is 0.4 percent and rounds to "0%". A hue
// of 0.3 rounds to "0°" and so carries no plus sign, while 12 gives "+12°". Contrast keeps two
// decimals, "-0.90".
TEST(EditorInfoPanelTest, ValueTextsFollowTheirFormats) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, false));
        w.vm.SetShadows(0.004);
        w.vm.SetContrast(-0.9);
        // Page 2 holds the hue sliders. The saturation text checked below belongs to page 0, which
        // is not showing; Text reads it all the same.
        w.vm.SetByColorPage(2);
        w.vm.SetHueRed(0.3);
        w.vm.SetHueGreen(12);
        w.vm.SetHueBlue(-5);
        // The logo size is held in percent and its opacity as a fraction, so 12 shows as "12%" and
        // 0.8 as "80%".
        w.vm.SetLogoSize(12);
        w.vm.SetLogoOpacity(0.8);
        w.vm.SetWhite(0.85);
        QTest::qWait(10);
        EXPECT_EQ(w.Text("ShadowsRowValue"), "0%");
        EXPECT_EQ(w.Text("ContrastRowValue"), "-0.90");
        EXPECT_EQ(w.Text("HueRedRowValue"), "0°");
        EXPECT_EQ(w.Text("HueGreenRowValue"), "+12°");
        EXPECT_EQ(w.Text("HueBlueRowValue"), "-5°");
        EXPECT_EQ(w.Text("WhiteRowValue"), "85%");
        EXPECT_EQ(w.Text("SatRedRowValue"), "1.00");
        // The Frame tab's cards are made when the tab first shows.
        w.Tab(2);
        QTest::qWait(10);
        EXPECT_EQ(w.Text("LogoSizeRowValue"), "12%");
        EXPECT_EQ(w.Text("LogoOpacityRowValue"), "80%");
        // The contrast slider stops at ±0.9, the saturation slider reaches 3.
        EXPECT_DOUBLE_EQ(w.Find("ContrastRowSlider")->property("from").toDouble(), -0.9);
        EXPECT_DOUBLE_EQ(w.Find("SaturationRowSlider")->property("to").toDouble(), 3);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The value a double-click goes back to depends on the layer, so the same row is tried before and
// after the merge. Saturation set to 2.5 returns to 1.2 on the picture layer but to 1.0 on the
// merged one, and brightness returns to 0.11 and then to 0.5. Each slider is first moved away, or
// the reset would prove nothing.
TEST(EditorInfoPanelTest, ADoubleClickPutsASliderBackToTheLayersStartingValue) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, true));
        w.Open("stretch");
        w.vm.SetBrightness(0.3);
        w.DoubleClick("BrightnessRow");
        EXPECT_DOUBLE_EQ(w.vm.Brightness(), 0.11);
        w.Open("contrast");
        w.vm.SetSaturation(2.5);
        w.DoubleClick("SaturationRow");
        EXPECT_DOUBLE_EQ(w.vm.Saturation(), 1.2);
        // The merged picture is a layer with starting values of its own, so the resets below must
        // not give the picture layer's numbers.
        w.Merge();
        ASSERT_TRUE(w.vm.IsMergedLayer());
        w.vm.SetSaturation(2.5);
        w.DoubleClick("SaturationRow");
        EXPECT_DOUBLE_EQ(w.vm.Saturation(), 1.0);
        w.Open("stretch");
        w.vm.SetBrightness(0.8);
        w.DoubleClick("BrightnessRow");
        EXPECT_DOUBLE_EQ(w.vm.Brightness(), 0.5);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorInfoPanelTest, ALoadedBrightnessAboveThePictureLayersRangeShowsItsTop) {
    WarningCounter warnings;
    {
        EditorSource source = SourceOf(1, false);
        // The brightness 0.8 would fit the stars layer or a merged picture, whose sliders end at
        // 0.9, but here the slider ends at 0.6. Text and handle both have to show 0.6. The test
        // looks at what is shown only, not at the value the view model holds.
        halvora::engine::edit::LayerLook look;
        look.Brightness = 0.8;
        source.InitialLook = look;
        Window w(std::move(source));
        EXPECT_EQ(w.Text("BrightnessRowValue"), "0.60");
        EXPECT_DOUBLE_EQ(w.Find("BrightnessRowSlider")->property("value").toDouble(), 0.6);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorInfoPanelTest, OneTabAndOneLayerButtonIsCheckedAndTheLayerBarFollowsTheTabAndTheMerge) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, true));
        // Counts how many of the named buttons are checked. Expecting exactly 1 catches both two
        // buttons lit at once and a click that leaves none lit.
        const auto checked = [&](std::initializer_list<const char*> names) {
            int n = 0;
            for (const char* name : names) n += w.Find(name)->property("checked").toBool() ? 1 : 0;
            return n;
        };
        const auto tabs = {"LookTabButton", "ToolsTabButton", "FrameTabButton"};
        const auto layers = {"PictureLayerButton", "StarsLayerButton"};
        EXPECT_TRUE(w.Find("LookTabButton")->property("checked").toBool());
        EXPECT_TRUE(w.Find("PictureLayerButton")->property("checked").toBool());
        // Repeated numbers click a button that is already checked, which must not uncheck it. The
        // list ends on 0, so the layer buttons used next are on screen again.
        for (int tab : {1, 1, 2, 0, 0}) {
            w.Tab(tab);
            EXPECT_EQ(checked(tabs), 1);
            EXPECT_EQ(w.vm.InspectorTab(), tab);
            EXPECT_EQ(w.Shown("LookPanel"), tab == 0);
            EXPECT_EQ(w.Shown("ToolsPanel"), tab == 1);
            EXPECT_EQ(w.Shown("FramePanel"), tab == 2);
            // The layer bar serves the Look and the Tools tab and is hidden on the Frame tab.
            EXPECT_EQ(w.Shown("LayerBar"), tab != 2);
        }
        for (const char* layer : {"StarsLayerButton", "StarsLayerButton", "PictureLayerButton", "PictureLayerButton"}) {
            Click(w.window.get(), w.Find(layer));
            QTest::qWait(10);
            EXPECT_EQ(checked(layers), 1);
            EXPECT_TRUE(w.Find(layer)->property("checked").toBool());
            EXPECT_EQ(w.vm.StarsActive(), QString(layer) == "StarsLayerButton");
        }
        EXPECT_TRUE(w.Shown("OutputBar"));
        Click(w.window.get(), w.Find("MergeLayersButton"));
        // Being merged is not enough to go on: the undo below needs the step to be over, so the
        // wait also asks for the editor to be idle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm.IsMergedLayer() && !w.vm.Busy(); }, 30000));
        QTest::qWait(10);
        EXPECT_FALSE(w.Shown("LayerBar"));
        // Undoing the merge brings the two layers back, and the layer bar with them, again with
        // one button checked.
        w.controller.undo();
        QTest::qWait(10);
        EXPECT_TRUE(w.Shown("LayerBar"));
        EXPECT_EQ(checked(layers), 1);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The mark tells the user about a bent curve that is out of sight, so the channel on show has
// none. Red is bent while red is showing and its button reads "R"; only after the switch to the
// master curve does it read "R •". The master curve is straight and never gets the mark here.
TEST(EditorInfoPanelTest, ABentChannelIsMarkedOnItsButtonOnceAnotherChannelIsShown) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, false));
        w.Open("curves");
        Click(w.window.get(), w.Find("CurveRedButton"));
        QTest::qWait(10);
        EXPECT_EQ(w.vm.CurveChannel(), 1);
        // The middle point lifts 0.4 to 0.6, so the curve is no longer a straight line. It is set
        // on the view model and not drawn in the window, which is why the button texts are then
        // refreshed by a direct call.
        w.vm.SetCurrentCurve(ToneCurveValue(halvora::engine::edit::ToneCurve::Create({{0, 0}, {0.4, 0.6}, {1, 1}})));
        w.controller.updateCurveTabs();
        EXPECT_EQ(w.Text("CurveRedButton"), "R");
        Click(w.window.get(), w.Find("CurveMasterButton"));
        QTest::qWait(10);
        EXPECT_EQ(w.Text("CurveRedButton"), "R •");
        EXPECT_EQ(w.Text("CurveMasterButton"), "RGB");
        EXPECT_TRUE(w.Find("CurveMasterButton")->property("checked").toBool());
        EXPECT_FALSE(w.Find("CurveRedButton")->property("checked").toBool());
        // The checked button clicked again stays checked.
        Click(w.window.get(), w.Find("CurveMasterButton"));
        QTest::qWait(10);
        EXPECT_TRUE(w.Find("CurveMasterButton")->property("checked").toBool());
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorInfoPanelTest, ResetAllPutsTheLayersLookBackAndClearsTheCurveMarks) {
    struct ResetCase {
        const char* name;
        int layer;  // 1: the stars layer
        // The full text of the newest history row. It begins with the name of the layer, so it
        // also shows that the reset acted on the active layer.
        const char* history;
    };
    const ResetCase cases[] = {
        {"picture layer", 0, "Picture: reset stretch, curves and color"},
        {"stars layer", 1, "Stars: reset stretch, curves and color"},
    };
    WarningCounter warnings;
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(SourceOf(3, true));
        if (c.layer == 1) Click(w.window.get(), w.Find("StarsLayerButton"));
        ASSERT_EQ(w.vm.ActiveLayer(), c.layer);
        // The look before any change, taken from the layer under test. It is the measure for the
        // reset, so it has to be read before the curve and the saturation are touched.
        const auto start = w.vm.CurrentLooks()[size_t(c.layer)];
        // A bent red curve, marked on its button once the master curve is shown, and a changed
        // saturation.
        w.Open("curves");
        Click(w.window.get(), w.Find("CurveRedButton"));
        w.vm.SetCurrentCurve(ToneCurveValue(halvora::engine::edit::ToneCurve::Create({{0, 0}, {0.4, 0.6}, {1, 1}})));
        Click(w.window.get(), w.Find("CurveMasterButton"));
        QTest::qWait(10);
        ASSERT_EQ(w.Text("CurveRedButton"), "R •");
        w.vm.SetSaturation(start.Saturation + 0.5);
        // Makes sure the look really differs now; without it the comparison after the reset could
        // pass on a layer that was never changed.
        ASSERT_FALSE(w.vm.CurrentLooks()[size_t(c.layer)] == start);

        // The reset link sits in the stretch card, so that card has to be open for the click. The
        // link acts on the whole look all the same: the red curve and the saturation, edited in
        // other cards, go back as well.
        w.Open("stretch");
        Click(w.window.get(), w.Find("ResetLookLink"));
        QTest::qWait(10);
        EXPECT_TRUE(w.vm.CurrentLooks()[size_t(c.layer)] == start);
        EXPECT_DOUBLE_EQ(w.vm.Saturation(), start.Saturation);
        EXPECT_EQ(w.vm.History()->Items().front().Text, c.history);
        EXPECT_EQ(w.controller.CurveTexts(), (QStringList{"RGB", "R", "G", "B"}));
        EXPECT_EQ(w.Text("CurveRedButton"), "R");
        // Lets the last render finish before the window and its view model are destroyed at the
        // end of this round.
        ASSERT_TRUE(WaitForRender(w.vm));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Arrow steps are read from the slider's stepSize, while Page Up is really pressed. From the
// table: brightness goes from 1.0 to 1.05, hue from 0 to 5, and saturation, with no page step,
// stays at 1.0.
TEST(EditorInfoPanelTest, TheByColourSlidersStepByTheirPagesKeyboardSteps) {
    struct StepCase {
        int page;
        const char* row;
        double start;
        double arrowStep;  // 0: the slider's own tenth of its range
        double pageStep;   // 0: Page Up leaves the value alone
    };
    const StepCase cases[] = {
        {0, "SatRedRow", 1.0, 0, 0},
        {1, "LumRedRow", 1.0, 0.01, 0.05},
        {2, "HueRedRow", 0.0, 1, 5},
    };
    WarningCounter warnings;
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.row);
        Window w(SourceOf(3, false));
        w.Open("bycolor");
        w.vm.SetByColorPage(c.page);
        QTest::qWait(10);
        QQuickItem* slider = w.Find(QString::fromLatin1(c.row) + "Slider");
        ASSERT_TRUE(slider);
        EXPECT_DOUBLE_EQ(slider->property("stepSize").toDouble(), c.arrowStep);
        // Cutting the last three letters off the row's name gives the property of the view model:
        // "HueRedRow" becomes "HueRed". A row whose name does not follow this pattern cannot be
        // added to the table.
        const QString key = QString::fromLatin1(c.row).chopped(3);
        // The key press goes to the window, which passes it to the item with focus; without this
        // line the slider would not get it.
        slider->forceActiveFocus();
        QTest::keyClick(w.window.get(), Qt::Key_PageUp);
        QTest::qWait(10);
        EXPECT_NEAR(w.vm.property(key.toLatin1()).toDouble(), c.start + c.pageStep, 1e-9);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The page buttons pick the shown page and stay checked; "Reset" puts back only the shown page's six
// sliders, as one history step named after it, and a second Reset adds none.
TEST(EditorInfoPanelTest, TheByColourPageButtonsAndItsResetLinkActOnTheShownPage) {
    WarningCounter warnings;
    Window w(SourceOf(3, false));
    ASSERT_TRUE(WaitForRender(w.vm));
    w.Open("bycolor");
    // Values on all three pages are moved away first, so a reset that reached beyond its own page
    // would show.
    w.vm.SetSatRed(1.8);
    w.vm.SetSatBlue(0.4);
    w.vm.SetLumRed(1.3);
    w.vm.SetHueRed(24);
    w.vm.SetHueMagenta(-12);
    QTest::qWait(50);
    // The pages come in the order 2, 1, 0. The names of the buttons and pages in the two arrays
    // below are indexed by page number, so their order must stay 0, 1, 2.
    struct Case {
        const char* button;
        int page;
        const char* shown;
        const char* history;
    } cases[] = {
        {"HueHueButton", 2, "HuePage", "reset color hue"},
        {"HueBrightnessButton", 1, "BrightnessPage", "reset color brightness"},
        {"HueSaturationButton", 0, "SaturationPage", "reset color saturation"},
    };
    const char* buttons[] = {"HueSaturationButton", "HueBrightnessButton", "HueHueButton"};
    const char* pages[] = {"SaturationPage", "BrightnessPage", "HuePage"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Clicked twice: a checked page button stays checked.
        Click(w.window.get(), w.Find(QString::fromLatin1(c.button)));
        Click(w.window.get(), w.Find(QString::fromLatin1(c.button)));
        QTest::qWait(10);
        EXPECT_EQ(w.vm.ByColorPage(), c.page);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(w.Find(QString::fromLatin1(buttons[i]))->property("checked").toBool(), i == c.page) << buttons[i];
            EXPECT_EQ(w.Shown(QString::fromLatin1(pages[i])), i == c.page) << pages[i];
        }
        // Read again in each round, because earlier rounds have already reset their pages. In the
        // first round only hue red goes from 24 to 0, while 1.8 and 1.3 stay. In the second 1.3
        // becomes 1.0, and in the third 1.8 does.
        const double satRed = w.vm.SatRed(), lumRed = w.vm.LumRed(), hueRed = w.vm.HueRed();
        const int steps = w.vm.History()->rowCount();
        Click(w.window.get(), w.Find(QStringLiteral("ResetByColorLink")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm.History()->rowCount() == steps + 1; }, 5000));
        // Only the end is compared, as the row's text can begin with the layer's name.
        EXPECT_TRUE(w.vm.History()->Items().front().Text.endsWith(QString::fromLatin1(c.history)))
            << w.vm.History()->Items().front().Text.toStdString();
        EXPECT_DOUBLE_EQ(w.vm.SatRed(), c.page == 0 ? 1.0 : satRed);
        EXPECT_DOUBLE_EQ(w.vm.LumRed(), c.page == 1 ? 1.0 : lumRed);
        EXPECT_DOUBLE_EQ(w.vm.HueRed(), c.page == 2 ? 0.0 : hueRed);
        if (c.page == 0) {
            EXPECT_DOUBLE_EQ(w.vm.SatBlue(), 1.0);
        }
        if (c.page == 2) {
            EXPECT_DOUBLE_EQ(w.vm.HueMagenta(), 0.0);
        }
        // Already where they started: no step.
        Click(w.window.get(), w.Find(QStringLiteral("ResetByColorLink")));
        QTest::qWait(50);
        EXPECT_EQ(w.vm.History()->rowCount(), steps + 1);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorInfoPanelTest, AFoldButtonKeepsItsTipAndATitleWithATipShowsItsOwnOverIt) {
    const QString foldTip = QStringLiteral("Click to open or fold; opening it folds the tab's other cards");
    WarningCounter warnings;
    {
        Window w(SourceOf(3, false));
        // Reads an attached property such as ToolTip.text, which an ordinary property() call
        // cannot reach. The item's own QML context is passed along because the name ToolTip is
        // looked up in that context's imports.
        const auto tip = [&](const QString& name, const char* what) {
            QQuickItem* item = w.Find(name);
            return item ? QQmlProperty(item, QString::fromLatin1(what), qmlContext(item)).read()
                        : QVariant(QStringLiteral("<none>"));
        };
        EXPECT_EQ(tip("fold_tone", "ToolTip.text").toString(), foldTip);
        EXPECT_EQ(tip("fold_curves", "ToolTip.text").toString(), foldTip);
        EXPECT_TRUE(tip("title_tone", "ToolTip.text").toString().startsWith("Unlike a curve, how much each part changes"));
        EXPECT_EQ(tip("title_curves", "ToolTip.text").toString(), QString());
        // The pointer over the title shows the title's tip, beside it the fold button's.
        QQuickItem* title = w.Find("title_tone");
        QQuickItem* fold = w.Find("fold_tone");
        ASSERT_TRUE(title && fold);
        // Two moves, the first 2 px to the left, so that the last event is a real movement onto
        // the point.
        const auto moveTo = [&](QPoint point) {
            QTest::mouseMove(w.window.get(), point - QPoint(2, 0));
            QTest::mouseMove(w.window.get(), point);
        };
        // The title lies over the fold button. A point 6 px inside the title's left edge is on
        // both, and the title's tip must win; the next point, 6 px inside the button's right edge,
        // is past the title and brings up the button's tip. Each time the other tip must be
        // hidden.
        moveTo(title->mapToScene(QPointF(6, title->height() / 2)).toPoint());
        EXPECT_TRUE(QTest::qWaitFor([&] { return tip("title_tone", "ToolTip.visible").toBool(); }, 2000));
        EXPECT_FALSE(tip("fold_tone", "ToolTip.visible").toBool());
        moveTo(fold->mapToScene(QPointF(fold->width() - 6, fold->height() / 2)).toPoint());
        EXPECT_TRUE(QTest::qWaitFor([&] { return tip("fold_tone", "ToolTip.visible").toBool(); }, 2000));
        EXPECT_FALSE(tip("title_tone", "ToolTip.visible").toBool());
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The gap is measured from the right edge of the fold button to the left edge of the link: 12 for
// stretch and curves, 0 for the colour card.
TEST(EditorInfoPanelTest, TheHeaderLinksStandAtTheirCardsSpacingFromTheFoldButton) {
    const struct {
        const char* card;
        const char* link;
        double gap;
    } cases[] = {{"stretch", "AutoStretchLink", 12}, {"curves", "ResetCurveLink", 12}, {"bycolor", "ResetByColorLink", 0}};
    WarningCounter warnings;
    {
        Window w(SourceOf(3, false));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.card);
            QQuickItem* fold = w.Find(QStringLiteral("fold_") + c.card);
            QQuickItem* link = w.Find(QString::fromLatin1(c.link));
            ASSERT_TRUE(fold && link);
            ASSERT_TRUE(link->isVisible());
            // Both edges are taken in scene coordinates, since x values under different parents
            // could not be subtracted. Half a pixel of tolerance allows for layouts that land
            // between pixels.
            const double foldRight = fold->mapToScene(QPointF(fold->width(), 0)).x();
            const double linkLeft = link->mapToScene(QPointF(0, 0)).x();
            EXPECT_NEAR(linkLeft - foldRight, c.gap, 0.5);
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorInfoPanelTest, TheOpenCardIsRememberedForTheNextWindow) {
    WarningCounter warnings;
    {
        Window first(SourceOf(1, false));
        first.Open("curves");
        // Folding a card by its header and then opening another one leaves "tone" as the last card
        // opened. That is the state the second window has to start with, although it has its own
        // view model.
        Click(first.window.get(), first.Find("fold_curves"));
        EXPECT_FALSE(first.vm.CurvesOpen());
        Click(first.window.get(), first.Find("fold_tone"));
        EXPECT_TRUE(first.vm.ToneOpen());
    }
    {
        Window second(SourceOf(1, false));
        EXPECT_TRUE(second.vm.ToneOpen());
        EXPECT_FALSE(second.vm.StretchOpen());
        EXPECT_TRUE(second.Shown("ShadowsRow"));
        // Opening a card is remembered, so this leaves "stretch" and not "tone" for windows
        // created later in the same run.
        second.Open("stretch");
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorCommandsTest, ThePickersAskForTheirTitlesNamesAndTypes) {
    // No answer is set, so each picker counts as cancelled and nothing is written or loaded. Only
    // the five requests remain, in the order of the calls, and they are checked by index.
    Window w(SourceOf(3, false));
    w.controller.savePicture();
    w.controller.saveLayers();
    w.controller.saveStacks();
    w.controller.chooseLogo();
    w.controller.starsFromFile();
    ASSERT_EQ(w.dialogs.Asked.size(), 5u);
    // Folds each file type into one string, name, patterns and then the MIME type if there is one.
    // A type without one simply ends after its patterns, as the FITS entry shows.
    const auto names = [](const EditorPick& p) {
        QStringList n;
        for (const auto& t : p.Types) n << t.Name + ": " + t.Patterns.join(' ') + (t.Mime.isEmpty() ? "" : " " + t.Mime);
        return n;
    };
    const EditorPick& picture = w.dialogs.Asked[0];
    EXPECT_EQ(picture.What, EditorPick::Kind::SaveFile);
    EXPECT_EQ(picture.Title, "Save the picture");
    EXPECT_EQ(picture.SuggestedName, "M_42_edit.jpg");
    EXPECT_EQ(picture.DefaultExtension, "jpg");
    EXPECT_EQ(names(picture), QStringList({"JPEG picture: *.jpg *.jpeg image/jpeg",
                                           "TIFF picture (16-bit): *.tif *.tiff image/tiff",
                                           "JPEG XL picture (16-bit): *.jxl image/jxl"}));
    const EditorPick& layers = w.dialogs.Asked[1];
    EXPECT_EQ(layers.Title, "Save the linear layers");
    EXPECT_EQ(layers.SuggestedName, "M_42_linear.fits");
    EXPECT_EQ(layers.DefaultExtension, "fits");
    EXPECT_EQ(names(layers), QStringList({"FITS image: *.fits *.fit *.fts", "TIFF image (32-bit float): *.tif *.tiff image/tiff"}));
    EXPECT_EQ(w.dialogs.Asked[2].What, EditorPick::Kind::Folder);
    EXPECT_EQ(w.dialogs.Asked[2].Title, "Choose the folder to save the stacks in");
    EXPECT_EQ(w.dialogs.Asked[3].Title, "Your logo (a PNG with a transparent background works best)");
    EXPECT_EQ(names(w.dialogs.Asked[3]), QStringList({"Pictures: *.png *.jpg *.jpeg *.webp"}));
    EXPECT_EQ(w.dialogs.Asked[4].Title, "The picture to take the stars from");
    EXPECT_EQ(names(w.dialogs.Asked[4]), QStringList({"Pictures: *.fits *.fit *.fts *.xisf *.tif *.tiff"}));

    // With a separate stars layer the suggested name ends in "starless" instead of "linear".
    Window starred(SourceOf(1, true));
    starred.controller.saveLayers();
    ASSERT_EQ(starred.dialogs.Asked.size(), 1u);
    EXPECT_EQ(starred.dialogs.Asked[0].SuggestedName, "M_42_starless.fits");
}

// Three answers have to be ignored: none at all, an address that is not a local file, and two
// files where one is expected. After each, status, history and logo must be as before. The folder
// must still be empty at the end, so neither a.png nor b.png was written.
TEST(EditorCommandsTest, CancelledOrNonLocalPicksChangeNothing) {
    const fs::path root = TestRoot("picks");
    Window w(SourceOf(3, false));
    ASSERT_TRUE(WaitForRender(w.vm));
    const QString status = w.vm.Status();
    const int steps = w.vm.History()->rowCount();
    for (const QList<QUrl>& answer :
         {QList<QUrl>{}, QList<QUrl>{QUrl(QStringLiteral("https://example.org/M42_edit.jpg"))},
          QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString((root / "a.png").string())),
                      QUrl::fromLocalFile(QString::fromStdString((root / "b.png").string()))}}) {
        w.dialogs.Answer = answer;
        w.controller.savePicture();
        w.controller.saveLayers();
        w.controller.chooseLogo();
        w.controller.starsFromFile();
        // Gives a step started by mistake the time to show itself as busy, in the status or in the
        // history.
        QTest::qWait(50);
        EXPECT_FALSE(w.vm.Busy());
        EXPECT_EQ(w.vm.Status(), status);
        EXPECT_EQ(w.vm.History()->rowCount(), steps);
        EXPECT_FALSE(w.vm.HasLogoFile());
    }
    EXPECT_TRUE(fs::is_empty(root));
    // A local pick of a file to save does write it.
    w.dialogs.Answer = {QUrl::fromLocalFile(QString::fromStdString((root / "M42_edit.jpg").string()))};
    w.controller.savePicture();
    // The file can exist before it is completely written, so the wait also asks for the editor to
    // be idle before the picture is read back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(root / "M42_edit.jpg") && !w.vm.Busy(); }, 30000));
    EXPECT_FALSE(QImage(QString::fromStdString((root / "M42_edit.jpg").string())).isNull());
}

TEST(EditorCommandsTest, TheCropInsetReadsItsTagInTheInvariantCulture) {
    Window w(SourceOf(1, false, 200, 100));
    QLocale::setDefault(QLocale(QLocale::German));
    w.controller.cropInset(QStringLiteral("5"));
    // The locale is a setting of the whole process, so it is put back before the first check.
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(w.vm.IsCropping());
    // Five percent of 200 x 100 is 10 and 5 on each side, which leaves 180 x 90.
    EXPECT_EQ(w.vm.CropSelection(), QRectF(10, 5, 180, 90));
    // A text that is not a number leaves the box as it was, while spaces around a number are
    // accepted below. There 2.5 percent gives 5 px across and 2 px down, so the height is 100 - 2
    // * 2 = 96.
    w.controller.cropInset(QStringLiteral("two"));
    EXPECT_EQ(w.vm.CropSelection(), QRectF(10, 5, 180, 90));
    w.controller.cropInset(QStringLiteral(" 2.5 "));
    EXPECT_EQ(w.vm.CropSelection(), QRectF(5, 2, 190, 96));  // 2.5 px rounds to even
}

// Five saves are asked for. The first is cancelled and the second declined, so neither reaches the
// save callback; the third reaches it and fails; the last two succeed. That makes 5 questions, 3
// calls of the callback and 2 signals.
TEST(EditorCommandsTest, EachSuccessfulProjectSaveRaisesProjectSavedOnce) {
    Window w(SourceOf(1, false));
    QSignalSpy saved(&w.controller, &EditorWindowController::ProjectSaved);
    // Cancelled, then not saved, then saved.
    w.dialogs.ProjectAnswer = std::nullopt;
    w.controller.saveProject();
    w.dialogs.ProjectAnswer = EditorCloseChoice{false, QString()};
    w.controller.saveProject();
    // Checked at this point because the total at the end could not tell which of the five calls
    // reached the callback.
    EXPECT_EQ(w.saves, 0);
    w.dialogs.ProjectAnswer = EditorCloseChoice{true, QStringLiteral("M42 Orion")};
    w.saveSucceeds = false;
    w.controller.saveProject();
    QTest::qWait(10);
    EXPECT_EQ(saved.count(), 0);
    w.saveSucceeds = true;
    w.controller.saveProject();
    w.controller.saveProject();
    QTest::qWait(10);
    EXPECT_EQ(w.saves, 3);
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(w.dialogs.ProjectQuestions, 5);
}

TEST(EditorCommandsTest, ABusyEditorDisablesTheOutputsAndHidesTheStatusLine) {
    WarningCounter warnings;
    {
        Window w(SourceOf(1, false));
        w.vm.SetStatus(QStringLiteral("Could not write the file."), true);
        QTest::qWait(10);
        EXPECT_TRUE(w.Shown("StatusLine"));
        EXPECT_EQ(w.Text("StatusLine"), "Could not write the file.");
        const auto outputs = {"SavePictureButton", "CopyPictureButton", "SaveProjectButton", "SaveLayersButton",
                              "SaveStacksButton"};
        // Being enabled and being visible are separate: the stacks button is hidden here for want
        // of stack files, yet it has to follow the busy state like the others.
        for (const char* name : outputs) EXPECT_TRUE(w.Find(name)->isEnabled()) << name;
        EXPECT_FALSE(w.Shown("SaveStacksButton"));  // no stack files
        EXPECT_EQ(w.Text("SaveProjectButton"), "Save as project…");
        // Sets the state by hand with no step running, so the test needs no slow work and decides
        // itself when it ends.
        w.vm.SetBusy(true);
        QTest::qWait(10);
        for (const char* name : outputs) EXPECT_FALSE(w.Find(name)->isEnabled()) << name;
        EXPECT_FALSE(w.Shown("StatusLine"));
        w.vm.SetBusy(false);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// A step that reports no fraction runs a short fill across the bar; one with a fraction fills
// the bar that far. A full bar would tell the user the step is nearly done.
TEST(EditorCommandsTest, TheBusyPanelsBarRunsWhileTheStepsProgressIsUnknown) {
    WarningCounter warnings;
    {
        Window w(SourceOf(1, false));
        ASSERT_TRUE(WaitForRender(w.vm));
        struct Case {
            bool Known;
            double Progress;
            bool Runs;
            double LeastShare, MostShare;
        };
        // The shares are the bar's filled part of the track. With progress unknown, the moving
        // piece must cover between 5 and 30 percent; with 0.5 known, the fill must be between 49
        // and 51 percent. Only one of the two pieces may be visible at a time.
        const Case cases[] = {{false, 0.0, true, 0.05, 0.3}, {true, 0.5, false, 0.49, 0.51}, {true, 1.0, false, 0.99, 1.01}};
        w.vm.SetBusy(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.Shown("BusyPanel"); }, 2000));
        QQuickItem* bar = w.Find("BusyProgress");
        ASSERT_TRUE(bar);
        auto* run = bar->findChild<QQuickItem*>(QStringLiteral("ProgressRun"));
        auto* fill = bar->findChild<QQuickItem*>(QStringLiteral("ProgressFill"));
        ASSERT_TRUE(run && fill);
        for (const Case& c : cases) {
            w.vm.SetProgressKnown(c.Known);
            w.vm.SetProgress(c.Progress);
            QQuickItem* shown = c.Runs ? run : fill;
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible(); }, 2000)) << c.Progress;
            EXPECT_FALSE((c.Runs ? fill : run)->isVisible()) << c.Progress;
            // Measured against the parent of the visible piece, so the test does not depend on the
            // width of the window.
            const double track = shown->parentItem()->width();
            ASSERT_GT(track, 0);
            EXPECT_GE(shown->width() / track, c.LeastShare) << c.Known << " " << c.Progress;
            EXPECT_LE(shown->width() / track, c.MostShare) << c.Known << " " << c.Progress;
        }
        w.vm.SetBusy(false);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorCommandsTest, ASavingPictureShowsTheBusyPanelOverThePictureAndHidesTheStatusLine) {
    WarningCounter warnings;
    const fs::path root = TestRoot("busy-save");
    const fs::path target = root / "M42_edit.tif";
    // A file left by an earlier run would satisfy the wait for the save at once.
    fs::remove(target);
    {
        Window w(SourceOf(3, false));
        ASSERT_TRUE(WaitForRender(w.vm));
        // What the window shows at the moment the save starts and while it reports.
        struct Seen {
            // The starting values are the opposite of what the test expects during a save.
            bool Panel = false, StatusLine = true, SaveEnabled = true;
            QString Busy;
        };
        std::vector<Seen> seen;
        // The window is read inside the signal, because the busy state may be over by the time the
        // test gets control again. Changes that arrive while the editor is idle are skipped, so
        // the first entry is the start of the save.
        QObject::connect(&w.vm, &EditorViewModel::StatusChanged, [&] {
            if (!w.vm.Busy()) return;
            seen.push_back({w.Shown("BusyPanel"), w.Shown("StatusLine"), w.Find("SavePictureButton")->isEnabled(),
                            w.Text("BusyStatus")});
        });
        w.dialogs.Answer = {QUrl::fromLocalFile(QString::fromStdString(target.string()))};
        w.controller.savePicture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(target) && !w.vm.Busy(); }, 30000));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().Busy, "Saving…");
        for (const Seen& s : seen) {
            EXPECT_TRUE(s.Panel);
            EXPECT_FALSE(s.StatusLine);
            EXPECT_FALSE(s.SaveEnabled);
        }
        QTest::qWait(10);
        EXPECT_FALSE(w.Shown("BusyPanel"));
        EXPECT_TRUE(w.Shown("StatusLine"));
        // Once the save is over, the panel gives way to the status line, which now names the file.
        EXPECT_EQ(w.Text("StatusLine"), QStringLiteral("Saved M42_edit.tif.")) << w.Text("StatusLine").toStdString();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorCommandsTest, TheStarsMenuListsTheChoicesOrSaysThereAreNone) {
    WarningCounter warnings;
    // With 0 the list is there but empty, so the menu shows its note about having no choices; with
    // 2 it shows the entries. The file entry must be there in both cases.
    for (const int count : {0, 2}) {
        EditorSource source = SourceOf(3, false);
        auto choices = std::make_shared<std::vector<StarsChoice>>();
        for (int i = 0; i < count; ++i)
            choices->push_back({QStringLiteral("RGB stack %1").arg(i + 1), i == 0 ? QStringLiteral("3 filters") : QString(),
                                std::make_shared<const StarsChoice::Maker>(
                                    [](const StarsChoice::StatusSink&, std::stop_token) -> std::optional<LinearPicture> {
                                        return SkyPicture(64, 48, 3, true);
                                    })});
        source.StarsChoices = choices;
        EditorViewModel vm(source);
        FakePicks dialogs;
        EditorWindowController controller(&vm, &dialogs, [](const std::optional<QString>&) {
            return QtFuture::makeReadyFuture(false);
        });
        // Declared after the view model and the controller, so it goes before them, and the
        // window, declared later still, goes first.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // A small window of its own, with a button to open the menu below and the menu itself. The
        // scale of 1.25 differs from 1, so the later check shows that uiScale really reaches the
        // menu.
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Orvella.Edit
ApplicationWindow {
    id: root
    required property EditorWindowController controller
    width: 600; height: 400; visible: true
    Button { id: anchor; objectName: "anchor"; x: 20; y: 20; text: "Stars from…"; onClicked: menu.openBelow(anchor) }
    StarsFromMenu { id: menu; controller: root.controller; uiScale: 1.25 }
})",
                          QUrl(QStringLiteral("qrc:/test/StarsMenuTest.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"controller", QVariant::fromValue(&controller)}})));
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        Click(window.get(), FindByName(window.get(), QStringLiteral("anchor")));
        QTest::qWait(50);
        // The menu is a popup and not a visual item, so it stays a plain QObject and is read
        // through its properties.
        auto* menu = FindByName(window.get(), QStringLiteral("StarsFromMenu"));
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->property("visible").toBool());
        EXPECT_DOUBLE_EQ(menu->property("scale").toDouble(), 1.25);
        // Looks one place past the longest list: with two choices, 0 and 1 must be visible and 2
        // must not. An entry that does not exist counts the same as a hidden one.
        for (int i = 0; i < 3; ++i) {
            auto* entry = qobject_cast<QQuickItem*>(FindByName(window.get(), QStringLiteral("StarsChoice%1").arg(i)));
            EXPECT_EQ(entry != nullptr && entry->isVisible(), i < count) << i;
            if (entry && i < count) {
                EXPECT_EQ(entry->property("text").toString(), QStringLiteral("RGB stack %1").arg(i + 1));
            }
        }
        auto* none = qobject_cast<QQuickItem*>(FindByName(window.get(), QStringLiteral("NoStarsChoices")));
        ASSERT_TRUE(none);
        EXPECT_EQ(none->isVisible(), count == 0);
        EXPECT_TRUE(qobject_cast<QQuickItem*>(FindByName(window.get(), QStringLiteral("StarsFromFileEntry")))->isVisible());
        if (count == 2) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Busy(); }, 10000));
            QStringList statuses;
            // The text about taking out the stars is replaced as the step goes on, so each status
            // is collected and the list searched afterwards. The connection has to be made before
            // the click.
            QObject::connect(&vm, &EditorViewModel::StatusChanged, [&] { statuses << vm.Status(); });
            Click(window.get(), FindByName(window.get(), QStringLiteral("StarsChoice1")));
            EXPECT_FALSE(menu->property("visible").toBool());
            // The choice's stars are being taken (without a star tool here the step then says so).
            ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Busy(); }, 20000));
            EXPECT_TRUE(statuses.contains("Taking the stars out of this picture…")) << statuses.join(" | ").toStdString();
        } else {
            Click(window.get(), FindByName(window.get(), QStringLiteral("StarsFromFileEntry")));
            EXPECT_EQ(dialogs.Asked.size(), 1u);
        }
        window->hide();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The angle is kept in a range that includes 180 but not -180: two left turns from 0 give -90 and
// then 180. The text has one decimal and no sign on a rounded zero, so -0.04 reads "0.0°". The
// button to straighten is still off at 0.05, though the text says "+0.1°", and is on at 0.06.
TEST(EditorToolBarsTest, TheCropBarTurnsTheBoxAndStraightensItOnlyWhenTurned) {
    WarningCounter warnings;
    {
        Window w(SourceOf(1, false, 200, 100));
        w.vm.SetIsCropping(true);
        QTest::qWait(20);
        ASSERT_TRUE(w.Shown("CropBar"));
        EXPECT_FALSE(w.Shown("RotateBar"));
        EXPECT_FALSE(w.Find("CropStraightButton")->isEnabled());
        Click(w.window.get(), w.Find("CropLeft90Button"));
        EXPECT_DOUBLE_EQ(w.vm.CropRotation(), -90);
        EXPECT_EQ(w.Text("CropRotationText"), "-90.0°");
        Click(w.window.get(), w.Find("CropLeft90Button"));
        EXPECT_DOUBLE_EQ(w.vm.CropRotation(), 180);
        EXPECT_EQ(w.Text("CropRotationText"), "+180.0°");
        w.vm.SetCropRotation(0.05);
        QTest::qWait(10);
        EXPECT_FALSE(w.Find("CropStraightButton")->isEnabled());
        EXPECT_EQ(w.Text("CropRotationText"), "+0.1°");
        w.vm.SetCropRotation(-0.04);
        QTest::qWait(10);
        EXPECT_EQ(w.Text("CropRotationText"), "0.0°");
        w.vm.SetCropRotation(0.06);
        QTest::qWait(10);
        EXPECT_TRUE(w.Find("CropStraightButton")->isEnabled());
        Click(w.window.get(), w.Find("CropStraightButton"));
        EXPECT_DOUBLE_EQ(w.vm.CropRotation(), 0);
        // Five percent of the 200 x 100 picture again, here through the button of the bar instead
        // of the command.
        Click(w.window.get(), w.Find("CropInset5"));
        EXPECT_EQ(w.vm.CropSelection(), QRectF(10, 5, 180, 90));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorToolBarsTest, TheStampBarsLayerLabelIsSmallerThanItsOtherTexts) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, true));
        w.vm.SetStampActive(true);
        QTest::qWait(10);
        QQuickItem* label = w.Find("StampLayerLabel");
        ASSERT_TRUE(label);
        ASSERT_TRUE(label->isVisible());
        EXPECT_EQ(w.Text("StampLayerLabel"), "PICTURE (STARLESS)");
        // QFont keeps a pixel size as a whole number, so a half pixel can only come from a size in
        // points, and pixelSize is then -1. At 96 dots per inch 7.875 points are 7.875 * 96 / 72 =
        // 10.5 pixels.
        const QFont font = label->property("font").value<QFont>();
        // 10.5 px, a half pixel under the bar's 11 px texts.
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        EXPECT_DOUBLE_EQ(pixels, 10.5);
        EXPECT_EQ(font.weight(), QFont::DemiBold);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorToolBarsTest, KeepCentredIsOnAtFirstAndRememberedForTheNextPicture) {
    {
        // The first view model is destroyed before the second one is made, so the value can only
        // travel through the settings.
        EditorViewModel first(SourceOf(1, false));
        EXPECT_TRUE(first.CropCentred());
        first.SetCropCentred(false);
    }
    EXPECT_FALSE(AppSettings::Current().CropCentred);
    EditorViewModel second(SourceOf(1, false));
    EXPECT_FALSE(second.CropCentred());
    // Checks the way back to on, and also leaves the setting as later tests expect to find it.
    second.SetCropCentred(true);
    EXPECT_TRUE(AppSettings::Current().CropCentred);
}

TEST(EditorToolBarsTest, HealClickedTwiceStaysChosen) {
    WarningCounter warnings;
    {
        Window w(SourceOf(1, false));
        w.vm.SetStampActive(true);
        QTest::qWait(20);
        ASSERT_TRUE(w.Shown("StampBar"));
        // The second round clicks a button that is already checked; it must stay checked and the
        // tool must stay on heal.
        for (int i = 0; i < 2; ++i) {
            Click(w.window.get(), w.Find("HealButton"));
            QTest::qWait(10);
            EXPECT_TRUE(w.vm.StampHeal());
            EXPECT_TRUE(w.Find("HealButton")->property("checked").toBool());
            EXPECT_FALSE(w.Find("CloneButton")->property("checked").toBool());
        }
        Click(w.window.get(), w.Find("CloneButton"));
        QTest::qWait(10);
        EXPECT_FALSE(w.vm.StampHeal());
        EXPECT_FALSE(w.Find("HealButton")->property("checked").toBool());
        EXPECT_TRUE(w.Find("CloneButton")->property("checked").toBool());
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The groups of a bar's line stand vertically centred in it, whatever their heights: small buttons
// beside the ratio box and the check box, the sliders and the layer label beside the segment.
TEST(EditorToolBarsTest, TheGroupsOfALineShareItsMiddle) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, true, 200, 100));
        const struct {
            const char* Bar;
            std::function<void()> Show;
        } bars[] = {
            {"CropBar", [&] { w.vm.SetIsCropping(true); }},
            {"RotateBar", [&] { w.vm.SetRotateActive(true); }},
            {"StampBar", [&] { w.vm.SetStampActive(true); }},
        };
        for (const auto& b : bars) {
            SCOPED_TRACE(b.Bar);
            b.Show();
            QTest::qWait(50);
            QQuickItem* bar = w.Find(QString::fromLatin1(b.Bar));
            ASSERT_TRUE(bar && bar->isVisible());
            // Each group's controls, by the line (the group's top) they stand on.
            std::map<double, std::vector<QQuickItem*>> lines;
            // Relies on the structure of the bars: the first child holds the groups, and the first
            // child of each group is its row of controls. A bar built differently would make this
            // test look at the wrong items.
            QQuickItem* flow = bar->childItems().value(0);
            ASSERT_TRUE(flow);
            for (QQuickItem* group : flow->childItems())
                if (group->isVisible() && !group->childItems().isEmpty()) lines[group->y()].push_back(group->childItems().front());
            ASSERT_FALSE(lines.empty());
            std::set<double> heights;
            // Groups with the same top edge form a line, so a bar that wraps is checked line by
            // line. Middles are compared in the bar's coordinates, each with that of the first
            // group on its line.
            for (const auto& [top, rows] : lines) {
                const auto middle = [&](QQuickItem* row) { return row->mapToItem(bar, QPointF(0, row->height() / 2)).y(); };
                for (QQuickItem* row : rows) {
                    heights.insert(row->height());
                    EXPECT_NEAR(middle(row), middle(rows.front()), 0.5) << "line at " << top;
                }
            }
            // If all groups were equally high, lining them up by their tops would pass as well,
            // and the test would say nothing about centring.
            EXPECT_GT(heights.size(), 1u) << "the groups are not of different heights";
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorToolBarsTest, ANarrowBarWrapsWithoutSplittingAGroup) {
    WarningCounter warnings;
    {
        // The 1000 px window leaves the picture column too little room for the whole crop bar,
        // which forces it to wrap.
        Window w(SourceOf(1, false, 200, 100), 1000, 800);
        w.vm.SetIsCropping(true);
        QTest::qWait(50);
        QQuickItem* bar = w.Find("CropBar");
        ASSERT_TRUE(bar);
        QQuickItem* rotation = w.Find("CropRotationGroup");
        QQuickItem* ratio = w.Find("CropAspectGroup");
        ASSERT_TRUE(rotation && ratio);
        // The picture area of the narrowest window is narrower than the crop bar's items.
        EXPECT_GT(rotation->y(), ratio->y()) << "the bar did not wrap";
        EXPECT_GT(bar->height(), 60);
        // The bar keeps to the picture's column, never reaching under the info panel.
        QQuickItem* centre = w.Find("Centre");
        ASSERT_TRUE(centre);
        EXPECT_LE(bar->mapToScene(QPointF(bar->width(), 0)).x(), centre->mapToScene(QPointF(centre->width(), 0)).x() + 0.5);
        for (QQuickItem* group : {rotation, ratio}) {
            // A group keeps one line: its height is one control's, not two.
            EXPECT_LT(group->height(), 40) << group->objectName().toStdString();
            // One wider than the bar's room stands alone on its line and the bar scrolls to it.
            if (group->width() - 10 > bar->width() - 2 * 9) {
                // Such a group starts at the left edge of its line and may run past the bar, which
                // then has to report that it overflows. The other groups must end inside the bar.
                EXPECT_EQ(group->x(), 0) << group->objectName().toStdString();
                EXPECT_TRUE(bar->property("overflows").toBool()) << group->objectName().toStdString();
            } else {
                EXPECT_LE(group->x() + group->width(), bar->width() + 1) << group->objectName().toStdString();
            }
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorFrameTabTest, AStyleBringsItsColoursAlignmentAndSpacing) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, false));
        w.Tab(2);
        w.Open("title");
        Click(w.window.get(), w.Find("FrameOnBox"));
        EXPECT_TRUE(w.vm.FrameOn());
        // Going by way of style 0 makes the step to style 2 a real change, whatever style was set
        // before.
        w.vm.SetFrameStyleIndex(0);
        w.vm.SetFrameStyleIndex(2);
        QTest::qWait(10);
        EXPECT_EQ(w.vm.FrameAlign(), 0);
        EXPECT_FALSE(w.vm.FrameSpaced());
        EXPECT_EQ(w.vm.FrameColour().Name, "Ivory");
        EXPECT_EQ(w.vm.FrameLineColour().Name, "Warm grey");
        EXPECT_EQ(w.vm.FrameTextColour().Name, "Charcoal");
        EXPECT_EQ(w.Find("FrameAlignRowBox")->property("displayText").toString(), "Left");
        EXPECT_FALSE(w.Find("FrameSpacedBox")->property("checked").toBool());
        // The colour lists show the chosen colour, and hold the thirteen named colours.
        QQuickItem* frame = w.Find("FrameColourRowBox");
        ASSERT_TRUE(frame);
        // Counted from 0 in the list of names below, Ivory is number 7 and Gold number 9.
        EXPECT_EQ(frame->property("currentIndex").toInt(), 7);
        EXPECT_EQ(frame->property("count").toInt(), 13);
        const QStringList expected{"Black", "Charcoal", "Slate",  "Midnight", "Graphite", "Warm grey", "Silver",
                                   "Ivory", "White",    "Gold",   "Copper",   "Sky blue", "Rose"};
        QStringList names;
        for (const QVariant& c : w.vm.FrameColourList()) names << c.value<annotate::ColourChoice>().Name;
        EXPECT_EQ(names, expected);
        Click(w.window.get(), frame);
        // Gives the drop-down time to open and build its entries, which can be found and clicked
        // only then.
        QTest::qWait(300);
        auto* gold = qobject_cast<QQuickItem*>(FindByName(w.window.get(), QStringLiteral("colour_Gold")));
        ASSERT_TRUE(gold);
        // Picking an item hands the list's own colour to the editor.
        Click(w.window.get(), gold);
        QTest::qWait(50);
        EXPECT_EQ(w.vm.FrameColour(), w.vm.FrameColours()[9]);
        // The style list through its drop-down.
        EXPECT_EQ(w.Find("FrameStyleRowBox")->property("displayText").toString(), "Instant print");
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorFrameTabTest, TheTitleCardShowsItsRowsWithTheFrameAndItsSlidersKeepTheirRanges) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, false));
        w.Tab(2);
        w.Open("title");
        ASSERT_FALSE(w.vm.FrameOn());
        EXPECT_TRUE(w.Shown("FrameOnBox"));
        EXPECT_FALSE(w.Shown("FrameRows"));
        Click(w.window.get(), w.Find("FrameOnBox"));
        QTest::qWait(10);
        EXPECT_TRUE(w.Shown("FrameRows"));
        struct SliderCase {
            const char* Row;
            double From, To;
            // Pointers to the setter and the getter let one loop drive both sliders; their types
            // must match the view model's methods exactly, including the reference in the setter.
            void (EditorViewModel::*Set)(const double&);
            double (EditorViewModel::*Get)() const;
        };
        const SliderCase sliders[] = {
            {"FrameTextSizeRow", 0.5, 2, &EditorViewModel::SetFrameTextSize, &EditorViewModel::FrameTextSize},
            {"FrameBorderRow", 0, 2.5, &EditorViewModel::SetFrameBorder, &EditorViewModel::FrameBorder},
        };
        for (const SliderCase& c : sliders) {
            SCOPED_TRACE(c.Row);
            QQuickItem* slider = w.Find(QString::fromUtf8(c.Row) + "Slider");
            ASSERT_TRUE(slider);
            EXPECT_DOUBLE_EQ(slider->property("from").toDouble(), c.From);
            EXPECT_DOUBLE_EQ(slider->property("to").toDouble(), c.To);
            (w.vm.*c.Set)(c.To);
            QTest::qWait(10);
            // The factor is shown in percent, so the upper ends read "200%" and "250%". After the
            // double-click both are back at 1.0, shown as "100%".
            EXPECT_EQ(w.Text(QString::fromUtf8(c.Row) + "Value"), QString::number(c.To * 100) + "%");
            w.DoubleClick(QString::fromUtf8(c.Row));
            EXPECT_DOUBLE_EQ((w.vm.*c.Get)(), 1.0);
            EXPECT_EQ(w.Text(QString::fromUtf8(c.Row) + "Value"), "100%");
        }
        // The font lists grow at most 360 high, the colour lists 320.
        const std::pair<const char*, double> lists[] = {
            {"FrameTitleFontRowBox", 360}, {"FrameSubtitleFontRowBox", 360}, {"FrameColourRowBox", 320},
            {"FrameLineColourRowBox", 320}, {"FrameTextColourRowBox", 320}};
        // Only an upper limit is checked, so a short list passes with less height.
        for (const auto& [name, most] : lists) {
            QQuickItem* box = w.Find(QString::fromUtf8(name));
            ASSERT_TRUE(box) << name;
            QObject* popup = box->property("popup").value<QObject*>();
            ASSERT_TRUE(popup) << name;
            EXPECT_LE(popup->property("height").toDouble(), most) << name;
        }
        // Opening another card of the tab folds this one; its own header then folds it.
        Click(w.window.get(), w.Find("fold_logo"));
        QTest::qWait(10);
        EXPECT_TRUE(w.vm.LogoOpen());
        EXPECT_FALSE(w.vm.TitleOpen());
        Click(w.window.get(), w.Find("fold_logo"));
        QTest::qWait(10);
        EXPECT_FALSE(w.vm.LogoOpen() || w.vm.TitleOpen() || w.vm.AnnotationsOpen());
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorFrameTabTest, TheLogoNeedsAFileAndTheAnnotationsNeedTheStarDatabase) {
    using halvora::engine::solve::PlateSolving;
    WarningCounter warnings;
    {
        const fs::path root = TestRoot("logo");
        const QString logo = QString::fromStdString((root / "my logo.png").string());
        QImage mark(40, 20, QImage::Format_ARGB32);
        mark.fill(QColor(200, 40, 40, 160));
        ASSERT_TRUE(mark.save(logo));
        const QString broken = QString::fromStdString((root / "broken.png").string());
        // Creates an empty file: its name ends in .png, but there is no picture in it to read.
        QFile(broken).open(QIODevice::WriteOnly);
        Window w(SourceOf(1, false));
        w.Tab(2);
        w.Open("logo");
        EXPECT_FALSE(w.Find("LogoOnBox")->isEnabled());
        EXPECT_EQ(w.Text("LogoFileText"), "No file chosen");
        EXPECT_FALSE(w.Shown("LogoRows"));
        // The file that cannot be read comes first, so it can be seen that it sets an error and
        // leaves the logo unset. The good file is chosen afterwards in the same window.
        w.dialogs.Answer = {QUrl::fromLocalFile(broken)};
        Click(w.window.get(), w.Find("ChooseLogoButton"));
        QTest::qWait(10);
        EXPECT_FALSE(w.vm.HasLogoFile());
        EXPECT_TRUE(w.vm.StatusIsError());
        w.dialogs.Answer = {QUrl::fromLocalFile(logo)};
        Click(w.window.get(), w.Find("ChooseLogoButton"));
        QTest::qWait(10);
        EXPECT_TRUE(w.Find("LogoOnBox")->isEnabled());
        // Choosing a usable file also switches the logo on; nobody clicked the box.
        EXPECT_TRUE(w.Find("LogoOnBox")->property("checked").toBool());
        EXPECT_EQ(w.Text("LogoFileText"), "my logo.png");
        EXPECT_TRUE(w.Shown("LogoRows"));
        // Stops the test before the next line reads through a value that may be empty.
        ASSERT_TRUE(w.vm.FrameLookNow());
        EXPECT_EQ(w.vm.FrameLookNow()->Logo->Path, logo);
        w.vm.SetLogoSize(25);
        w.DoubleClick("LogoSizeRow");
        EXPECT_DOUBLE_EQ(w.vm.LogoSize(), 10);
        EXPECT_EQ(w.Text("LogoSizeRowValue"), "10%");

        // Closes the star database so that the note checked below is the one about a missing
        // database.
        PlateSolving::Close();
        w.Open("annotations");
        EXPECT_FALSE(w.Shown("AnnotationRows"));
        Click(w.window.get(), w.Find("AnnotateOnBox"));
        QTest::qWait(10);
        EXPECT_TRUE(w.Shown("AnnotationRows"));
        EXPECT_EQ(w.Text("AnnotateNote"), "The star database is not installed, so the picture's place on the sky "
                                          "cannot be found. Install it in Settings.");
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorInfoPanelTest, EachTabGrabsAsADrawnColumn) {
    WarningCounter warnings;
    {
        Window w(SourceOf(3, true, 320, 240));
        ASSERT_TRUE(WaitForRender(w.vm));
        QQuickItem* panel = w.Find("Inspector");
        ASSERT_TRUE(panel);
        for (int tab : {0, 1, 2}) {
            w.Tab(tab);
            QTest::qWait(50);
            const QImage grab = w.window->grabWindow();
            // The grab is written to the current folder for a person to look at. The test itself
            // does not read it back.
            grab.save(QStringLiteral("editor-info-panel-tab%1.png").arg(tab));
            // The panel's area in scene units is used directly as pixel positions in the grab,
            // which match at a device pixel ratio of 1.
            const QRectF area = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
            std::set<QRgb> colours;
            for (int y = int(area.top()); y < int(area.bottom()); y += 2)
                for (int x = int(area.left()); x < int(area.right()); x += 2) colours.insert(grab.pixel(x, y));
            // Every second pixel in both directions is looked at, a quarter of the column. A panel
            // that drew nothing would give one colour or a few, while texts with smooth edges give
            // far more than 20.
            EXPECT_GT(colours.size(), 20u) << "tab " << tab << " looks blank";
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}
