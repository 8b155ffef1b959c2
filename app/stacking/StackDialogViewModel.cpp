/*
 * Holds the state behind the stack dialog and the build-up panel and passes the user's actions on
 * to the host. A setter stores its value before it emits, and a value derived from several fields
 * is announced by the setters of those fields. Where the user and the window can both change
 * something, there is a Set form with consequences (settings saved, frames chosen, a step
 * rendered) and a Put form that stores and announces. Two flags, refreshingChoices_ and
 * indexFromCode_, tell a control writing a value back from a real choice. While isStacking_ is
 * set, actions that would change the frame set, add masters or move the temporary folder return
 * early.
 */
#include "app/stacking/StackDialogViewModel.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "base/AppSettings.h"
#include "frames/ScratchBuffers.h"
#include "shell/NightVision.h"
#include "shell/TemporaryFolder.h"
#include "engine/stacking/FrameStacker.h"
#include "stores/FrameFiles.h"
#include "stores/MasterLibrary.h"
#include "screening/FrameRow.h"
#include "app/stacking/StackViews.h"
#include "app/stacking/StackingHost.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

// Copies the pixels, so the caller keeps its buffer. The needed size is worked out in size_t,
// since width * height * 4 could overflow an int; 100 by 50 pixels need 20000 bytes. A longer
// buffer is accepted and its tail ignored.
QImage BgraImage(const std::vector<uint8_t>& bytes, int width, int height) {
    if (width <= 0 || height <= 0 || bytes.size() < size_t(width) * size_t(height) * 4) return {};
    std::vector<uint8_t> storage;
    // The result may refer to storage rather than to bytes, so storage has to stay alive until the
    // last row is copied.
    const std::vector<uint8_t>& shown = NightVision::MapBgra(bytes, storage);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), shown.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return image;
}

// The size check comes before any move, so when a null picture is returned the caller's vector
// still holds its bytes. Otherwise a vector on the heap owns the pixels, because the picture and
// its copies share them beyond this call.
QImage BgraImage(std::vector<uint8_t>&& bytes, int width, int height) {
    if (width <= 0 || height <= 0 || bytes.size() < size_t(width) * size_t(height) * 4) return {};
    auto* owned = new std::vector<uint8_t>;
    // With night mode on, the mapped pixels go into a rented buffer and the source goes back at
    // once; with it off, the source buffer itself becomes the picture's.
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
            // Qt takes a plain function pointer here, so the lambda captures nothing and gets the
            // vector through the last constructor argument. It runs when the last picture sharing
            // the pixels goes. The buffer is moved out first, so that deleting the vector object
            // doesn't free the pages being handed back.
            auto* kept = static_cast<std::vector<uint8_t>*>(p);
            engine::ScratchBuffers::ReturnBytes(std::move(*kept));
            delete kept;
        },
        owned);
}

// The fields are filled directly rather than through the setters, which would write the same
// settings back and save them.
StackDialogViewModel::StackDialogViewModel(StackingHost& host, QObject* parent) : QObject(parent), host_(host) {
    // Each kind starts with one entry without a master. Index 0 thus exists from the start and
    // means no master, which SelectedMaster and the search in AddMaster rely on.
    for (auto& list : choices_) list = {MasterChoice{}};
    const AppSettings& settings = AppSettings::Current();
    rejectOutliers_ = settings.RejectOutliers;
    fullResolution_ = settings.FullResolutionColour;
    // The settings window shows the saved choice; the stack dialog loads it again as it opens.
    keep_ = settings.KeepStacks;
    // The settings window offers the folder too; the dialog's texts follow a choice made there.
    temporaryFolderListener_ = TemporaryFolder::Listen([this] { emit TemporaryFolderChanged(); });
}

// The listener's callback captures this object, so it has to be removed before the object is gone.
StackDialogViewModel::~StackDialogViewModel() { TemporaryFolder::StopListening(temporaryFolderListener_); }

// Plain state the window hands in: each announces only a change.

void StackDialogViewModel::SetStackVisible(bool value) {
    if (stackVisible_ == value) return;
    stackVisible_ = value;
    emit StackVisibleChanged();
}

void StackDialogViewModel::SetStackTitle(const QString& value) {
    if (title_ == value) return;
    title_ = value;
    emit StackTitleChanged();
}

