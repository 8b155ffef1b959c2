// The main view's controller over the real view model: header clicks sort through the view model
// and move the one glyph, Ctrl and Shift picks keep their order, the sheet fits its columns, the
// frame list narrows in viewer mode, drops open only local files, a threshold drag judges once at
// release, the splitters stay inside their limits, and the copy buttons survive a failing
// clipboard. Nothing acts before the view model is set.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/shell/WarningCounter.h"
#include "BindingContract.h"
#include "support/QtTestMain.h"
#include "viewmodels/MainViewModel.h"
// after the view model, which brings the frame pointer type
#include "../viewmodels/MeasuredLight.h"
#include "views/MainViewController.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

class RecordingClipboard : public ClipboardService {
public:
    bool Available() const override { return available; }
    void SetText(const QString& text) override {
        if (!failure.empty()) throw std::runtime_error(failure);
        texts.push_back(text);
    }
    void SetImage(const QImage&) override { ++images; }
    bool available = true;
    std::string failure;
    std::vector<QString> texts;
    int images = 0;
};

// Six frames f1…f6: FWHM falls and the star count rises along the names.
void LoadRows(MainViewModel& vm) {
    MainViewModel::PassOutcome outcome;
    for (int i = 1; i <= 6; ++i) {
        auto r = testing_rows::MeasuredLight("/night/f" + std::to_string(i) + ".fits");
        r->MedianFwhm = 4.0 - 0.25 * i;
        r->NStars = 100 + 10 * i;
        r->Verdict = "good";
        vm.Enqueue(r, vm.ScanGeneration());
    }
    vm.DrainPending();
    for (const auto& row : vm.AllRows()) outcome.emplace_back(row->Shared(), FrameRow::Judged::Of(row->Result()));
    vm.ShowVerdicts(outcome);
    vm.ApplyFilter();
}

QStringList Names(const std::vector<std::shared_ptr<FrameRow>>& rows) {
    QStringList names;
    for (const auto& row : rows) names << row->Name();
    return names;
}

QStringList Headers(SortHeaderModel& model) {
    QStringList texts;
    for (int c = 0; c < model.columnCount(); ++c) texts << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return texts;
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller_.SetClipboard(&clipboard_);
        controller_.FrameHeaders()->SetTitles({"Frame", "Trail", "FWHM", "Stars", "Tags"});
        controller_.FrameHeaders()->SetSortPaths({"Name", "TrailEllip", "Fwhm", "Stars", ""});
        controller_.ResultHeaders()->SetTitles({"Frame", "Verdict", "FWHM", "Stars"});
        controller_.ResultHeaders()->SetSortPaths({"Name", "VerdictText", "Fwhm", "Stars"});
    }

    RecordingClipboard clipboard_;
    MainViewController controller_;
};

