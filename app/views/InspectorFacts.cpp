/*
 * Gathers what the inspector shows about the selected frame into one map of display values.
 * SetViewModel looks up the features it needs on the given model and hooks their change signals.
 * Those signals and the mode and count setters all lead to Rebuild, which makes the map anew from
 * the selected row and emits changed. The feature pointers are set and cleared together with vm_,
 * so the getters test only vm_ before using them. Whether the inspector is folded is kept apart
 * from this, in AppSettings.
 */
#include "InspectorFacts.h"

#include <cmath>

#include "base/AppSettings.h"
#include "core/NumberFormat.h"
#include "screening/AiScoreViewModel.h"
#include "screening/FrameRow.h"
#include "screening/FrameRowsModel.h"
#include "screening/ScreeningSource.h"
#include "shell/Theme.h"
#include "viewmodels/FrameMoves.h"
#include "app/stacking/StackingViewModel.h"
#include "views/WindowFeatures.h"

namespace halvora::app::views {

QObject* InspectorFacts::ViewModel() const { return vm_; }
bool InspectorFacts::IsSingleView() const { return vm_ && viewMode_ == 0; }
bool InspectorFacts::HasRejected() const { return vm_ && badCount_ > 0; }
bool InspectorFacts::HasGood() const { return vm_ && goodCount_ > 0; }
bool InspectorFacts::IsCnnAvailable() const { return vm_ && aiScore_->IsCnnAvailable(); }

namespace {

const QString kDash = QStringLiteral("-");

QString FactNumber(double value, const char* pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern));
}

// An empty string counts as missing, just like an absent one.
QString FactText(const std::optional<std::string>& value) {
    return value && !value->empty() ? QString::fromStdString(*value) : kDash;
}

// The suffix goes only on a real number; a missing value stays a bare dash.
QString Ratio(const std::optional<double>& value, const QString& suffix) {
    return value ? FactNumber(*value, "0.00") + suffix : kDash;
}

}  // namespace

InspectorFacts::InspectorFacts(QObject* parent) : QObject(parent) {}

void InspectorFacts::SetViewModel(QObject* model) {
    const auto* screening = dynamic_cast<const ScreeningSource*>(model);
    auto* stacking = WindowFeature<StackingViewModel>(model, "Stacking");
    auto* aiScore = WindowFeature<AiScoreViewModel>(model, "AiScore");
    auto* moves = WindowFeature<FrameMoves>(model, "Moves");
    auto* rows = WindowFeature<FrameRowsModel>(model, "Rows");
    // Without all of them the inspector shows nothing.
    if (!screening || !stacking || !aiScore || !moves || !rows) model = nullptr;
    // Compared only after the check above, so an incomplete model counts as null: it clears a
    // model already set, and does nothing if there was none.
    if (model == vm_) return;
    // The old hooks go first, or signals from the previous model's parts would still cause
    // rebuilds.
    for (const auto& hook : hooks_) QObject::disconnect(hook);
    hooks_.clear();
    vm_ = model;
    screening_ = model ? screening : nullptr;
    stacking_ = model ? stacking : nullptr;
    aiScore_ = model ? aiScore : nullptr;
    moves_ = model ? moves : nullptr;
    if (model) {
        // The lambda takes no arguments, so a dataChanged for any row rebuilds the map, not just
        // one for the selected row.
        const auto rebuild = [this] { Rebuild(); };
        hooks_.push_back(connect(&screening_->Events(), &ScreeningEvents::SelectionChanged, this, rebuild));
        hooks_.push_back(connect(stacking, &StackingViewModel::StackShownChanged, this, rebuild));
        hooks_.push_back(connect(aiScore, &AiScoreViewModel::CnnChanged, this, rebuild));
        hooks_.push_back(connect(rows, &QAbstractItemModel::dataChanged, this, rebuild));
        hooks_.push_back(connect(rows, &QAbstractItemModel::modelReset, this, rebuild));
        hooks_.push_back(connect(moves, &FrameMoves::LabelsChanged, this, rebuild));
    }
    // Emitted once all pointers are in place, since a listener may call straight back into the
    // getters.
    emit viewModelChanged();
    Rebuild();
}

void InspectorFacts::SetViewMode(int mode) {
    if (mode == viewMode_) return;
    viewMode_ = mode;
    // The map doesn't depend on the mode or the counts; what these setters need from Rebuild is
    // its changed signal.
    Rebuild();
}

void InspectorFacts::SetGoodCount(int count) {
    if (count == goodCount_) return;
    goodCount_ = count;
    Rebuild();
}

void InspectorFacts::SetBadCount(int count) {
    if (count == badCount_) return;
    badCount_ = count;
    Rebuild();
}

void InspectorFacts::Rebuild() {
    const auto row = vm_ ? screening_->SelectedRow() : nullptr;
    // No view model or no selected row gives an empty map. The signal follows either way, with no
    // comparison against the old map.
    row_ = row ? Facts(*row) : QVariantMap();
    emit changed();
}

bool InspectorFacts::ShowStackInspector() const { return vm_ && viewMode_ == 0 && stacking_->StackShown(); }

bool InspectorFacts::ShowMoveActions() const { return vm_ && moves_->ShowMoveActions(); }

bool InspectorFacts::InspectorVisible() const { return !AppSettings::Current().InspectorFolded; }

Command* InspectorFacts::ToggleInspectorCommand() {
    // Made on the first call and handed out again on later ones. The unique_ptr keeps ownership,
    // so callers must not delete it.
    if (!toggleInspector_) toggleInspector_ = std::make_unique<Command>([this](const QVariant&) { toggleInspector(); });
    return toggleInspector_.get();
}