void StackDialogViewModel::SetStackSummary(const QString& value) {
    if (summary_ == value) return;
    summary_ = value;
    emit StackSummaryChanged();
}

void StackDialogViewModel::SetStackProblem(const QString& value) {
    if (problem_ == value) return;
    problem_ = value;
    emit StackProblemChanged();
}

void StackDialogViewModel::SetStackProgress(double value) {
    if (progress_ == value) return;
    progress_ = value;
    emit StackProgressChanged();
}

void StackDialogViewModel::SetStackPhase(const QString& value) {
    if (phase_ == value) return;
    phase_ = value;
    emit StackPhaseChanged();
}

void StackDialogViewModel::SetMasterHint(const QString& value) {
    if (masterHint_ == value) return;
    masterHint_ = value;
    emit MasterHintChanged();
}

void StackDialogViewModel::SetIsFindingMasters(bool value) {
    if (isFindingMasters_ == value) return;
    isFindingMasters_ = value;
    emit IsFindingMastersChanged();
}

void StackDialogViewModel::SetBuildUpVisible(bool value) {
    if (buildUpVisible_ == value) return;
    buildUpVisible_ = value;
    emit BuildUpVisibleChanged();
}

void StackDialogViewModel::SetBuildUpText(const QString& value) {
    if (buildUpText_ == value) return;
    buildUpText_ = value;
    emit BuildUpTextChanged();
}

void StackDialogViewModel::SetBuildUpCount(int value) {
    if (buildUpCount_ == value) return;
    buildUpCount_ = value;
    emit BuildUpCountChanged();
}

void StackDialogViewModel::SetBuildUpPassTip(const QString& value) {
    if (passTip_ == value) return;
    passTip_ = value;
    emit BuildUpPassTipChanged();
}

void StackDialogViewModel::SetBuildUpDrift(const QVariantList& value) {
    if (drift_ == value) return;
    drift_ = value;
    emit BuildUpDriftChanged();
}

void StackDialogViewModel::SetBuildUpCurrent(int value) {
    if (current_ == value) return;
    current_ = value;
    emit BuildUpIndexChanged();
}

void StackDialogViewModel::SetHasStack(bool value) {
    if (hasStack_ == value) return;
    hasStack_ = value;
    emit HasStackChanged();
}

void StackDialogViewModel::SetShownStackDetail(const QString& value) {
    if (shownDetail_ == value) return;
    shownDetail_ = value;
    emit ShownStackDetailChanged();
}

void StackDialogViewModel::SetIsRemakingCrop(bool value) {
    if (isRemakingCrop_ == value) return;
    isRemakingCrop_ = value;
    emit IsRemakingCropChanged();
}

void StackDialogViewModel::SetStackStats(const QVariantList& value) {
    if (stats_ == value) return;
    stats_ = value;
    emit StackStatsChanged();
}

void StackDialogViewModel::SetStackStatsTitle(const QString& value) {
    if (statsTitle_ == value) return;
    statsTitle_ = value;
    emit StackStatsTitleChanged();
}

void StackDialogViewModel::SetStackStatsNote(const QString& value) {
    if (statsNote_ == value) return;
    statsNote_ = value;
    emit StackStatsNoteChanged();
}

void StackDialogViewModel::SetStackStatsBusy(bool value) {
    if (statsBusy_ == value) return;
    statsBusy_ = value;
    emit StackStatsBusyChanged();
}

// The atomic copy is stored before the signals, so a slot that starts pool work sees both values
// agree. CanOpenStack and CanShowRejected both read isStacking_, hence their signals here.
void StackDialogViewModel::SetIsStacking(bool value) {
    if (isStacking_ == value) return;
    isStacking_ = value;
    stackingFlag_->store(value);
    emit IsStackingChanged();
    emit CanOpenStackChanged();
    emit CanShowRejectedChanged();
}

// BuildUpPass is joined from this text and the detail, so both setters announce it as well.
void StackDialogViewModel::SetPassText(const QString& value) {
    if (passText_ == value) return;
    passText_ = value;
    emit PassTextChanged();
    emit BuildUpPassChanged();
}

void StackDialogViewModel::SetPassDetail(const QString& value) {
    if (passDetail_ == value) return;
    passDetail_ = value;
    emit PassDetailChanged();
    emit BuildUpPassChanged();
}

