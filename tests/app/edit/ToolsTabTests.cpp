// The editor's Tools tab on a real view model: the gradient card's rows for each method with and
// without GraXpert, the calibration modes, the star card's four states, the sharpening rows for
// each method, the mono picture without a calibration card, what a running step disables, and a
// grabbed picture of the tab that is not blank. No QML warning on the way.
#include <functional>

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "EditorFixtures.h"
#include "app/edit/EditorViewModel.h"
#include "app/edit/ToolDiscovery.h"
#include "app/shell/WarningCounter.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using orvella::testsupport::FindByName;

namespace {

// The tab alone in a tall window, so that every card lies on screen.
struct ToolsWindow {
    // Members are destroyed in reverse order of declaration: first the window, then the engine,
    // then the view model. Keep this order, because the QML bindings in the window read vm until
    // they are gone.
    EditorViewModel vm;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    explicit ToolsWindow(EditorSource source) : vm(std::move(source)) {
        // The inline QML imports Orvella.Shell and Orvella.Edit; this adds the resource root to
        // the places where the engine looks for them.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The root declares vm as a required property, so the object can only be created with that
        // property supplied up front, as createWithInitialProperties does below. The tab sits 4
        // pixels in from the window's edge, and the grabbed-picture test relies on that margin for
        // its background pixel.
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.Edit
ApplicationWindow {
    id: root
    required property EditorViewModel vm
    width: 380; height: 1500; visible: true
    color: Theme.appBg
    ToolsTab { x: 4; y: 4; width: 372; vm: root.vm }
})",
                          QUrl(QStringLiteral("qrc:/test/ToolsTabTest.qml")));
        // A fatal assertion returns from its function and cannot be used in a constructor, so
        // failures here are only recorded. That is why each test begins by asserting w.window
        // before it touches an item.
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The caller owns what the component creates, hence the unique_ptr. The cast gives null
        // when creation failed or the root is no window, and the next check reports it.
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&vm)}})));
        EXPECT_TRUE(window);
        if (window) {
            // Clicks, layout and grabbing need a window that is really on screen, so construction
            // waits until the platform reports it exposed.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        // The discovery the editor starts ends with sharpening usable; the tests then set the facts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm.BlurAvailable(); }, 20000));
    }
    // Takes the window off screen before the members go. The null check covers a constructor whose
    // QML did not load.
    ~ToolsWindow() {
        if (window) window->hide();
    }

    // Gives null when the name leads to no QQuickItem. Shows, HasTextIn and Badge turn that into a
    // test failure; tests that use the result directly rely on the item being there.
    QQuickItem* Item(const char* name) const {
        return qobject_cast<QQuickItem*>(FindByName(window.get(), QString::fromLatin1(name)));
    }
    // Shown on screen: the item and every item above it visible.
    bool Shows(const char* name) const {
        // isVisible already accounts for hidden parents, so a row inside a folded card counts as
        // hidden. A name that is not found fails the test as well as returning false; otherwise a
        // misspelt name would satisfy every check that something is hidden.
        QQuickItem* item = Item(name);
        EXPECT_TRUE(item) << name;
        return item && item->isVisible();
    }
    // Whether a shown item under the named one has this text.
    bool HasTextIn(const char* name, const QString& text) const {
        // A std::function gives the lambda a name it can call itself by. The walk goes depth first
        // and stops at a hidden item, so text below one is never found. Texts must match exactly,
        // and an item without a text property reads as an empty string.
        std::function<bool(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return false;
            if (item->property("text").toString() == text) return true;
            for (QQuickItem* child : item->childItems())
                if (walk(child)) return true;
            return false;
        };
        QQuickItem* root = Item(name);
        EXPECT_TRUE(root) << name;
        return root && walk(root);
    }
        // Each named item shown or hidden as listed.
    void ExpectRows(std::initializer_list<std::pair<const char*, bool>> rows) const {
        // Each mismatch is recorded under the row's name and the loop goes on, so one run lists
        // all the wrong rows of a state.
        for (const auto& [name, shown] : rows) EXPECT_EQ(Shows(name), shown) << name;
    }
    // Returns the text of the first item below "badge_" plus the key that has a text property. It
    // does not ask whether the badge is shown, so the badge of a folded card can be read too. A
    // missing badge fails the test and gives an empty string.
    QString Badge(const char* key) const {
        QQuickItem* badge = Item((std::string("badge_") + key).c_str());
        EXPECT_TRUE(badge) << key;
        if (!badge) return {};
        const auto texts = badge->findChildren<QQuickItem*>();
        // isValid tells an item that has no text property from one whose text is empty: the first
        // kind is skipped, the second ends the search.
        for (QQuickItem* text : texts)
            if (text->property("text").isValid()) return text->property("text").toString();
        return {};
    }
    // Takes the fold's key together with the getter that reports its state; the two must belong to
    // the same card. The assertion leaves only this method, so the calling test runs on after a
    // failure here.
    void Open(const QString& key, bool (EditorViewModel::*open)() const) {
        // ToggleFold flips the state, so calling it on a card that is already open would close it.
        if (!(vm.*open)()) vm.ToggleFold(key);
        ASSERT_TRUE((vm.*open)());
        // Lets the event loop run so that the card's rows are laid out before the caller looks at
        // them.
        QTest::qWait(10);
    }
};

