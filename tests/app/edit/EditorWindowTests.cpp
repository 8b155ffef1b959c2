// The editor window on a real view model over a FITS file written by the stack writer: it loads
// without a QML warning, its named parts are there, the picture is not blank when grabbed, a UI
// scale lays it out larger, presentation hides the side columns, and the inspector's commands
// still reach the editor. The window's own style rules and the card components are checked here too.
#include <gtest/gtest.h>

#include <QFont>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "EditorFixtures.h"
#include "app/edit/EditCanvas.h"
#include "app/edit/EditorLauncher.h"
#include "app/edit/EditorStyles.h"
#include "app/edit/EditorWindowController.h"
#include "app/shell/WarningCounter.h"
#include "shell/Theme.h"
#include "engine/stacking/FitsWriter.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using orvella::testsupport::FindByName;
namespace fs = std::filesystem;

namespace {

class NoDialogs : public IEditorDialogs {
public:
    QFuture<bool> AskStopStep(const QString&) override { return QtFuture::makeReadyFuture(false); }
    QFuture<std::optional<EditorCloseChoice>> AskSaveProject(const std::optional<QString>&, const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<EditorCloseChoice>());
    }
};

// A 320 × 240 colour stack as the stacker writes it.
EditorSource FitsSource() {
    const fs::path file = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "editor-window" / "M42.fits";
    WriteSkyStack(file, 320, 240);
    return EditorLauncher::SourceFromFile(file);
}

struct OpenWindow {
    EditorViewModel vm;
    NoDialogs dialogs;
    EditorWindowController controller;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    explicit OpenWindow(EditorSource source, double uiScale = 1)
        : vm(std::move(source)),
          controller(&vm, &dialogs, [](const std::optional<QString>&) { return QtFuture::makeReadyFuture(false); }) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorWindow.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{"vm", QVariant::fromValue(&vm)}, {"controller", QVariant::fromValue(&controller)}, {"uiScale", uiScale}})));
        EXPECT_TRUE(window) << component.errorString().toStdString();
    }
    ~OpenWindow() {
        if (window) window->hide();
        window.reset();
    }
    QQuickItem* Find(const char* name) const { return qobject_cast<QQuickItem*>(FindByName(window.get(), name)); }
};


}  // namespace

TEST(EditorWindowTest, TheWindowShowsTheFitsPictureWithItsNamedPartsAndNoWarnings) {
    WarningCounter warnings;
    {
        OpenWindow w(FitsSource());
        ASSERT_TRUE(w.window);
        w.window->resize(1500, 920);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        ASSERT_TRUE(WaitForRender(w.vm));
        EXPECT_EQ(w.window->title(), "Orvella · Edit");
        for (const char* name : {"Scaler", "HistoryScroll", "Centre", "PictureFrame", "Canvas", "PixelText",
                                 "FullScreenHint", "BusyPanel", "BeforeBadge"})
            EXPECT_TRUE(w.Find(name)) << name;
        // The badges over the picture draw their texts at their sizes, between whole pixels too.
        for (const auto& [name, pixels] : {std::pair{"BeforeBadge", 11.5}, std::pair{"PixelReadout", 11.5},
                                           std::pair{"FullScreenHint", 12.0}}) {
            QQuickItem* badge = w.Find(name);
            ASSERT_TRUE(badge) << name;
            auto* text = badge->property("contentItem").value<QQuickItem*>();
            ASSERT_TRUE(text) << name;
            const QFont font = text->property("font").value<QFont>();
            EXPECT_EQ(font.pixelSize(), -1) << name;
            EXPECT_DOUBLE_EQ(font.pointSizeF() * 96 / 72, pixels) << name;
        }

        auto* canvas = qobject_cast<EditCanvas*>(w.Find("Canvas"));
        ASSERT_TRUE(canvas);
        EXPECT_EQ(canvas->ImageWidth(), 320);
        EXPECT_EQ(canvas->Preview().cacheKey(), w.vm.ShownPreview().Image().cacheKey());
        EXPECT_FALSE(w.Find("FullScreenHint")->isVisible());
        EXPECT_FALSE(w.Find("BusyPanel")->isVisible());

        // Picking the background or stamping turns the pointer into a cross-hair, else a hand.
        EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
        w.vm.SetPickingBackground(true);
        EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
        w.vm.SetPickingBackground(false);
        EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
        w.vm.SetStampActive(true);
        EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
        w.vm.SetStampActive(false);

        // A look change adds a history row at the top; the Undo button is on.
        EXPECT_FALSE(w.Find("UndoButton")->isEnabled());
        QObject* slider = FindByName(w.window.get(), QStringLiteral("BrightnessRowSlider"));
        ASSERT_TRUE(slider);
        w.vm.SetBrightness(0.3);
        EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.3);
        EXPECT_EQ(w.vm.History()->rowCount(), 2);
        EXPECT_TRUE(w.Find("UndoButton")->isEnabled());
        ASSERT_TRUE(WaitForRender(w.vm));
        QTest::qWait(100);

        const QImage grab = w.window->grabWindow();
        ASSERT_FALSE(grab.isNull());
        grab.save(QStringLiteral("editor-window.png"));
        std::set<QRgb> colours;
        const QRectF area = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height()));
        for (int y = int(area.top()); y < int(area.bottom()); y += 3)
            for (int x = int(area.left()); x < int(area.right()); x += 3) colours.insert(grab.pixel(x, y));
        EXPECT_GT(colours.size(), 50u) << "the picture looks blank";

        // The history row of the opening (the bottom row) goes back to it.
        QQuickItem* list = w.Find("HistoryScroll");
        ASSERT_TRUE(list);
        QQuickItem* opening = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, opening), Q_ARG(int, 1));
        ASSERT_TRUE(opening);
        orvella::testsupport::Click(w.window.get(), opening);
        EXPECT_TRUE(w.vm.CanRedo());
        EXPECT_DOUBLE_EQ(w.vm.Brightness(), 0.11);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// tifffile's reading of a 16-bit TIFF against the samples the pipeline rendered: the largest
