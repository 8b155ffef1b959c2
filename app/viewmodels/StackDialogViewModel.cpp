/*
 * Keeps the state behind the stack dialog and the build-up panel, and turns what the user does
 * there into a state change followed, where work is needed, by a call to the owning main view
 * model. The property setters leave early on an unchanged value, so a binding that writes back
 * what it has just read starts no second round. The saved switches go into the application
 * settings and are stored at once. While isStacking_ is set, the frame set, the temporary folder
 * and closing are refused. The owner is a friend of the class and shares its private fields.
 */
#include "viewmodels/StackDialogViewModel.h"

#include <algorithm>
#include <cstring>

#include "base/AppSettings.h"
#include "frames/ScratchBuffers.h"
#include "shell/NightVision.h"
#include "shell/TemporaryFolder.h"
#include "engine/stacking/FrameStacker.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/StackViews.h"
#include "viewmodels/StackingSession.h"
#include "viewmodels/StoredStacks.h"

namespace halvora::app {

// The sign tests come first because a negative size cast to size_t would turn huge. A 100 by 50
// picture needs 20000 bytes; with fewer the result is a null image.
QImage BgraImage(const std::vector<uint8_t>& bytes, int width, int height) {
    if (width <= 0 || height <= 0 || bytes.size() < size_t(width) * size_t(height) * 4) return {};
    std::vector<uint8_t> storage;
    // May refer to storage, which therefore has to live until the rows are copied.
    const std::vector<uint8_t>& shown = NightVision::MapBgra(bytes, storage);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), shown.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return image;
}

// When the size check fails nothing has been moved, so the caller still has its bytes.
QImage BgraImage(std::vector<uint8_t>&& bytes, int width, int height) {
    if (width <= 0 || height <= 0 || bytes.size() < size_t(width) * size_t(height) * 4) return {};
    // On the heap because the picture points into this vector's memory after the function returns;
    // the cleanup function below frees it.
    auto* owned = new std::vector<uint8_t>;
    // Night mode needs a second buffer: the picture keeps the rented one and the input goes back
    // at once. Otherwise the input itself becomes the picture's memory.
    if (NightVision::Enabled()) {
        *owned = engine::ScratchBuffers::RentBytes(bytes.size());
        NightVision::MapBgra(bytes, *owned);
        engine::ScratchBuffers::ReturnBytes(std::move(bytes));
    } else {
        *owned = std::move(bytes);
    }
    // Every fourth byte is 255, as RGB32 asks.
    return QImage(
        owned->data(), width, height, qsizetype(width) * 4, QImage::Format_RGB32,
        [](void* p) {
            // Qt calls this when the last QImage sharing the pixels goes, which can be long after
            // this call. The bytes are moved out before the delete, or they would be freed instead
            // of reused.
            auto* kept = static_cast<std::vector<uint8_t>*>(p);
            engine::ScratchBuffers::ReturnBytes(std::move(*kept));
            delete kept;
        },
        owned);
}

StackDialogViewModel::StackDialogViewModel(MainViewModel* owner) : QObject(owner), owner_(owner) {
    // Each list starts with one empty choice, so the initial index 0 is valid and means no master.
    for (auto& list : choices_) list = {MasterChoice{}};
    const AppSettings& settings = AppSettings::Current();
    rejectOutliers_ = settings.RejectOutliers;
    fullResolution_ = settings.FullResolutionColour;
    // The settings window shows the saved choice; the stack dialog loads it again as it opens.
    keep_ = settings.KeepStacks;
}

void StackDialogViewModel::SetStackVisible(bool value) {
    if (stackVisible_ == value) return;
    stackVisible_ = value;
    emit Changed();
}

// Two of the three conditions belong to the owner, yet QML reads this again only on Changed, so a
// change there has to be followed by that signal.
bool StackDialogViewModel::CanOpenStack() const {
    return !isStacking_ && !owner_->IsRunning() && owner_->SelectedRow() != nullptr;
}

// The new set is stored before the owner's calls, so code they reach already sees it, and Changed
// comes after them. An index outside the range lands on the nearest set: -1 becomes 0.
void StackDialogViewModel::SetStackFrameSet(int value) {
    value = std::clamp(value, 0, StackSets::kCount - 1);
    if (frameSet_ == value || isStacking_) return;
    frameSet_ = value;
    owner_->SelectStackFrames();
    owner_->RefreshMasterChoices(false);
    owner_->RefreshStackNights();
    emit Changed();
}

QStringList StackDialogViewModel::FrameSetLabels() const {
    QStringList labels;
    for (int set = 0; set < StackSets::kCount; ++set) labels << QString::fromUtf8(StackSets::Of(set).Display);
    return labels;
}