TEST_F(ControllerTest, NothingActsBeforeTheViewModelIsSet) {
    EXPECT_FALSE(controller_.sortRequested(QStringLiteral("Fwhm")));
    controller_.pick(0);
    controller_.pickRows({0, 1});
    controller_.openSelected();
    controller_.openDropped({QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"))});
    controller_.copyCrashReport();
    EXPECT_FALSE(controller_.copyText(QStringLiteral("header"), QStringLiteral("the header")));
    controller_.splitterPressed(MainViewController::RailSplitter, 0);
    EXPECT_FALSE(controller_.splitterMoved(100));
    EXPECT_DOUBLE_EQ(controller_.RailWidth(), 244);
    EXPECT_TRUE(clipboard_.texts.empty());
    EXPECT_TRUE(controller_.PickOrder().empty());
}

TEST_F(ControllerTest, HeaderClicksSortAndMoveTheOneGlyph) {
    MainViewModel vm;
    LoadRows(vm);
    QAbstractItemModelTester frames(controller_.FrameHeaders(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester results(controller_.ResultHeaders(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    controller_.SetViewModel(&vm);
    EXPECT_EQ(Headers(*controller_.FrameHeaders()), (QStringList{"Frame  ▲", "Trail", "FWHM", "Stars", "Tags"}));

    ASSERT_TRUE(controller_.sortRequested(QStringLiteral("Fwhm")));
    EXPECT_EQ(vm.SortIndex(), 4);
    EXPECT_FALSE(vm.SortDescending());
    EXPECT_EQ(Names(vm.Rows()->Items()).front(), QStringLiteral("f6.fits"));
    EXPECT_EQ(Headers(*controller_.FrameHeaders()), (QStringList{"Frame", "Trail", "FWHM  ▲", "Stars", "Tags"}));
    EXPECT_EQ(Headers(*controller_.ResultHeaders()), (QStringList{"Frame", "Verdict", "FWHM  ▲", "Stars"}));

    ASSERT_TRUE(controller_.sortRequested(QStringLiteral("Fwhm")));
    EXPECT_TRUE(vm.SortDescending());
    EXPECT_EQ(Names(vm.Rows()->Items()).front(), QStringLiteral("f1.fits"));
    EXPECT_EQ(Headers(*controller_.FrameHeaders())[2], QStringLiteral("FWHM  ▼"));

    ASSERT_TRUE(controller_.sortRequested(QStringLiteral("Stars")));
    EXPECT_EQ(vm.SortIndex(), 5);
    EXPECT_FALSE(vm.SortDescending());
    EXPECT_EQ(Headers(*controller_.FrameHeaders()), (QStringList{"Frame", "Trail", "FWHM", "Stars  ▲", "Tags"}));

    // A column without a sort path neither sorts nor gets a glyph.
    EXPECT_FALSE(controller_.sortRequested(QString()));
    EXPECT_FALSE(controller_.sortRequested(QStringLiteral("Tags")));
    EXPECT_EQ(vm.SortIndex(), 5);
    // A sort without a column (viewer mode's capture time) marks no column at all.
    vm.SetViewerMode(true);
    EXPECT_EQ(vm.ActiveSortIndex(), -1);
    for (const QString& text : Headers(*controller_.FrameHeaders())) EXPECT_FALSE(text.contains(QStringLiteral("▲")));
}

TEST(SortHeaderModel, IndexForEverySortPath) {
    const char* const paths[] = {"Name", "VerdictText", "TrailEllip", "TrailAngle", "Fwhm",
                                 "Stars", "Cloud", "Altitude", "Reasons", "Cnn"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(SortHeaderModel::IndexFor(QString::fromLatin1(paths[i])), i);
    EXPECT_EQ(SortHeaderModel::IndexFor(QStringLiteral("fwhm")), -1);
    EXPECT_EQ(SortHeaderModel::IndexFor(QString()), -1);
}

TEST(MainViewControllerSheet, ColumnsFitTheWidth) {
    EXPECT_EQ(MainViewController::SheetColumnsFor(420), 2);
    EXPECT_EQ(MainViewController::SheetColumnsFor(415), 1);
    EXPECT_EQ(MainViewController::SheetColumnsFor(10), 1);
    EXPECT_EQ(MainViewController::SheetColumnsFor(14 + 202 * 5), 5);
}

TEST_F(ControllerTest, CtrlAndShiftPicksKeepTheirOrder) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    const auto& rows = vm.Rows()->Items();
    controller_.pick(4);
    controller_.pick(1, Qt::ControlModifier);
    controller_.pick(5, Qt::ControlModifier);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f5.fits", "f2.fits", "f6.fits"}));
    EXPECT_EQ(vm.SelectedRow(), rows[5]);
    EXPECT_EQ(controller_.Selection()->selectedRows().size(), 3);
    // Ctrl on a picked row drops it.
    controller_.pick(1, Qt::ControlModifier);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f5.fits", "f6.fits"}));
    EXPECT_FALSE(controller_.Selection()->isRowSelected(1));
    // Shift runs from the last click (the Ctrl click that dropped f2) to this one.
    controller_.pick(4, Qt::ShiftModifier);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f2.fits", "f3.fits", "f4.fits", "f5.fits"}));
    EXPECT_EQ(vm.SelectedRow(), rows[4]);
    // Shift again from the same anchor, upwards this time.
    controller_.pick(0, Qt::ShiftModifier);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f2.fits", "f1.fits"}));
    // A plain click starts over.
    controller_.pick(0);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f1.fits"}));
    EXPECT_EQ(controller_.Selection()->selectedRows().size(), 1);
}

TEST_F(ControllerTest, PickRequestIsOneSelectionChange) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    QSignalSpy changes(controller_.Selection(), &QItemSelectionModel::selectionChanged);
    controller_.pickRows({4, 0, 1, 5});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f5.fits", "f1.fits", "f2.fits", "f6.fits"}));
    controller_.pickRows({});
    EXPECT_TRUE(controller_.Selection()->selectedRows().isEmpty());
    EXPECT_TRUE(vm.SelectedRows().empty());
    EXPECT_EQ(vm.SelectedRow(), nullptr);
}

TEST_F(ControllerTest, PicksFollowTheirFramesThroughAResort) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    controller_.pick(0);
    controller_.pick(2, Qt::ControlModifier);
    controller_.sortRequested(QStringLiteral("Name"));  // descending now: f6 … f1
    EXPECT_EQ(Names(vm.SelectedRows()), (QStringList{"f1.fits", "f3.fits"}));
    EXPECT_TRUE(controller_.Selection()->isRowSelected(5));
    EXPECT_TRUE(controller_.Selection()->isRowSelected(3));
    EXPECT_EQ(controller_.Selection()->selectedRows().size(), 2);
}

TEST_F(ControllerTest, DoubleClicksAndTilesOpenTheViewer) {
    MainViewModel vm;
    LoadRows(vm);
    controller_.SetViewModel(&vm);
    vm.SetViewMode(2);
    vm.SetSelectedRow(nullptr);
    controller_.openSelected();
    EXPECT_EQ(vm.ViewMode(), 2);  // nothing selected: stays in the table
    vm.SetViewMode(1);
    QSignalSpy lines(&controller_, &MainViewController::scrollToSheetLine);
    controller_.sheetResized(420);
    EXPECT_EQ(controller_.SheetColumns(), 2);
    controller_.tilePressed(3);
    EXPECT_EQ(vm.SelectedRow(), vm.Rows()->Items()[3]);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.takeFirst().at(0).toInt(), 1);
    controller_.tileDoubleClicked(4);
    EXPECT_EQ(vm.ViewMode(), 0);
    EXPECT_EQ(vm.SelectedRow(), vm.Rows()->Items()[4]);
}

TEST_F(ControllerTest, ViewerModeNarrowsTheFrameListAndRestoresIt) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    const double layout[] = {180, 60, 60, 60};
    for (int round = 0; round < 2; ++round) {
        vm.SetViewerMode(true);
        EXPECT_TRUE(controller_.ViewerColumns());
        EXPECT_DOUBLE_EQ(controller_.columnWidth(0, layout[0], 300), 300);
        for (int c = 1; c < 4; ++c) EXPECT_DOUBLE_EQ(controller_.columnWidth(c, layout[c], 300), 0);
        vm.SetViewerMode(false);
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(controller_.columnWidth(c, layout[c], 300), layout[c]);
    }
}

TEST_F(ControllerTest, DropsOpenOnlyLocalFrameAndPictureFiles) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "drops";
    fs::create_directories(root);
    // The drop only routes files by kind: a FITS file need not hold a frame to be handed on.
    const QString picture = QString::fromStdString((root / "m31.fits").string());
    QFile fits(picture);
    ASSERT_TRUE(fits.open(QIODevice::WriteOnly));
    fits.write(QByteArray(2880, ' '));
    fits.close();
    const QString notes = QString::fromStdString((root / "notes.txt").string());
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("clear skies");
    file.close();

    // A text drag (no files, or only a web address) gets no copy effect.
    EXPECT_FALSE(controller_.acceptsDrop({}));
    EXPECT_FALSE(controller_.acceptsDrop({QUrl(QStringLiteral("https://example.org/m31.png"))}));
    EXPECT_TRUE(controller_.acceptsDrop({QUrl::fromLocalFile(picture)}));

    controller_.openDropped({QUrl::fromLocalFile(notes), QUrl(QStringLiteral("https://example.org/m31.png"))});
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(vm.Status(), QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."));
    EXPECT_TRUE(vm.OpenedFiles().isEmpty());

    // A usable file among them goes on to the view model's opening (no drop error any more).
    vm.SetStatus(QStringLiteral("Ready."), false);
    controller_.openDropped({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(picture)});
    EXPECT_NE(vm.Status(), QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."));
    EXPECT_NE(vm.Status(), QStringLiteral("Ready."));
}

TEST_F(ControllerTest, SplittersStayInsideTheirLimits) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    controller_.splitterPressed(MainViewController::RailSplitter, 100);
    for (int x = 150; x <= 500; x += 50) EXPECT_TRUE(controller_.splitterMoved(x));
    controller_.splitterReleased();
    EXPECT_DOUBLE_EQ(controller_.RailWidth(), 560);  // 244 + 400, stopped at 560
    EXPECT_FALSE(controller_.splitterMoved(900));
    EXPECT_DOUBLE_EQ(controller_.RailWidth(), 560);

    controller_.splitterPressed(MainViewController::InspectorSplitter, 1000);
    controller_.splitterMoved(1040);
    EXPECT_DOUBLE_EQ(controller_.InspectorWidth(), 252);
    controller_.splitterMoved(1200);
    EXPECT_DOUBLE_EQ(controller_.InspectorWidth(), 240);
    controller_.splitterMoved(600);
    EXPECT_DOUBLE_EQ(controller_.InspectorWidth(), 640);
    controller_.splitterReleased();

    controller_.splitterPressed(MainViewController::ListSplitter, 0);
    controller_.splitterMoved(-1000);
    EXPECT_DOUBLE_EQ(controller_.ListPaneWidth(), 220);
    controller_.splitterMoved(2000);
    EXPECT_DOUBLE_EQ(controller_.ListPaneWidth(), 900);
}

TEST_F(ControllerTest, CopyReportShowsCopiedThenComesBack) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    controller_.SetCopiedMs(40);
    controller_.copyCrashReport();
    ASSERT_EQ(clipboard_.texts.size(), 1u);
    EXPECT_EQ(controller_.CopyReportText(), QStringLiteral("Copied"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_.CopyReportText() == QStringLiteral("Copy report"); }, 2000));
    // No clipboard: nothing happens and nothing is reported.
    clipboard_.available = false;
    controller_.copyCrashReport();
    EXPECT_EQ(clipboard_.texts.size(), 1u);
    EXPECT_EQ(controller_.CopyReportText(), QStringLiteral("Copy report"));
    EXPECT_FALSE(vm.IsError());
}

