// The screening card over the real screening rules (on a stand-in window): the six threshold
// sliders snap, never take the focus, and go back to the "Balanced" values on a double-click; the
// FWHM limit's text and unit; the reject-for boxes show what the view model keeps; the card
// narrows to the window and its body scrolls between the header and footer that stay; a press on
// the backdrop closes it, one on the card does not. No QML warning on the way.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "DialogTestSupport.h"
#include "app/shell/WarningCounter.h"
#include "support/TextPixels.h"
#include "../viewmodels/ScreeningRulesFakes.h"

namespace halvora::app {
namespace {

using views::testing::ClickAt;
using views::testing::Middle;
using views::testing::Scene;
using views::testing::StandIn;

constexpr const char* kReal = R"(
import QtQuick
import Orvella.Views
Item {
    property var vm
    ScreeningOverlay { anchors.fill: parent; vm: parent.vm; shown: true }
}
)";

void DoubleClick(QQuickWindow* window, QQuickItem* item, double fraction) {
    const QPoint at = item->mapToScene(QPointF(item->width() * fraction, item->height() / 2)).toPoint();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

struct SliderCase {
    const char* name;
    double away;
    double balanced;
};

// Each slider moved away, then double-clicked: the "Balanced" profile's value comes back.
const SliderCase kSliders[] = {
    {"TrailPercentLimit", 30, 16}, {"DimmerStarsPercent", 40, 20}, {"HaloRatio", 1.6, 1.2},
    {"CloudThreshold", 0.7, 0.2},  {"MinAltitude", 35, 20},        {"MaxFwhm", 5, 0},
};

TEST(ScreeningOverlay, SlidersSnapStayUnfocusableAndDoubleClickBackToBalanced) {
    WarningCounter warnings;
    rules_fakes::FakeRules rules;
    ScreeningRulesViewModel& vm = rules.Model;
    Scene scene;
    ASSERT_TRUE(scene.Load(kReal, {{"vm", QVariant::fromValue<QObject*>(&vm)}}, {1440, 1000}));
    for (const SliderCase& c : kSliders) {
        SCOPED_TRACE(c.name);
        auto* slider = scene.Item((std::string("Slider") + c.name).c_str());
        ASSERT_TRUE(slider);
        EXPECT_EQ(slider->property("focusPolicy").toInt(), int(Qt::NoFocus));
        EXPECT_EQ(slider->property("snapMode").toInt(), 1);  // Slider.SnapAlways
        ASSERT_TRUE(vm.setProperty(c.name, c.away));
        EXPECT_NEAR(slider->property("value").toDouble(), c.away, 1e-9);
        DoubleClick(scene.Window(), slider, 0.9);
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(vm.property(c.name).toDouble() - c.balanced) < 1e-9; }, 2000))
            << vm.property(c.name).toDouble();
        EXPECT_NEAR(slider->property("value").toDouble(), c.balanced, 1e-9);
        EXPECT_FALSE(slider->hasActiveFocus());
    }
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(ScreeningOverlay, MaxFwhmReadsOffOrPixelsAndTheUnitSwitchKeepsTheNumber) {
    WarningCounter warnings;
    rules_fakes::FakeRules rules;
    ScreeningRulesViewModel& vm = rules.Model;
    Scene scene;
    ASSERT_TRUE(scene.Load(kReal, {{"vm", QVariant::fromValue<QObject*>(&vm)}}, {1440, 1000}));
    auto* value = scene.Item("ValueMaxFwhm");
    vm.SetMaxFwhmInPixels(true);
    vm.SetMaxFwhm(0);
    EXPECT_EQ(value->property("text").toString(), "off");
    vm.SetMaxFwhm(3.5);
    EXPECT_EQ(value->property("text").toString(), "3.5 px");
    ClickAt(scene.Window(), scene.Item("FwhmArcsec"));
    EXPECT_TRUE(vm.MaxFwhmInArcsec());
    EXPECT_FALSE(scene.Item("FwhmPixels")->property("checked").toBool());
    EXPECT_DOUBLE_EQ(vm.MaxFwhm(), 3.5);
    EXPECT_EQ(value->property("text").toString(), QString::fromUtf8("3.5″"));
    ClickAt(scene.Window(), scene.Item("FwhmPixels"));
    EXPECT_TRUE(vm.MaxFwhmInPixels());
    EXPECT_FALSE(scene.Item("FwhmArcsec")->property("checked").toBool());
    // The value texts of the other rows.
    vm.SetHaloRatio(1.2);
    EXPECT_EQ(scene.Item("ValueHaloRatio")->property("text").toString(), QString::fromUtf8("1.20×"));
    vm.SetMinAltitude(20);
    EXPECT_EQ(scene.Item("ValueMinAltitude")->property("text").toString(), QString::fromUtf8("20°"));
    // No AI model section while AI scoring is off.
    EXPECT_FALSE(scene.Visible("AiModelSection"));
    EXPECT_EQ(warnings.Count(), 0);
}

