// The one unit of the window tests that builds the main view model: the fixture's factory and
// the driver's steps, which go straight to the model's members so a renamed one fails to build
// here rather than read nothing at run time.
#include "MainWindowFixture.h"

#include "annotate/AnnotateViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "views/OtherWindows.h"

namespace halvora::app {

// Everything set here belongs to the whole process, not to one window: the application font, the
// current settings, the annotate tool's factory and the main model's factory. A test must have run
// this before it starts the window. userFolders_ is filled first and emptied last in TearDown, so
// it spans all the other steps.
void MainWindowTest::SetUp() {
    userFolders_.emplace();
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels, unlike one in points, does not change with the screen's DPI, so text takes
    // the same room on differing displays.
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
    // The welcome card covers the window; a test that wants it turns it on.
    AppSettings::Current().ShowWelcome = false;
    // As the program does: the annotate tool is made with the main view model.
    UseAnnotateTool([](QObject* owner) { return new annotate::AnnotateViewModel(owner); });
    App::SetMainModel([](QObject* parent) { return new MainViewModel(parent); },
                      QStringLiteral("qrc:/Orvella/Views/MainView.qml"));
}

// Puts empty factories back in the reverse order of SetUp, so no later test picks up this one's.
// The font and ShowWelcome stay as they are; SetUp sets them afresh for each test of the fixture.
void MainWindowTest::TearDown() {
    App::SetMainModel({}, QString());
    UseAnnotateTool({});
    userFolders_.reset();
}

// Hands its results back through references because gtest's ASSERT macros need a function that
// returns void. A failed ASSERT leaves only this function, so the caller must check for a fatal
// failure before using them: if Start fails, neither is set; if the model has the wrong type,
// `model` is set but `window` is not.
void StartMainWindow(App& app, ShellViewModel*& model, QQuickWindow*& window) {
    ASSERT_TRUE(app.Start());
    model = app.Model();
    ASSERT_TRUE(qobject_cast<MainViewModel*>(model));
    window = app.Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(1440, 900);
}

// Made without a parent, so the unique_ptr is the sole owner and no QObject parent deletes it a
// second time.
std::unique_ptr<ShellViewModel> MakeMainModel() { return std::make_unique<MainViewModel>(); }

// Lets a test look through the model's properties and signals without an instance or the model's
// header.
const QMetaObject& MainModelMeta() { return MainViewModel::staticMetaObject; }

// The scan's state, set as the scan sets it.
struct MainViewModelTestAccess {
    // Running is set last, so whatever reacts to it finds listing, cancelling and progress already
    // in place. A listener to the listing change, in turn, still reads the previous IsRunning.
    static void Scan(MainViewModel& vm, bool running, bool listing, bool cancelling, double progress) {
        vm.SetIsListing(listing);
        vm.SetIsCancelling(cancelling);
        vm.SetProgress(progress);
        vm.SetIsRunning(running);
    }
    static void Words(MainViewModel& vm, const QString& headline, const QString& detail) {
        vm.SetScanHeadline(headline);
        vm.SetScanDetail(detail);
    }
};

namespace {

// The driver's model, checked to be the main view model when the driver was made.
MainViewModel& DrivenModel(ShellViewModel* model) { return *static_cast<MainViewModel*>(model); }

}  // namespace

// A null model fails here too, since qobject_cast gives null for null. ADD_FAILURE only records
// the failure and carries on; the throw is what keeps a driver with an unusable model from
// existing.
MainWindowDriver::MainWindowDriver(ShellViewModel* model) : model_(model) {
    if (!qobject_cast<MainViewModel*>(model)) {
        ADD_FAILURE() << "not the main window's model";
        throw std::logic_error("not the main window's model");
    }
}

ScreeningSource& MainWindowDriver::Screening() const { return DrivenModel(model_); }
QString MainWindowDriver::Status() const { return DrivenModel(model_).Status(); }
bool MainWindowDriver::IsError() const { return DrivenModel(model_).IsError(); }
void MainWindowDriver::SetStatus(const QString& text, bool isError) const { DrivenModel(model_).SetStatus(text, isError); }
QString MainWindowDriver::FolderPath() const { return DrivenModel(model_).FolderPath(); }
void MainWindowDriver::SetFolderPath(const QString& path) const { DrivenModel(model_).SetFolderPath(path); }
bool MainWindowDriver::CalculateMetrics() const { return DrivenModel(model_).CalculateMetrics(); }
void MainWindowDriver::SetCalculateMetrics(bool on) const { DrivenModel(model_).SetCalculateMetrics(on); }
void MainWindowDriver::SetScanSubfolders(bool on) const { DrivenModel(model_).SetScanSubfolders(on); }
Command* MainWindowDriver::AnalyseCommand() const { return DrivenModel(model_).AnalyseCommand(); }
bool MainWindowDriver::IsRunning() const { return DrivenModel(model_).IsRunning(); }
bool MainWindowDriver::HasResults() const { return DrivenModel(model_).HasResults(); }
bool MainWindowDriver::IsListing() const { return DrivenModel(model_).IsListing(); }
bool MainWindowDriver::IsRejudging() const { return DrivenModel(model_).IsRejudging(); }
bool MainWindowDriver::IsBusy() const { return DrivenModel(model_).IsBusy(); }
// There is no context object, so `changed` runs directly in the thread that emits, and stays
// connected until it is disconnected or the model is destroyed. Whatever it captures must live
// that long. It gets no value and has to read IsRunning itself.
QMetaObject::Connection MainWindowDriver::OnRunningChanged(std::function<void()> changed) const {
    return QObject::connect(&DrivenModel(model_), &MainViewModel::IsRunningChanged, std::move(changed));
}
QMetaObject::Connection MainWindowDriver::OnListingChanged(std::function<void()> changed) const {
    return QObject::connect(&DrivenModel(model_), &MainViewModel::IsListingChanged, std::move(changed));
}
int MainWindowDriver::FrameCount() const { return DrivenModel(model_).FrameCount(); }
int MainWindowDriver::GoodCount() const { return DrivenModel(model_).GoodCount(); }
int MainWindowDriver::BadCount() const { return DrivenModel(model_).BadCount(); }
int MainWindowDriver::ViewMode() const { return DrivenModel(model_).ViewMode(); }
void MainWindowDriver::SetViewMode(int mode) const { DrivenModel(model_).SetViewMode(mode); }
Command* MainWindowDriver::SetViewCommand() const { return DrivenModel(model_).SetViewCommand(); }
int MainWindowDriver::VerdictFilter() const { return DrivenModel(model_).VerdictFilter(); }
void MainWindowDriver::SetFilter(const QString& verdict) const { DrivenModel(model_).SetFilter(verdict); }
int MainWindowDriver::SortIndex() const { return DrivenModel(model_).SortIndex(); }
void MainWindowDriver::SetViewerMode(bool on) const { DrivenModel(model_).SetViewerMode(on); }
bool MainWindowDriver::HasWorkflows() const { return DrivenModel(model_).HasWorkflows(); }
void MainWindowDriver::SelectRow(std::shared_ptr<FrameRow> row) const { DrivenModel(model_).SetSelectedRow(std::move(row)); }
void MainWindowDriver::SetManualVerdict(const std::shared_ptr<FrameRow>& row,
                                        const std::optional<std::string>& verdict) const {
    DrivenModel(model_).SetManualVerdict(row, verdict);
}
void MainWindowDriver::RejectFrame() const { DrivenModel(model_).RejectFrame(); }
std::shared_ptr<FrameRow> MainWindowDriver::RowOf(const std::string& path) const { return DrivenModel(model_).RowOf(path); }
// Adds to what the model holds; nothing here clears earlier rows. With three judged results it
// makes three Enqueue calls, one drain and one ShowVerdicts with three pairs. An empty list still
// rebuilds the sessions and the filter.
void MainWindowDriver::ShowResults(const std::vector<engine::FramePtr>& results, bool judged) const {
    MainViewModel& main = DrivenModel(model_);
    // Each result is tagged with the model's current generation, read at the call, so it goes in
    // as part of the present scan.
    for (const auto& r : results) main.Enqueue(r, main.ScanGeneration());
    main.DrainPending();
    // Verdicts come after the drain, once the queued results have been taken in. Of(*r)
    // dereferences each frame, so none may be null when `judged` is set.
    if (judged) {
        MainViewModel::PassOutcome outcome;
        for (const auto& r : results) outcome.emplace_back(r, FrameRow::Judged::Of(*r));
        main.ShowVerdicts(outcome);
    }
    // Runs whether judged or not. The filter goes last, so it works on the final rows, verdicts
    // and sessions.
    main.RebuildSessions();
    main.ApplyFilter();
}
void MainWindowDriver::ShowScanState(bool running, bool listing, bool cancelling, double progress) const {
    MainViewModelTestAccess::Scan(DrivenModel(model_), running, listing, cancelling, progress);
}
void MainWindowDriver::ShowScanWords(const QString& headline, const QString& detail) const {
    MainViewModelTestAccess::Words(DrivenModel(model_), headline, detail);
}
int MainWindowDriver::SessionCount() const { return DrivenModel(model_).SessionCount(); }
QString MainWindowDriver::ListCommon() const { return DrivenModel(model_).ListCommon(); }
bool MainWindowDriver::HasListCommon() const { return DrivenModel(model_).HasListCommon(); }
bool MainWindowDriver::SheetDetail() const { return DrivenModel(model_).SheetDetail(); }
void MainWindowDriver::SetSheetDetail(bool on) const { DrivenModel(model_).SetSheetDetail(on); }
bool MainWindowDriver::SessionStretch() const { return DrivenModel(model_).SessionStretch(); }
void MainWindowDriver::SetSessionStretch(bool on) const { DrivenModel(model_).SetSessionStretch(on); }
// Does not wait for the opening to finish; a test that needs the outcome has to wait for it.
void MainWindowDriver::OpenFiles(const QStringList& paths) const { DrivenModel(model_).OpenFilesAsync(paths); }
// The note comes from OtherWindows, with the model passed in, so no workflow window has to be
// open.
QString MainWindowDriver::WorkflowMeasureNote(const QString& target, const QStringList& panels) const {
    return views::OtherWindows::WorkflowMeasureNote(DrivenModel(model_), target, panels);
}

}  // namespace halvora::app
