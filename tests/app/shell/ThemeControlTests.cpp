// The styled control set: descendant rules through Theme.style and StyleLook, the working pulse,
// painted boxes and shadows, every QML file loading without a warning, and the control gallery
// grabbed in the day and the night palette with every control kind on it.
#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "shell/App.h"
#include "shell/NightVision.h"
#include "shell/ShellViewModel.h"
#include "shell/StyleBox.h"
#include "shell/StyleLook.h"
#include "shell/Theme.h"
#include "NightMode.h"
#include "WarningCounter.h"

namespace halvora::app {
namespace {

// Holds what the QML tests share: a WarningCounter that exists from before the first engine is
// made until TearDown, and a fixed application font, so sizes and text metrics do not depend on
// the machine's default. Tests end by comparing WarningCounter::Count() with 0, which therefore
// covers everything they loaded, bound and changed.
class ThemeControls : public testing::Test {
protected:
    void SetUp() override {
        // The program's own style, read when the first QML file imports the controls.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
        warnings_ = std::make_unique<WarningCounter>();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
    }
    void TearDown() override { warnings_.reset(); }
    std::unique_ptr<WarningCounter> warnings_;
};

// One entry of the ancestor list given to Theme::style. With the defaults it stands for a control
// without classes and at rest. Lists are written from the outermost control inwards, as in
// {DataGrid, DataGridCell}.
QVariantMap Node(const char* kind, QStringList classes = {}, QStringList states = {}) {
    return {{"kind", QString::fromLatin1(kind)}, {"classes", classes}, {"states", states}};
}

// Asks Theme::style directly, without any QML, what an element gets from the controls around it.
// Matching rows stand beside near misses: a hovered "colhead" colours its text, but a "colhead" at
// rest and a hovered plain button do not, so the rule needs both the class and the state.
TEST(ThemeStyle, DescendantRulesDependOnTheEnclosingControls) {
    struct Case {
        const char* What;
        QVariantList Ancestors;
        const char* Kind;
        QStringList Classes;
        const char* Property;
        QVariant Expected;  // invalid: unset
    };
    // Read through the theme instead of written as RGB, because the theme's colours depend on
    // NightMode and this test does not choose a mode.
    const QColor e6 = Theme::colour("C_E6EDF3");
    // Some rows also fix which rule wins. An icon box in a "seg" toggle is 16 wide, while one in a
    // toggle with both "seg" and "view" is 19, so the narrower rule has to override the wider one.
    // Numbers are expected as text, such as "19", because a QVariant made from a literal holds a
    // string.
    const std::vector<Case> cases{
        {"colhead under the pointer colours its text", {Node("Button", {"colhead"}, {"pointerover"})}, "TextBlock", {}, "Foreground", e6},
        {"colhead at rest leaves its text alone", {Node("Button", {"colhead"})}, "TextBlock", {}, "Foreground", {}},
        {"deeper text in a hovered colhead", {Node("Button", {"colhead"}, {"pointerover"}), Node("Border")}, "TextBlock", {"muted"}, "Foreground", e6},
        {"a plain button under the pointer does not", {Node("Button", {}, {"pointerover"})}, "TextBlock", {}, "Foreground", {}},
        {"rowlink under the pointer underlines", {Node("Button", {"rowlink"}, {"pointerover"})}, "TextBlock", {}, "TextDecorations", "underline"},
        {"rowlink at rest does not", {Node("Button", {"rowlink"})}, "TextBlock", {}, "TextDecorations", {}},
        {"grid cell text has tabular figures", {Node("DataGrid"), Node("DataGridCell")}, "TextBlock", {}, "FontFeatures", "tnum"},
        {"through a container inside the cell", {Node("DataGridCell"), Node("Border", {"chip"})}, "TextBlock", {}, "FontFeatures", "tnum"},
        {"a header's text has none", {Node("DataGrid"), Node("DataGridColumnHeader")}, "TextBlock", {}, "FontFeatures", {}},
        {"a cell is not inside itself", {Node("DataGrid")}, "DataGridCell", {}, "FontFeatures", {}},
        {"view toggle icon box", {Node("ToggleButton", {"seg", "view"})}, "Viewbox", {"icon"}, "Width", "19"},
        {"seg toggle icon box", {Node("ToggleButton", {"seg"})}, "Viewbox", {"icon"}, "Width", "16"},
        {"side toggle icon box", {Node("ToggleButton", {"side"})}, "Viewbox", {"icon"}, "Width", "20"},
        {"side button icon box", {Node("Button", {"side"})}, "Viewbox", {"icon"}, "Height", "20"},
        {"side label size", {Node("ToggleButton", {"side"})}, "TextBlock", {"sidelabel"}, "FontSize", "10.5"},
        {"side label margin", {Node("Button", {"side"})}, "TextBlock", {"sidelabel"}, "Margin", "0,4,0,0"},
        {"sidelabel outside a side button", {Node("Button")}, "TextBlock", {"sidelabel"}, "FontSize", {}},
        {"side marker hidden", {Node("ToggleButton", {"side"})}, "Border", {"sidemark"}, "IsVisible", "false"},
        {"side marker of a checked toggle", {Node("ToggleButton", {"side"}, {"checked"})}, "Border", {"sidemark"}, "IsVisible", "true"},
        {"no marker rule for push buttons", {Node("Button", {"side"})}, "Border", {"sidemark"}, "IsVisible", {}},
        {"icon path strokes with the button", {Node("Button", {"tool"}), Node("Viewbox", {"icon"})}, "Path", {"icon"}, "StrokeThickness", "2.1"},
    };
    for (const Case& c : cases) {
        const QVariantMap values = Theme::style(QString::fromLatin1(c.Kind), c.Classes, {}, false, c.Ancestors);
        const QString property = QString::fromLatin1(c.Property);
        // An unset property has to be missing from the map altogether; an entry with an empty
        // value would fail here. For the other rows presence is asserted first, since value() of a
        // missing key merely returns an invalid variant. That assertion ends the whole test, so
        // later rows are not tried after it fails.
        if (!c.Expected.isValid()) {
            EXPECT_FALSE(values.contains(property)) << c.What << ": " << values.value(property).toString().toStdString();
        } else {
            ASSERT_TRUE(values.contains(property)) << c.What;
            EXPECT_EQ(values.value(property), c.Expected) << c.What;
        }
    }
}

// Time is counted in cycles: 0 and 1 are fully opaque and 0.5 is the dimmest point. The row for
// 1.5 checks that the curve repeats, giving the same 0.4 as 0.5 instead of running on past the
// last key frame.
TEST(ThemeStyle, WorkingPulseCurve) {
    // Eased (1 - cos(pi t)) / 2, linear between the key frames 1, 0.4, 1.
    const double quarter = 1 - 1.2 * (1 - std::sqrt(0.5)) / 2;
    const struct {
        double T, Opacity;
    } cases[] = {{0, 1}, {0.25, quarter}, {0.5, 0.4}, {0.75, quarter}, {1, 1}, {1.5, 0.4}};
    for (const auto& c : cases) EXPECT_NEAR(StyleLook::workingOpacity(c.T), c.Opacity, 1e-12) << c.T;
    EXPECT_EQ(StyleLook::WorkingCycleMs, 1400);
}

// In the shadow text the third number is the blur and the fourth the spread, so "0 0 0 2" is a
// sharp ring two pixels wide. A colour of eight digits starts with its alpha: #667C5CBF is the
// colour 7C5CBF at alpha 0x66.
TEST(ThemeStyle, BoxShadowText) {
    NightMode day(false);
    const BoxShadowSpec ring = BoxShadowSpec::Parse("0 0 0 2 #7C5CBF");
    EXPECT_EQ(ring.Spread, 2);
    EXPECT_EQ(ring.Blur, 0);
    EXPECT_EQ(ring.Colour, QColor(0x7C, 0x5C, 0xBF));
    const BoxShadowSpec glow = BoxShadowSpec::Parse("0 0 10 1 #667C5CBF");
    EXPECT_EQ(glow.Colour.alpha(), 0x66);
    // The reach has to take in at least the blur and the spread together, 10 + 1, or the glow
    // would be cut off at the edge of the painted area.
    EXPECT_GE(glow.Reach(), 11);
    // Empty text is accepted and means no shadow, which callers can tell by the invalid colour.
    EXPECT_FALSE(BoxShadowSpec::Parse("").Colour.isValid());
    // Parsing looks at the palette of the moment: the text that gave 7C5CBF by day now gives a
    // colour without green or blue. The alpha of 0x66 has to come through the change, otherwise
    // glows would grow stronger or weaker at night.
    NightMode night(true);
    const QColor red = BoxShadowSpec::Parse("0 0 10 1 #667C5CBF").Colour;
    EXPECT_EQ(red, QColor(104, 0, 0, 0x66));
}

// Paints a box into an image the way the scene graph would.
QImage Paint(StyleBox& box, int w, int h) {
    // The size is set first because the box paints itself to its item size, and that size includes
    // the overhang of the shadow on every side. Calling paint() directly needs no window or scene
    // graph.
    box.setSize(QSizeF(w, h));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. With opaque black beneath, a pixel the box leaves alone
    // compares equal to Qt::black, and a translucent one shows its colour mixed with black.
    image.fill(Qt::black);
    QPainter painter(&image);
    box.paint(&painter);
    return image;
}

// Reads single pixels at places where the expected colour is exact. Samples on solid edges lie
// away from the corners, so antialiasing of a rounded corner cannot change them.
TEST_F(ThemeControls, BoxPaintsBordersRadiiAndShadows) {
    NightMode day(false);
    StyleBox ring;
    ring.SetFill(QColor(0x1E, 0x2A, 0x3C));
    ring.SetCornerRadius({0, 0, 0, 0});
    ring.SetBoxShadow("0 0 0 2 #7C5CBF");
    // Without blur the overhang is the spread alone, 2. In the 40 by 30 image the box therefore
    // covers columns 2 to 37, and columns 0 and 1 belong to the ring.
    const double o = ring.Overhang();
    EXPECT_EQ(o, 2);
    const QImage a = Paint(ring, 40, 30);
    EXPECT_EQ(a.pixelColor(0, 15), QColor(0x7C, 0x5C, 0xBF));  // the sharp ring, outside the box
    EXPECT_EQ(a.pixelColor(1, 15), QColor(0x7C, 0x5C, 0xBF));
    EXPECT_EQ(a.pixelColor(20, 15), QColor(0x1E, 0x2A, 0x3C));  // the box itself

    // A tab: a 2-px line along the bottom only.
    StyleBox tab;
    // Thickness is given as left, top, right, bottom. With 2 for the bottom only, rows 18 and 19
    // of the 20 are the line, while row 17 and the left column have to stay black. There is no
    // shadow here, so the box fills the whole item.
    tab.SetStroke(QColor(0x7C, 0x5C, 0xBF));
    tab.SetBorderThickness({0, 0, 0, 2});
    const QImage b = Paint(tab, 40, 20);
    EXPECT_EQ(b.pixelColor(20, 19), QColor(0x7C, 0x5C, 0xBF));
    EXPECT_EQ(b.pixelColor(20, 18), QColor(0x7C, 0x5C, 0xBF));
    EXPECT_EQ(b.pixelColor(20, 17), QColor(Qt::black));
    EXPECT_EQ(b.pixelColor(0, 10), QColor(Qt::black));

    // A soft glow fades outwards and leaves the inside of a transparent box clear.
    StyleBox glow;
    glow.SetStroke(QColor(0xA4, 0x8B, 0xE6));
    glow.SetBorderThickness({2, 2, 2, 2});
    glow.SetCornerRadius({8, 8, 8, 8});
    glow.SetBoxShadow("0 0 10 1 #667C5CBF");
    // The image is made the overhang larger on each side, which leaves a box of 80 by 40 with its
    // top left corner at (g, g). Its middle row is g + 20.
    const int g = int(glow.Overhang());
    const QImage c = Paint(glow, 2 * g + 80, 2 * g + 40);
    const int midY = g + 20;
    // Both samples lie left of the box, 2 and 12 pixels out, so the overhang must be at least 12
    // for the second to be inside the image. Blue is compared because it is the strongest channel
    // of 7C5CBF.
    const int near = c.pixelColor(g - 2, midY).blue(), far = c.pixelColor(g - 12, midY).blue();
    EXPECT_GT(near, far);
    EXPECT_GT(near, 0);
    // The middle of the box, which has a border but no fill. A glow drawn as a blurred solid shape
    // without cutting out the box would show through here.
    EXPECT_EQ(c.pixelColor(g + 40, midY), QColor(Qt::black));
    EXPECT_EQ(c.pixelColor(g + 40, g), QColor(0xA4, 0x8B, 0xE6));  // the border's top edge
}

// The alpha-weighted mean row of an image, and how many of its pixels are not clear.
struct Ink {
    double MeanRow = 0;
    int Covered = 0;
};
// Weighs each row by its alpha: alpha 50 in row 4 and alpha 150 in row 8 give (200 + 1200) / 200 =
// 7, with two covered pixels. Covered counts even the faintest pixel, so a blur raises it although
// the mean row stays. An image without ink gives -1, which no real row can equal, instead of a
// division by zero.
Ink InkOf(const QImage& image) {
    double sum = 0, rows = 0;
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            sum += a;
            rows += double(a) * y;
            ink.Covered += a > 0;
        }
    ink.MeanRow = sum > 0 ? rows / sum : -1;
    return ink;
}

// Compares the painted shadow with the same text drawn sharp, using totals over the image instead
// of single pixels, so the check does not depend on how the blur is computed.
TEST_F(ThemeControls, TextShadowIsTheTextMovedDownAndBlurred) {
    NightMode day(false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    font.setBold(true);
    TextShadow shadow;
    shadow.SetText(QStringLiteral("Orvella"));
    shadow.SetFont(font);
    shadow.SetColour(QColor(0, 0, 0));
    shadow.SetBlurRadius(14);
    shadow.SetOffsetY(2);
    const double r = shadow.Reach();
    // 2 + 1.5 * 14 = 23. The item is that much larger than its text on every side, so whatever
    // places the shadow behind a text has to move it up and left by the reach.
    EXPECT_EQ(r, 23);  // the offset and one and a half blur radii
    const QFontMetricsF metrics(font);
    EXPECT_NEAR(shadow.implicitWidth(), metrics.horizontalAdvance(QStringLiteral("Orvella")) + 2 * r, 0.01);
    // Rounded up, because a size rounded down would cut off the last partly covered column and
    // row.
    const int w = int(std::ceil(shadow.implicitWidth())), h = int(std::ceil(shadow.implicitHeight()));
    shadow.setSize(QSizeF(w, h));
    QImage soft(w, h, QImage::Format_ARGB32_Premultiplied);
    soft.fill(Qt::transparent);
    {
        // The painter lives in a block of its own so that it has ended, and its drawing is
        // complete, before the image is read.
        QPainter painter(&soft);
        shadow.paint(&painter);
    }
    // The same text drawn sharp where a text item of that font sits, reach in from the corner.
    QImage sharp(w, h, QImage::Format_ARGB32_Premultiplied);
    sharp.fill(Qt::transparent);
    {
        QPainter painter(&sharp);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // drawText with a point takes the baseline, not the top of the text, so the ascent is
        // added to the reach.
        painter.drawText(QPointF(r, r + metrics.ascent()), QStringLiteral("Orvella"));
    }
    const Ink a = InkOf(soft), b = InkOf(sharp);
    // An even blur spreads ink as far up as down and leaves the mean row where it was, so the
    // difference is the offset of 2 alone. Half a pixel is allowed for rounding in the blur.
    EXPECT_NEAR(a.MeanRow - b.MeanRow, 2, 0.5);
    // Text that was only moved would cover about as many pixels as the sharp one; more than twice
    // as many shows that it was blurred as well.
    EXPECT_GT(a.Covered, 2 * b.Covered);
    // Soft above the letters' tops too, where the sharp text leaves the rows clear.
    const int top = int(r + metrics.ascent() - metrics.capHeight()) - 6;
    int above = 0;
    for (int x = 0; x < w; ++x) above += qAlpha(soft.pixel(x, top)) > 0;
    for (int x = 0; x < w; ++x) ASSERT_EQ(qAlpha(sharp.pixel(x, top)), 0) << x;
    EXPECT_GT(above, 0);
}

// Looks found in the item tree of a loaded object, by the item's objectName.
StyleLook* LookOf(QObject* root, const QString& name) {
    // findChild does not consider the object it is called on, so the root's own name is tested
    // first. The look is then searched among direct children only, since a deeper search could
    // return the look of a nested item. The result is null when either is missing, and the tests
    // below use it unchecked.
    QObject* item = root->objectName() == name ? root : root->findChild<QObject*>(name);
    if (!item) return nullptr;
    return item->findChild<StyleLook*>(QString(), Qt::FindDirectChildrenOnly);
}

// Builds an object from inline QML. The import path lets "import Orvella.Shell" be found in the
// program's resources. The caller owns the result and must destroy it before the engine, which
// holds when the engine is declared first, as in the tests here. Bad QML gives null and a failed
// expectation with the component's errors, so callers assert the result before using it.
std::unique_ptr<QObject> Create(QQmlEngine& engine, const QByteArray& qml) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/tests/inline.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

// Checks through real items what the rule table checks through Theme::style: each inner text or
// icon finds the control around it and takes its look from there. No window or pointer is
// involved, so forcedStates supplies the hover state.
TEST_F(ThemeControls, TextAndIconsFollowTheEnclosingControl) {
    NightMode day(false);
    QQmlEngine engine;
    const auto root = Create(engine, R"(
import QtQuick
import Orvella.Shell
Item {
    StyledButton { classes: ["link", "good"]; text: "good"; StyledText { objectName: "linkText"; text: "x" } }
    StyledButton { classes: ["colhead"]; forcedStates: ["pointerover"]; StyledText { objectName: "colheadText"; text: "x" } }
    StyledButton { classes: ["rowlink"]; forcedStates: ["pointerover"]; StyledText { objectName: "rowlinkText"; text: "x" } }
    StyledButton { classes: ["tool"]; Icon { objectName: "toolIcon"; key: "IconGrid" } }
    StyledButton { classes: ["tool"]; forcedStates: ["pointerover"]; Icon { objectName: "toolHoverIcon"; key: "IconGrid" } }
    StyledButton { classes: ["accent"]; Icon { objectName: "accentIcon"; key: "FillIconPlay" } }
    StyledToggleButton { classes: ["seg", "view"]; Icon { objectName: "viewIcon"; key: "IconGrid" } }
    StyledToggleButton { classes: ["side"]; checked: true; StyledText { objectName: "sideText"; classes: ["sidelabel"]; text: "x" } }
    StyledGridCell { StyledText { objectName: "cellText"; text: "12.5" } }
    StyledText { objectName: "plainText"; text: "x" }
    StyledText { objectName: "workingText"; classes: ["working"]; text: "x" }
}
)");
    ASSERT_TRUE(root);
    // Every name asked for must exist in the QML above, as the result of findChild is used without
    // a check.
    auto colour = [&](const char* name) { return root->findChild<QObject*>(name)->property("color").value<QColor>(); };
    EXPECT_EQ(colour("linkText"), Theme::Named("GoodBrush"));
    EXPECT_TRUE(LookOf(root.get(), "linkText")->Underline());
    EXPECT_EQ(colour("colheadText"), Theme::colour("C_E6EDF3"));
    EXPECT_TRUE(LookOf(root.get(), "rowlinkText")->Underline());
    EXPECT_FALSE(LookOf(root.get(), "plainText")->Underline());
    EXPECT_EQ(colour("plainText"), Theme::Named("TextPrimaryBrush"));
    EXPECT_EQ(LookOf(root.get(), "plainText")->FontSize(), 13);
    EXPECT_EQ(root->findChild<QObject*>("toolIcon")->property("colour").value<QColor>(), Theme::Named("TextMutedBrush"));
    EXPECT_EQ(root->findChild<QObject*>("toolHoverIcon")->property("colour").value<QColor>(), Theme::Named("TextPrimaryBrush"));
    EXPECT_EQ(root->findChild<QObject*>("accentIcon")->property("colour").value<QColor>(), Theme::colour("C_FFFFFF"));
    // The same 19 and 16 as in the rule table, but now as numbers that reached the icon's own size
    // property.
    EXPECT_EQ(root->findChild<QObject*>("viewIcon")->property("size").toDouble(), 19);
    EXPECT_EQ(root->findChild<QObject*>("toolIcon")->property("size").toDouble(), 16);
    EXPECT_EQ(LookOf(root.get(), "sideText")->FontSize(), 10.5);
    EXPECT_EQ(colour("sideText"), Theme::Named("TextPrimaryBrush"));  // a checked side toggle's text
    EXPECT_TRUE(LookOf(root.get(), "cellText")->TabularFigures());
    // Qt 6.4 sets no font features; the theme's font has equal-width figures by default.
    QFont font(Theme().FontFamily());
    // The family comes from the theme, not from the fixture, because it is the theme's font that
    // grid cells are drawn in. Numbers line up in a column only if every digit is as wide as the
    // 0.
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    for (const QChar digit : QStringLiteral("0123456789"))
        EXPECT_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(QLatin1Char('0'))) << digit.toLatin1();
    EXPECT_FALSE(LookOf(root.get(), "plainText")->TabularFigures());
    EXPECT_TRUE(LookOf(root.get(), "workingText")->Working());
    EXPECT_FALSE(LookOf(root.get(), "plainText")->Working());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The working pulse runs only while its text is shown: hidden, it would keep the window drawing
// frames for nothing.
TEST_F(ThemeControls, AWorkingTextPulsesOnlyWhileShown) {
    NightMode day(false);
    QQmlEngine engine;
    const auto root = Create(engine, R"(
import QtQuick
import Orvella.Shell
Item {
    Item { objectName: "holder"; visible: false; StyledText { objectName: "workingText"; classes: ["working"]; text: "x" } }
}
)");
    ASSERT_TRUE(root);
    QObject* holder = root->findChild<QObject*>("holder");
    QObject* text = root->findChild<QObject*>("workingText");
    ASSERT_TRUE(holder && text);
    // The phase is compared with its own earlier reading and not with 0, so the test does not
    // depend on where a pulse starts or stops.
    const auto phase = [&] { return text->property("pulsePhase").toDouble(); };
    const double hidden = phase();
    // qWait keeps processing events, so a running animation would advance. The wait is a seventh
    // of the 1400 ms cycle, long enough to move the phase.
    QTest::qWait(200);
    EXPECT_EQ(phase(), hidden);
    // Only the parent's visibility is switched. The text's own visible flag is not set here, so
    // the pulse has to follow whether the text is shown in effect.
    holder->setProperty("visible", true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return phase() != hidden; }, 2000));
    holder->setProperty("visible", false);
    // Read straight after hiding, with no events handled in between. A pulse that stopped only at
    // a later tick would move on during the wait and fail the comparison.
    const double stopped = phase();
    QTest::qWait(200);
    EXPECT_EQ(phase(), stopped);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Changes the enclosing control after its icon has been built. No events are processed between a
// change and its check, so the new look must reach the icon within the property assignment itself.
TEST_F(ThemeControls, StateChangesReachDescendants) {
    NightMode day(false);
    QQmlEngine engine;
    const auto root = Create(engine, R"(
import QtQuick
import Orvella.Shell
StyledButton {
    objectName: "button"
    classes: ["tool"]
    Icon { objectName: "icon"; key: "IconGrid" }
}
)");
    ASSERT_TRUE(root);
    QObject* icon = root->findChild<QObject*>("icon");
    EXPECT_EQ(icon->property("colour").value<QColor>(), Theme::Named("TextMutedBrush"));
    root->setProperty("forcedStates", QStringList{"pointerover"});
    EXPECT_EQ(icon->property("colour").value<QColor>(), Theme::Named("TextPrimaryBrush"));
    // The list replaces "tool" as a whole, while the forced hover state stays on. The icon
    // therefore has to take the accent colour of a button that is still hovered.
    root->setProperty("classes", QStringList{"accent"});
    EXPECT_EQ(icon->property("colour").value<QColor>(), Theme::colour("C_FFFFFF"));
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The text a control draws: a text's or a text field's own, else the first text of its content.
QObject* DrawnText(QObject* control) {
    // Types are tested by name through the meta-object system, which also accepts types derived
    // from them, such as a QML file built on Text. An object without a contentItem property gives
    // a null pointer below and so a null result.
    if (control->inherits("QQuickTextInput") || control->inherits("QQuickText")) return control;
    auto* content = control->property("contentItem").value<QQuickItem*>();
    if (!content) return nullptr;
    if (content->inherits("QQuickText")) return content;
    for (QQuickItem* item : content->findChildren<QQuickItem*>())
        if (item->inherits("QQuickText")) return item;
    return nullptr;
}

// A QFont holds either a pixel size or a point size and reports -1 for the other, so each row
// checks both: the expected size is there, and no rule has replaced it with one of the other kind.
TEST_F(ThemeControls, AFontSizeSetOnAControlWinsOverTheRule) {
    struct Case {
        const char* Qml;
        int PixelSize;     // -1: a point size instead
        double PointSize;  // -1: a pixel size instead
    };
    // Without a size of its own a control's text keeps the rule's whole pixels: the window's 13,
    // "link" buttons' 11, toggles' 12, muted texts' 11, "nextstep" buttons' 13.5 held as 13.
    const std::vector<Case> cases{
        {"StyledButton { text: \"Fit\"; font.pixelSize: 11 }", 11, -1},
        {"StyledButton { text: \"Fit\"; font.pointSize: 8.625 }", -1, 8.625},
        {"StyledButton { classes: [\"link\"]; text: \"Fit\"; font.pixelSize: 14 }", 14, -1},
        {"StyledButton { classes: [\"accent\"]; text: \"Stitch\"; font.pixelSize: 12 }", 12, -1},
        {"StyledToggleButton { text: \"Fit\"; font.pointSize: 9.375 }", -1, 9.375},
        {"StyledButton { text: \"Fit\" }", 13, -1},
        {"StyledButton { classes: [\"link\"]; text: \"Fit\" }", 11, -1},
        {"StyledButton { classes: [\"nextstep\"]; text: \"Fit\" }", 13, -1},
        {"StyledButton { text: \"Fit\"; font.weight: 600 }", 13, -1},
        {"StyledToggleButton { text: \"Fit\" }", 12, -1},
        {"StyledCheckBox { text: \"Seams\"; font.pixelSize: 12 }", 12, -1},
        {"StyledCheckBox { text: \"Seams\"; font.pointSize: 8.625 }", -1, 8.625},
        {"StyledCheckBox { text: \"Seams\" }", 13, -1},
        {"StyledTextBox { text: \"M 31\"; font.pixelSize: 12 }", 12, -1},
        {"StyledTextBox { text: \"M 31\"; font.pointSize: 8.625 }", -1, 8.625},
        {"StyledTextBox { text: \"M 31\"; font.pointSize: 9.375 }", -1, 9.375},
        {"StyledTextBox { text: \"M 31\" }", 13, -1},
        {"StyledText { text: \"M 31\"; font.pointSize: 9.375 }", -1, 9.375},
        {"StyledText { text: \"M 31\"; font.pointSize: 8.625 }", -1, 8.625},
        {"StyledText { classes: [\"muted\"]; text: \"M 31\"; font.pointSize: 8.625 }", -1, 8.625},
        {"StyledText { text: \"M 31\"; font.pixelSize: 16 }", 16, -1},
        {"StyledText { text: \"M 31\" }", 13, -1},
        {"StyledText { classes: [\"muted\"]; text: \"M 31\" }", 11, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Qml);
        // Each row gets a fresh engine, declared before the control so that it is destroyed after
        // it.
        QQmlEngine engine;
        const auto control = Create(engine, QByteArray("import QtQuick\nimport Orvella.Shell\n") + c.Qml);
        ASSERT_TRUE(control);
        QObject* text = DrawnText(control.get());
        ASSERT_TRUE(text);
        // Again after the control's state moved its look, which re-reads the rules.
        for (const bool enabled : {true, false, true}) {
            SCOPED_TRACE(enabled ? "enabled" : "disabled");
            control->setProperty("enabled", enabled);
            const QFont font = text->property("font").value<QFont>();
            EXPECT_EQ(font.pixelSize(), c.PixelSize);
            EXPECT_DOUBLE_EQ(font.pointSizeF(), c.PointSize);
            EXPECT_EQ(font.family(), Theme::Family());
            // The rest of the text's look still follows the rules as the control's state moves it.
            if (const auto* look = text->property("look").value<StyleLook*>(); look && !control->inherits("QQuickTextInput")) {
                // Weight and underline are compared with what the look says now, not with fixed
                // values, because they may differ between enabled and disabled. Reached only when
                // the drawn text has a look and the control is not a text input.
                EXPECT_EQ(font.weight(), look->FontWeight());
                EXPECT_EQ(font.underline(), look->Underline());
            }
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// A text's classes moving its look: a size of its own stays, the rest of the look follows; without
// one the new rule's size holds.
TEST_F(ThemeControls, ATextsOwnSizeStaysWhenItsClassesChange) {
    struct Case {
        const char* Qml;
        int PixelSize;     // after the change to "h1"; -1: a point size instead
        double PointSize;  // -1: a pixel size instead
    };
    const Case cases[] = {
        {"StyledText { text: \"M 31\"; font.pointSize: 9.375 }", -1, 9.375},
        {"StyledText { classes: [\"muted\"]; text: \"M 31\"; font.pixelSize: 12 }", 12, -1},
        {"StyledText { text: \"M 31\" }", 16, -1},
        {"StyledText { classes: [\"muted\"]; text: \"M 31\" }", 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Qml);
        QQmlEngine engine;
        const auto text = Create(engine, QByteArray("import QtQuick\nimport Orvella.Shell\n") + c.Qml);
        ASSERT_TRUE(text);
        // The new list replaces the old classes, so a muted text without a size of its own goes
        // from 11 to the 16 of "h1". The rows with their own 9.375 points or 12 pixels keep these
        // and take only the weight.
        text->setProperty("classes", QStringList{"h1"});
        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(font.pixelSize(), c.PixelSize);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.PointSize);
        EXPECT_EQ(font.weight(), QFont::Bold);  // the "h1" rule's
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(ThemeControls, WorkingTextPulsesUntilTheClassGoes) {
    QQmlEngine engine;
    const auto text = Create(engine, R"(
import QtQuick
import Orvella.Shell
StyledText { classes: ["working"]; text: "Measuring" }
)");
    ASSERT_TRUE(text);
    // By the curve the opacity passes 0.9 about 0.26 s after the start of a cycle. Three seconds
    // hold two full cycles of 1400 ms, which leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->property("opacity").toDouble() < 0.9; }, 3000));
    // 0.4 is the lowest key frame; the tiny margin is for rounding.
    EXPECT_GE(text->property("opacity").toDouble(), 0.4 - 1e-9);
    text->setProperty("classes", QStringList{"muted"});
    // Read at once after the class is gone: the text must return to full opacity and not stay as
    // dim as the pulse happened to leave it.
    EXPECT_EQ(text->property("opacity").toDouble(), 1.0);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Loads each file by itself, so a type or property that a file needs from its surroundings shows
// up under its name.
TEST_F(ThemeControls, EveryControlFileLoadsWithoutWarnings) {
    QQmlEngine engine;
    ShellViewModel vm;
    const char* files[] = {"StyledText.qml", "StyledButton.qml", "StyledToggleButton.qml", "StyledBorder.qml",
                           "StyledTextBox.qml", "StyledCheckBox.qml", "StyledList.qml", "StyledListItem.qml",
                           "StyledDataGrid.qml", "StyledGridHeader.qml", "StyledGridCell.qml", "StyledMenu.qml",
                           "StyledMenuItem.qml", "StyledExpander.qml", "Icon.qml", "Gallery.qml",
                           "GalleryWindow.qml", "StyledWindow.qml"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Shell/") + QLatin1String(file)));
        // Checked before create() so that a file that does not compile fails with its own error
        // text. Trouble that appears only while the object is being built, such as a binding that
        // fails, is left to the warning count at the end.
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(ThemeControls, GalleryOpensFromTheApplicationMenu) {
    App app;
    ASSERT_TRUE(app.Start());
    // Follows both the QObject children and the visual child items, because an item can hang in
    // only one of the two trees, as delegates and the contents of popups may. The first match ends
    // the search. It is a std::function so that the lambda can call itself by name.
    std::function<QObject*(QObject*, const char*)> find = [&](QObject* o, const char* name) -> QObject* {
        if (o->objectName() == QLatin1String(name)) return o;
        for (QObject* child : o->children())
            if (QObject* found = find(child, name)) return found;
        if (auto* i = qobject_cast<QQuickItem*>(o))
            for (QQuickItem* child : i->childItems())
                if (QObject* found = find(child, name)) return found;
        return nullptr;
    };
    QObject* menu = find(app.Window(), "appMenu");
    QObject* item = find(app.Window(), "galleryItem");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(item);
    // An item of a closed menu is never visible: the menu is opened, as the user does.
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000));
    // The entry exists in every build but shows only in a debug build. Triggering it below goes
    // through its signal and not through a click, so it works in either case.
    EXPECT_EQ(item->property("visible").toBool(), Theme::DebugBuild());
    QMetaObject::invokeMethod(item, "triggered");
    // The gallery is a window of its own and not part of the main window's tree, hence the search
    // by name among the top-level windows. There is no wait: it has to be there as soon as the
    // signal has been handled.
    QQuickWindow* gallery = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == QLatin1String("galleryWindow")) gallery = qobject_cast<QQuickWindow*>(w);
    ASSERT_TRUE(gallery);
    EXPECT_TRUE(gallery->isVisible());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Adds up over all calls of CollectLooks and is not reset, so only a lower bound can be tested
// against it.
int gCellTexts = 0;

// Gathers the kinds and classes of all looks below an object. findChildren covers the QObject
// tree, and the recursion at the end covers items that are only visual children. The same look can
// be met several times this way: the sets take no harm from it, but the cell count does grow.
void CollectLooks(QObject* object, std::set<QString>& kinds, std::set<QString>& classes) {
    for (StyleLook* look : object->findChildren<StyleLook*>()) {
        // Grid cells are made by the rows' delegates and put in place afterwards: their text
        // still finds the cell around it.
        if (look->Enclosing() && look->Enclosing()->Kind() == QLatin1String("DataGridCell")) {
            EXPECT_TRUE(look->TabularFigures());
            ++gCellTexts;
        }
        kinds.insert(look->Kind());
        for (const QString& c : look->Classes()) classes.insert(c);
    }
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems()) CollectLooks(child, kinds, classes);
}

// Grabs the gallery at its full size; the PNG lands in the test's build folder.
QImage GrabGallery(const QString& file, std::set<QString>& kinds, std::set<QString>& classes) {
    // The kinds and classes found are added to the caller's sets, which are not cleared. A missing
    // window or gallery gives a null image, so callers assert the image before they look at its
    // pixels.
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Shell/GalleryWindow.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) return {};
    QQuickItem* gallery = nullptr;
    // Depth first; once the gallery is found, the test before each child keeps the search from
    // going into further branches.
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("gallery")) gallery = item;
        for (QQuickItem* child : item->childItems())
            if (!gallery) find(child);
    };
    find(window->contentItem());
    EXPECT_TRUE(gallery);
    if (!gallery) return {};
    // The window takes the gallery's implicit size, so the whole page is in the picture and no
    // control is cut off or left out of the colour checks.
    window->resize(int(gallery->implicitWidth()), int(gallery->implicitHeight()));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(200);  // let the tile lift and colour transitions settle
    // A window is not an item, so the first call finds only looks in its QObject tree. The second
    // starts at the content item and walks the visual tree from there.
    CollectLooks(object.get(), kinds, classes);
    CollectLooks(window->contentItem(), kinds, classes);
    const QImage image = window->grabWindow();
    image.save(file);
    return image;
}

// The night test requires exactly this set, so a control kind added to the gallery has to be added
// here too. The classes below are only checked to be present, and further ones on the page do no
// harm.
const std::set<QString> kKinds{"Window", "TextBlock", "Border", "Button", "ToggleButton", "Path", "Viewbox",
                               "FlyoutPresenter", "TextBox", "CheckBox", "ListBox", "ListBoxItem", "Expander",
                               "DataGrid", "DataGridColumnHeader", "DataGridCell"};
const std::set<QString> kClasses{"muted", "scaled", "quiet", "colhead", "rowmove", "warn", "rowlink", "feature", "link",
                                 "good", "bad", "tile", "selected", "h1", "section", "label", "metric", "card", "chip",
                                 "working", "accent", "danger", "blink", "tab", "icon", "iconfill", "seg", "view",
                                 "nextstep", "segment", "views", "viewglow", "pulse", "side", "sidelabel", "sidemark",
                                 "tool", "fold", "menuitem", "recent", "stop"};

TEST_F(ThemeControls, GalleryInTheDayPalette) {
    ASSERT_TRUE(QFontMetrics(QGuiApplication::font()).inFont(QLatin1Char('A'))) << "install fonts-dejavu-core";
    NightMode day(false);
    std::set<QString> kinds, classes;
    const QImage image = GrabGallery(QStringLiteral("gallery-day.png"), kinds, classes);
    ASSERT_FALSE(image.isNull());
    for (const QString& k : kKinds) EXPECT_TRUE(kinds.count(k)) << "missing kind " << k.toStdString();
    for (const QString& c : kClasses) EXPECT_TRUE(classes.count(c)) << "missing class " << c.toStdString();
    EXPECT_GE(gCellTexts, 20);  // four rows of five cells
    // The accent, the status colours and the card panels are all on the page.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y) & 0xFFFFFF);
    for (const char* key : {"AccentBrush", "PanelBgBrush", "BadBrush", "WarnBrush", "GoodBrush"})
        EXPECT_TRUE(colours.count(Theme::Named(key).rgb() & 0xFFFFFF)) << key;
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(ThemeControls, GalleryInTheNightPaletteIsRedOnly) {
    // Made before the gallery, so that its window is built and drawn in the night palette from the
    // start.
    NightMode night(true);
    std::set<QString> kinds, classes;
    const QImage image = GrabGallery(QStringLiteral("gallery-night.png"), kinds, classes);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(kinds, kKinds);
    // One pixel with any green or blue fails the test, whereas black and all shades of red pass. A
    // wholly black image would pass as well, so clearly red pixels are counted too: (104, 0, 0)
    // counts, (90, 0, 0) counts as neither.
    int notRed = 0, reds = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() != 0 || c.blue() != 0) ++notRed;
            else if (c.red() > 100) ++reds;
        }
    EXPECT_EQ(notRed, 0);
    EXPECT_GT(reds, 1000);  // text and accents are drawn
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
