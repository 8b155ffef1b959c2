// The window as each feature view model sees it: the host classes the main view model hands its
// features (stacking, the summary, the night report, the screening rules, upkeep and notices, the
// features that reach outside, the editor hand-off), and where it makes each feature.
#include "app/stacking/ColourPictures.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"
#include "app/stacking/StoredStackState.h"
#include "base/AppSettings.h"
#include "screening/AiScoreViewModel.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningRulesHost.h"
#include "screening/ScreeningRulesViewModel.h"
#include "solve/PlateSolution.h"
#include "stores/ScanCache.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/EditorHandOff.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NightReportHost.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/NoticesViewModel.h"
#include "viewmodels/OpenWithViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/ScanUpkeepViewModel.h"
#include "viewmodels/SkyViewModel.h"
#include "viewmodels/StarDatabaseViewModel.h"
#include "viewmodels/SummaryViewModel.h"
#include "viewmodels/SummaryWindow.h"

namespace halvora::app {

// ------------------------------------------------------------------------------------------------
// Stacking on the main view model: the stacking view model it makes and the window that view model
// sees.

// The main window as the stacking view model sees it: what it keeps of stacks on screen.
class MainViewModel::MainStackingWindow final : public StackingWindow {
public:
    explicit MainStackingWindow(MainViewModel& vm) : vm_(vm) {}

    std::string StoresDatabase() const override {
        const ScanCache* cache = vm_.Cache();
        return cache ? cache->DatabasePath() : std::string();
    }
    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    bool IsScanRunning() const override { return vm_.IsRunning(); }
    bool ViewerMode() const override { return vm_.ViewerMode(); }
    bool FullResolutionDisplay() const override { return vm_.FullResolutionDisplay(); }
    bool ShowsSkyAnnotations() const override {
        return vm_.SkyModel()->HasSkyData() && vm_.Viewer() && vm_.Viewer()->ShowSky();
    }
    Async MeasureStackFramesAsync(std::shared_ptr<bool> goOn) override { return vm_.MeasureStackFramesAsync(std::move(goOn)); }
    void StackStored(const std::shared_ptr<SessionGroup>& session, const std::string& key, int set,
                     const QImage& picture, bool fullDisplay,
                     const std::shared_ptr<engine::solve::PlateSolution>& solution) override {
        vm_.RailModel()->RefreshRailStacks();
        vm_.StackingModel()->ForgetStackPictures(*session);
        StoredStackState& st = vm_.Stored();
        if (set == StackSets::kGood) st.Pictures.Put(key, picture, fullDisplay);
        if (solution) st.Solutions[key] = *solution;
        else st.Solutions[key] = std::nullopt;
        st.LastSet[app::StackKey(*session)] = set;
        st.DiffShown = false;
        st.CurrentColour.reset();
    }
    void RefreshRailStacks() override { vm_.RailModel()->RefreshRailStacks(); }
    bool SelectSessionToStack(const std::shared_ptr<SessionGroup>& session, bool railNode) override {
        if (railNode)
            if (RailNode* node = vm_.RailModel()->NodeOf(*session)) vm_.RailModel()->SetSelectedSession(node);
        return vm_.SelectSessionToStack(session);
    }
    void ShowSky() override {
        if (FrameViewer* viewer = vm_.Viewer()) viewer->SetShowSky(true);
        vm_.SkyModel()->UpdateSkyOverlay();
    }
    void ShowSingleView() override { vm_.SetViewMode(0); }
    Async SaveColourAsync(std::shared_ptr<const ColourPicture> picture, QString path) override {
        return vm_.SaveColourAsync(std::move(picture), std::move(path));
    }
    void UpdateSkyOverlay() override { vm_.SkyModel()->UpdateSkyOverlay(); }

private:
    MainViewModel& vm_;
};

StackingViewModel* MainViewModel::MakeStackingModel() {
    auto* model = new StackingViewModel(*this, std::make_unique<MainStackingWindow>(*this), this);
    stacking_ = model->SharedSession();
    connect(this, &MainViewModel::SelectedRowChanged, model, &StackingViewModel::SelectionOrScanChanged);
    connect(this, &MainViewModel::IsRunningChanged, model, &StackingViewModel::SelectionOrScanChanged);
    // A stack opened on its own covers the start page; closing it brings the page back.
    connect(model, &StackingViewModel::StackShownChanged, this, &MainViewModel::AnnounceEmptyPlaceholder);
    // ... and takes the frames list's place.
    connect(model, &StackingViewModel::StackShownChanged, this, &MainViewModel::AnnounceFramesPane);
    return model;
}

StackingSession& MainViewModel::Stacking() { return *stacking_; }

StackStore* MainViewModel::Stacks() { return stackingModel_->Stacks(); }

StackDialogViewModel* MainViewModel::StackDialog() { return stackingModel_->StackDialog(); }

bool MainViewModel::StackShown() const { return stacking_->Shown; }

StoredStackState* MainViewModel::StoredIfMade() const { return stackingModel_->StoredStateIfMade(); }

StoredStackState& MainViewModel::Stored() { return stackingModel_->StoredState(); }

bool MainViewModel::FullResolutionDisplay() const { return Viewer() && Viewer()->FullResolution(); }

// ------------------------------------------------------------------------------------------------
// The summary view on the main view model: the summary view model it makes, the window that view
// model sees, and what the window's rows and views owe to the summary (its focus, its table).

// The main window as the summary view model sees it.
class MainViewModel::MainSummaryWindow final : public SummaryWindow {
public:
    explicit MainSummaryWindow(MainViewModel& vm) : vm_(vm) {}

