// The noise-reduction settings: which controls show for each choice, the options and tool
// arguments they give, seeding, loading, defaults; and the panel that shows them.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/edit/DenoiseSettings.h"
#include "core/NumberFormat.h"
#include "app/shell/WarningCounter.h"
#include "support/QtTestMain.h"

using namespace halvora::app;
using orvella::testsupport::FindByName;

namespace {

// Sets choices on the noise-reduction settings and checks what follows from them: the rows and
// labels that show, the tool arguments, and the change signal. The matrix test takes one table row
// at a time, applies its four choices to a new object and compares everything else in the row. The
// other tests also start from a default-constructed object, so their expected numbers rest on its
// initial values. The last test binds the QML view to such an object and reads rows and texts back
// by object name, ending with a count of the warnings raised on the way.
struct Shown {
    // The table fills this struct by position, and eleven bools in a row convert silently, so
    // swapping two fields here changes the meaning of each case without a compile error.
    bool Full, IsColour, SeparateColor, SeparateFrequency;
    // What shows: strength, HF intensity, HF colour, LF intensity, LF colour, scale, colour box.
    bool Strength, HfI, HfC, LfI, LfC, Scale, ColorBox;
    // Labels are compared even where their row is hidden: the mono case expects "HF color" with
    // HfC false.
    const char* HfILabel;
    const char* HfCLabel;
    const char* LfILabel;
};

class ShownMatrix : public ::testing::TestWithParam<Shown> {};

TEST_P(ShownMatrix, RowsAndLabelsFollowTheChoices) {
    const Shown c = GetParam();
    // Only visibility and labels are compared, so amounts copied by the separation setters play no
    // part.
    DenoiseSettings s;
    s.SetFull(c.Full);
    s.SetIsColour(c.IsColour);
    s.SetSeparateColor(c.SeparateColor);
    s.SetSeparateFrequency(c.SeparateFrequency);
    EXPECT_EQ(s.ShowStrength(), c.Strength);
    EXPECT_EQ(s.ShowHfIntensity(), c.HfI);
    EXPECT_EQ(s.ShowHfColor(), c.HfC);
    EXPECT_EQ(s.ShowLfIntensity(), c.LfI);
    EXPECT_EQ(s.ShowLfColor(), c.LfC);
    EXPECT_EQ(s.ShowScale(), c.Scale);
    EXPECT_EQ(s.ShowColorSeparation(), c.ColorBox);
    EXPECT_EQ(s.HfIntensityLabel(), QString::fromUtf8(c.HfILabel));
    EXPECT_EQ(s.HfColorLabel(), QString::fromUtf8(c.HfCLabel));
    EXPECT_EQ(s.LfIntensityLabel(), QString::fromUtf8(c.LfILabel));
}

// The expected pattern for a full tool: HF intensity shows with either separation on, HF colour
// with colour separation, LF intensity and the scale with frequency separation, and LF colour
// needs both. The single strength shows when neither is on.
INSTANTIATE_TEST_SUITE_P(
    Denoise, ShownMatrix,
    ::testing::Values(
        // Full, colour, both separations: the four amounts and the scale.
        Shown{true, true, true, true, false, true, true, true, true, true, true, "HF intensity", "HF color",
              "LF intensity"},
        // Mono: the colour box hides and Color is off whatever SeparateColor holds.
        Shown{true, false, true, true, false, true, false, true, false, true, false, "HF", "HF color", "LF"},
        // Colour separation alone.
        Shown{true, true, true, false, false, true, true, false, false, false, true, "Intensity", "Color",
              "LF intensity"},
        // Frequency separation alone.
        Shown{true, true, false, true, false, true, false, true, false, true, true, "HF", "HF color", "LF"},
        // Neither.
        Shown{true, true, false, false, true, false, false, false, false, false, true, "HF", "Color", "LF"},
        // DeepSNR takes a strength only.
        Shown{false, true, true, true, true, false, false, false, false, false, false, "HF", "Color", "LF"}));

// Comparing the finished argument list pins the option names, their order and the number text
// together.
std::vector<std::string> Args(const DenoiseSettings& s) { return s.ToOptions().Arguments(); }

TEST(DenoiseSettings, InitialSettingsGiveTheFourAmountsScaleAndOneIteration) {
    DenoiseSettings s;
    EXPECT_EQ(Args(s), (std::vector<std::string>{"--dihf", "0.35", "--dchf", "0.55", "--dilf", "0.15", "--dclf", "0.5",
                                                 "--fs", "30", "--it", "1"}));
    // Frequency separation stays on, so the scale remains; the two intensities keep 0.35 and 0.15
    // under the shorter names, and the colour amounts drop out.
    s.SetSeparateColor(false);
    EXPECT_EQ(Args(s), (std::vector<std::string>{"--dhf", "0.35", "--dlf", "0.15", "--fs", "30", "--it", "1"}));
    s.SetFull(false);
    // Only the strength reaches a strength-only tool.
    EXPECT_EQ(Args(s), (std::vector<std::string>{"--dn", "0.4", "--it", "1"}));
    // The frequency choice is still on in the object; it is the tool being strength-only that
    // keeps it out of the options.
    EXPECT_FALSE(s.ToOptions().Separated());
}

TEST(DenoiseSettings, ToOptionsRoundsIterationsAndScaleHalvesToEven) {
    DenoiseSettings s;
    // 2.5 and 30.5 are exact in binary, so these are true ties: both go down to the even
    // neighbour, where rounding halves up would give 3 and 31.
    s.SetIterations(2.5);
    s.SetScale(30.5);
    EXPECT_EQ(s.ToOptions().Iterations, 2);
    EXPECT_EQ(s.ToOptions().Scale, 30);
    // A tie that goes up, which tells halves-to-even from plain truncation.
    s.SetIterations(3.5);
    EXPECT_EQ(s.ToOptions().Iterations, 4);
}

TEST(DenoiseSettings, TurningOnOneSeparationSeedsTheAmountsAndRaisesChangedOnce) {
    DenoiseSettings s;
    // Both separations start on, so they are switched off first; otherwise the later setters would
    // change nothing and seed nothing.
    s.SetSeparateColor(false);
    s.SetSeparateFrequency(false);
    s.SetStrength(0.6);
    QSignalSpy changed(&s, &DenoiseSettings::Changed);
    // Four amounts are overwritten with the strength, yet listeners hear one signal for the whole
    // change.
    s.SetSeparateFrequency(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(s.HfIntensity(), 0.6);
    EXPECT_DOUBLE_EQ(s.HfColor(), 0.6);
    EXPECT_DOUBLE_EQ(s.LfIntensity(), 0.6);
    EXPECT_DOUBLE_EQ(s.LfColor(), 0.6);
    // The second separation keeps the amounts.
    s.SetHfIntensity(0.2);
    changed.clear();
    // Seeding belongs to the step from no separation to one. Seeding again here would put 0.6 over
    // the user's 0.2.
    s.SetSeparateColor(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(s.HfIntensity(), 0.2);
}

TEST(DenoiseSettings, LoadRaisesNothingAndDoesNotSeed) {
    DenoiseSettings s;
    // With both off, the load below turns a separation on, the same change that seeds through the
    // setter. Seeding would leave 0.7 in both intensities instead of 0.1 and 0.2.
    s.SetSeparateColor(false);
    s.SetSeparateFrequency(false);
    QSignalSpy changed(&s, &DenoiseSettings::Changed);
    halvora::engine::edit::DenoiseOptions o;
    o.Strength = 0.7;
    o.SeparateFrequency = true;
    o.HfIntensity = 0.1;
    o.LfIntensity = 0.2;
    s.Load(o);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_DOUBLE_EQ(s.HfIntensity(), 0.1);
    EXPECT_DOUBLE_EQ(s.LfIntensity(), 0.2);
    EXPECT_TRUE(s.SeparateFrequency());
    // After loading, changes raise again.
    s.SetStrength(0.3);
    // The spy was not cleared, so one is the total: none from the load, one from this setter.
    EXPECT_EQ(changed.count(), 1);
}

TEST(DenoiseSettings, DefaultsForTheSlidersOnly) {
    DenoiseSettings s;
    EXPECT_EQ(s.DefaultOf(QStringLiteral("Iterations")), 1.0);
    EXPECT_EQ(s.DefaultOf(QStringLiteral("Scale")), 30.0);
    EXPECT_EQ(s.DefaultOf(QStringLiteral("HfColor")), 0.55);
    // The on/off choices have no default to offer, and the result tests as false.
    EXPECT_FALSE(s.DefaultOf(QStringLiteral("Full")));
    EXPECT_FALSE(s.DefaultOf(QStringLiteral("SeparateColor")));
    // Names are case-sensitive: "Scale" has a default, "scale" does not.
    EXPECT_FALSE(s.DefaultOf(QStringLiteral("scale")));
}

TEST(DenoiseSettingsView, LoadsWithoutWarningsAndShowsTheFullColourRows) {
    // Qt Quick Controls takes its style before the first controls are loaded, so this precedes the
    // engine.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    WarningCounter warnings;
    {
        // Declared before the engine and the root so that it is destroyed after them; bindings in
        // the view read it until the view is gone.
        DenoiseSettings settings;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/DenoiseSettingsView.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QQuickWindow window;
        window.resize(360, 400);
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{"vm", QVariant::fromValue(&settings)}}));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto* view = qobject_cast<QQuickItem*>(root.get());
        // This sets the visual parent alone; the unique_ptr still owns the view and deletes it
        // before the window goes.
        view->setParentItem(window.contentItem());
        view->setWidth(360);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // An item that is not found counts as hidden, so each name checked as hidden is also
        // checked as visible at another point.
        const auto visible = [&](const char* name) {
            QObject* item = FindByName(view, QString::fromUtf8(name));
            return item && item->property("visible").toBool();
        };
        EXPECT_TRUE(visible("separateColorBox"));
        EXPECT_TRUE(visible("separateFrequencyBox"));
        EXPECT_FALSE(visible("strengthRow"));
        for (const char* row : {"hfIntensityRow", "hfColorRow", "lfIntensityRow", "lfColorRow", "scaleRow",
                                "iterationsRow"})
            EXPECT_TRUE(visible(row)) << row;
        // The read-outs show their values in the user's number format.
        const auto readOut = [&](const char* name) {
            QObject* item = FindByName(view, QString::fromUtf8(name));
            return item ? item->property("text").toString() : QStringLiteral("<none>");
        };
        {
            using halvora::engine::core::FormatCulture;
            // The texts are made while the setters run, so the culture is needed just for these
            // two calls; the read-outs keep the comma after it is restored.
            halvora::engine::core::ScopedCulture german(FormatCulture::German());
            settings.SetHfIntensity(0.25);
            settings.SetScale(31.6);
        }
        EXPECT_EQ(readOut("HfIntensityValue"), "0,25");
        EXPECT_EQ(readOut("ScaleValue"), "32");
        settings.SetScale(30);
        QObject* scale = FindByName(view, QStringLiteral("ScaleSlider"));
        ASSERT_TRUE(scale);
        EXPECT_DOUBLE_EQ(scale->property("value").toDouble(), 30);
        // The strength-only tool shows the strength alone.
        settings.SetFull(false);
        EXPECT_TRUE(visible("strengthRow"));
        // The row hides, though the arguments for this tool still carry the iteration count.
        EXPECT_FALSE(visible("iterationsRow"));
        EXPECT_FALSE(visible("separateFrequencyBox"));
    }
    // Read after the block, so warnings raised while the view and engine are torn down count too.
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
