// The selected frame's reason texts, the thumbnails' stretch and content switches, and the panels
// view model with the window it sees.
#include "base/AppSettings.h"
#include "screening/FrameImages.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PanelsViewModel.h"

namespace halvora::app {

namespace {

// Puts a line break between items but none after the last: "a" and "b" give two lines, and an
// empty list gives an empty string.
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
    // Held by reference and not owned, so the view model must outlive this window.
    MainViewModel& vm_;
};

PanelsViewModel* MainViewModel::MakePanelsModel() {
    return new PanelsViewModel(*this, std::make_unique<MainPanelsWindow>(*this), this);
}

// Each call adds another connection, and UpdateSelectedReasons would then run more than once per
// selection, so call it once per view model. The result is true in every case and says nothing
// about the connection.
bool MainViewModel::WireSelectedReasons() {
    connect(this, &Self::SelectedRowChanged, this, &Self::UpdateSelectedReasons);
    return true;
}

// ---- the selected frame's reasons ----

QString MainViewModel::SelectedReasons() const {
    // No selection gives an empty text. For a frame with an error, the error takes the place of
    // the reasons.
    if (!selectedRow_) return {};
    if (selectedRow_->HasError()) return selectedRow_->ErrorText();
    return selectedRow_->ReasonsText();
}

QString MainViewModel::SelectedReasonsBrief() const {
    if (!selectedRow_) return {};
    return selectedRow_->HasError() ? selectedRow_->ErrorText() : selectedRow_->ReasonTagText();
}

// Reads the verdict's reasons directly and, unlike the two texts above, does not put a frame's
// error in their place.
QString MainViewModel::SelectedReasonsFull() const {
    return selectedRow_ ? Lines(selectedRow_->Verdicts().Reasons) : QString();
}

QString MainViewModel::SelectedWarningsBrief() const { return selectedRow_ ? selectedRow_->WarningTagText() : QString(); }

QString MainViewModel::SelectedWarningsFull() const {
    return selectedRow_ ? Lines(selectedRow_->Verdicts().Warnings) : QString();
}

// The texts are worked out on each read and not stored, so a change of selection only has to be
// announced.
void MainViewModel::UpdateSelectedReasons() {
    Raise(Note<Self>{"SelectedReasons", &Self::SelectedReasonsChanged});
}

// ---- thumbnails ----

bool MainViewModel::SessionStretch() const { return AppSettings::Current().SessionStretch; }

// An unchanged value returns before the settings are written. The new value is stored before the
// viewer is told, so whatever reads the setting during the update finds the new one.
void MainViewModel::SetSessionStretch(bool value) {
    AppSettings& settings = AppSettings::Current();
    if (settings.SessionStretch == value) return;
    settings.SessionStretch = value;
    settings.Save();
    Raise(Note<Self>{"SessionStretch", &Self::SessionStretchChanged});
    Viewer()->UpdateStretchReferences();
}

bool MainViewModel::SheetDetail() const { return AppSettings::Current().SheetDetail; }

// Works like SetSessionStretch, but the thumbnail loader is told last. There may be no loader, and
// the choice is still kept in the settings then.
void MainViewModel::SetSheetDetail(bool value) {
    AppSettings& settings = AppSettings::Current();
    if (settings.SheetDetail == value) return;
    settings.SheetDetail = value;
    settings.Save();
    Raise(Note<Self>{"SheetDetail", &Self::SheetDetailChanged});
    // The loader lets go of the thumbnails made the other way; shown tiles ask again.
    if (FrameRow::Images) FrameRow::Images->SetDetail(value);
}

// The command's parameter is read as text; one that cannot be converted arrives as an empty
// string.
Command* MainViewModel::SetStretchCommand() {
    return MakeCommand(setStretch_, [this](const QVariant& p) { SetStretch(p.toString()); });
}
Command* MainViewModel::SetSheetContentCommand() {
    return MakeCommand(setSheetContent_, [this](const QVariant& p) { SetSheetContent(p.toString()); });
}

}  // namespace halvora::app
