// The workflow window's commands over stand-ins for the view model, the pickers and the editor
// windows: one editor at a time however often "Open in the editor" is pressed, the notice when the
// open editor shows an older result, the wait through a pause, an editor that cannot be built, the
// settings file's pickers and suggested names, "Continue" closing the fine-tune window, and the
// review's full-size action.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QWindow>
#include <QtTest/QTest>

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include "CommandStandIns.h"
#include "WorkflowFixtures.h"
#include "app/edit/EditorViewModel.h"
#include "app/shell/WarningCounter.h"
#include "app/workflows/WorkflowWindowServices.h"
#include "shell/CrashReports.h"

namespace orvella::test::workflows {
namespace {

using halvora::app::CrashReports;
using halvora::app::WorkflowWindowController;

struct Commands {
    StandInSurface* surface;
    StandInDialogs dialogs;
    StandInEditors editors;
    std::unique_ptr<WorkflowWindowController> controller;

    Commands() {
        auto owned = std::make_unique<StandInSurface>();
        surface = owned.get();
        controller = std::make_unique<WorkflowWindowController>(std::move(owned), &dialogs, &editors);
    }
};

TEST(WorkflowCommands, ADoubleClickOpensOneEditorAfterTheRun) {
    Commands c;
    QFuture<void> first = c.controller->OnOpenEditor();
    QFuture<void> second = c.controller->OnOpenEditor();
    EXPECT_TRUE(second.isFinished());  // found the opening under way
    EXPECT_EQ(c.surface->RunAlls, 1);
    EXPECT_TRUE(c.surface->Opening);
    EXPECT_FALSE(first.isFinished());  // waits for the run
    c.surface->EndRun(true);
    ASSERT_TRUE(Finish(first));
    ASSERT_EQ(c.editors.Windows.size(), 1u);
    EXPECT_EQ(c.editors.Titles.front(), "M 31 · HOO + RGB");
    EXPECT_EQ(c.editors.Raised.size(), 1u);
    EXPECT_FALSE(c.surface->Opening);
    EXPECT_EQ(c.surface->Status, "The result is open in the editor.");
    EXPECT_FALSE(c.surface->StatusIsError);
    EXPECT_EQ(c.controller->EditorWindow(), c.editors.Windows.front().get());
}

TEST(WorkflowCommands, ANewerResultIsNamedAndTheOpenEditorRaised) {
    Commands c;
    c.surface->NewResult();
    ASSERT_TRUE(Finish(c.controller->OnOpenEditor()));
    ASSERT_EQ(c.editors.Windows.size(), 1u);
    EXPECT_EQ(c.surface->RunAlls, 0);  // fresh already: no run
    // The same result: only raised.
    c.surface->Status.clear();
    ASSERT_TRUE(Finish(c.controller->OnOpenEditor()));
    EXPECT_EQ(c.editors.Raised.size(), 2u);
    EXPECT_TRUE(c.surface->Status.isEmpty());
    // A new run made a newer result.
    c.surface->NewResult();
    ASSERT_TRUE(Finish(c.controller->OnOpenEditor()));
    EXPECT_EQ(c.surface->Status, "The editor still has the earlier result: close it, then open this one.");
    EXPECT_FALSE(c.surface->StatusIsError);
    EXPECT_EQ(c.editors.Raised.size(), 3u);
    EXPECT_EQ(c.editors.Windows.size(), 1u);
    // Not fresh at the moment: only raised.
    c.surface->Ready = false;
    c.surface->Status.clear();
    ASSERT_TRUE(Finish(c.controller->OnOpenEditor()));
    EXPECT_TRUE(c.surface->Status.isEmpty());
    EXPECT_EQ(c.editors.Raised.size(), 4u);
    // Closing the editor lets the next click open a new one with the present result.
    c.surface->Ready = true;
    c.editors.CloseLast();
    EXPECT_EQ(c.controller->EditorWindow(), nullptr);
    ASSERT_TRUE(Finish(c.controller->OnOpenEditor()));
    EXPECT_EQ(c.editors.Titles.size(), 2u);
}

TEST(WorkflowCommands, APauseThenContinueOpensTheEditorAndStopHereDoesNot) {
    {
        Commands c;
        QFuture<void> opening = c.controller->OnOpenEditor();
        // The run waits at a pause; the handler waits with it. Continue takes it to the end.
        QTest::qWait(20);
        EXPECT_FALSE(opening.isFinished());
        ASSERT_TRUE(Finish(c.controller->OnContinue()));
        EXPECT_EQ(c.surface->Continues, 1);
        c.surface->EndRun(true);
        ASSERT_TRUE(Finish(opening));
        EXPECT_EQ(c.editors.Windows.size(), 1u);
    }
    {
        Commands c;
        c.surface->Status = QStringLiteral("Stopped at Remove the gradient.");
        QFuture<void> opening = c.controller->OnOpenEditor();
        c.surface->EndRun(false);  // "Stop here"
        ASSERT_TRUE(Finish(opening));
        EXPECT_TRUE(c.editors.Windows.empty());
        EXPECT_EQ(c.surface->SourceAsks, 0);
        EXPECT_FALSE(c.surface->Opening);
        EXPECT_EQ(c.surface->Status, "Stopped at Remove the gradient.");  // the run's own words stay
    }
    {
        Commands c;  // no source can be made: nothing opens, the opening is over
        c.surface->NewResult();
        c.surface->GivesSource = false;
        ASSERT_TRUE(Finish(c.controller->OnOpenEditor()));
        EXPECT_TRUE(c.editors.Windows.empty());
        EXPECT_FALSE(c.surface->Opening);
    }
}

// A failure to build the editor window is no sentence for the user but a fault of the program: it
// reaches the UI thread's handling of failures, which writes a crash report and keeps running.
TEST(WorkflowCommands, AnEditorThatCannotBeBuiltGoesToACrashReport) {
    CrashReports::ResetForTests();
    std::vector<std::filesystem::path> reported;
    const int subscription = CrashReports::Subscribe([&](const std::filesystem::path& p) { reported.push_back(p); });
    Commands c;
    c.surface->NewResult();
    c.editors.Refusal = "Could not open the editor: the layout failed to load.";
    ASSERT_TRUE(Finish(c.controller->OnOpenEditor()));
    ASSERT_EQ(reported.size(), 1u);
    std::ifstream report(reported[0]);
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Could not open the editor: the layout failed to load."), std::string::npos) << text;
    // Not a status sentence; the opening's own line goes with the opening.
    EXPECT_EQ(c.surface->Status, "");
    EXPECT_FALSE(c.surface->StatusIsError);
    EXPECT_FALSE(c.surface->Opening);
    EXPECT_EQ(c.controller->EditorWindow(), nullptr);
    // The next click tries again.
    c.editors.Refusal.reset();
    ASSERT_TRUE(Finish(c.controller->OnOpenEditor()));
    EXPECT_EQ(c.editors.Windows.size(), 1u);
    CrashReports::Unsubscribe(subscription);
    CrashReports::ResetForTests();
}

TEST(WorkflowCommands, SuggestedNamesTurnSpacesAndPlusSignsIntoUnderscores) {
    const struct {
        QString title;
        const char* name;
    } cases[] = {
        {QStringLiteral("HOO + RGB"), "HOO___RGB.ovflow"},
        {QStringLiteral("SHO (Hubble)-mix"), "SHO_(Hubble)-mix.ovflow"},
        {QStringLiteral("RGB+Ha"), "RGB_Ha.ovflow"},
        {QString(), "workflow.ovflow"},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkflowWindowController::SuggestedFileName(c.title), c.name);
}

TEST(WorkflowCommands, SavingAsksWithTheSuggestedNameAndSavesOnlyALocalFile) {
    Commands c;
    c.dialogs.Answer = {};  // closed without a choice
    ASSERT_TRUE(Finish(c.controller->OnSaveSettings()));
    ASSERT_EQ(c.dialogs.Questions.size(), 1u);
    const FileQuestion& asked = c.dialogs.Questions.front();
    EXPECT_EQ(asked.Title, "Save the workflow's settings");
    EXPECT_EQ(asked.DefaultExtension, "ovflow");
    EXPECT_EQ(asked.SuggestedName, "HOO___RGB.ovflow");
    EXPECT_TRUE(asked.Save);
    EXPECT_TRUE(c.surface->Saved.empty());
    c.dialogs.Answer = {QUrl(QStringLiteral("https://example.org/a.ovflow"))};
    ASSERT_TRUE(Finish(c.controller->OnSaveSettings()));
    EXPECT_TRUE(c.surface->Saved.empty());
    c.dialogs.Answer = {QUrl::fromLocalFile(QStringLiteral("/tmp/HOO___RGB.ovflow"))};
    ASSERT_TRUE(Finish(c.controller->OnSaveSettings()));
    ASSERT_EQ(c.surface->Saved.size(), 1u);
    EXPECT_EQ(c.surface->Saved.front(), "/tmp/HOO___RGB.ovflow");
    c.surface->Title = QString();
    ASSERT_TRUE(Finish(c.controller->OnSaveSettings()));
    EXPECT_EQ(c.dialogs.Questions.back().SuggestedName, "workflow.ovflow");
}

TEST(WorkflowCommands, LoadingTakesExactlyOneLocalFileAndShowsTheSelectedRecipe) {
    Commands c;
    QSignalSpy shown(c.controller.get(), &WorkflowWindowController::SelectedItemShown);
    c.dialogs.Answer = {QUrl::fromLocalFile("/tmp/a.ovflow"), QUrl::fromLocalFile("/tmp/b.ovflow")};
    ASSERT_TRUE(Finish(c.controller->OnLoadSettings()));
    EXPECT_EQ(c.dialogs.Questions.back().Title, "Load workflow settings");
    EXPECT_FALSE(c.dialogs.Questions.back().Save);
    EXPECT_TRUE(c.surface->Loaded.empty());
    EXPECT_EQ(shown.count(), 0);
    c.dialogs.Answer = {QUrl::fromLocalFile("/tmp/a.ovflow")};
    ASSERT_TRUE(Finish(c.controller->OnLoadSettings()));
    ASSERT_EQ(c.surface->Loaded.size(), 1u);
    EXPECT_EQ(c.surface->Loaded.front(), "/tmp/a.ovflow");
    EXPECT_EQ(shown.count(), 1);
}

TEST(WorkflowCommands, ContinueClosesTheFineTuneWindowAndTheOtherButtonsAwaitTheirOperation) {
    Commands c;
    bool closed = false;
    QWindow window;
    QObject::connect(&window, &QWindow::visibleChanged, [&](bool visible) { closed = !visible; });
    window.show();
    c.controller->SetFineTuneWindow(&window);
    ASSERT_TRUE(Finish(c.controller->OnContinue()));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window.isVisible());
    // Without a fine-tune window Continue only continues.
    ASSERT_TRUE(Finish(c.controller->OnContinue()));
    EXPECT_EQ(c.surface->Continues, 2);
    ASSERT_TRUE(Finish(c.controller->OnRunSelected()));
    ASSERT_TRUE(Finish(c.controller->OnUpdatePreview()));
    ASSERT_TRUE(Finish(c.controller->OnAdjustCropStep()));
    EXPECT_EQ(c.surface->RunSelecteds, 1);
    EXPECT_EQ(c.surface->Renders, 1);
    EXPECT_EQ(c.surface->CropRuns, 1);
}

// A fine-tune model that counts nothing; the mosaic window binds to its object.
class StandInFineTune : public halvora::app::MosaicFineTuneModel {
public:
    QFuture<void> ApplyToWorkflowAsync() override { return QtFuture::makeReadyFuture(); }
    QObject* Object() override { return &object; }
    QObject object;
};

class StandInFineTuneWindows : public halvora::app::IFineTuneWindows {
public:
    QObject* Open(const std::shared_ptr<halvora::app::MosaicFineTuneModel>& model) override {
        auto* window = new QWindow;
        window->setProperty("model", QVariant::fromValue(model->Object()));
        QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
            if (!visible) window->deleteLater();
        });
        window->show();
        Opened.push_back(window);
        return window;
    }
    std::vector<QPointer<QWindow>> Opened;
};

