// The features that reach outside the program, as the main view model makes them: "Open with"
// and the FITS-viewer row, and the window as each of them sees it.
#include "viewmodels/MainViewModel.h"
#include "viewmodels/OpenWithViewModel.h"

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

}  // namespace halvora::app