void StackDialogViewModel::SetStackBarGroups(const QVariantList& value) {
    if (barGroups_ == value) return;
    barGroups_ = value;
    emit StackBarGroupsChanged();
}

// The count is what QML binds to: replacing 60 frames by 60 others stores the new rows without a
// signal.
void StackDialogViewModel::SetFrames(Rows frames) {
    const bool countChanged = frames.size() != frames_.size();
    frames_ = std::move(frames);
    if (countChanged) emit StackFrameCountChanged();
}

// Compares pointers, not contents: a session altered in place and handed in again counts as
// unchanged, and StackKeepText is not announced.
void StackDialogViewModel::SetSession(std::shared_ptr<SessionGroup> session) {
    if (session_ == session) return;
    session_ = std::move(session);
    emit StackKeepTextChanged();
}

// Takes over the new rows and needs them freshly made: a row that is also in the old list would be
// scheduled for deletion. The old ones go through deleteLater because bindings may still refer to
// them until NightsChanged has been handled. Rows and lights are matched by position, so both
// lists are in place before the signal.
void StackDialogViewModel::SetNights(std::vector<NightMastersRow*> rows, std::vector<LightProfile> lights) {
    for (NightMastersRow* row : nights_) row->deleteLater();
    for (NightMastersRow* row : rows) row->setParent(this);
    nights_ = std::move(rows);
    nightLights_ = std::move(lights);
    emit NightsChanged();
}

QVariantList StackDialogViewModel::StackNights() const {
    QVariantList rows;
    // The cast makes the variant hold a QObject pointer, the form in which QML can read the row's
    // properties.
    for (NightMastersRow* row : nights_) rows.append(QVariant::fromValue(static_cast<QObject*>(row)));
    return rows;
}

void StackDialogViewModel::SetBuildUpTexts(const BuildUpTexts& texts) {
    // Stores and announces one text if it differs. The fields are handled one after another, so a
    // slot of an early signal still reads the old values of the later ones.
    const auto put = [](QString& field, const std::string& text, auto signal, StackDialogViewModel* self) {
        const QString value = QString::fromStdString(text);
        if (field == value) return;
        field = value;
        emit(self->*signal)();
    };
    put(buildUpText_, texts.Text, &StackDialogViewModel::BuildUpTextChanged, this);
    put(cleaner_, texts.Cleaner, &StackDialogViewModel::BuildUpCleanerChanged, this);
    put(cleanerTip_, texts.CleanerTip, &StackDialogViewModel::BuildUpCleanerTipChanged, this);
    put(exposure_, texts.Exposure, &StackDialogViewModel::BuildUpExposureChanged, this);
    put(stars_, texts.Stars, &StackDialogViewModel::BuildUpStarsChanged, this);
    put(starsGain_, texts.StarsGain, &StackDialogViewModel::BuildUpStarsGainChanged, this);
    put(stackLabel_, texts.StackLabel, &StackDialogViewModel::BuildUpStackLabelChanged, this);
}

// Whether the wipe shows and the shown size are derived from these pictures, so both are noted
// first and compared afterwards. A new 800 by 600 picture in place of another of that size emits
// no size change, while the three picture signals go out regardless.
void StackDialogViewModel::SetBuildUpPictures(const QImage& hero, const QImage& crop, const QImage& singleCrop) {
    const bool wipe = CropWipeVisible();
    const QSizeF size = ShownPictureSize();
    hero_ = hero;
    crop_ = crop;
    singleCrop_ = singleCrop;
    emit BuildUpCropChanged();
    emit BuildUpSingleCropChanged();
    if (wipe != CropWipeVisible()) emit CropWipeVisibleChanged();
    if (size != ShownPictureSize()) emit ShownPictureSizeChanged();
    emit HeroDisplayChanged();
}

void StackDialogViewModel::SetStackPicture(const QImage& value) {
    // The cache key tells whether both pictures share the same pixel data, without comparing
    // pixels. Two equal pictures made separately therefore count as different.
    if (stackPicture_.cacheKey() == value.cacheKey() && stackPicture_.isNull() == value.isNull()) return;
    const QSizeF size = ShownPictureSize();
    stackPicture_ = value;
    emit StackPictureChanged();
    // The step's picture takes precedence in ShownPictureSize, so while there is one a new stack
    // picture leaves the size as it was.
    if (size != ShownPictureSize()) emit ShownPictureSizeChanged();
}

