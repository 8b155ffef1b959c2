// The frame inspector's side of the main view model: the one loader of the rows' pictures and the
// frame viewer around the selected frame with the window that viewer sees, the selected frame's
// reason texts, the thumbnails' stretch and content switches, and the panels view model with the
// window it sees.
#include <filesystem>

#include <QCoreApplication>
#include <QThread>

#include "base/AppSettings.h"
#include "base/ScreeningProfile.h"
#include "screening/FrameImages.h"
#include "screening/ScreeningRulesViewModel.h"
#include "stores/StackStore.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/FrameViewerHost.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/ViewerTexts.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/SkyViewModel.h"

namespace halvora::app {

// The main window as the frame viewer sees it: the table, the trailing limit, the stack on screen
// and the sky solution of what is shown.
class MainViewModel::MainViewerHost final : public FrameViewerHost {
public:
    explicit MainViewerHost(MainViewModel& vm) : vm_(vm) {}

    const std::vector<std::shared_ptr<FrameRow>>& TableRows() const override { return vm_.Rows()->Items(); }
    double TrailThreshold() const override { return vm_.RulesModel()->TrailThreshold(); }
    double TrailPercentLimit() const override { return vm_.RulesModel()->TrailPercentLimit(); }
    bool StackShown() const override { return vm_.StackShown(); }
    bool ColourPictureShown() const override { return vm_.StackShown() && vm_.StackingModel()->CurrentColour(); }
    QImage ShownColourPicture() const override {
        if (vm_.StackingModel()->ShownStackKind() != StackingViewModel::ShownKind::Colour) return {};
        return vm_.StackDialog()->StackPicture();
    }
    std::optional<StackFile> ShownStackFile() const override {
        StackingViewModel& stacking = *vm_.StackingModel();
        const StackingSession& session = stacking.Session();
        if (!session.Shown || stacking.CurrentColour() || session.ShownKey.empty() || !stacking.Stacks())
            return std::nullopt;
        const std::optional<StackEntry> entry = stacking.Stacks()->Find(session.ShownKey);
        std::error_code error;
        if (!entry || entry->Path.empty() || !std::filesystem::is_regular_file(entry->Path, error)) return std::nullopt;
        return StackFile{entry->Path, stacking.ShownStackTitle()};
    }
    bool IsStacking() const override { return vm_.StackDialog()->IsStacking(); }
    std::shared_ptr<const std::atomic<bool>> StackRunning() const override { return vm_.Stacking().Running; }
    Async RedrawStackAsync() override {
        if (vm_.StackingModel()->CurrentColour()) return vm_.RedrawColourAsync();
        return vm_.StackingModel()->RefreshStackPicturesAsync();
    }
    bool NeedsMeasuringForSky() const override { return vm_.SkyModel()->NeedsMeasuringForSky(); }
    Async MeasureShownForSkyAsync() override { return vm_.SkyModel()->MeasureShownForSkyAsync(); }
    std::optional<engine::solve::PlateSolution> ShownSolution() const override { return vm_.SkyModel()->ShownSolution(); }
    bool StackPictureShown() const override { return vm_.StackShown() || vm_.Stacking().BuildUpSky; }
    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }

private:
    MainViewModel& vm_;
};

struct MainViewModel::Inspector {
    QMetaObject::Connection imagesChanged;
    std::unique_ptr<FrameViewer> viewer;
    ~Inspector() { QObject::disconnect(imagesChanged); }
};

std::shared_ptr<MainViewModel::Inspector> MainViewModel::MakeInspector() {
    // One loader per process, made by the first view model and owned by the application object,
    // which joins its workers when it goes.
    if (!FrameRow::Images) {
        auto* images = new FrameImages(QThread::idealThreadCount(), QCoreApplication::instance());
        FrameRow::Images = images;
        QObject::connect(images, &QObject::destroyed, [] { FrameRow::Images = nullptr; });
    }
    auto inspector = std::make_shared<Inspector>();
    inspector->imagesChanged = connect(FrameRow::Images, &FrameImages::ImagesChanged, this,
                                       [this](const FrameRow* row) { rows_.ImagesChanged(row); });
    FrameRow::Images->SetDetail(AppSettings::Current().SheetDetail);
    inspector->viewer = std::make_unique<FrameViewer>(*this, std::make_unique<MainViewerHost>(*this));
    // The stack view draws a shown stack itself, past the viewer's hero display: the histogram
    // follows it there, and comes back to the frame's when it goes.
    FrameViewer* viewer = inspector->viewer.get();
    const auto follow = [viewer] { viewer->UpdateHistogramForPicture(); };
    connect(stackingModel_, &StackingViewModel::StackShownChanged, viewer, follow);
    connect(StackDialog(), &StackDialogViewModel::StackPictureChanged, viewer, follow);
    return inspector;
}