// Builds the facts that ChooseTools turns into a choice. Only the three abilities and the routing
// vary; the names and the missing-tool text are filled in even when nothing can run, so a test can
// check that text word for word.
ToolFacts Facts(bool stars, bool blur, bool denoise, bool starsRouted = false) {
    ToolFacts f;
    f.StarsCanRun = stars;
    f.BlurCanRun = blur;
    f.DenoiseCanRun = denoise;
    f.StarsRouted = starsRouted;
    // Stars count towards RcFound only when they are not routed. Facts(true, false, false, true)
    // leaves it false, while Facts(true, true, true, true) sets it through blur alone.
    f.RcFound = blur || (stars && !starsRouted);
    f.StarToolName = starsRouted ? QStringLiteral("StarNet2") : QStringLiteral("StarXTerminator");
    f.DenoiseName = QStringLiteral("NoiseXTerminator");
    f.StarsMissing = QStringLiteral("Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings.");
    return f;
}

// What the view model holds before its search for outside programs has ended.
ToolChoice BeforeDiscovery() {
    // Apart from the two names, each field keeps its default. The star and sharpen tests expect
    // this choice to read as not usable, yet without a note about a missing tool.
    ToolChoice c;
    c.StarToolName = QStringLiteral("StarXTerminator");
    c.DenoiseToolName = QStringLiteral("NoiseXTerminator");
    return c;
}