void StackDialogViewModel::SelectionOrScanChanged() {
    emit CanOpenStackChanged();
    emit StackKeepTextChanged();
}

// BuildUpPoints has no signal of its own and is read again on BuildUpCountChanged. That signal is
// therefore sent even if the number of steps stayed the same.
void StackDialogViewModel::BuildUpStepsChanged() {
    emit BuildUpCountChanged();
    emit CanShowRejectedChanged();
}

void StackDialogViewModel::CropMarkerMoved() { emit CropMarkerChanged(); }

// Replaces any earlier source without stopping it: tokens handed out before no longer react to
// RequestCancel. End or cancel the previous work before starting another.
std::stop_token StackDialogViewModel::StartCancellable() {
    cancel_.emplace();
    return cancel_->get_token();
}

void StackDialogViewModel::RequestCancel() {
    if (cancel_) cancel_->request_stop();
}

// The user's side.

bool StackDialogViewModel::CanOpenStack() const {
    return !isStacking_ && !host_.IsScanRunning() && host_.HasSelectedFrame();
}

// An index outside the sets is clamped, so with five sets 9 becomes 4. During a run the choice is
// dropped without a signal, because the run's frames must not change under it.
void StackDialogViewModel::SetStackFrameSet(int value) {
    value = std::clamp(value, 0, StackSets::kCount - 1);
    if (frameSet_ == value || isStacking_) return;
    frameSet_ = value;
    if (host_.SelectedSession()) {
        // The old problem is cleared first, so a text set by the calls below would stay. The
        // frames are chosen before the nights, which are derived from them, and the signal comes
        // last so that its listeners find both renewed.
        SetStackProblem(QString());
        host_.SelectStackFrames();
        host_.RefreshStackNights();
    }
    emit StackFrameSetChanged();
}

void StackDialogViewModel::PutStackFrameSet(int value) {
    value = std::clamp(value, 0, StackSets::kCount - 1);
    if (frameSet_ == value) return;
    frameSet_ = value;
    emit StackFrameSetChanged();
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

// The choice lives in this model, in the stacking session and in the settings. All three are set
// before the settings are saved.
void StackDialogViewModel::SetStackKeep(bool value) {
    if (keep_ == value) return;
    PutStackKeep(value);
    host_.Stacking().Keep = value;
    AppSettings::Current().KeepStacks = value;
    host_.Stacking().SaveSettings();
}

void StackDialogViewModel::PutStackKeep(bool value) {
    if (keep_ == value) return;
    keep_ = value;
    emit StackKeepChanged();
    emit StackKeepTextChanged();
}

QString StackDialogViewModel::StackKeepText() const {
    const auto session = session_ ? session_ : host_.SelectedSession();
    // The app:: prefix is needed: inside the class the plain name finds this member, which takes
    // no arguments. The session pointer is null when neither the dialog nor the selection has a
    // session.
    return QString::fromStdString(app::StackKeepText(keep_, session.get()));
}

void StackDialogViewModel::SetStackRejectOutliers(bool value) {
    if (rejectOutliers_ == value) return;
    rejectOutliers_ = value;
    AppSettings::Current().RejectOutliers = value;
    host_.Stacking().SaveSettings();
    emit StackRejectOutliersChanged();
}

void StackDialogViewModel::SetStackFullResolution(bool value) {
    if (fullResolution_ == value) return;
    fullResolution_ = value;
    AppSettings::Current().FullResolutionColour = value;
    host_.Stacking().SaveSettings();
    emit StackFullResolutionChanged();
}

// The labels keep the order of choices_, so an index in the combo box is also an index into that
// list.
QStringList StackDialogViewModel::Displays(MasterKind kind) const {
    QStringList list;
    for (const auto& c : choices_[size_t(kind)])
        list << QString::fromStdString(c.Recommended ? c.Display + "  \u2605" : c.Display);
    return list;
}

std::optional<MasterInfo> StackDialogViewModel::SelectedMaster(MasterKind kind) const {
    const auto& list = choices_[size_t(kind)];
    const int i = selected_[size_t(kind)];
    // Index 0 is the entry without a master, and -1 occurs while SetKindChoices swaps the list.
    if (i <= 0 || i >= int(list.size())) return std::nullopt;
    return list[size_t(i)].Master;
}

void StackDialogViewModel::EmitChoicesChanged(MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: emit DarkChoicesChanged(); break;
        case MasterKind::Flat: emit FlatChoicesChanged(); break;
        case MasterKind::DarkFlat: emit DarkFlatChoicesChanged(); break;
        case MasterKind::Bias: emit BiasChoicesChanged(); break;
    }
}