QStringList StackDialogViewModel::FrameSetChoices() {
    QStringList choices;
    for (int set = 0; set < StackSets::kCount; ++set) choices << QString::fromUtf8(StackSets::Of(set).Choice);
    return choices;
}

// The choice lives in three places, this field, the stacking session and the settings, which have
// to change together.
void StackDialogViewModel::SetStackKeep(bool value) {
    if (keep_ == value) return;
    keep_ = value;
    owner_->Stacking().Keep = value;
    AppSettings::Current().KeepStacks = value;
    owner_->Stacking().SaveSettings();
    emit Changed();
}

QString StackDialogViewModel::StackKeepText() const {
    const auto session = session_ ? session_ : (owner_->SelectedRow() ? owner_->SelectedRow()->Session() : nullptr);
    // The app:: is needed: inside the class the plain name finds this method, not the free
    // function. The session passed is null when neither the dialog nor a selected row has one.
    return QString::fromStdString(app::StackKeepText(keep_, session.get()));
}

void StackDialogViewModel::SetStackRejectOutliers(bool value) {
    if (rejectOutliers_ == value) return;
    rejectOutliers_ = value;
    AppSettings::Current().RejectOutliers = value;
    owner_->Stacking().SaveSettings();
    emit Changed();
}

void StackDialogViewModel::SetStackFullResolution(bool value) {
    if (fullResolution_ == value) return;
    fullResolution_ = value;
    AppSettings::Current().FullResolutionColour = value;
    owner_->Stacking().SaveSettings();
    emit Changed();
}

QStringList StackDialogViewModel::Displays(MasterKind kind) const {
    QStringList list;
    // The star is in the shown text only; positions stay those of choices_, which the selected
    // index relies on.
    for (const auto& c : choices_[size_t(kind)])
        list << QString::fromStdString(c.Recommended ? c.Display + "  \u2605" : c.Display);
    return list;
}

std::optional<MasterInfo> StackDialogViewModel::SelectedMaster(MasterKind kind) const {
    const auto& list = choices_[size_t(kind)];
    const int i = selected_[size_t(kind)];
    if (i <= 0 || i >= int(list.size())) return std::nullopt;
    return list[size_t(i)].Master;
}

void StackDialogViewModel::Select(MasterKind kind, int index) {
    const auto& list = choices_[size_t(kind)];
    // With three choices, 7 becomes 2. The std::max keeps the upper bound at 0 for an empty list,
    // as std::clamp must not get a bound below its lower one.
    index = std::clamp(index, 0, std::max(int(list.size()) - 1, 0));
    if (selected_[size_t(kind)] == index) return;
    selected_[size_t(kind)] = index;
    emit Changed();
}

// Select clamps, so the stored index is compared before and after to see whether the flat really
// changed. With refreshingChoices_ set, no further refresh starts from here.
void StackDialogViewModel::SetSelectedFlat(int index) {
    const int before = selected_[size_t(MasterKind::Flat)];
    Select(MasterKind::Flat, index);
    // The dark flats to offer follow the chosen flat's exposure.
    if (!refreshingChoices_ && before != selected_[size_t(MasterKind::Flat)]) owner_->RefreshMasterChoices(false);
}

void StackDialogViewModel::SetBuildUpVisible(bool value) {
    if (buildUpVisible_ == value) return;
    buildUpVisible_ = value;
    emit Changed();
}

// The slider counts from 1 and steps from 0, so position 5 shows step 4. Code that moves the
// slider sets indexFromCode_ to keep the step from being shown again.
void StackDialogViewModel::SetBuildUpIndex(int value) {
    if (buildUpIndex_ == value) return;
    buildUpIndex_ = value;
    emit Changed();
    // The slider moves steps only once the run is over.
    if (!indexFromCode_ && !isStacking_) owner_->ShowStep(value - 1);
}

// The range matches the three names in BuildUpStretchName; another stretch needs both changed.
void StackDialogViewModel::SetBuildUpStretchValue(int value) {
    value = std::clamp(value, 0, 2);
    if (stretch_ == value) return;
    stretch_ = value;
    emit Changed();
    if (buildUpVisible_) owner_->ShowStep(shownStep_);
}

QString StackDialogViewModel::BuildUpStretchName() const {
    static const char* const names[] = {"Normal", "Strong", "Extreme"};
    return stretch_ >= 0 && stretch_ < 3 ? QString::fromLatin1(names[stretch_]) : QString();
}

void StackDialogViewModel::SetBuildUpCompare(bool value) {
    if (compare_ == value) return;
    compare_ = value;
    emit Changed();
    // CropWipeVisible depends on the compare switch but is announced by this signal, so Changed
    // alone would leave the wipe as it was.
    emit PicturesChanged();
    if (buildUpVisible_ && shownStep_ >= 0) owner_->ShowStep(shownStep_);
}