// difference, or -1 when the file could not be read.
double TiffDifference(const fs::path& file, const halvora::engine::stacking::StretchedImage& truth) {
    const fs::path raw = file.string() + ".truth";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(truth.Samples.data()), std::streamsize(truth.Samples.size() * 2));
    }
    static const char* const script = R"(
import sys
import numpy as np
import tifffile
path, truth, w, h, c = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
t = np.fromfile(truth, dtype='<u2').reshape(h, w, c).astype(np.float64)
d = np.asarray(tifffile.imread(path), dtype=np.float64).reshape(h, w, c)
print(float(np.abs(d - t).max()))
)";
    QProcess python;
    python.setProgram(QStringLiteral(ORVELLA_PYTHON));
    python.setArguments({QStringLiteral("-c"), QString::fromUtf8(script), QString::fromStdString(file.string()),
                         QString::fromStdString(raw.string()), QString::number(truth.Width), QString::number(truth.Height),
                         QString::number(truth.Channels)});
    python.start();
    EXPECT_TRUE(python.waitForFinished(60000));
    bool ok = false;
    const double difference = QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << QString::fromUtf8(python.readAllStandardError()).toStdString();
    return ok ? difference : -1;
}

// Saved, changed and saved again under the same name: the file holds the picture as it is the
// second time, not the first.
TEST(EditorWindowTest, APictureSavedAgainAfterAChangeHoldsTheChange) {
    WarningCounter warnings;
    {
        OpenWindow w(FitsSource());
        ASSERT_TRUE(w.window);
        w.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        ASSERT_TRUE(WaitForRender(w.vm));
        const fs::path file = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "editor-window" / "saved-twice.tif";
        const struct {
            const char* name;
            double saturation;
        } saves[] = {{"first", 1.0}, {"second", 2.0}};
        std::vector<std::vector<uint16_t>> rendered;
        for (const auto& save : saves) {
            SCOPED_TRACE(save.name);
            w.vm.SetSaturation(save.saturation);
            ASSERT_TRUE(WaitForRender(w.vm));
            const halvora::engine::stacking::StretchedImage truth = w.vm.Pipeline().RenderFull();
            ASSERT_EQ(truth.Channels, 3);
            rendered.push_back(truth.Samples);
            QFuture<void> saving = w.vm.SavePictureAsync(QString::fromStdString(file.string()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return saving.isFinished(); }, 60000));
            ASSERT_FALSE(w.vm.StatusIsError()) << w.vm.Status().toStdString();
            EXPECT_EQ(TiffDifference(file, truth), 0);
        }
        ASSERT_EQ(rendered.size(), 2u);
        EXPECT_NE(rendered[0], rendered[1]) << "the change shows in the picture";
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorWindowTest, AUiScaleLaysTheWindowOutLarger) {
    WarningCounter warnings;
    double widths[2] = {0, 0};
    int i = 0;
    for (const double scale : {1.0, 1.5}) {
        OpenWindow w(SourceOf(1, false, 96, 64), scale);
        ASSERT_TRUE(w.window);
        w.window->resize(1500, 920);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        QQuickItem* history = w.Find("HistoryColumn");
        ASSERT_TRUE(history);
        widths[i++] = history->mapRectToScene(QRectF(0, 0, history->width(), history->height())).width();
    }
    EXPECT_DOUBLE_EQ(widths[0], 268);
    EXPECT_DOUBLE_EQ(widths[1], 268 * 1.5);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Where an item shows: its rectangle in the window, cut to every clipping item above it.
static QRectF DrawnRect(QQuickItem* item) {
    QRectF drawn = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* above = item->parentItem(); above; above = above->parentItem())
        if (above->clip()) drawn &= above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
    return drawn;
}