TEST(WorkflowCommands, TheFineTuneButtonOpensOneMosaicWindowAtATime) {
    Commands c;
    StandInFineTuneWindows windows;
    c.controller->SetFineTuneWindows(&windows);
    // No model (not paused at a stitch step): nothing opens.
    c.controller->OnFineTuneMosaicStep();
    EXPECT_TRUE(windows.Opened.empty());
    auto first = std::make_shared<StandInFineTune>();
    std::weak_ptr<StandInFineTune> firstAlive = first;
    c.surface->FineTune = first;
    c.controller->OnFineTuneMosaicStep();
    c.surface->FineTune.reset();
    first.reset();
    ASSERT_EQ(windows.Opened.size(), 1u);
    EXPECT_EQ(c.controller->FineTuneWindow(), windows.Opened[0].data());
    EXPECT_FALSE(firstAlive.expired());  // kept while its window is open
    // A second model closes the first window and takes its place.
    auto second = std::make_shared<StandInFineTune>();
    c.controller->OpenMosaicFineTuneWindow(second);
    ASSERT_EQ(windows.Opened.size(), 2u);
    ASSERT_TRUE(WaitFor([&] { return windows.Opened[0].isNull(); }));
    EXPECT_TRUE(firstAlive.expired());
    EXPECT_EQ(c.controller->FineTuneWindow(), windows.Opened[1].data());
    // Continue closes it.
    ASSERT_TRUE(Finish(c.controller->OnContinue()));
    ASSERT_TRUE(WaitFor([&] { return windows.Opened[1].isNull(); }));
    EXPECT_EQ(c.controller->FineTuneWindow(), nullptr);
}