constexpr const char* kStandInScene = R"(
import QtQuick
import Orvella.Views
Item {
    property var fake
    ScreeningOverlay { anchors.fill: parent; vm: parent.fake; ai: parent.fake.AiScore }
}
)";

// The screening members the card binds, as stand-ins (network scoring's under AiScore); like the
// view model, it refuses to untick the last ticked kind of problem.
struct ScreeningStandIn {
    ScreeningStandIn() {
        fake.Set("Profiles", views::testing::ListOf({&balanced, &strict, &custom}));
        fake.Set("SelectedProfile", balanced.Value());
        fake.Set("AiScore", aiScore.Value());
        for (const char* kind : kKinds) fake.Set(kind, std::string(kind) == "RejectClouds");
        fake.AddCommand("SaveProfileCommand");
        fake.AddCommand("DeleteProfileCommand", false);
        fake.AddCommand("ResetThresholdsCommand");
        fake.AddCommand("CloseScreeningCommand");
        QObject::connect(fake.Object(), &QQmlPropertyMap::valueChanged, fake.Object(), [this](const QString& key, const QVariant& value) {
            if (!key.startsWith("Reject") || value.toBool()) return;
            for (const char* kind : kKinds)
                if (fake.Get(kind).toBool()) return;
            fake.Set(key.toLatin1().constData(), true);
            fake.Set("Status", "At least one kind of problem has to stay ticked.");
        });
    }
    static constexpr const char* kKinds[] = {"RejectClouds", "RejectBrightSky", "RejectRoundness", "RejectSoft"};
    StandIn balanced{{"Label", "Balanced"}}, strict{{"Label", "Strict"}}, custom{{"Label", "Custom"}};
    StandIn aiScore{{"UseCnn", false}};
    StandIn fake{{"IsScreeningVisible", true},
                 {"PresetDescription", "The usual choice: rejects clear failures and keeps borderline frames."},
                 {"TrailPercentLimit", 16.0}, {"DimmerStarsPercent", 20.0}, {"HaloRatio", 1.2},
                 {"CloudThreshold", 0.2}, {"MinAltitude", 20.0}, {"MaxFwhm", 0.0},
                 {"MaxFwhmInPixels", true}, {"MaxFwhmInArcsec", false}, {"MaxFwhmText", "off"},
                 {"Status", ""}};
};