// At twice the interface size the window grows with it, as far as a 1600 × 1000 screen allows
// (1592 × 964 inside the window manager's frame), and the side columns then leave the picture a
// column narrower than the view bar's buttons: each button still shows only inside that column,
// never under the inspector, and the wheel over the bar brings it into view, where a click
// reaches it.
TEST(EditorWindowTest, AtTwiceTheInterfaceSizeEveryViewBarButtonIsReachableInItsColumn) {
    WarningCounter warnings;
    {
        OpenWindow w(SourceOf(1, false, 96, 64), 2);
        ASSERT_TRUE(w.window);
        EXPECT_EQ(w.window->width(), 3000);
        EXPECT_EQ(w.window->minimumWidth(), 2000);
        EXPECT_EQ(w.window->minimumHeight(), 1280);
        w.window->resize(1592, 964);  // as the screen fit holds it
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        ASSERT_EQ(w.window->width(), 1592);
        QQuickItem* centre = w.Find("Centre");
        QQuickItem* inspector = w.Find("Inspector");
        ASSERT_TRUE(centre && inspector);
        const QRectF column = centre->mapRectToScene(QRectF(0, 0, centre->width(), centre->height()));
        const QRectF panel = inspector->mapRectToScene(QRectF(0, 0, inspector->width(), inspector->height()));
        ASSERT_LE(column.right(), panel.left());
        EXPECT_DOUBLE_EQ(panel.width(), 372 * 2);
        QQuickItem* fit = w.Find("FitButton");
        ASSERT_TRUE(fit);
        const QPointF overBar(column.center().x(), fit->mapToScene(QPointF(0, fit->height() / 2)).y());
        for (const char* name : {"FitButton", "ActualButton", "BeforeButton", "CropButton", "RotateButton",
                                 "StampButton", "FullScreenButton"}) {
            SCOPED_TRACE(name);
            QQuickItem* button = w.Find(name);
            ASSERT_TRUE(button);
            const auto place = [button] { return button->mapRectToScene(QRectF(0, 0, button->width(), button->height())); };
            const auto seen = [&] { return DrawnRect(button) == place() && column.contains(place()); };
            // Turned into view, from either side, as a user turns the wheel over the bar.
            for (int turn = 0; turn < 40 && !seen(); ++turn) {
                const int delta = place().right() > column.right() ? -120 : 120;
                QWheelEvent wheel(overBar, w.window->mapToGlobal(overBar), QPoint(), QPoint(0, delta), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QGuiApplication::sendEvent(w.window.get(), &wheel);
                QTest::qWait(10);
            }
            const QRectF shown = place();
            EXPECT_FALSE(DrawnRect(button).intersects(panel));
            ASSERT_TRUE(seen()) << shown.left() << "-" << shown.right() << " in " << column.left()
                                                << "-" << column.right();
            QSignalSpy clicked(button, SIGNAL(clicked()));
            orvella::testsupport::Click(w.window.get(), button);
            EXPECT_EQ(clicked.count(), 1);
        }
        // The last click was "Full screen".
        EXPECT_TRUE(w.vm.Presenting());
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
        ASSERT_FALSE(w.vm.Presenting());

        // The tools' option bars under it: a group that does not fit scrolls into view the same way.
        struct ToolBar {
            std::function<void()> on;
            const char* bar;
            std::vector<const char*> controls;
        };
        const std::vector<ToolBar> bars = {
            {[&] { w.vm.SetIsCropping(true); }, "CropBar",
             {"CropAspectBox", "AutoTrimButton", "CropRotationSlider", "CropRight90Button", "ApplyCropButton"}},
            {[&] { w.vm.SetRotateActive(true); }, "RotateBar",
             {"RotateLeft90Button", "FlipButton", "StraightenSlider", "RotateByAngleButton"}},
            {[&] { w.vm.SetStampActive(true); }, "StampBar", {"HealButton", "StampRadiusSlider", "StampLayerLabel"}},
        };
        for (const ToolBar& tool : bars) {
            SCOPED_TRACE(tool.bar);
            tool.on();
            QTest::qWait(20);
            QQuickItem* bar = w.Find(tool.bar);
            ASSERT_TRUE(bar);
            ASSERT_TRUE(bar->isVisible());
            for (const char* name : tool.controls) {
                SCOPED_TRACE(name);
                // From the window's items: a repeated button is no child object of the window.
                auto* control = qobject_cast<QQuickItem*>(FindByName(w.window->contentItem(), name));
                ASSERT_TRUE(control);
                const auto place = [control] {
                    return control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
                };
                // Whole, or as much of it as the bar can show when it is wider (a slider).
                const auto seen = [&] {
                    const QRectF drawn = DrawnRect(control);
                    return column.contains(drawn) &&
                           (drawn == place() || drawn.width() >= DrawnRect(bar).width() - 2 * (1 + 8) * 2 - 1);
                };
                const QPointF overStrip = bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 4));
                // A control wider than half a wheel's notch of room is met in finer steps, as from a touch pad.
                for (int turn = 0; turn < 120 && !seen(); ++turn) {
                    const int delta = place().right() > DrawnRect(bar).right() ? -30 : 30;
                    QWheelEvent wheel(overStrip, w.window->mapToGlobal(overStrip), QPoint(), QPoint(0, delta),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QGuiApplication::sendEvent(w.window.get(), &wheel);
                    QTest::qWait(10);
                }
                EXPECT_FALSE(DrawnRect(control).intersects(panel));
                EXPECT_TRUE(seen()) << place().left() << "-" << place().right() << " in " << column.left() << "-"
                                    << column.right();
                if (std::string(name) == "CropRight90Button" || std::string(name) == "HealButton") {
                    QSignalSpy clicked(control, SIGNAL(clicked()));
                    orvella::testsupport::Click(w.window.get(), control);
                    EXPECT_EQ(clicked.count(), 1);
                }
            }
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorWindowTest, PresentationHidesTheColumnsAndShowsTheHint) {
    WarningCounter warnings;
    {
        OpenWindow w(SourceOf(1, false, 96, 64));
        ASSERT_TRUE(w.window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        QTest::keyClick(w.window.get(), Qt::Key_F);
        EXPECT_TRUE(w.vm.Presenting());
        EXPECT_FALSE(w.Find("HistoryColumn")->isVisible());
        EXPECT_FALSE(w.Find("Inspector")->isVisible());
        EXPECT_TRUE(w.Find("FullScreenHint")->isVisible());
        EXPECT_EQ(w.Find("PictureFrame")->property("radius").toDouble(), 0);
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
        EXPECT_FALSE(w.vm.Presenting());
        EXPECT_TRUE(w.Find("HistoryColumn")->isVisible());
        EXPECT_FALSE(w.Find("FullScreenHint")->isVisible());
        EXPECT_EQ(w.Find("PictureFrame")->property("radius").toDouble(), 10);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorWindowTest, TheToolsTabRunsNoiseReductionFromItsButton) {
    WarningCounter warnings;
    {
        OpenWindow w(SourceOf(3, false, 320, 240));
        ASSERT_TRUE(w.window);
        w.window->resize(1500, 1300);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm.BlurAvailable(); }, 20000));
        orvella::testsupport::Click(w.window.get(), FindByName(w.window.get(), QStringLiteral("ToolsTabButton")));
        EXPECT_TRUE(w.vm.IsToolsTab());
        if (!w.vm.DenoiseOpen()) w.vm.ToggleFold(QStringLiteral("denoise"));
        QTest::qWait(50);
        orvella::testsupport::Click(w.window.get(), FindByName(w.window.get(), QStringLiteral("denoiseButton")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w.vm.Status() == QStringLiteral("Orvella wavelet (built-in) done."); }, 30000))
            << w.vm.Status().toStdString();
        EXPECT_EQ(w.vm.History()->rowCount(), 2);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorStyleTest, TheWindowRulesGiveCardsBadgesAndRows) {
    const QVariantMap group = EditorStyle::look(QStringLiteral("Border"), {QStringLiteral("group")});
    EXPECT_EQ(group.value("background").value<QColor>(), Theme::colour(QStringLiteral("C_11151D")));
    EXPECT_EQ(group.value("cornerRadius").toDouble(), 8);
    EXPECT_EQ(group.value("padding").toMap().value("top").toDouble(), 10);
    // An unavailable card replaces the colours and keeps the shape.
    const QVariantMap off = EditorStyle::look(QStringLiteral("Border"), {QStringLiteral("group"), QStringLiteral("unavailable")});
    EXPECT_EQ(off.value("background").value<QColor>(), Theme::colour(QStringLiteral("C_0D1118")));
    EXPECT_EQ(off.value("borderColour").value<QColor>(), Theme::colour(QStringLiteral("C_171C25")));
    EXPECT_EQ(off.value("borderThickness").toDouble(), 1);
    EXPECT_EQ(off.value("cornerRadius").toDouble(), 8);
    EXPECT_DOUBLE_EQ(off.value("opacity").toDouble(), 0.78);
    const QVariantMap badge = EditorStyle::look(QStringLiteral("Border"), {QStringLiteral("badge")});
    EXPECT_EQ(badge.value("cornerRadius").toDouble(), 5);
    EXPECT_EQ(badge.value("padding").toMap().value("left").toDouble(), 7);
    EXPECT_EQ(EditorStyle::look(QStringLiteral("TextBlock"), {QStringLiteral("row")}).value("fontSize").toDouble(), 12);
    EXPECT_EQ(EditorStyle::look(QStringLiteral("Slider")).value("minHeight").toDouble(), 24);
    EXPECT_EQ(EditorStyle::look(QStringLiteral("Button"), {QStringLiteral("apply")}).value("fontSize").toDouble(), 12);
    EXPECT_FALSE(EditorStyle::look(QStringLiteral("Border")).contains("background"));
}

TEST(EditorCardTest, ACardFoldsThroughTheEditorAndItsSliderRowWritesOnlyWhenMoved) {
    WarningCounter warnings;
    {
        EditorViewModel vm(SourceOf(1, false));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.Edit
ApplicationWindow {
    id: root
    required property EditorViewModel vm
    width: 380; height: 400; visible: true
    Card {
        objectName: "card"
        width: 372
        vm: root.vm
        foldKey: "contrast"
        open: root.vm.ContrastOpen
        title: "CONTRAST"
        SliderRow {
            objectName: "row"
            label: "Contrast"
            from: -1; to: 1
            value: root.vm.Contrast
            resetName: "Contrast"
            valueText: Format.show(root.vm.Contrast, "{0:0.00}")
            onMoved: v => root.vm.Contrast = v
        }
        ChoiceRow {
            objectName: "choice"
            label: "Method"
            model: ["A", "B"]
        }
    }
})",
                          QUrl(QStringLiteral("qrc:/test/CardTest.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow*>(component.createWithInitialProperties({{"vm", QVariant::fromValue(&vm)}})));
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto* row = qobject_cast<QQuickItem*>(FindByName(window.get(), QStringLiteral("row")));
        ASSERT_TRUE(row);
        const bool wasOpen = vm.ContrastOpen();
        orvella::testsupport::Click(window.get(), FindByName(window.get(), QStringLiteral("fold_contrast")));
        EXPECT_NE(vm.ContrastOpen(), wasOpen);
        if (!vm.ContrastOpen()) orvella::testsupport::Click(window.get(), FindByName(window.get(), QStringLiteral("fold_contrast")));
        ASSERT_TRUE(vm.ContrastOpen());
        QTest::qWait(20);
        EXPECT_TRUE(row->isVisible());
        EXPECT_EQ(row->property("valueText").toString(), "0.00");
        // A change of the editor's value moves the slider and writes nothing back.
        const int rows = vm.History()->rowCount();
        vm.SetContrast(0.5);
        auto* slider = row->property("slider").value<QQuickItem*>();
        ASSERT_TRUE(slider);
        EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.5);
        EXPECT_EQ(row->property("valueText").toString(), "0.50");
        EXPECT_EQ(vm.History()->rowCount(), rows + 1);
        // A click on the slider's left end is a user move: it reaches the editor.
        const QPointF left = slider->mapToScene(QPointF(2, slider->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, left.toPoint());
        EXPECT_LT(vm.Contrast(), 0.0);
        window->hide();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

namespace {

// The one tip every control of the engine shares, and where it lies in the window.
QObject* SharedTip(QQuickItem* control) {
    QQmlExpression expression(qmlContext(control), control, QStringLiteral("ToolTip.toolTip"));
    return expression.evaluate().value<QObject*>();
}
QRectF SceneRectOf(QObject* tip) {
    auto* parent = tip->property("parent").value<QQuickItem*>();
    const QRectF own(tip->property("x").toReal(), tip->property("y").toReal(), tip->property("width").toReal(),
                     tip->property("height").toReal());
    return parent ? parent->mapRectToScene(own) : QRectF();
}
QRectF SceneRectOf(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

}  // namespace

// A tool's tip goes when its button is pressed and does not come back over the step's result
// while the pointer rests where it pressed: the step disables the button and enables it again
// under the still pointer. A move of the pointer brings the tip back.
TEST(EditorWindowTest, AToolsTipStaysAwayAfterItsStepUntilThePointerMoves) {
    WarningCounter warnings;
    {
        OpenWindow w(SourceOf(3, false, 96, 64));
        ASSERT_TRUE(w.window);
        w.window->resize(1366, 900);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        ASSERT_TRUE(WaitForRender(w.vm));
        w.controller.showInspectorTab(1);
        if (!w.vm.ColorCalOpen()) w.vm.ToggleFold(QStringLiteral("colorcal"));
        QTest::qWait(50);
        QQuickItem* calibrate = w.Find("calibrateButton");
        ASSERT_TRUE(calibrate && calibrate->isVisible());
        QObject* tip = SharedTip(calibrate);
        ASSERT_TRUE(tip);
        const QPoint pointer = calibrate->mapToScene(QPointF(calibrate->width() / 2, calibrate->height() / 2)).toPoint();
        ASSERT_TRUE(QRect(QPoint(0, 0), w.window->size()).contains(pointer));
        QTest::mouseMove(w.window.get(), pointer - QPoint(4, 0));
        QTest::mouseMove(w.window.get(), pointer);
        const auto tipOn = [&] {
            return tip->property("visible").toBool() && tip->property("parent").value<QQuickItem*>() == calibrate;
        };
        ASSERT_TRUE(QTest::qWaitFor(tipOn, 3000));
        // Away and back: the long tip opens again, wrapped as before.
        QTest::mouseMove(w.window.get(), QPoint(5, 5));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tipOn(); }, 3000));
        QTest::mouseMove(w.window.get(), pointer - QPoint(4, 0));
        QTest::mouseMove(w.window.get(), pointer);
        ASSERT_TRUE(QTest::qWaitFor(tipOn, 3000));
        EXPECT_LE(tip->property("width").toReal(), 320);
        QTest::mouseClick(w.window.get(), Qt::LeftButton, Qt::NoModifier, pointer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm.Busy() && !w.vm.Status().isEmpty(); }, 60000));
        // A longer step, with the pointer's hover delivered where it rests as the window's frames
        // deliver it: the disabled button loses the pointer, the enabled one has it again.
        w.vm.SetBusy(true);
        QTest::mouseMove(w.window.get(), pointer);
        ASSERT_FALSE(calibrate->isEnabled());
        w.vm.SetBusy(false);
        QTest::mouseMove(w.window.get(), pointer);
        ASSERT_TRUE(calibrate->isEnabled());
        // Longer than the tip's delay: it would be back by now.
        QTest::qWait(1200);
        EXPECT_FALSE(tipOn()) << w.vm.Status().toStdString();
        QTest::mouseMove(w.window.get(), pointer + QPoint(3, 0));
        EXPECT_TRUE(QTest::qWaitFor(tipOn, 3000));
        w.window->hide();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The Crop button's tip opens where the pointer stopped, 20 below it and at most 320 wide, as the
// standard theme places tips; pressing the button closes it, so the crop bar it opens, with
// "Keep centred" and the box's size, is not hidden under it.
TEST(EditorWindowTest, TheCropTipOpensAtThePointerAndGoesWhenTheButtonIsPressed) {
    WarningCounter warnings;
    {
        OpenWindow w(SourceOf(1, false, 96, 64));
        ASSERT_TRUE(w.window);
        w.window->resize(1366, 740);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        QQuickItem* crop = w.Find("CropButton");
        ASSERT_TRUE(crop);
        QObject* tip = SharedTip(crop);
        ASSERT_TRUE(tip);
        const QPoint pointer = crop->mapToScene(QPointF(crop->width() / 2, crop->height() / 2)).toPoint();
        QTest::mouseMove(w.window.get(), pointer - QPoint(4, 0));
        QTest::mouseMove(w.window.get(), pointer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("visible").toBool() && tip->property("opacity").toReal() == 1; }, 3000));
        const QRectF shown = SceneRectOf(tip);
        EXPECT_NEAR(shown.left(), pointer.x(), 1);
        EXPECT_NEAR(shown.top(), pointer.y() + 20, 1);
        EXPECT_LE(shown.width(), 320);
        EXPECT_LE(shown.right(), w.window->width());

        QTest::mouseClick(w.window.get(), Qt::LeftButton, Qt::NoModifier, pointer);
        ASSERT_TRUE(w.vm.IsCropping());
        QTest::qWait(300);
        QQuickItem* keepCentred = w.Find("KeepCentredBox");
        ASSERT_TRUE(keepCentred && keepCentred->isVisible());
        const bool tipShown = tip->property("visible").toBool();
        EXPECT_FALSE(tipShown);
        EXPECT_FALSE(tipShown && SceneRectOf(tip).intersects(SceneRectOf(keepCentred)));

        // A control at the window's foot has no room below: its tip opens above it.
        QQuickItem* layers = w.Find("SaveLayersButton");
        ASSERT_TRUE(layers && layers->isVisible());
        const QRectF control = SceneRectOf(layers);
        const QPoint over = control.center().toPoint();
        QTest::mouseMove(w.window.get(), over - QPoint(4, 0));
        QTest::mouseMove(w.window.get(), over);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return tip->property("visible").toBool() && tip->property("opacity").toReal() == 1 &&
                   tip->property("parent").value<QQuickItem*>() == layers;
        }, 3000));
        ASSERT_GT(over.y() + 20 + SceneRectOf(tip).height(), w.window->height()) << "the case needs a control near the foot";
        EXPECT_LE(SceneRectOf(tip).bottom(), control.top());
        EXPECT_LE(SceneRectOf(tip).width(), 320);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// After "Fit" the picture stays fitted as the window shrinks or grows, until a zoom ends it.