void StackDialogViewModel::SetCropWipeWidth(double value) {
    if (wipeWidth_ == value) return;
    wipeWidth_ = value;
    emit Changed();
}

void StackDialogViewModel::SetBuildUpShowRejected(bool value) {
    if (showRejected_ == value) return;
    showRejected_ = value;
    emit Changed();
    if (buildUpVisible_ && shownStep_ >= 0) owner_->ShowStep(shownStep_);
}

bool StackDialogViewModel::CanShowRejected() const {
    return !isStacking_ && owner_->Stacking().Display.RejectionMap() != nullptr;
}

QString StackDialogViewModel::BuildUpPass() const {
    if (passText_.isEmpty()) return {};
    return passDetail_.isEmpty() ? passText_ : passText_ + QStringLiteral("  \u00B7  ") + passDetail_;
}

QRectF StackDialogViewModel::CropMarkerRectF() const {
    const auto marker = owner_->CropMarker();
    if (!marker) return {};
    return QRectF(QPointF(marker->U0, marker->V0), QPointF(marker->U1, marker->V1));
}

// A negative number, the default from QML, stands for no particular set; 0 is a real one.
void StackDialogViewModel::Open(int set) {
    owner_->OpenStackDialog(set < 0 ? std::nullopt : std::optional<int>(set), nullptr);
}

void StackDialogViewModel::Run() { owner_->RunStackAsync(); }

void StackDialogViewModel::Cancel() { owner_->CancelStack(); }

void StackDialogViewModel::Close() {
    if (isStacking_) return;
    SetStackVisible(false);
}

// The fields are written directly so that a single Changed covers both, sent before the owner goes
// back to the frame.
void StackDialogViewModel::CloseStack() {
    if (isStacking_) return;
    buildUpVisible_ = false;
    // The session's stack is still there to go back to; one opened on its own is closed for good.
    if (owner_->ShowingStandaloneStack()) hasStack_ = false;
    emit Changed();
    owner_->ShowFrame();
}

void StackDialogViewModel::CloseBuildUp() {
    if (isStacking_ || !buildUpVisible_) return;
    buildUpVisible_ = false;
    emit Changed();
}

void StackDialogViewModel::FindMastersNear() { owner_->FindMastersForStackAsync(); }

void StackDialogViewModel::ShowStep(int index) { owner_->ShowStep(index); }

void StackDialogViewModel::SetFocus(double u, double v) { owner_->SetBuildUpFocus(u, v); }

bool StackDialogViewModel::HasGpuAccelerator() { return engine::stacking::FrameStacker::HasHardwareGpu(); }

QString StackDialogViewModel::GpuLabelOf(const std::optional<std::string>& deviceName) {
    if (!deviceName || deviceName->empty()) return QStringLiteral("Use the GPU");
    return QStringLiteral("Use the GPU (") + QString::fromStdString(*deviceName) + QLatin1Char(')');
}

QString StackDialogViewModel::StackGpuLabel() {
    return GpuLabelOf(HasGpuAccelerator() ? engine::stacking::FrameStacker::GpuDeviceName() : std::nullopt);
}

bool StackDialogViewModel::TemporaryFolderIsCustom() const {
    // Unset and empty both mean the system's folder, since SetTemporaryFolder stores an empty
    // string to go back to it.
    const auto& chosen = AppSettings::Current().TemporaryFolder;
    return chosen && !chosen->empty();
}

// Trailing slashes are dropped, but a lone "/" stays whole.
QString StackDialogViewModel::TemporaryFolderText() const {
    QString folder = QString::fromStdString(TemporaryFolder::Current().string());
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return TemporaryFolderIsCustom() ? folder : folder + QStringLiteral(" (the system's)");
}

QString StackDialogViewModel::TemporaryFolderNote() const {
    const int64_t free = TemporaryFolder::FreeBytes(TemporaryFolder::Current());
    return free < 0 ? QString() : QString::fromStdString(TemporaryFolder::Gigabytes(free)) + QStringLiteral(" free");
}

void StackDialogViewModel::SetTemporaryFolder(const QString& folder) {
    if (isStacking_) return;
    AppSettings& settings = AppSettings::Current();
    const std::string wanted = folder.toStdString();
    // The folder is tried before it is saved, so a refused one never reaches the settings.
    if (auto problem = TemporaryFolder::Apply(wanted)) {
        // The folder in force stays.
        TemporaryFolder::Apply(settings.TemporaryFolder.value_or(std::string()));
        problem_ = QString::fromStdString(*problem);
        emit Changed();
        return;
    }
    settings.TemporaryFolder = wanted;
    owner_->Stacking().SaveSettings();
    // Also clears a problem text set elsewhere, as the dialog has just this one.
    problem_.clear();
    emit TemporaryFolderChanged();
    emit Changed();
}

}  // namespace halvora::app
