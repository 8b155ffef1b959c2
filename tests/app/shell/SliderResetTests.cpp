// Double-click reset of sliders, driven by real mouse input through a window: which clicks reset,
// which reach the slider untouched, clamping, the tooltip and the view model's own value. QTest
// stamps its events itself and puts a double-click interval after every click and double click, so
// separate steps never pair up into one double click.
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "shell/DefaultValues.h"
#include "shell/SliderReset.h"

namespace halvora::app {
namespace {

// Runs each test as a round trip: a model goes into a small QML scene of three sliders, mouse
// input is sent to a point on one track, and the slider's value is compared with what the model
// holds or with how often it was asked for a default. GainModel answers such questions by property
// name, while PlainModel has the same Gain property but no defaults interface. The fixture's Load
// has to run before its lookup helpers, which search the scene it builds. Models are locals of the
// test bodies, so the fixture's scene outlives them.
class GainModel : public QObject, public IDefaultValues {
    Q_OBJECT
    Q_INTERFACES(halvora::app::IDefaultValues)
    Q_PROPERTY(double Gain READ Gain WRITE SetGain NOTIFY GainChanged)
    Q_PROPERTY(double High READ High WRITE SetHigh NOTIFY HighChanged)

public:
    double Gain() const { return gain_; }
    // Reached from the "gain" slider through onMoved. The signal goes out even for an equal value;
    // the slider's binding then reads the same number again and settles.
    void SetGain(double v) {
        gain_ = v;
        emit GainChanged();
    }
    double High() const { return high_; }
    void SetHigh(double v) {
        high_ = v;
        emit HighChanged();
    }
    // Names are matched exactly, so "gain" gets nullopt although "Gain" gives 2.5. "Low" has a
    // default but no property behind it.
    std::optional<double> DefaultOf(const QString& name) const override {
        ++asked;
        if (name == QLatin1String("Gain")) return 2.5;
        if (name == QLatin1String("High")) return 99;  // above every slider's range
        if (name == QLatin1String("Low")) return -40;  // below it
        return std::nullopt;
    }
    // Mutable because DefaultOf is const. Tests set it to 0 just before the input they check, so
    // questions asked earlier do not count.
    mutable int asked = 0;

signals:
    void GainChanged();
    void HighChanged();

private:
    // 8 lies inside the sliders' 0 to 10 range and differs from the default 2.5 and from both
    // ends, so a reset or a clamp always shows as a change.
    double gain_ = 8, high_ = 8;
};

// A model without slider defaults.
class PlainModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double Gain MEMBER gain NOTIFY GainChanged)

public:
    double gain = 8;

signals:
    void GainChanged();
};

// Only "gain" is tied to the model, in both directions: the binding reads vm.Gain and onMoved
// writes it. "named" and "bare" start at a fixed 8. The null check on vm matters because a test's
// model is destroyed before the scene, which turns vm into null.
const char* kView = R"(
import QtQuick
import QtQuick.Controls
import Orvella.Shell

Item {
    id: root
    property QtObject vm
    width: 400; height: 200
    Slider {
        objectName: "gain"
        x: 0; y: 0; width: 400; height: 40
        from: 0; to: 10
        value: root.vm ? root.vm.Gain : 0
        onMoved: root.vm.Gain = value
        SliderReset.property: "Gain"
    }
    Slider {
        objectName: "named"
        x: 0; y: 50; width: 400; height: 40
        from: 0; to: 10
        value: 8
        ToolTip.text: "Gain of the camera"
    }
    Slider {
        objectName: "bare"
        x: 0; y: 100; width: 400; height: 40
        from: 0; to: 10
        value: 8
    }
}
)";

class SliderResetTest : public testing::Test {
protected:
    // May be called again within one test: each call replaces the window, component and scene of
    // the call before. It returns void because the ASSERT macros leave the function with a plain
    // return.
    void Load(QObject* model) {
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 200);
        component = std::make_unique<QQmlComponent>(&engine);
        component->setData(kView, QUrl(QStringLiteral("qrc:/tests/SliderView.qml")));
        ASSERT_EQ(component->status(), QQmlComponent::Ready) << component->errorString().toStdString();
        // The model is passed as an initial property so that the bindings find it when they are
        // first evaluated. The created object belongs to the caller, here to root.
        root.reset(qobject_cast<QQuickItem*>(component->createWithInitialProperties({{"vm", QVariant::fromValue(model)}})));
        ASSERT_TRUE(root);
        // Sets the visual parent only; root still owns the item.
        root->setParentItem(window->contentItem());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The name must be an objectName from kView, since Value and At use the result unchecked.
    QQuickItem* Slider(const char* name) { return root->findChild<QQuickItem*>(QLatin1String(name)); }
    double Value(const char* name) { return Slider(name)->property("value").toDouble(); }
    // The point at fraction f of a slider's track, in window coordinates.
    QPoint At(const char* name, double f) {
        // For "gain" at 0.3 this gives (400 * 0.3, 40 / 2) = (120, 20); for "bare", which starts
        // at y 100, a fraction of 0.5 gives (200, 120).
        QQuickItem* s = Slider(name);
        return s->mapToScene(QPointF(s->width() * f, s->height() / 2)).toPoint();
    }