    bool SummaryShown() const override { return vm_.IsSummaryView(); }
    bool IsScanRunning() const override { return vm_.IsRunning(); }
    int GoodCount() const override { return vm_.GoodCount(); }
    int BadCount() const override { return vm_.BadCount(); }
    FrameMoves& Moves() override { return *vm_.Moves(); }
    void ShowEverySession() override {
        vm_.RailModel()->SetSelectedSession(nullptr);
        if (vm_.VerdictFilter() != 0) vm_.SetVerdictFilter(0);
    }
    void RefilterRows() override { vm_.ApplyFilter(); }
    void ShowFocusedSheet() override {
        vm_.SetSelectedRow(vm_.rows_.Count() > 0 ? vm_.rows_.At(0) : nullptr);
        vm_.SetViewMode(1);
    }
    void SetView(const QString& name) override { vm_.SetView(name); }

private:
    MainViewModel& vm_;
};

SummaryViewModel* MainViewModel::MakeSummaryModel() {
    return new SummaryViewModel(*this, std::make_unique<MainSummaryWindow>(*this), this);
}

bool MainViewModel::Admits(const FrameRow& row) const {
    if (const RailNode* node = railModel_->SelectedSession(); node && !node->Contains(row)) return false;
    return summaryModel_->InFocus(row);
}

// Leaving or opening a view ends the next-steps offer; the summary is rebuilt as it opens.
void MainViewModel::OnViewModeChanged() {
    summaryModel_->EndNextStepsOffer();
    railModel_->AnnounceVisibility();
    AnnounceFramesPane();
    // The library views cover the start page.
    AnnounceEmptyPlaceholder();
    if (viewMode_ == 4) summaryModel_->RefreshStorage();
    if (viewMode_ == 3) reportModel_->RefreshReport();
    // The contact sheet holds lines only while it shows.
    if (viewMode_ == 1) BuildSheet();
    else sheetRows_.Clear();
}

// ------------------------------------------------------------------------------------------------
// The night report on the main view model: the report view model it makes, the window that view
// model sees, and when the report on screen is built again.

// The main window as the night report sees it.
class MainViewModel::MainReportHost final : public NightReportHost {
public:
    explicit MainReportHost(MainViewModel& vm) : vm_(vm) {}

    RailNode* SelectedSession() const override { return vm_.RailModel()->SelectedSession(); }
    void ClearSelectedSession() override { vm_.RailModel()->SetSelectedSession(nullptr); }
    void SelectRow(const std::shared_ptr<FrameRow>& row) override { vm_.SetSelectedRow(row); }
    void ShowSingleView() override { vm_.SetViewMode(0); }
    const std::vector<engine::FramePtr>& StoredRigFrames() const override { return vm_.rigHistory_; }
    FilterTypeStore* FilterTypes() const override { return vm_.FilterTypes(); }

private:
    MainViewModel& vm_;
};

NightReportViewModel* MainViewModel::MakeReportModel() {
    auto* model = new NightReportViewModel(*this, std::make_unique<MainReportHost>(*this), this);
    // The report on screen follows another session of the rail, and the end of a scan or of its
    // results; the verdict passes refresh it themselves.
    connect(railModel_, &RailViewModel::SelectedSessionChanged, model, [this, model] {
        if (viewMode_ == 3) model->RefreshReport();
    });
    for (auto signal : {&Self::IsRunningChanged, &Self::HasResultsChanged})
        connect(this, signal, model, [this, model] {
            if (viewMode_ == 3 && !isRunning_) model->RefreshReport();
        });
    return model;
}

// ------------------------------------------------------------------------------------------------
// The window as the screening rules see it: its status line, its confirmation dialog, the
// re-judge of the scanned frames and the viewer's preview.

class MainViewModel::MainRulesHost final : public ScreeningRulesHost {
public:
    explicit MainRulesHost(MainViewModel& window) : window_(window) {}