FrameViewer* MainViewModel::Viewer() const { return inspector_->viewer.get(); }

// A new scan empties the table: pictures of the old rows must not come back to it.
void MainViewModel::ClearImageCaches() { inspector_->viewer->ClearImageCaches(); }

std::optional<double> MainViewModel::DefaultOf(const QString& name) const {
    const ScreeningProfile* balanced = nullptr;
    for (const auto& profile : ScreeningProfile::BuiltIns())
        if (profile && profile->Name && *profile->Name == "Balanced") balanced = profile.get();
    return ViewerTexts::DefaultOf(name, balanced);
}

// The selected frame's reason texts, the thumbnails' stretch and content switches, and the panels
// view model with the window it sees.
namespace {

QString Lines(const std::vector<std::string>& items) {
    QStringList lines;
    for (const std::string& item : items) lines << QString::fromStdString(item);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The main window as the panels see it: its status line.
class MainViewModel::MainPanelsWindow final : public PanelsWindow {
public:
    explicit MainPanelsWindow(MainViewModel& vm) : vm_(vm) {}

    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }

private:
    MainViewModel& vm_;
};

PanelsViewModel* MainViewModel::MakePanelsModel() {
    return new PanelsViewModel(*this, std::make_unique<MainPanelsWindow>(*this), this);
}

bool MainViewModel::WireSelectedReasons() {
    connect(this, &Self::SelectedRowChanged, this, &Self::UpdateSelectedReasons);
    return true;
}

// ---- the selected frame's reasons ----

QString MainViewModel::SelectedReasons() const {
    if (!selectedRow_) return {};
    if (selectedRow_->HasError()) return selectedRow_->ErrorText();
    return selectedRow_->ReasonsText();
}

QString MainViewModel::SelectedReasonsBrief() const {
    if (!selectedRow_) return {};
    return selectedRow_->HasError() ? selectedRow_->ErrorText() : selectedRow_->ReasonTagText();
}

QString MainViewModel::SelectedReasonsFull() const {
    return selectedRow_ ? Lines(selectedRow_->Verdicts().Reasons) : QString();
}

QString MainViewModel::SelectedWarningsBrief() const { return selectedRow_ ? selectedRow_->WarningTagText() : QString(); }

QString MainViewModel::SelectedWarningsFull() const {
    return selectedRow_ ? Lines(selectedRow_->Verdicts().Warnings) : QString();
}

void MainViewModel::UpdateSelectedReasons() {
    Raise(Note<Self>{"SelectedReasons", &Self::SelectedReasonsChanged});
}

// ---- thumbnails ----

bool MainViewModel::SessionStretch() const { return AppSettings::Current().SessionStretch; }

void MainViewModel::SetSessionStretch(bool value) {
    AppSettings& settings = AppSettings::Current();
    if (settings.SessionStretch == value) return;
    settings.SessionStretch = value;
    settings.Save();
    // The thumbnails' references change before the switch is announced, so tiles redrawn on the
    // announcement use them.
    Viewer()->UpdateStretchReferences();
    Raise(Note<Self>{"SessionStretch", &Self::SessionStretchChanged});
}

bool MainViewModel::SheetDetail() const { return AppSettings::Current().SheetDetail; }

void MainViewModel::SetSheetDetail(bool value) {
    AppSettings& settings = AppSettings::Current();
    if (settings.SheetDetail == value) return;
    settings.SheetDetail = value;
    settings.Save();
    // The loader lets go of the thumbnails made the other way before the switch is announced;
    // shown tiles ask again.
    if (FrameRow::Images) FrameRow::Images->SetDetail(value);
    Raise(Note<Self>{"SheetDetail", &Self::SheetDetailChanged});
}

Command* MainViewModel::SetStretchCommand() {
    return MakeCommand(setStretch_, [this](const QVariant& p) { SetStretch(p.toString()); });
}
Command* MainViewModel::SetSheetContentCommand() {
    return MakeCommand(setSheetContent_, [this](const QVariant& p) { SetSheetContent(p.toString()); });
}

}  // namespace halvora::app