TEST(ScreeningOverlay, RejectBoxesShowWhatTheViewModelKeepsAndBackdropAloneCloses) {
    WarningCounter warnings;
    ScreeningStandIn s;
    StandIn& fake = s.fake;
    Scene scene;
    ASSERT_TRUE(scene.Load(kStandInScene, {{"fake", fake.Value()}}, {1440, 1000}));
    ClickAt(scene.Window(), scene.Item("RejectSoft"));
    EXPECT_TRUE(fake.Get("RejectSoft").toBool());
    ClickAt(scene.Window(), scene.Item("RejectSoft"));
    EXPECT_FALSE(fake.Get("RejectSoft").toBool());
    // A refused untick of the last ticked kind: the box shows what the view model kept.
    auto* clouds = scene.Item("RejectClouds");
    ClickAt(scene.Window(), clouds);
    EXPECT_TRUE(fake.Get("RejectClouds").toBool());
    EXPECT_TRUE(clouds->property("checked").toBool());
    EXPECT_EQ(fake.Get("Status").toString(), "At least one kind of problem has to stay ticked.");

    // "Delete" follows its command; "Done" runs the close command.
    EXPECT_FALSE(scene.Item("DeleteProfileButton")->isEnabled());
    ClickAt(scene.Window(), scene.Item("CloseScreeningButton"));
    EXPECT_EQ(fake.Runs("CloseScreeningCommand"), 1);
    // The profile box shows the selected profile's label; the description follows.
    EXPECT_EQ(scene.Item("ProfileBox")->property("currentIndex").toInt(), 0);
    EXPECT_EQ(scene.Item("PresetDescription")->property("text").toString(),
              QStringLiteral("The usual choice: rejects clear failures and keeps borderline frames."));
    EXPECT_DOUBLE_EQ(orvella::testsupport::TextPixels(scene.Item("PresetDescription")), 11.5);

    // A press on the card stays there; a press beside it closes the overlay.
    auto* card = scene.Item("OverlayCard");
    QTest::mouseClick(scene.Window(), Qt::LeftButton, Qt::NoModifier, card->mapToScene(QPointF(6, 6)).toPoint());
    EXPECT_TRUE(fake.Get("IsScreeningVisible").toBool());
    QTest::mouseClick(scene.Window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(fake.Get("IsScreeningVisible").toBool());
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(ScreeningOverlay, CardNarrowsToTheWindowAndItsBodyScrollsBetweenHeaderAndFooter) {
    WarningCounter warnings;
    ScreeningStandIn s;
    Scene scene;
    ASSERT_TRUE(scene.Load(kStandInScene, {{"fake", s.fake.Value()}}, {1440, 1000}));
    auto* card = scene.Item("OverlayCard");
    EXPECT_DOUBLE_EQ(card->width(), 900);
    scene.Resize({700, 420});
    EXPECT_DOUBLE_EQ(card->width(), 700 - 24);
    EXPECT_DOUBLE_EQ(card->height(), 420 - 24);
    auto* body = scene.Item("ScreeningBody");
    EXPECT_GT(body->property("contentHeight").toDouble(), body->height());
    // Header and footer stay inside the card.
    auto* done = scene.Item("CloseScreeningButton");
    const QPointF bottom = done->mapToItem(card, QPointF(0, done->height()));
    EXPECT_LE(bottom.y(), card->height());
    EXPECT_TRUE(done->isVisible());
    EXPECT_EQ(warnings.Count(), 0);
}

// Every threshold's value and hint stay inside the card, in the wide card and in one narrowed to a
// small window: the value is never cut at the card's edge and a hint wraps inside its column.
TEST(ScreeningOverlay, TheThresholdColumnFitsInsideTheCard) {
    WarningCounter warnings;
    ScreeningStandIn s;
    Scene scene;
    ASSERT_TRUE(scene.Load(kStandInScene, {{"fake", s.fake.Value()}}, {1440, 1000}));
    auto* card = scene.Item("OverlayCard");
    ASSERT_TRUE(card);
    for (const QSize size : {QSize(1440, 1000), QSize(1366, 768), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        scene.Resize(size);
        QTest::qWait(20);
        const qreal inner = card->width() - 22;  // the body's right padding
        for (const char* name : {"TrailPercentLimit", "DimmerStarsPercent", "HaloRatio", "CloudThreshold", "MinAltitude", "MaxFwhm"}) {
            auto* value = scene.Item((std::string("Value") + name).c_str());
            ASSERT_TRUE(value) << name;
            const qreal right = value->mapToItem(card, QPointF(value->width(), 0)).x();
            EXPECT_LE(right, inner + 0.5) << name;
            // The whole value is drawn: its text is no wider than its box.
            EXPECT_LE(value->property("contentWidth").toReal(), value->width() + 0.5) << name;
        }
        QList<QQuickItem*> hints;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == QLatin1String("ThresholdHint") && child->isVisible()) hints << child;
                collect(child);
            }
        };
        collect(card);
        ASSERT_EQ(hints.size(), 5);
        hints << scene.Item("FwhmUnitRow");
        for (QQuickItem* hint : hints)
            EXPECT_LE(hint->mapToItem(card, QPointF(hint->width(), 0)).x(), inner + 0.5)
                << hint->property("text").toString().toStdString();
    }
    EXPECT_EQ(warnings.Count(), 0);
}