TEST_F(ControllerTest, FailingClipboardIsAnErrorStatusNotACrash) {
    MainViewModel vm;
    controller_.SetViewModel(&vm);
    const QString crashBefore = vm.CrashReportPath();
    clipboard_.failure = "the clipboard is owned by another program";
    controller_.copyCrashReport();
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(vm.Status(), QStringLiteral("Could not copy the crash report: the clipboard is owned by another program"));
    EXPECT_EQ(controller_.CopyReportText(), QStringLiteral("Copy report"));
    EXPECT_FALSE(controller_.copyText(QStringLiteral("SIMPLE = T"), QStringLiteral("the header")));
    EXPECT_EQ(vm.Status(), QStringLiteral("Could not copy the header: the clipboard is owned by another program"));
    EXPECT_EQ(vm.CrashReportPath(), crashBefore);
    clipboard_.failure.clear();
    EXPECT_TRUE(controller_.copyText(QStringLiteral("SIMPLE = T"), QStringLiteral("the header")));
    EXPECT_EQ(clipboard_.texts.back(), QStringLiteral("SIMPLE = T"));
}

const char* const kHarness = R"(
import QtQuick
import QtQuick.Controls
import Orvella.Views
import Orvella.ViewModels

Item {
    id: root
    width: 800; height: 600
    property MainViewModel vm: null
    MainViewController { id: controller; objectName: "controller"; viewModel: root.vm }
    Slider {
        objectName: "cloudSlider"
        x: 40; y: 40; width: 400
        from: 0; to: 1
        value: root.vm ? root.vm.CloudThreshold : 0
        onMoved: if (root.vm) root.vm.CloudThreshold = value
    }
    ModalOverlay {
        objectName: "aboutOverlay"
        anchors.fill: parent
        visible: root.vm ? root.vm.AboutVisible : false
        cardWidth: 300; cardHeight: 200
        onBackdropPressed: controller.aboutBackdropPressed()
    }
}
)";