void StackDialogViewModel::EmitSelectedChanged(MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: emit SelectedDarkChanged(); break;
        case MasterKind::Flat: emit SelectedFlatChanged(); break;
        case MasterKind::DarkFlat: emit SelectedDarkFlatChanged(); break;
        case MasterKind::Bias: emit SelectedBiasChanged(); break;
    }
}

void StackDialogViewModel::Select(MasterKind kind, int index) {
    const auto& list = choices_[size_t(kind)];
    // The inner max keeps the upper bound at 0 for an empty list, since clamp needs bounds in
    // order. With three entries, 7 becomes 2 and -1 becomes 0.
    index = std::clamp(index, 0, std::max(int(list.size()) - 1, 0));
    if (selected_[size_t(kind)] == index) return;
    selected_[size_t(kind)] = index;
    EmitSelectedChanged(kind);
}

void StackDialogViewModel::SetKindChoices(MasterKind kind, std::vector<MasterChoice> list, int selected) {
    // A list put in front of a combo box may make it write its index back: that is no choice.
    refreshingChoices_ = true;
    choices_[size_t(kind)] = std::move(list);
    // No clamped index equals -1, so the Select below sees a change and emits even when the new
    // index equals the old one. Without it, going from entry 2 of the old list to entry 2 of the
    // new one would be silent, and a combo box that reset itself on the new list would stay wrong.
    selected_[size_t(kind)] = -1;
    EmitChoicesChanged(kind);
    Select(kind, selected);
    refreshingChoices_ = false;
}

void StackDialogViewModel::SetSelectedFlat(int index) {
    // Compared after Select, because clamping can turn the request into the index already chosen;
    // the host is then not asked for new dark flats.
    const int before = selected_[size_t(MasterKind::Flat)];
    Select(MasterKind::Flat, index);
    // The dark flats to offer follow the chosen flat's exposure.
    if (!refreshingChoices_ && before != selected_[size_t(MasterKind::Flat)]) host_.RefreshDarkFlatChoices();
}

void StackDialogViewModel::SetBuildUpIndex(double value) {
    // NaN is unequal to itself, so without the second test a repeated NaN would be announced each
    // time.
    if (buildUpIndex_ == value || (std::isnan(buildUpIndex_) && std::isnan(value))) return;
    buildUpIndex_ = value;
    emit BuildUpIndexChanged();
    // The slider moves steps only once the run is over.
    if (!indexFromCode_ && !isStacking_) host_.ShowStep(int(std::nearbyint(value)) - 1);
}

// The flag stays up during the signal, so a slider that writes the value back from its handler
// doesn't request a step either.
void StackDialogViewModel::PutBuildUpIndex(double value) {
    indexFromCode_ = true;
    SetBuildUpIndex(value);
    indexFromCode_ = false;
}

void StackDialogViewModel::SetBuildUpStretchValue(int value) {
    value = std::clamp(value, 0, 2);
    if (stretch_ == value) return;
    stretch_ = value;
    emit BuildUpStretchValueChanged();
    // The stretch is part of the rendered picture, so the step on show is rendered again. Nothing
    // is requested while the panel is hidden or no step has been shown.
    if (buildUpVisible_ && shownStep_ >= 0) host_.ShowStep(shownStep_);
}

QString StackDialogViewModel::BuildUpStretchName() const {
    static const char* const names[] = {"Normal", "Strong", "Extreme"};
    return stretch_ >= 0 && stretch_ < 3 ? QString::fromLatin1(names[stretch_]) : QString();
}

void StackDialogViewModel::SetBuildUpCompare(bool value) {
    if (compare_ == value) return;
    // The wipe also needs the first frame's close-up, so turning the comparison on without one
    // changes compare_ but not CropWipeVisible.
    const bool wipe = CropWipeVisible();
    compare_ = value;
    emit BuildUpCompareChanged();
    if (wipe != CropWipeVisible()) emit CropWipeVisibleChanged();
    if (buildUpVisible_ && shownStep_ >= 0) host_.ShowStep(shownStep_);
}