    // Declared first so that it is destroyed last: the scene, window and component go before the
    // engine they depend on.
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(SliderResetTest, LeftDoubleClickResetsSliderAndViewModel) {
    GainModel model;
    Load(&model);
    // First the slider's own reaction to a single click at 30 %: the oracle for "left to the slider".
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, At("gain", 0.3));
    // Read back instead of assumed to be 3, because a slider's handle takes up part of the track.
    const double clicked = Value("gain");
    EXPECT_NE(clicked, 2.5);
    EXPECT_EQ(model.Gain(), clicked);
    model.asked = 0;
    // A plain click at 0.8 would land near 8, far from 2.5, so only the reset can explain the
    // value below.
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, At("gain", 0.8));
    EXPECT_EQ(Value("gain"), 2.5);
    EXPECT_EQ(model.Gain(), 2.5);
    EXPECT_EQ(model.asked, 1);  // once per double click
    // The reset must not leave the slider held down after the button is released.
    EXPECT_FALSE(Slider("gain")->property("pressed").toBool());
}

TEST_F(SliderResetTest, OtherClicksAreLeftToTheSlider) {
    GainModel model;
    Load(&model);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, At("gain", 0.3));
    const double clicked = Value("gain");
    // Moves the slider back to 8 through its binding, so the next steps do not start from the
    // clicked value.
    model.SetGain(8);

    model.asked = 0;
    QTest::mouseDClick(window.get(), Qt::RightButton, {}, At("gain", 0.3));
    EXPECT_EQ(model.asked, 0);
    EXPECT_NE(Value("gain"), 2.5);

    // A triple click: the third press is a plain press again and moves the slider as usual.
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, At("gain", 0.3));
    EXPECT_EQ(Value("gain"), 2.5);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, At("gain", 0.3));
    EXPECT_EQ(Value("gain"), clicked);
    // Counted since the zeroing above: neither the right double click nor the single third click
    // asked the model.
    EXPECT_EQ(model.asked, 1);
}

TEST_F(SliderResetTest, UnknownNameOrNoDefaultsIgnoresDoubleClicks) {
    struct Case {
        const char* name;
        bool plainModel;
        const char* property;
    };
    // The last case uses a name GainModel would know, so there only the missing interface can
    // prevent the reset.
    const Case cases[] = {{"name the model does not know", false, "Unknown"},
                          {"name in other letter case", false, "gain"},
                          {"model without defaults", true, "Gain"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GainModel defaults;
        PlainModel plain;
        Load(c.plainModel ? static_cast<QObject*>(&plain) : &defaults);
        SliderReset::SetProperty(Slider("bare"), QString::fromLatin1(c.property));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, At("bare", 0.7));
        const double clicked = Value("bare");
            // Without this the slider would already stand at the clicked value, and the comparison
            // below would hold even if the double click never arrived.
            Slider("bare")->setProperty("value", 8);
        QTest::mouseDClick(window.get(), Qt::LeftButton, {}, At("bare", 0.7));
        EXPECT_EQ(Value("bare"), clicked);  // the press reached the slider
        }
}

TEST_F(SliderResetTest, DefaultsOutsideTheRangeAreClamped) {
    struct Case {
        const char* property;
        double expected;
    };
    // 99 is cut to the upper end 10 and -40 raised to the lower end 0. A press at the middle of
    // the track would give about 5, so neither end can come from the click itself.
    for (const Case& c : {Case{"High", 10}, Case{"Low", 0}}) {
        SCOPED_TRACE(c.property);
        GainModel model;
        Load(&model);
        SliderReset::SetProperty(Slider("bare"), QString::fromLatin1(c.property));
        QTest::mouseDClick(window.get(), Qt::LeftButton, {}, At("bare", 0.5));
        EXPECT_EQ(Value("bare"), c.expected);
        }
}

TEST_F(SliderResetTest, ToolTipAndSingleHandler) {
    GainModel model;
    Load(&model);
    // ToolTip is an attached property, so its name resolves only through the imports of the
    // slider's own QML context. A slider without a tooltip text reads as an empty string.
    auto toolTip = [&](const char* name) {
        return QQmlProperty(Slider(name), QStringLiteral("ToolTip.text"), qmlContext(Slider(name))).read().toString();
    };
    EXPECT_EQ(toolTip("gain"), QString::fromLatin1(SliderReset::ToolTipText));
    // A slider that already has a tooltip text keeps it when a reset property is set.
    SliderReset::SetProperty(Slider("named"), QStringLiteral("Gain"));
    EXPECT_EQ(toolTip("named"), QStringLiteral("Gain of the camera"));
    EXPECT_EQ(toolTip("bare"), QString());

    // Set twice: still one handler, asked once per double click.
    SliderReset::SetProperty(Slider("bare"), QStringLiteral("Gain"));
    SliderReset::SetProperty(Slider("bare"), QStringLiteral("Gain"));
    EXPECT_EQ(toolTip("bare"), QString::fromLatin1(SliderReset::ToolTipText));
    // Two handlers would both ask, making the count 2, while the value would be 2.5 either way;
    // only the count tells them apart.
    model.asked = 0;
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, At("bare", 0.9));
    EXPECT_EQ(model.asked, 1);
    EXPECT_EQ(Value("bare"), 2.5);

    // Cleared: the handler goes, the tooltip given earlier stays.
    SliderReset::SetProperty(Slider("bare"), QString());
    model.asked = 0;
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, At("bare", 0.9));
    EXPECT_EQ(model.asked, 0);
    EXPECT_EQ(toolTip("bare"), QString::fromLatin1(SliderReset::ToolTipText));
}

}  // namespace
}  // namespace halvora::app

#include "SliderResetTests.moc"