TEST(WorkflowCommands, FullSizeFitsTheCropStepAndShowsOneToOneElsewhere) {
    Commands c;
    QSignalSpy fit(c.controller.get(), &WorkflowWindowController::FitReviewRequested);
    QSignalSpy actual(c.controller.get(), &WorkflowWindowController::ZoomActualRequested);
    c.controller->ReviewFullSizeChanged(false);
    QTest::qWait(10);
    EXPECT_EQ(fit.count() + actual.count(), 0);
    c.surface->Crop = true;
    c.controller->ReviewFullSizeChanged(true);
    EXPECT_EQ(fit.count(), 0);  // posted, not done at once
    ASSERT_TRUE(WaitFor([&] { return fit.count() == 1; }));
    c.surface->Crop = false;
    c.controller->ReviewFullSizeChanged(true);
    ASSERT_TRUE(WaitFor([&] { return actual.count() == 1; }));
    EXPECT_EQ(fit.count(), 1);
}

// The real view model on a workflow of synthetic pictures, the real editor window: "Open in the
// editor" runs the workflow, waits at its pause, and after "Continue" the editor shows the result.
TEST(WorkflowCommands, ARealRunWithAPauseOpensTheEditor) {
    halvora::app::WarningCounter warnings;
    TempFolder folder;
    SmallFlow flow = MakeSmallFlow();
    flow.Result->Ports = {"sky"};
    flow.Flow->Node("grad").Review = ReviewOf(std::make_shared<StandInReview>(true, 0, 0));
    flow.Flow->Node("grad").Pause = true;
    WorkflowViewModel vm(SetupOf(folder.Path(), {flow.Flow}));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    StandInDialogs dialogs;
    halvora::app::QmlEditorWindows editors(&engine, 1.0);
    QQuickWindow workflowWindow;
    editors.SetOwner(&workflowWindow);
    WorkflowWindowController controller(halvora::app::WorkflowSurfaceOf(&vm), &dialogs, &editors);
    QFuture<void> opening = controller.OnOpenEditor();
    ASSERT_TRUE(WaitFor([&] { return vm.Paused(); }));
    EXPECT_FALSE(opening.isFinished());
    EXPECT_TRUE(vm.OpeningEditor());
    EXPECT_FALSE(vm.CanOpenEditor());
    controller.continueRun();
    ASSERT_TRUE(Finish(opening, 30000));
    EXPECT_FALSE(vm.OpeningEditor());
    EXPECT_EQ(vm.Status(), "The result is open in the editor.");
    QPointer<QObject> window = controller.EditorWindow();
    ASSERT_TRUE(window);
    auto* editor = window->findChild<halvora::app::EditorViewModel*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->Title(), "M 31 · Test recipe");
    // It belongs to the workflow window: it stays in front of it and goes with it.
    EXPECT_EQ(qobject_cast<QWindow*>(window.data())->transientParent(), &workflowWindow);
    // Closing it lets the next click open another.
    qobject_cast<QQuickWindow*>(window.data())->close();
    ASSERT_TRUE(WaitFor([&] { return !window; }));
    EXPECT_EQ(controller.EditorWindow(), nullptr);
    // The line about the editor goes with it.
    EXPECT_EQ(vm.Status().toStdString(), "");
    EXPECT_EQ(warnings.Count(), 0);
    vm.Dispose();
}