    void SetStatus(const QString& text, bool isError) override { window_.SetStatus(text, isError); }
    void RequestConfirm(const QString& title, const QString& message, std::function<void()> action,
                        const QString& actionText, bool destructive) override {
        window_.ConfirmationModel()->RequestConfirm(title, message, std::move(action), actionText, destructive);
    }
    void Rejudge() override { window_.Rejudge(); }
    void RefreshPreview() override { window_.Viewer()->SchedulePreviewRefresh(); }

private:
    MainViewModel& window_;
};

// Made in the constructor once every member is in place: starting on the saved profile already
// asks for a re-judge and a preview.
ScreeningRulesViewModel* MainViewModel::MakeRules() {
    return new ScreeningRulesViewModel(std::make_unique<MainRulesHost>(*this), this);
}

// ------------------------------------------------------------------------------------------------
// The window's upkeep parts on the main view model: the confirmation dialog, the stored-scan
// upkeep and the scan's notices it makes, and the window as the last two see it.

ConfirmViewModel* MainViewModel::MakeConfirmation() { return new ConfirmViewModel(this); }

// The main window as the stored-scan upkeep sees it.
class MainViewModel::MainUpkeepHost final : public ScanUpkeepHost {
public:
    explicit MainUpkeepHost(MainViewModel& vm) : vm_(vm) {}

    ScanCache* Cache() const override { return vm_.Cache(); }
    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    Async LoadRigHistoryAsync() override { return vm_.LoadRigHistoryAsync(); }
    QFuture<void> RefreshVerdicts() override { return vm_.RefreshVerdicts(); }

private:
    MainViewModel& vm_;
};

ScanUpkeepViewModel* MainViewModel::MakeUpkeepModel() {
    return new ScanUpkeepViewModel(std::make_unique<MainUpkeepHost>(*this), *confirmation_, this);
}

// The main window as the notices see it: the viewer's star database prompt.
class MainViewModel::MainNoticesHost final : public NoticesHost {
public:
    explicit MainNoticesHost(const MainViewModel& vm) : vm_(vm) {}

    bool HasStarDbPrompt() const override {
        const FrameViewer* viewer = vm_.Viewer();
        return viewer && viewer->HasStarDbPrompt();
    }

private:
    const MainViewModel& vm_;
};

NoticesViewModel* MainViewModel::MakeNoticesModel() {
    return new NoticesViewModel(*this, std::make_unique<MainNoticesHost>(*this), this);
}

// ------------------------------------------------------------------------------------------------
// The features that reach outside the program, as the main view model makes them: "Open with"
// and the FITS-viewer row, scoring with the network model and the star database; and the window
// as each of them sees it.

// The main window as "Open with" sees it: its status line.
class MainViewModel::MainOpenWithHost final : public OpenWithHost {
public:
    explicit MainOpenWithHost(MainViewModel& vm) : vm_(vm) {}

    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }

private:
    MainViewModel& vm_;
};

OpenWithViewModel* MainViewModel::MakeOpenWithModel() {
    return new OpenWithViewModel(*this, *stackingModel_, std::make_unique<MainOpenWithHost>(*this), this);
}

// The main window as network scoring sees it: the status line, the scan store, the frame table
// and the results on show.
class MainViewModel::MainAiScoreHost final : public AiScoreHost {
public:
    explicit MainAiScoreHost(MainViewModel& vm) : vm_(vm) {}

    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    ScanCache* Cache() override { return vm_.Cache(); }
    void RowChanged(const FrameRow& row) override {
        if (const int at = vm_.rows_.IndexOf(&row); at >= 0) vm_.rows_.RowChanged(at);
    }
    void ScanSettingChanged() override {
        if (vm_.hasResults_) vm_.SetIsDirty(true);
    }

private:
    MainViewModel& vm_;
};

AiScoreViewModel* MainViewModel::MakeAiScoreModel() {
    return new AiScoreViewModel(*this, std::make_unique<MainAiScoreHost>(*this), this);
}

