// The editor hand-off as the main view model makes it, and the window as the hand-off sees it.
#include "viewmodels/EditorHandOff.h"

#include "app/stacking/ColourPictures.h"
#include "solve/PlateSolution.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

// The main window as the editor hand-off sees it: the status line, the viewer page and the
// colour pictures of the selected frame's target.
class MainViewModel::MainEditorHost final : public EditorHandOffHost {
public:
    explicit MainEditorHost(MainViewModel& vm) : vm_(vm) {}

    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    bool ViewerMode() const override { return vm_.ViewerMode(); }
    std::vector<ColourPictureOption> ColourOptionsForSelected() override { return vm_.ColourOptionsForSelected(); }
    std::optional<engine::solve::PlateSolution> ShownSolution() const override { return vm_.ShownSolution(); }
    FilterTypeRules WorkflowRules() override { return vm_.WorkflowRules(); }
    QFuture<void> BuildColourPicture(ColourPictureOption option, std::stop_token token,
                                     std::function<void(const QString&)> progress,
                                     std::shared_ptr<std::shared_ptr<const ColourPicture>> made) override {
        return vm_.BuildColourPictureAsync(std::move(option), false, token, {}, std::move(progress), std::move(made)).Future;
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

}  // namespace halvora::app