// Loading a file saved for the other recipe selects that recipe and shows it in the list.
TEST(WorkflowCommands, ALoadedFileSelectsItsRecipe) {
    TempFolder folder;
    SmallFlow first = MakeSmallFlow("first");
    SmallFlow second = MakeSmallFlow("second");
    second.Flow->Title = "HOO + RGB";
    WorkflowViewModel vm(SetupOf(folder.Path(), {first.Flow, second.Flow}));
    StandInDialogs dialogs;
    StandInEditors editors;
    WorkflowWindowController controller(halvora::app::WorkflowSurfaceOf(&vm), &dialogs, &editors);
    vm.Select(vm.Items()[1]);
    const QString file = QString::fromStdString((folder.Path() / "HOO___RGB.ovflow").string());
    dialogs.Answer = {QUrl::fromLocalFile(file)};
    ASSERT_TRUE(Finish(controller.OnSaveSettings()));
    EXPECT_EQ(dialogs.Questions.back().SuggestedName, "HOO___RGB.ovflow");
    EXPECT_EQ(vm.Status(), "Saved the settings of HOO + RGB to HOO___RGB.ovflow.");
    vm.Select(vm.Items()[0]);
    QSignalSpy shown(&controller, &WorkflowWindowController::SelectedItemShown);
    ASSERT_TRUE(Finish(controller.OnLoadSettings()));
    EXPECT_EQ(vm.SelectedItem(), vm.Items()[1]);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(vm.StatusIsError());
    // A settings file that cannot be written is an error status, not a crash.
    const fs::path blocked = folder.Path() / "blocked";
    fs::create_directories(blocked / "x.ovflow");
    dialogs.Answer = {QUrl::fromLocalFile(QString::fromStdString((blocked / "x.ovflow").string()))};
    ASSERT_TRUE(Finish(controller.OnSaveSettings()));
    EXPECT_TRUE(vm.StatusIsError());
    EXPECT_TRUE(vm.Status().startsWith("Could not save: ")) << vm.Status().toStdString();
    vm.Dispose();
}

}  // namespace
}  // namespace orvella::test::workflows