// The main window as the star database sees it: the status line, the prompt the frame viewer
// keeps for the notice strip, and solving the frames on screen.
class MainViewModel::MainStarDatabaseHost final : public StarDatabaseHost {
public:
    explicit MainStarDatabaseHost(MainViewModel& vm) : vm_(vm) {}

    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    void SetMissing(bool missing) override { vm_.Viewer()->SetStarDbMissing(missing); }
    void SetPromptText(const QString& text) override { vm_.Viewer()->SetStarDbText(text); }
    bool IsBusy() const override { return vm_.Viewer()->IsStarDbBusy(); }
    void SetBusy(bool busy) override { vm_.Viewer()->SetIsStarDbBusy(busy); }
    void SetProgress(double fraction) override { vm_.Viewer()->SetStarDbProgress(fraction); }
    QFuture<void> SolveScannedFrames() override { return vm_.SkyModel()->SolveScannedFramesAsync().Future; }

private:
    MainViewModel& vm_;
};

StarDatabaseViewModel* MainViewModel::MakeStarDatabaseModel() {
    return new StarDatabaseViewModel(std::make_unique<MainStarDatabaseHost>(*this), this);
}

// ------------------------------------------------------------------------------------------------
// The sky as the main view model makes it, and the window as the sky sees it.

// The main window as the sky sees it: the status line, the scan cache, the verdicts and measuring
// a frame where it stands.
class MainViewModel::MainSkyHost final : public SkyHost {
public:
    explicit MainSkyHost(MainViewModel& vm) : vm_(vm) {}

    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    ScanCache* Cache() const override { return vm_.Cache(); }
    QFuture<void> RefreshVerdicts() override { return vm_.RefreshVerdicts(); }
    QFuture<void> MeasureInPlace(const std::string& path) override {
        return vm_.MeasureInPlaceAsync({path}, path, nullptr, std::stop_token(), true, nullptr).Future;
    }

private:
    MainViewModel& vm_;
};

SkyViewModel* MainViewModel::MakeSkyModel() {
    auto* model = new SkyViewModel(*this, *stackingModel_, *Viewer(), std::make_unique<MainSkyHost>(*this), this);
    connect(this, &MainViewModel::SelectedRowChanged, model, &SkyViewModel::OnShownFrameChanged);
    return model;
}

// ------------------------------------------------------------------------------------------------
// The editor hand-off as the main view model makes it, and the window as the hand-off sees it.

// The main window as the editor hand-off sees it: the status line, the viewer page and the
// colour pictures of the selected frame's target.
class MainViewModel::MainEditorHost final : public EditorHandOffHost {
public:
    explicit MainEditorHost(MainViewModel& vm) : vm_(vm) {}

    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    QString Status() const override { return vm_.Status(); }
    bool StatusIsError() const override { return vm_.IsError(); }
    bool ViewerMode() const override { return vm_.ViewerMode(); }
    std::vector<ColourPictureOption> ColourOptionsForSelected() override { return vm_.ColourOptionsForSelected(); }
    std::optional<engine::solve::PlateSolution> ShownSolution() const override { return vm_.SkyModel()->ShownSolution(); }
    FilterTypeRules WorkflowRules() override { return vm_.WorkflowRules(); }
    QFuture<void> BuildColourPicture(ColourPictureOption option, std::stop_token token,
                                     std::function<void(const QString&)> progress,
                                     std::shared_ptr<std::shared_ptr<const ColourPicture>> made) override {
        return vm_
            .BuildColourPictureAsync(std::move(option), false, token, nullptr, std::nullopt, {}, std::move(progress),
                                     std::nullopt, std::move(made))
            .Future;
    }

private:
    MainViewModel& vm_;
};

EditorHandOff* MainViewModel::MakeEditorHandOff() {
    auto* handOff = new EditorHandOff(*this, *stackingModel_, std::make_unique<MainEditorHost>(*this), this);
    // The hand-off hears of the selection, the busy state and the stack on show itself; the
    // viewer page and a scan's start and end are the window's.
    for (auto signal : {&MainViewModel::ViewerModeChanged, &MainViewModel::IsRunningChanged})
        connect(this, signal, handOff, &EditorHandOff::CanEditChanged);
    return handOff;
}

namespace {

AnnotateToolMaker& AnnotateMaker() {
    static AnnotateToolMaker maker;
    return maker;
}

}  // namespace

void UseAnnotateTool(AnnotateToolMaker maker) { AnnotateMaker() = std::move(maker); }

QObject* MakeAnnotateTool(QObject* owner) { return AnnotateMaker() ? AnnotateMaker()(owner) : nullptr; }

}  // namespace halvora::app
