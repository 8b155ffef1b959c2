// The stack dialog in the program's main window over six generated frames from two nights: the
// per-night table instead of the four lists, a pick in the table stored in the night masters store
// and kept when the dialog opens again, one night showing the four lists, the GPU box only with an
// accelerator, the temporary folder row only with one too (also once a folder of the user's is
// chosen), Escape over an open list closing only the list, a processor stack that Esc cancels with
// "Cancelled.", a run whose file cannot be written bringing the dialog back with the reason, and a
// grab that is not blank. No QML warning.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "shell/App.h"
#include "stores/NightMastersStore.h"
#include "stores/ScanCache.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "support/StackTruth.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/NightMasters.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

QQuickItem* Item(QQuickWindow* window, const char* name) {
    return qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
}

bool Shown(QQuickWindow* window, const char* name) {
    QQuickItem* item = Item(window, name);
    return item && item->isVisible();
}

void Collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found) {
    if (item->objectName() == name) found.push_back(item);
    for (QQuickItem* child : item->childItems()) Collect(child, name, found);
}

int Colours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

class StackDialogTest : public MainWindowTest {};

TEST_F(StackDialogTest, TwoNightsShowTheTableAPickIsStoredAndEscCancelsTheRun) {
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "stack-dialog";
    fs::create_directories(dir / "n1");
    fs::create_directories(dir / "n2");
    AppSettings::Current().ShowBuildUp = false;
    AppSettings::Current().KeepStacks = false;
    auto truth = orvella::test::StackTruth::Make(
        "--count 6 --width 128 --height 96 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    const auto night = [&](const std::string& key, const std::string& day, size_t from) {
        auto s = std::make_shared<SessionGroup>();
        s->Key = key;
        s->Target = QStringLiteral("M 31");
        s->Filter = "L";
        s->Night = day;
        for (size_t i = from; i < from + 3; ++i) {
            const fs::path copy = dir / key / truth.Frames[i].filename();
            fs::copy_file(truth.Frames[i], copy, fs::copy_options::overwrite_existing);
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = copy.string();
            r->Measured = true;
            r->NStars = 30;
            r->MedianFwhm = 3.0 + 0.1 * double(i);
            r->Width = truth.Width;
            r->Height = truth.Height;
            r->ExpTime = "300";
            r->Filter = "L";
            r->DateObs = day + "T22:00:00";
            auto row = std::make_shared<FrameRow>(r);
            FrameRow::Judged judged;
            judged.Verdict = "good";
            row->SetVerdicts(judged);
            row->SetTargetName(s->Target);
            row->SetSession(s);
            s->Frames.push_back(row);
        }
        return s;
    };
    auto first = night("n1", "2024-01-05", 0);
    auto second = night("n2", "2024-01-06", 3);
    auto joined = AllNights({first, second});

    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* stacking = FeatureModel<StackingViewModel>(model, "Stacking");
        if (!model->Cache()) model->SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(stacking->NightMasters());
        stacking->Session().SaveSettings = [] {};
        stacking->Session().UseGpu = false;
        StackDialogViewModel& dialog = *FeatureModel<StackDialogViewModel>(model, "StackDialog");
        // Made the first time it shows: absent or hidden until the dialog is asked for.
        EXPECT_FALSE(Shown(window, "StackDialog"));

        // A temporary folder of the user's is in force (chosen in the settings) as the dialog opens.
        fs::create_directories(dir / "scratch");
        dialog.SetTemporaryFolder(QString::fromStdString((dir / "scratch").string()));
        ASSERT_TRUE(dialog.TemporaryFolderIsCustom()) << dialog.StackProblem().toStdString();
        MainWindowDriver(model).SelectRow(joined->Frames.front());
        stacking->OpenStackDialog(0, joined);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "StackDialog"); }));
        QTest::qWait(100);
        EXPECT_TRUE(Shown(window, "NightsArea"));
        EXPECT_FALSE(Shown(window, "SingleNightRows"));
        // The temporary folder holds a graphics card's stacks: without one it is not offered, also
        // with a folder of the user's in force or a problem that names the temporary folder.
        EXPECT_EQ(Shown(window, "TemporaryFiles"), StackDialogViewModel::HasGpuAccelerator());
        EXPECT_EQ(Shown(window, "UseGpu"), StackDialogViewModel::HasGpuAccelerator());
        dialog.SetStackProblem(QStringLiteral("The temporary folder (/tmp) is out of room: choose another one below."));
        QTest::qWait(50);
        EXPECT_EQ(Shown(window, "TemporaryFiles"), StackDialogViewModel::HasGpuAccelerator());
        dialog.SetStackProblem(QString());
        dialog.SetTemporaryFolder(QString());
        ASSERT_FALSE(dialog.TemporaryFolderIsCustom());
        EXPECT_EQ(Item(window, "StackSummary")->property("text").toString(), dialog.StackSummary());
        // Escape over the open frame-set list closes the list, not the dialog.
        QQuickItem* frameSet = Item(window, "StackFrameSet");
        orvella::testsupport::Click(window, frameSet);
        auto* list = frameSet->property("popup").value<QObject*>();
        ASSERT_TRUE(list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("visible").toBool(); }));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->property("visible").toBool(); }));
        EXPECT_TRUE(dialog.StackVisible());
        std::vector<QQuickItem*> rows, sames, flats;
        Collect(window->contentItem(), QStringLiteral("NightRow"), rows);
        Collect(window->contentItem(), QStringLiteral("CopyPrevious"), sames);
        Collect(window->contentItem(), QStringLiteral("NightFlat"), flats);
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(sames.size(), 2u);
        ASSERT_EQ(flats.size(), 2u);
        EXPECT_NE(sames[0]->isEnabled(), sames[1]->isEnabled());  // the first night has no night above

        // "None" picked in the first night's flat box: stored for that night only, kept on reopening.
        ASSERT_TRUE(QMetaObject::invokeMethod(flats[0], "activated", Q_ARG(int, 1)));
        EXPECT_EQ(stacking->NightMasters()->Get("n1", MasterKind::Flat), std::string());
        EXPECT_FALSE(stacking->NightMasters()->Get("n2", MasterKind::Flat).has_value());
        const QImage grab = window->grabWindow();
        grab.save(QString::fromStdString((dir / "stack-dialog-nights.png").string()));
        EXPECT_GT(Colours(grab), 20);
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(dialog.StackVisible());
        MainWindowDriver(model).SelectRow(joined->Frames.front());
        stacking->OpenStackDialog(0, joined);
        ASSERT_EQ(dialog.NightRows().size(), 2u);
        EXPECT_EQ(dialog.NightRows()[0]->Flat()->Display(), "None");

        // One night: the four lists, no table.
        dialog.Close();
        MainWindowDriver(model).SelectRow(first->Frames.front());
        stacking->OpenStackDialog(0, first);
        QTest::qWait(50);
        EXPECT_FALSE(Shown(window, "NightsArea"));
        EXPECT_TRUE(Shown(window, "SingleNightRows"));
        EXPECT_TRUE(Shown(window, "MasterDark"));

        // Stack, then Esc while it runs: cancelled, the dialog back with the reason. Six small
        // frames stack in a moment, so the workers wait after each report until Esc is pressed
        // (or a few seconds have passed).
        dialog.Close();
        MainWindowDriver(model).SelectRow(joined->Frames.front());
        stacking->OpenStackDialog(0, joined);
        QTest::qWait(50);
        const auto escPressed = std::make_shared<std::atomic<bool>>(false);
        stacking->Session().AfterProgress = [escPressed] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!*escPressed && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RunStack")));
        ASSERT_TRUE(dialog.IsStacking()) << dialog.StackProblem().toStdString();
        // No event loop turn before Esc.
        EXPECT_TRUE(Shown(window, "CancelStack"));
        EXPECT_FALSE(Shown(window, "CloseStack"));
        EXPECT_FALSE(Item(window, "RunStack")->isEnabled());
        QTest::keyClick(window, Qt::Key_Escape);
        *escPressed = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsStacking(); }, 60000));
        stacking->Session().AfterProgress = nullptr;
        EXPECT_EQ(dialog.StackProblem(), "Cancelled.") << model->Status().toStdString();
        EXPECT_TRUE(Shown(window, "StackDialog"));
        EXPECT_TRUE(Shown(window, "StackProblem"));
        EXPECT_EQ(Item(window, "StackProblem")->property("text").toString(), QStringLiteral("Cancelled."));
        EXPECT_TRUE(Item(window, "RunStack")->isEnabled());
        dialog.Close();

        // A run with the build-up on (the dialog makes way for it) whose stack cannot be written (a
        // file stands where the stacks folder goes): the dialog comes back with the reason, ready
        // for another run, and no stack is shown.
        const fs::path stacks = stacking->Stacks()->TemporaryDirectory();
        fs::remove_all(stacks);
        std::ofstream(stacks) << "in the way";
        stacking->SetStackBuildUp(true);
        MainWindowDriver(model).SelectRow(first->Frames.front());
        stacking->OpenStackDialog(0, first);
        QTest::qWait(50);
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RunStack")));
        ASSERT_TRUE(dialog.IsStacking()) << dialog.StackProblem().toStdString();
        EXPECT_FALSE(dialog.StackVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsStacking(); }, 60000));
        stacking->SetStackBuildUp(false);
        const QString reason = dialog.StackProblem();
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_NE(reason, QStringLiteral("Cancelled."));
        EXPECT_TRUE(dialog.StackVisible());
        EXPECT_TRUE(Shown(window, "StackDialog"));
        EXPECT_TRUE(Shown(window, "StackProblem"));
        EXPECT_EQ(Item(window, "StackProblem")->property("text").toString(), reason);
        EXPECT_TRUE(Item(window, "RunStack")->isEnabled());
        EXPECT_FALSE(stacking->StackShown());
        fs::remove(stacks);
        dialog.Close();

        // One night stacked to the end: the stack shows and the inspector lists its measures by
        // the rows' own names.
        MainWindowDriver(model).SelectRow(first->Frames.front());
        stacking->OpenStackDialog(0, first);
        QTest::qWait(50);
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("RunStack")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsStacking(); }, 60000));
        ASSERT_TRUE(dialog.StackProblem().isEmpty()) << dialog.StackProblem().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stacking->StackShown(); }, 10000)) << model->Status().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.StackStatsBusy() && !dialog.StackStats().isEmpty(); }, 30000));
        QTest::qWait(100);
        std::vector<QQuickItem*> names;
        Collect(window->contentItem(), QStringLiteral("StackStatName"), names);
        ASSERT_EQ(names.size(), size_t(dialog.StackStats().size()));
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(names[i]->property("text").toString(),
                      dialog.StackStats()[qsizetype(i)].toMap().value(QStringLiteral("Name")).toString());
    }
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app
