// Stacking on the main view model: the stacking view model it makes and the window that view model
// sees.
#include "base/AppSettings.h"
#include "stores/ScanCache.h"
#include "screening/FrameRow.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"

namespace halvora::app {

// The main window as the stacking view model sees it: what it keeps of stacks on screen.
class MainViewModel::MainStackingWindow final : public StackingWindow {
public:
    // The reference is not owned. The window is handed to the stacking model, whose parent is that
    // same view model.
    explicit MainStackingWindow(MainViewModel& vm) : vm_(vm) {}

    std::string StoresDatabase() const override {
        const ScanCache* cache = vm_.Cache();
        return cache ? cache->DatabasePath() : std::string();
    }
    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    bool IsScanRunning() const override { return vm_.IsRunning(); }
    bool ViewerMode() const override { return vm_.ViewerMode(); }
    bool FullResolutionDisplay() const override { return vm_.FullResolutionDisplay(); }
    // The viewer is tested before it is asked, so without one the answer is false.
    bool ShowsSkyAnnotations() const override { return vm_.HasSkyData() && vm_.Viewer() && vm_.Viewer()->ShowSky(); }
    Async MeasureStackFramesAsync(std::shared_ptr<bool> goOn) override { return vm_.MeasureStackFramesAsync(std::move(goOn)); }
    // Refreshes the rail and the kept state after a stack is stored. The picture is kept for the
    // good set alone; LastSet is recorded per session, so the latest stored set replaces the
    // former one.
    void StackStored(const std::shared_ptr<SessionGroup>& session, const std::string& key, int set,
                     const QImage& picture, bool fullDisplay,
                     const std::shared_ptr<engine::solve::PlateSolution>& solution) override {
        vm_.RailModel()->RefreshRailStacks();
        vm_.StackingModel()->ForgetStackPictures(*session);
        StoredStackState& st = vm_.Stored();
        if (set == StackSets::kGood) st.Pictures.Put(key, picture, fullDisplay);
        // Both branches write the key, so an older solution cannot survive a new stack that has
        // none.
        if (solution) st.Solutions[key] = *solution;
        else st.Solutions[key] = std::nullopt;
        st.LastSet[app::StackKey(*session)] = set;
        st.DiffShown = false;
        st.CurrentColour.reset();
    }
    void RefreshRailStacks() override { vm_.RailModel()->RefreshRailStacks(); }
    // With railNode the session's node is selected first, if the rail has one, and the frame is
    // chosen last so that its selection stands. The result is false when the session has no usable
    // light frame. With railNode the session must not be null, as it is dereferenced here.
    bool SelectSessionToStack(const std::shared_ptr<SessionGroup>& session, bool railNode) override {
        if (railNode)
            if (RailNode* node = vm_.RailModel()->NodeOf(*session)) vm_.RailModel()->SetSelectedSession(node);
        return vm_.SelectSessionToStack(session);
    }
    // The switch is set before the overlay is updated. Without a viewer the update still runs.
    void ShowSky() override {
        if (FrameViewer* viewer = vm_.Viewer()) viewer->SetShowSky(true);
        vm_.UpdateSkyOverlay();
    }
    void ShowSingleView() override { vm_.SetViewMode(0); }
    Async SaveColourAsync(std::shared_ptr<const ColourPicture> picture, QString path) override {
        return vm_.SaveColourAsync(std::move(picture), std::move(path));
    }
    void UpdateSkyOverlay() override { vm_.UpdateSkyOverlay(); }

private:
    MainViewModel& vm_;
};

// Must run before the accessors below are used, since it sets the stacking_ they dereference. The
// model is the receiver of both connections, so Qt drops them when it is destroyed.
StackingViewModel* MainViewModel::MakeStackingModel() {
    auto* model = new StackingViewModel(*this, std::make_unique<MainStackingWindow>(*this), this);
    stacking_ = model->SharedSession();
    connect(this, &MainViewModel::SelectedRowChanged, model, &StackingViewModel::SelectionOrScanChanged);
    connect(this, &MainViewModel::IsRunningChanged, model, &StackingViewModel::SelectionOrScanChanged);
    return model;
}

StackingSession& MainViewModel::Stacking() { return *stacking_; }

StackStore* MainViewModel::Stacks() { return stackingModel_->Stacks(); }

StackDialogViewModel* MainViewModel::StackDialog() { return stackingModel_->StackDialog(); }

bool MainViewModel::StackShown() const { return stacking_->Shown; }

// May be null, so callers test it; it suits code that only clears entries, such as RemoveStack.
// Stored gives a reference for code that writes, such as StackStored.
StoredStackState* MainViewModel::StoredIfMade() const { return stackingModel_->StoredStateIfMade(); }

StoredStackState& MainViewModel::Stored() { return stackingModel_->StoredState(); }

// False when there is no viewer.
bool MainViewModel::FullResolutionDisplay() const { return Viewer() && Viewer()->FullResolution(); }

}  // namespace halvora::app
