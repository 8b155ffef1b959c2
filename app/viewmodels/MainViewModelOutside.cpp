// The features that reach outside the program, as the main view model makes them: "Open with"
// and the FITS-viewer row, scoring with the network model and the star database; and the window
// as each of them sees it.
#include "screening/AiScoreViewModel.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/OpenWithViewModel.h"
#include "viewmodels/StarDatabaseViewModel.h"

namespace halvora::app {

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
    QFuture<void> SolveScannedFrames() override { return vm_.SolveScannedFramesAsync().Future; }

private:
    MainViewModel& vm_;
};

StarDatabaseViewModel* MainViewModel::MakeStarDatabaseModel() {
    return new StarDatabaseViewModel(std::make_unique<MainStarDatabaseHost>(*this), this);
}

}  // namespace halvora::app