void StackDialogViewModel::SetCropWipeWidth(double value) {
    if (wipeWidth_ == value) return;
    wipeWidth_ = value;
    emit CropWipeWidthChanged();
}

void StackDialogViewModel::SetBuildUpShowRejected(bool value) {
    if (showRejected_ == value) return;
    PutBuildUpShowRejected(value);
    if (buildUpVisible_ && shownStep_ >= 0) host_.ShowStep(shownStep_);
}

void StackDialogViewModel::PutBuildUpShowRejected(bool value) {
    if (showRejected_ == value) return;
    showRejected_ = value;
    emit BuildUpShowRejectedChanged();
}

bool StackDialogViewModel::CanShowRejected() const {
    return !isStacking_ && host_.Stacking().Display.RejectionMap() != nullptr;
}

// A detail without a pass text shows nothing, so clearing the pass text is enough to empty the
// line.
QString StackDialogViewModel::BuildUpPass() const {
    if (passText_.isEmpty()) return {};
    return passDetail_.isEmpty() ? passText_ : passText_ + QStringLiteral("  \u00B7  ") + passDetail_;
}

QRectF StackDialogViewModel::CropMarkerRectF() const {
    const auto marker = host_.CropMarker();
    if (!marker) return {};
    return QRectF(QPointF(marker->U0, marker->V0), QPointF(marker->U1, marker->V1));
}

QVariantList StackDialogViewModel::BuildUpPoints() const {
    QVariantList points;
    for (const engine::stacking::BuildUpStep& step : host_.Stacking().Display.Steps()) {
        QVariantMap point;
        point[QStringLiteral("Measured")] = step.Noise;
        point[QStringLiteral("Ideal")] = step.IdealNoise;
        point[QStringLiteral("Final")] = step.Final;
        // The Channels key is left out when a step has no noise per channel, so QML reads
        // undefined there rather than an empty list.
        if (step.ChannelNoise) {
            QVariantList channels;
            for (const double v : *step.ChannelNoise) channels.push_back(v);
            point[QStringLiteral("Channels")] = channels;
        }
        points.push_back(point);
    }
    return points;
}

// A negative set, the default, means no particular set is asked for, and the host gets an empty
// optional.
void StackDialogViewModel::Open(int set) { host_.OpenStackDialog(set < 0 ? std::nullopt : std::optional<int>(set)); }

void StackDialogViewModel::Run() { host_.RunStack(); }

void StackDialogViewModel::Cancel() { host_.CancelStack(); }

void StackDialogViewModel::Close() {
    if (isStacking_) return;
    SetStackVisible(false);
}

void StackDialogViewModel::CloseStack() {
    if (isStacking_) return;
    // The panel is hidden before the host shows the frame, so slots reacting to that change find
    // BuildUpVisible already false.
    SetBuildUpVisible(false);
    host_.ShowFrame();
}

void StackDialogViewModel::CloseBuildUp() {
    if (isStacking_ || !buildUpVisible_) return;
    SetBuildUpVisible(false);
}

void StackDialogViewModel::FindMastersNear() { host_.FindMastersNear(); }

void StackDialogViewModel::ShowStep(int index) { host_.ShowStep(index); }

void StackDialogViewModel::SetFocus(double u, double v) { host_.SetBuildUpFocus(u, v); }

void StackDialogViewModel::FindMastersIn(const QString& folder) {
    if (!isStacking_) host_.FindMastersIn(folder);
}

void StackDialogViewModel::AutoAssignMasters() { host_.AutoAssignMasters(); }

// Made on the first request and the same object afterwards, as a CONSTANT property requires. The
// model owns the command, so the captured this outlives it; the two commands below work the same
// way.
Command* StackDialogViewModel::CloseStackCommand() {
    if (!closeStack_) closeStack_ = std::make_unique<Command>([this](const QVariant&) { CloseStack(); });
    return closeStack_.get();
}
Command* StackDialogViewModel::CloseBuildUpCommand() {
    if (!closeBuildUp_) closeBuildUp_ = std::make_unique<Command>([this](const QVariant&) { CloseBuildUp(); });
    return closeBuildUp_.get();
}
Command* StackDialogViewModel::AutoAssignMastersCommand() {
    if (!autoAssignMasters_)
        autoAssignMasters_ = std::make_unique<Command>([this](const QVariant&) { AutoAssignMasters(); });
    return autoAssignMasters_.get();
}