TEST(EditorWindowTest, AfterFitThePictureStaysFittedWhenTheWindowIsResized) {
    WarningCounter warnings;
    {
        // Larger than the canvas, so the fit is below 1:1 and 1:1 is a real zoom.
        const fs::path file = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "editor-window" / "large.fits";
        WriteSkyStack(file, 2400, 1600);
        OpenWindow w(EditorLauncher::SourceFromFile(file));
        ASSERT_TRUE(w.window);
        w.window->resize(1500, 920);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        ASSERT_TRUE(WaitForRender(w.vm));
        auto* canvas = qobject_cast<EditCanvas*>(w.Find("Canvas"));
        ASSERT_TRUE(canvas);
        const auto resizeTo = [&](int width, int height) {
            const QSizeF before = canvas->size();
            w.window->resize(width, height);
            return QTest::qWaitFor([&] { return canvas->size() != before; }, 5000);
        };
        ASSERT_LT(canvas->FitScale(), 1.0);
        orvella::testsupport::Click(w.window.get(), w.Find("ActualButton"));
        ASSERT_DOUBLE_EQ(canvas->Scale(), 1.0);
        orvella::testsupport::Click(w.window.get(), w.Find("FitButton"));
        EXPECT_DOUBLE_EQ(canvas->Scale(), canvas->FitScale());
        const double first = canvas->FitScale();
        for (const auto& [width, height] : {std::pair{1200, 760}, std::pair{1400, 880}}) {
            SCOPED_TRACE(width);
            ASSERT_TRUE(resizeTo(width, height));
            EXPECT_NE(canvas->FitScale(), first);
            EXPECT_DOUBLE_EQ(canvas->Scale(), canvas->FitScale());
        }
        // 1:1 ends the fit: the next resize keeps one picture pixel to one screen pixel.
        orvella::testsupport::Click(w.window.get(), w.Find("ActualButton"));
        ASSERT_TRUE(resizeTo(1300, 820));
        EXPECT_DOUBLE_EQ(canvas->Scale(), 1.0);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}