// The Max FWHM unit line: its "off" note stays beside the unit choice, on the choice's line and
// inside the card, whatever the card's width; wrapped apart it read as a stray line of its own.
TEST(ScreeningOverlay, TheFwhmOffNoteStaysOnTheUnitChoicesLine) {
    WarningCounter warnings;
    ScreeningStandIn s;
    Scene scene;
    ASSERT_TRUE(scene.Load(kStandInScene, {{"fake", s.fake.Value()}}, {1440, 1000}));
    auto* card = scene.Item("OverlayCard");
    auto* row = scene.Item("FwhmUnitRow");
    ASSERT_TRUE(card && row);
    QQuickItem* note = nullptr;
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->property("text").toString() == QStringLiteral("\u00B7 0 = off")) note = child;
            find(child);
        }
    };
    find(row);
    ASSERT_TRUE(note);
    for (const QSize size : {QSize(1600, 1000), QSize(1440, 900), QSize(1366, 768), QSize(1280, 720), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        scene.Resize(size);
        QTest::qWait(20);
        const auto middle = [&](QQuickItem* item) { return item->mapToItem(card, QPointF(0, item->height() / 2)).y(); };
        auto* pixels = scene.Item("FwhmPixels");
        auto* arcsec = scene.Item("FwhmArcsec");
        ASSERT_TRUE(pixels && arcsec);
        EXPECT_NEAR(middle(note), middle(pixels), 1.0);
        EXPECT_NEAR(middle(arcsec), middle(pixels), 1.0);
        const qreal inner = card->width() - 22;  // the body's right padding
        EXPECT_LE(note->mapToItem(card, QPointF(note->width(), 0)).x(), inner + 0.5);
        // A wrapped line follows the one above it closely, as a hint's second line does.
        EXPECT_LE(row->height(), 2 * 20 + 0.5);
    }
    EXPECT_EQ(warnings.Count(), 0);
}

TEST(ScreeningOverlay, HoveredResetSliderInALoaderGoesAwayQuietly) {
    WarningCounter warnings;
    rules_fakes::FakeRules rules;
    ScreeningRulesViewModel& vm = rules.Model;
    {
        Scene scene;
        ASSERT_TRUE(scene.Load(R"(
import QtQuick
import QtQuick.Controls
import Orvella.Shell
Item {
    property var vm
    Loader {
        anchors.fill: parent
        sourceComponent: Slider { objectName: "slider"; width: 300; from: 0; to: 45; hoverEnabled: true; SliderReset.property: "MinAltitude" }
    }
}
)", {{"vm", QVariant::fromValue<QObject*>(&vm)}}, {400, 200}));
        auto* slider = scene.Item("slider");
        ASSERT_TRUE(slider);
        QTest::mouseMove(scene.Window(), views::testing::Middle(slider));
        ASSERT_TRUE(QTest::qWaitFor([&] { return slider->property("hovered").toBool(); }));
    }
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