// Without a lights' profile there is nothing to match the master against, so the call does
// nothing. An empty problem text from the library step means success; any other text is shown and
// the choices stay as they were.
void StackDialogViewModel::AddMaster(const QString& kindText, const QString& path) {
    const auto kind = ParseMasterKind(kindText.toStdString());
    if (!kind || path.isEmpty() || isStacking_ || !light_) return;
    // A dark flat has to match the exposure of the flat it corrects. With no flat selected, the
    // exposure is left open.
    std::optional<double> flatExposure;
    if (*kind == MasterKind::DarkFlat)
        if (const auto flat = SelectedMaster(MasterKind::Flat)) flatExposure = flat->Exposure;
    const std::string problem = app::AddMaster(host_.Library(), *kind, path.toStdString(), *light_, flatExposure);
    SetStackProblem(QString::fromStdString(problem));
    if (problem.empty()) {
        // The lists are built anew first, since the added file can be selected only once it has an
        // entry.
        host_.RefreshMasterChoices(false);
        // The added master becomes the choice of its kind.
        const auto& list = choices_[size_t(*kind)];
        // Starts at 1 to pass over the entry without a master. The reference is to this kind's
        // slot in choices_, so it stays valid and shows the new list if the refresh below replaces
        // its contents.
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i].Master && FrameFiles::PathComparer::Equal(list[i].Master->Path, path.toStdString())) {
                refreshingChoices_ = true;
                Select(*kind, int(i));
                refreshingChoices_ = false;
                // A new flat changes which dark flats fit, and Select alone doesn't ask for them,
                // so the lists are made again.
                if (*kind == MasterKind::Flat) host_.RefreshMasterChoices(false);
            }
        // The night rows choose their masters separately from the four lists, so they are brought
        // up to date too.
        if (StackIsMultiNight()) host_.RefreshStackNights();
    }
}

bool StackDialogViewModel::HasGpuAccelerator() { return engine::stacking::FrameStacker::HasHardwareGpu(); }

QString StackDialogViewModel::GpuLabelOf(const std::optional<std::string>& deviceName) {
    if (!deviceName || deviceName->empty()) return QStringLiteral("Use the GPU");
    return QStringLiteral("Use the GPU (") + QString::fromStdString(*deviceName) + QLatin1Char(')');
}

QString StackDialogViewModel::StackGpuLabel() {
    // The device name is asked for only when there is an accelerator; otherwise the label is the
    // plain one.
    return GpuLabelOf(HasGpuAccelerator() ? engine::stacking::FrameStacker::GpuDeviceName() : std::nullopt);
}

bool StackDialogViewModel::TemporaryFolderIsCustom() const {
    const auto& chosen = AppSettings::Current().TemporaryFolder;
    // An unset folder and an empty one both stand for the system's folder.
    return chosen && !chosen->empty();
}

QString StackDialogViewModel::TemporaryFolderText() const {
    // Trailing slashes are cut for display, so "/tmp/" reads "/tmp", while the root "/" keeps its
    // single character.
    QString folder = QString::fromStdString(TemporaryFolder::Current().string());
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return TemporaryFolderIsCustom() ? folder : folder + QStringLiteral(" (the system's)");
}

QString StackDialogViewModel::TemporaryFolderNote() const {
    const int64_t free = TemporaryFolder::FreeBytes(TemporaryFolder::Current());
    // A negative count means the free space could not be told, and the note is left empty rather
    // than showing a wrong figure.
    return free < 0 ? QString() : QString::fromStdString(TemporaryFolder::Gigabytes(free)) + QStringLiteral(" free");
}

void StackDialogViewModel::SetTemporaryFolder(const QString& folder) {
    if (isStacking_) return;
    // TemporaryFolderChanged is not emitted here; it comes from the listener registered in the
    // constructor, which also covers a choice made in the settings window. The settings are saved
    // only once the folder has been accepted.
    if (auto problem = TemporaryFolder::Choose(folder.toStdString(), AppSettings::Current().TemporaryFolder)) {
        // The folder in force stays.
        SetStackProblem(QString::fromStdString(*problem));
        return;
    }
    host_.Stacking().SaveSettings();
    SetStackProblem(QString());
}

}  // namespace halvora::app