class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine_);
        component.setData(kHarness, QUrl(QStringLiteral("qrc:/tests/ControllerHarness.qml")));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root_);
        window_.resize(800, 600);
        root_->setParentItem(window_.contentItem());
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        controller_ = qobject_cast<MainViewController*>(FindByName(root_.get(), "controller"));
        ASSERT_TRUE(controller_);
        controller_->watchWindow(&window_);
    }

    WarningCounter warnings_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickItem> root_;
    QQuickWindow window_;
    MainViewController* controller_ = nullptr;
};

TEST_F(HarnessTest, CardPressKeepsTheOverlayItsBackdropClosesIt) {
    MainViewModel vm;
    root_->setProperty("vm", QVariant::fromValue(&vm));
    vm.SetAboutVisible(true);
    auto* overlay = qobject_cast<QQuickItem*>(FindByName(root_.get(), "aboutOverlay"));
    ASSERT_TRUE(overlay && overlay->isVisible());
    QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_TRUE(vm.AboutVisible());
    QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_FALSE(vm.AboutVisible());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(HarnessTest, ThresholdDragJudgesOnceWhenReleasedOutsideTheWindow) {
    MainViewModel vm;
    LoadRows(vm);
    root_->setProperty("vm", QVariant::fromValue(&vm));
    // Let the loading's own passes finish: the count stands still for a while.
    int before = -1;
    for (int tries = 0; tries < 50 && before != vm.PassesRun(); ++tries) {
        before = vm.PassesRun();
        QTest::qWait(150);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsBusy(); }, 5000));
    }
    auto* slider = qobject_cast<QQuickItem*>(FindByName(root_.get(), "cloudSlider"));
    ASSERT_TRUE(slider);
    const double thumbX = 40 + 400 * vm.CloudThreshold();
    const QPoint start(int(thumbX), int(40 + slider->height() / 2));
    QTest::mousePress(&window_, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 6; ++step) {
        QTest::mouseMove(&window_, start + QPoint(20 * step, 0));
        QTest::qWait(20);
    }
    EXPECT_TRUE(vm.ThresholdDragging());
    EXPECT_NE(vm.CloudThreshold(), 0.2);
    EXPECT_EQ(vm.PassesRun(), before);  // nothing judged while the thumb is held
    // Released outside the window: the grab still brings the release to the window.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(900, 700), QPointF(900, 700), window_.mapToGlobal(QPointF(900, 700)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &release);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.ThresholdDragging(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.PassesRun() > before && !vm.IsBusy(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(vm.PassesRun(), before + 1);
    // A press elsewhere is no threshold drag: a change then judges at once.
    QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier, QPoint(600, 500));
    EXPECT_FALSE(vm.ThresholdDragging());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(MainWindowContract, BoundMembersOfTheStatusLineFolderAndThresholds) {
    using testing::MemberRow;
    testing::ExpectMembers(MainViewModel::staticMetaObject,
                           {{"FolderPath", "QString", true},
                            {"Status", "QString", false},
                            {"IsError", "bool", false},
                            {"StatusBrush", "QColor", false},
                            {"MaxFwhm", "double", true},
                            {"MaxFwhmInPixels", "bool", true},
                            {"MaxFwhmInArcsec", "bool", true},
                            {"MaxFwhmText", "QString", false},
                            {"ViewMode", "int", true},
                            {"ViewerMode", "bool", true},
                            {"SortIndex", "int", true},
                            {"SortDescending", "bool", true},
                            {"ActiveSortIndex", "int", false},
                            {"FrameCount", "int", false},
                            {"AboutVisible", "bool", true},
                            {"CrashReportPath", "QString", false},
                            {"Version", "QString", false}});
    testing::ExpectMembers(MainViewController::staticMetaObject,
                           {{"viewModel", "halvora::app::MainViewModel*", true},
                            {"sheetColumns", "int", false},
                            {"railWidth", "double", false},
                            {"listPaneWidth", "double", false},
                            {"inspectorWidth", "double", false},
                            {"copyReportText", "QString", false}});
}

TEST(MainWindowContract, ComputedMembersAreAnnouncedWithTheirInputs) {
    MainViewModel vm;
    vm.SetMaxFwhm(3);
    testing::ExpectNotifies(vm, {
        {"IsError", [](QObject& o) { static_cast<MainViewModel&>(o).SetStatus(QStringLiteral("Broken."), true); },
         {"IsError", "StatusBrush"}},
        {"MaxFwhmInPixels", [](QObject& o) { static_cast<MainViewModel&>(o).SetMaxFwhmInPixels(true); },
         {"MaxFwhmInPixels", "MaxFwhmText", "MaxFwhmInArcsec"}},
        {"ViewerMode", [](QObject& o) { static_cast<MainViewModel&>(o).SetViewerMode(true); },
         {"ViewerMode", "ActiveSortIndex"}},
    });
}

}  // namespace
}  // namespace halvora::app::views