TEST(ToolsTabTest, TheGradientCardFollowsTheMethodAndWhetherGraXpertIsFound) {
    WarningCounter warnings;
    {
        ToolsWindow w(SourceOf(3, false));
        ASSERT_TRUE(w.window);
        w.Open(QStringLiteral("gradient"), &EditorViewModel::GradientOpen);
        // One row of expectations: the method and whether its tool is found, then the badge, the
        // visibility of each row, and the upper end of the complexity slider.
        struct Case {
            int method;
            bool found;
            const char* badge;
            bool smoothing, complexity, local, smoothness, remove;
            double maximum;
        };
        // The built-in method is listed with found both ways to show that it makes no difference.
        // The complexity limit belongs to the method and not to the tool: method 2 keeps 6 even
        // when GraXpert is missing.
        const Case cases[] = {
            {0, true, "Built-in", false, true, true, false, true, 4},
            {0, false, "Built-in", false, true, true, false, true, 4},
            {1, true, "GraXpert", true, false, false, false, true, 4},
            {1, false, "GraXpert · missing", false, false, false, false, false, 4},
            {2, true, "GraXpert", false, true, false, true, true, 6},
            {2, false, "GraXpert · missing", false, false, false, false, false, 6},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "method " << c.method << (c.found ? " found" : " missing"));
            w.vm.SetGradientMethodIndex(c.method);
            // The built-in fit needs nothing: the view model keeps it available whatever is installed.
            w.vm.SetGradientAvailable(c.method == 0 || c.found);
            QTest::qWait(5);
            // The badge texts contain a middle dot, which takes two bytes in UTF-8. Reading them
            // as Latin-1 would give two wrong characters and the comparison would fail.
            EXPECT_EQ(w.Badge("gradient"), QString::fromUtf8(c.badge));
            w.ExpectRows({{"gradientMethodBox", true}, {"gradientSmoothingRow", c.smoothing},
                          {"gradientDegreeRow", c.complexity}, {"gradientLocalBox", c.local},
                          {"gradientSmoothnessRow", c.smoothness}, {"gradientDivideBox", c.remove},
                          {"removeGradientButton", c.remove}});
            // The row hands out its slider as a property, so the limit can be read even in the
            // cases where the row is hidden.
            auto* slider = w.Item("gradientDegreeRow")->property("slider").value<QQuickItem*>();
            ASSERT_TRUE(slider);
            EXPECT_DOUBLE_EQ(slider->property("to").toDouble(), c.maximum);
        }
        // GraXpert missing: the note says so and shows; the advice line stays hidden while empty.
        w.vm.SetGradientNote(QStringLiteral("GraXpert was not found."));
        QTest::qWait(5);
        EXPECT_TRUE(w.Shows("gradientNote"));
        EXPECT_FALSE(w.Shows("gradientAdvisory"));
        // A note that sends the user to Settings is the note alone: the card holds the method list,
        // the note and the advice line, nothing under them.
        w.vm.SetGradientNote(QStringLiteral("GraXpert was not found. Install it (https://www.graxpert.com) and, if it is "
                                            "not found by itself, choose it in Settings."));
        QTest::qWait(5);
        EXPECT_TRUE(w.Shows("gradientNote"));
        // Only shown items are searched, so this says that no such button can be seen in the card;
        // the ellipsis is the single character, as in the user interface.
        EXPECT_FALSE(w.HasTextIn("gradientCard", QStringLiteral("Open Settings…")));
        w.vm.SetGradientNote(QStringLiteral("GraXpert was not found."));
        QTest::qWait(5);
        // Complexity 6 under "GraXpert: fit" comes back at 4 under the built-in fit; 3 stays 3.
        w.vm.SetGradientMethodIndex(2);
        w.vm.SetGradientDegree(6);
        // Going back to method 0 has to lower the stored value itself, not just the slider, which
        // is why the getter is compared and not the row.
        w.vm.SetGradientMethodIndex(0);
        EXPECT_DOUBLE_EQ(w.vm.GradientDegree(), 4);
        w.vm.SetGradientMethodIndex(2);
        w.vm.SetGradientDegree(3);
        w.vm.SetGradientMethodIndex(0);
        EXPECT_DOUBLE_EQ(w.vm.GradientDegree(), 3);
        // Read without a wait, because a binding is evaluated again as soon as the change is
        // signalled. Complexity is written as a whole number, without decimals.
        EXPECT_EQ(w.Item("gradientDegreeRow")->property("valueText").toString(), QStringLiteral("3"));
    }
    // Checked after the inner block has closed, so warnings raised while the window and its
    // bindings are torn down count as well.
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(ToolsTabTest, CalibrationModesShowTheSpccRowsOnlyForSpccAndTheBadgeEvenFolded) {
    WarningCounter warnings;
    {
        ToolsWindow w(SourceOf(3, false));
        ASSERT_TRUE(w.window);
        w.Open(QStringLiteral("colorcal"), &EditorViewModel::ColorCalOpen);
        // Opening the calibration card must leave the gradient card folded.
        EXPECT_FALSE(w.vm.GradientOpen());
        const struct {
            int mode;
            const char* badge;
            bool spcc;
        } modes[] = {{0, "SPCC · Gaia DR3", true}, {1, "PCC · Gaia DR3", false}, {2, "Stellar Locus", false}};
        for (const auto& m : modes) {
            SCOPED_TRACE(m.mode);
            w.vm.SetColorCalibrationModeIndex(m.mode);
            QTest::qWait(5);
            EXPECT_EQ(w.Badge("colorcal"), QString::fromUtf8(m.badge));
            // Mode 0 shows the sensor and filter rows; modes 1 and 2 hide both. The white
            // reference, neutralizing and the two buttons stay in all three modes.
            w.ExpectRows({{"sensorRow", m.spcc}, {"filtersRow", m.spcc}, {"whiteRow", true}, {"neutralizeBox", true},
                          {"calibrateButton", true}, {"pickBackgroundButton", true}});
        }
        // Folded, the badge still follows the mode.
        w.vm.ToggleFold(QStringLiteral("colorcal"));
        // The loop ended on mode 2, so mode 1 is a real change made while the card is closed; a
        // badge that was updated only in an open card would still say "Stellar Locus".
        w.vm.SetColorCalibrationModeIndex(1);
        QTest::qWait(5);
        // The white row shows in every mode, so its absence proves that the fold really closed.
        EXPECT_FALSE(w.Shows("whiteRow"));
        EXPECT_EQ(w.Badge("colorcal"), QStringLiteral("PCC · Gaia DR3"));
        // The note box and the warning show only with text.
        EXPECT_FALSE(w.Shows("colorCalibrationNote"));
        EXPECT_FALSE(w.Shows("colorCalibrationAdvisory"));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(ToolsTabTest, AMonoPictureHasNoCalibrationCard) {
    WarningCounter warnings;
    {
        ToolsWindow w(SourceOf(1, false));
        ASSERT_TRUE(w.window);
        // Shows fails on a name it cannot find, so the calibration card has to exist in the tree
        // and be hidden. Leaving it out for mono pictures would break this line.
        EXPECT_FALSE(w.Shows("colorCalCard"));
        EXPECT_TRUE(w.Shows("gradientCard"));
        EXPECT_TRUE(w.Shows("starsCard"));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(ToolsTabTest, TheStarCardShowsItsFourStatesBeforeAndAfterTheSearch) {
    WarningCounter warnings;
    const QString missing =
        QStringLiteral("Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings.");
    // Each pass builds a window of its own, so no tool choice or fold state carries over from the
    // picture without stars to the one with them.
    for (const bool withStars : {false, true}) {
        SCOPED_TRACE(withStars ? "stars layer" : "no stars layer");
        ToolsWindow w(SourceOf(3, withStars));
        ASSERT_TRUE(w.window);
        w.Open(QStringLiteral("stars"), &EditorViewModel::StarsToolOpen);
        // A card is dimmed through the style class "unavailable" in its classes list. The lambda
        // looks the card up afresh at each call, so it can be used again after every change of
        // tools.
        const auto dimmed = [&] {
            return w.Item("starsCard")->property("classes").toStringList().contains(QStringLiteral("unavailable"));
        };
        // Before the search: no tool, no note.
        w.vm.ApplyToolChoice(BeforeDiscovery());
        QTest::qWait(5);
        // A picture that already has a stars layer says "Separated" while no tool is usable, and
        // its card is not dimmed, because the layer can still be worked with.
        EXPECT_EQ(w.Badge("stars"), withStars ? QStringLiteral("Separated") : QStringLiteral("Unavailable"));
        EXPECT_EQ(dimmed(), !withStars);
        EXPECT_FALSE(w.Shows("starToolNote"));
        EXPECT_EQ(w.Shows("starButtons"), withStars);
        // After it, with no tool found.
        w.vm.ApplyToolChoice(ChooseTools(Facts(false, false, false)));
        QTest::qWait(5);
        EXPECT_EQ(w.Badge("stars"), withStars ? QStringLiteral("Separated") : QStringLiteral("Unavailable"));
        EXPECT_EQ(dimmed(), !withStars);
        EXPECT_EQ(w.Shows("starsIntro"), withStars);
        EXPECT_FALSE(w.Shows("removeStarsButton"));
        // With a stars layer but no tool the button stays in view and is merely disabled. Without
        // the layer it is hidden, so its enabled state is checked only in the first case.
        EXPECT_EQ(w.Shows("StarsFromButton"), withStars);
        if (withStars) {
            EXPECT_FALSE(w.Item("StarsFromButton")->isEnabled());
        }
        EXPECT_EQ(w.Shows("dropStarsButton"), withStars);
        EXPECT_TRUE(w.Shows("starToolNote"));
        // The note must be the StarsMissing text that Facts put in, passed through ChooseTools and
        // the view model unchanged.
        EXPECT_EQ(w.Item("starToolNote")->property("text").toString(), missing);
        EXPECT_FALSE(w.HasTextIn("starsCard", QStringLiteral("Open Settings…"))) << missing.toStdString();
        EXPECT_FALSE(w.Shows("unscreenBox"));
        // After it, with StarXTerminator.
        w.vm.ApplyToolChoice(ChooseTools(Facts(true, true, true)));
        QTest::qWait(5);
        // Once a tool is usable its name takes over the badge, also for a picture with separated
        // stars, which said "Separated" until now.
        EXPECT_EQ(w.Badge("stars"), QStringLiteral("StarXTerminator"));
        EXPECT_FALSE(dimmed());
        // Removing stars is offered only while there is no stars layer; taking stars from
        // elsewhere is offered both ways.
        w.ExpectRows({{"starsIntro", true}, {"removeStarsButton", !withStars}, {"StarsFromButton", true}});
        EXPECT_TRUE(w.Item("StarsFromButton")->isEnabled());
        EXPECT_EQ(w.Shows("dropStarsButton"), withStars);
        EXPECT_FALSE(w.Shows("starToolNote"));
        EXPECT_TRUE(w.Shows("unscreenBox"));
        // StarNet2 through the routing: its name, no unscreening.
        w.vm.ApplyToolChoice(ChooseTools(Facts(true, true, true, true)));
        QTest::qWait(5);
        EXPECT_EQ(w.Badge("stars"), QStringLiteral("StarNet2"));
        EXPECT_FALSE(w.Shows("unscreenBox"));
        if (!withStars) {
            // Read only without a stars layer, where the button is on show. Comparing just the
            // beginning leaves the rest of the tip free to change.
            EXPECT_TRUE(w.Item("removeStarsButton")->property("tip").toString().startsWith(QStringLiteral("StarNet2")));
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(ToolsTabTest, TheSharpenCardShowsTheRowsOfItsMethod) {
    WarningCounter warnings;
    {
        ToolsWindow w(SourceOf(3, false));
        ASSERT_TRUE(w.window);
        w.Open(QStringLiteral("sharpen"), &EditorViewModel::SharpenOpen);
        // Before the search: nothing to set and no button.
        w.vm.ApplyToolChoice(BeforeDiscovery());
        QTest::qWait(5);
        // The badge already names the tool that is hoped for while the card is still unavailable,
        // so the badge alone does not tell whether sharpening can run.
        EXPECT_EQ(w.Badge("sharpen"), QStringLiteral("BlurXTerminator"));
        EXPECT_FALSE(w.Shows("sharpenSettings"));
        EXPECT_FALSE(w.Shows("sharpenButton"));
        EXPECT_TRUE(w.Item("sharpenCard")->property("classes").toStringList().contains(QStringLiteral("unavailable")));
        // BlurXTerminator.
        w.vm.ApplyToolChoice(ChooseTools(Facts(true, true, true)));
        // Both switches decide which rows appear, so they are set explicitly instead of relying on
        // the editor's defaults.
        w.vm.SetBlurCorrectOnly(false);
        w.vm.SetBlurAutoPsf(true);
        QTest::qWait(5);
        EXPECT_EQ(w.Badge("sharpen"), QStringLiteral("BlurXTerminator"));
        // The strength row belongs to the built-in method and stays hidden here. The blur-size row
        // is hidden for another reason: its size is found automatically until the switch is turned
        // off further down.
        w.ExpectRows({{"correctOnlyBox", true}, {"strengthRow", false}, {"starsRow", true}, {"nebulosityRow", true},
                      {"halosRow", true}, {"autoPsfBox", true}, {"psfRow", false}, {"sharpenButton", true},
                      {"blurToolNote", false}});
        auto* stars = w.Item("starsRow")->property("slider").value<QQuickItem*>();
        // The stars slider ends at 0.7, not at 1.
        EXPECT_DOUBLE_EQ(stars->property("to").toDouble(), 0.7);
        w.vm.SetBlurHalos(0.25);
        // Halos can go either way, so a positive value carries its sign, while zero is written as
        // a bare "0" and not as "+0.00".
        EXPECT_EQ(w.Item("halosRow")->property("valueText").toString(), QStringLiteral("+0.25"));
        w.vm.SetBlurHalos(0);
        EXPECT_EQ(w.Item("halosRow")->property("valueText").toString(), QStringLiteral("0"));
        w.vm.SetBlurAutoPsf(false);
        QTest::qWait(5);
        EXPECT_TRUE(w.Shows("psfRow"));
        // Correct only hides the three sliders and the blur-size settings together.
        w.vm.SetBlurCorrectOnly(true);
        QTest::qWait(5);
        EXPECT_FALSE(w.Shows("starsRow"));
        EXPECT_FALSE(w.Shows("autoPsfBox"));
        EXPECT_FALSE(w.Shows("psfRow"));
        EXPECT_TRUE(w.Shows("sharpenButton"));
        // Undone before the tool changes. The automatic blur size stays off from the step above,
        // and that is why psfRow is expected among the rows of the built-in method.
        w.vm.SetBlurCorrectOnly(false);
        // The built-in deconvolution.
        w.vm.ApplyToolChoice(ChooseTools(Facts(false, false, false)));
        QTest::qWait(5);
        EXPECT_EQ(w.Badge("sharpen"), QStringLiteral("Built-in"));
        w.ExpectRows({{"correctOnlyBox", false}, {"strengthRow", true}, {"starsRow", false}, {"nebulosityRow", false},
                      {"halosRow", false}, {"autoPsfBox", true}, {"psfRow", true}, {"blurToolNote", true}});
        EXPECT_FALSE(w.Item("sharpenCard")->property("classes").toStringList().contains(QStringLiteral("unavailable")));
        // Strength and Nebulosity are one value.
        w.vm.SetBlurNonstellar(0.8);
        // Both rows are read although only the strength row is shown here; the hidden one has to
        // follow so that it is right when BlurXTerminator comes back.
        EXPECT_EQ(w.Item("strengthRow")->property("valueText").toString(), QStringLiteral("0.80"));
        EXPECT_EQ(w.Item("nebulosityRow")->property("valueText").toString(), QStringLiteral("0.80"));
        // The noise card names its method.
        EXPECT_EQ(w.Badge("denoise"), QStringLiteral("Built-in"));
        w.vm.ApplyToolChoice(ChooseTools(Facts(true, true, true)));
        QTest::qWait(5);
        EXPECT_EQ(w.Badge("denoise"), QStringLiteral("NoiseXTerminator"));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(ToolsTabTest, ARunningStepDisablesCalibrationButNotGradientRemoval) {
    WarningCounter warnings;
    {
        ToolsWindow w(SourceOf(3, false));
        ASSERT_TRUE(w.window);
        w.Open(QStringLiteral("colorcal"), &EditorViewModel::ColorCalOpen);
        EXPECT_TRUE(w.Item("calibrateButton")->isEnabled());
        EXPECT_TRUE(w.Item("pickBackgroundButton")->isEnabled());
        // "Pick background…" follows the view model both ways round.
        orvella::testsupport::Click(w.window.get(), w.Item("pickBackgroundButton"));
        // The first click has to reach the view model and come back as the button's checked state;
        // the second has to undo both. Checking only one side would miss a button that merely
        // toggles itself.
        EXPECT_TRUE(w.vm.PickingBackground());
        EXPECT_TRUE(w.Item("pickBackgroundButton")->property("checked").toBool());
        orvella::testsupport::Click(w.window.get(), w.Item("pickBackgroundButton"));
        EXPECT_FALSE(w.vm.PickingBackground());
        EXPECT_FALSE(w.Item("pickBackgroundButton")->property("checked").toBool());
        w.vm.SetBusy(true);
        QTest::qWait(5);
        EXPECT_FALSE(w.Item("calibrateButton")->isEnabled());
        EXPECT_FALSE(w.Item("pickBackgroundButton")->isEnabled());
        // Opened while the step is still running, so folding has to keep working when the view
        // model is busy.
        w.Open(QStringLiteral("gradient"), &EditorViewModel::GradientOpen);
        EXPECT_TRUE(w.Shows("removeGradientButton"));
        EXPECT_TRUE(w.Item("removeGradientButton")->isEnabled());
        w.vm.SetBusy(false);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// A double-click on a slider puts its own property back to the editor's default, and no other.
TEST(ToolsTabTest, ADoubleClickResetsTheSlidersOwnProperty) {
    WarningCounter warnings;
    {
        ToolsWindow w(SourceOf(3, false));
        ASSERT_TRUE(w.window);
        w.Open(QStringLiteral("gradient"), &EditorViewModel::GradientOpen);
        // An assertion in here leaves only the lambda, not the test; the value checks after the
        // call then fail in their turn.
        const auto doubleClick = [&](const char* row) {
            auto* slider = w.Item(row)->property("slider").value<QQuickItem*>();
            ASSERT_TRUE(slider);
            // The rows move while the method's rows come and go: click only once the slider has
            // stayed put (a busy machine lays the column out late).
            const auto middleOf = [slider] {
                // Scene coordinates are the window's own, which is what the mouse event expects.
                return slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2)).toPoint();
            };
            QPoint middle = middleOf();
            // Two readings at least 20 ms apart have to agree before the click. If the slider
            // moves from y = 300 to y = 340 between two readings, 340 becomes the new reference
            // and another round follows, for up to 5 seconds.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Handles events between the readings; without that the layout could not go on
                    // and the slider would seem to be at rest.
                    QTest::qWait(20);
                    const QPoint now = middleOf();
                    // A slider that has not been laid out yet has no width and also stays put, so
                    // standing still is not enough.
                    const bool still = now == middle && slider->width() > 0;
                    middle = now;
                    return still;
                },
                5000));
            QTest::mouseDClick(w.window.get(), Qt::LeftButton, Qt::NoModifier, middle);
        };
        // Member pointers let one loop drive three properties through their own getter and setter.
        // The moved value differs from the reset value in each row, so a double-click that does
        // nothing cannot pass.
        const struct {
            int method;
            const char* row;
            double (EditorViewModel::*value)() const;
            void (EditorViewModel::*set)(const double&);
            double moved, reset;
            const char* text;
        } cases[] = {
            {1, "gradientSmoothingRow", &EditorViewModel::GradientSmoothing, &EditorViewModel::SetGradientSmoothing, 0.8, 0.3, "0.30"},
            {2, "gradientDegreeRow", &EditorViewModel::GradientDegree, &EditorViewModel::SetGradientDegree, 5, 1, "1"},
            {2, "gradientSmoothnessRow", &EditorViewModel::GradientSmoothness, &EditorViewModel::SetGradientSmoothness, 3.5, 1, "1.0"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.row);
            w.vm.SetGradientMethodIndex(c.method);
            // The rows of methods 1 and 2 show only while their tool counts as found, and a hidden
            // slider cannot be clicked.
            w.vm.SetGradientAvailable(true);
            // The bystander: it is switched on here and must still be on after the double-click,
            // which shows that the reset touched only the slider's own property.
            w.vm.SetGradientDivide(true);
            (w.vm.*c.set)(c.moved);
            QTest::qWait(10);
            ASSERT_TRUE(w.Shows(c.row));
            doubleClick(c.row);
            (void)QTest::qWaitFor([&] { return (w.vm.*c.value)() == c.reset; }, 2000);
            // The result of the wait is dropped on purpose: after a timeout this comparison fails
            // and prints the value that was actually reached.
            EXPECT_DOUBLE_EQ((w.vm.*c.value)(), c.reset);
            // Each row has its own number of decimals: 0.3 reads "0.30", complexity 1 reads "1"
            // and smoothness 1 reads "1.0".
            EXPECT_EQ(w.Item(c.row)->property("valueText").toString(), QString::fromLatin1(c.text));
            EXPECT_TRUE(w.vm.GradientDivide());
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(ToolsTabTest, TheGrabbedTabIsNotBlank) {
    WarningCounter warnings;
    {
        ToolsWindow w(SourceOf(3, true));
        ASSERT_TRUE(w.window);
        w.vm.ApplyToolChoice(ChooseTools(Facts(true, true, true)));
        w.Open(QStringLiteral("stars"), &EditorViewModel::StarsToolOpen);
        QTest::qWait(50);
        const QImage shot = w.window->grabWindow();
        // Fatal, because the pixel reads below need a real image.
        ASSERT_FALSE(shot.isNull());
        // The tab begins at 4, 4, so this pixel lies in the margin and has the window's background
        // color.
        const QRgb first = shot.pixel(2, 2);
        int differing = 0;
        // Looks at every fourth pixel both ways. A full 380 by 1500 grab gives 95 × 375 = 35625
        // samples, of which more than 200, well under one percent, must differ from the
        // background.
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) differing += shot.pixel(x, y) != first;
        EXPECT_GT(differing, 200);
        // Setting the variable to a path keeps the picture for a look by eye; when it is unset
        // nothing is written, and the test's result does not depend on it.
        if (const char* out = std::getenv("ORVELLA_TOOLS_TAB_PNG")) shot.save(QString::fromLocal8Bit(out));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