void InspectorFacts::SetInspectorVisible(bool visible) {
    if (visible == InspectorVisible()) return;
    // The setting holds the opposite sense, so visible = true stores InspectorFolded = false. It
    // is saved at once, and the early return above avoids a needless save.
    AppSettings::Current().InspectorFolded = !visible;
    AppSettings::Current().Save();
    emit inspectorVisibleChanged();
}

// Builds the map from the row's own texts and the raw result. The keys are plain strings, so the
// compiler won't notice when one no longer matches its reader.
QVariantMap InspectorFacts::Facts(const FrameRow& row) {
    const engine::FrameResult& r = row.Result();
    const FrameRow::Judged& judged = row.Verdicts();
    QVariantMap m;
    m[QStringLiteral("name")] = row.Name();
    m[QStringLiteral("verdictText")] = row.VerdictText();
    m[QStringLiteral("verdictForeground")] = row.VerdictForeground();
    m[QStringLiteral("verdictBackground")] = row.VerdictBackground();
    m[QStringLiteral("reasonsBrief")] = row.ReasonTagText();
    m[QStringLiteral("reasonsFull")] = row.ReasonsText();
    m[QStringLiteral("warningsBrief")] = row.WarningTagText();
    m[QStringLiteral("warningsFull")] = row.WarningsText();
    m[QStringLiteral("hasWarnings")] = !judged.Warnings.empty();
    // A frame that was measured but also carries an error counts as not measured.
    m[QStringLiteral("isMeasured")] = r.Measured && !r.Error;
    m[QStringLiteral("errorText")] = row.ErrorText();

    // The row's target name comes first, then the object named in the result, then the dash.
    m[QStringLiteral("object")] = row.TargetName().isEmpty() ? FactText(r.Object) : row.TargetName();
    m[QStringLiteral("camera")] = FactText(r.Instrument);
    m[QStringLiteral("captured")] = FactText(r.DateObs);
    m[QStringLiteral("dimensions")] = row.Dimensions();
    m[QStringLiteral("filter")] = row.FilterText();
    m[QStringLiteral("exposureText")] = row.ExposureText();
    m[QStringLiteral("altitude")] = row.AltitudeText();
    m[QStringLiteral("airmass")] = r.Airmass ? FactNumber(*r.Airmass, "0.00") : kDash;

    m[QStringLiteral("trailPercent")] = row.TrailPercent();
    m[QStringLiteral("trailEllip")] = r.CoherentEllip;
    m[QStringLiteral("trailAngle")] = row.TrailAngle();
    m[QStringLiteral("fwhm")] = r.StarFwhm();
    const auto arcsec = r.FwhmArcsec();
    m[QStringLiteral("fwhmArcsec")] = arcsec ? FactNumber(*arcsec, "0.0") + QStringLiteral("\u2033") : kDash;
    m[QStringLiteral("stars")] = r.NStars;
    const double snr = r.StarSnr();
    // Zero, negative and NaN fail the first test and infinity the second; all of them show as a
    // dash.
    m[QStringLiteral("snrCell")] = snr > 0 && std::isfinite(snr) ? FactNumber(snr, "0") : kDash;
    m[QStringLiteral("cloud")] = row.Cloud();
    // Cloud that cost the frame its verdict shows in the bad colour. Otherwise transparent, which
    // the line takes as "use the metric's colour"; an empty QColor would arrive in QML as black.
    m[QStringLiteral("cloudForeground")] = engine::HasFlag(r.RejectedFor, engine::IssueClass::Clouds)
                                               ? Theme::Named(QStringLiteral("BadBrush"))
                                               : QColor(Qt::transparent);
    m[QStringLiteral("cloudTip")] = row.CloudTip();
    m[QStringLiteral("cloudGlow")] = row.CloudGlowText();
    // Clear frames stay under about 10%.
    m[QStringLiteral("glowForeground")] =
        judged.CloudGlow && *judged.CloudGlow >= 0.10 ? Theme::Named(QStringLiteral("WarnBrush")) : QColor(Qt::transparent);
    m[QStringLiteral("skyRatio")] = Ratio(r.SkyRatio, QString());
    m[QStringLiteral("fwhmRatio")] = Ratio(judged.FwhmRatio, QStringLiteral("×"));
    m[QStringLiteral("starRatio")] = Ratio(judged.StarRatio, QStringLiteral("×"));
    m[QStringLiteral("sessionSize")] = row.SessionSizeText();

    // Guards the dereferences of CnnMeanBadProb below, which need a value to be present.
    const bool scored = r.CnnMeanBadProb.has_value();
    m[QStringLiteral("hasAiScore")] = scored;
    // Turned round so that higher is better: a bad probability of 0.2 is passed on as 0.8.
    m[QStringLiteral("cnn")] = scored ? FrameRow::Percent(1 - *r.CnnMeanBadProb) : kDash;
    // Tests the probability before it is turned round, so the bad colour appears once the shown
    // score falls below one half; exactly 0.5 keeps the metric's colour.
    m[QStringLiteral("aiForeground")] = scored && *r.CnnMeanBadProb > 0.5 ? Theme::Named(QStringLiteral("BadBrush")) : QColor(Qt::transparent);
    // Filled from CnnBadFraction and not turned round, so unlike cnn it rises as the frame gets
    // worse. It depends on its own optional, not on scored.
    m[QStringLiteral("cnnMean")] = r.CnnBadFraction ? FrameRow::Percent(*r.CnnBadFraction) : kDash;
    m[QStringLiteral("cnnPatches")] = r.CnnPatches > 0 ? QString::number(r.CnnPatches) : kDash;
    // Without a score the model stays a dash, even if the result names one.
    m[QStringLiteral("aiModel")] = scored ? FactText(r.CnnModel) : kDash;
    return m;
}

}  // namespace halvora::app::views
