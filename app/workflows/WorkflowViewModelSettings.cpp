// The selected step's settings: the panel is filled from the step's option record, and every
// change builds a whole new record from the panel and puts it into the step. Also the step
// switches, fast mode, full pipeline and the slider defaults.
#include <QString>

#include "app/workflows/WorkflowStates.h"
#include "app/workflows/WorkflowViewModel.h"

namespace halvora::app {

using namespace engine;
using namespace engine::workflow;
using edit::BlurOptions;
using edit::DenoiseOptions;
using edit::SpccOptions;
using edit::StarRemovalOptions;
using edit::StarStretchOptions;
using stacking::GradientOptions;
using stacking::HaBlendOptions;
using stacking::MosaicOptions;
using stacking::NarrowbandCombineOptions;

namespace {

QString SettingsText(const std::string& text) { return QString::fromStdString(text); }

// Sets a flag for the length of a scope, cleared on every way out.
class SettingsGuard {
public:
    // Guards on one flag must not be nested: the destructor writes false, not the former value, so
    // an inner guard would end the outer one's scope early. The flag is held by reference and has
    // to outlive the guard.
    explicit SettingsGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~SettingsGuard() { flag_ = false; }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

// The enum's values 1 and 2 double as list positions. Anything else falls back to 0, the built-in
// fit, so a method value of 7 shows as index 0.
int WorkflowViewModel::MethodIndexOf(stacking::GradientMethod method) {
    const int value = int(method);
    return value == 1 || value == 2 ? value : 0;
}

// The reverse of MethodIndexOf. An index of -1, as a list without a selection gives, becomes
// BuiltIn and is never cast to an enum value that does not exist.
stacking::GradientMethod WorkflowViewModel::MethodOf(int index) {
    return index == 1 || index == 2 ? stacking::GradientMethod(index) : stacking::GradientMethod::BuiltIn;
}

// With no routing callback set, the answer is false: no tool counts as routed elsewhere.
bool WorkflowViewModel::RoutesElsewhere(const std::string& key) const {
    return routedElsewhere_ && routedElsewhere_(key);
}

// The order is part of the contract: positions 0, 1 and 2 are what MethodOf, GradientIsBuiltIn,
// GradientIsAi and GradientDegreeMax test. A new entry in the middle would shift their meaning.
QStringList WorkflowViewModel::GradientMethods() {
    return {QStringLiteral("Orvella: fit the sky"), QStringLiteral("GraXpert: AI model"), QStringLiteral("GraXpert: fit")};
}

QStringList WorkflowViewModel::MosaicProjections() {
    return {QStringLiteral("Gnomonic (TAN · standard sky projection)"),
            QStringLiteral("Stereographic (STG · wide Milky Way fields)")};
}

QStringList WorkflowViewModel::MosaicScales() {
    return {QStringLiteral("100% (Native resolution)"), QStringLiteral("75% (Fast wide-field)"),
            QStringLiteral("50% (2×2 binned mosaic)")};
}

QString WorkflowViewModel::KindTextOf(const WorkNode& step) const {
    switch (step.Kind) {
    case NodeKind::Input:
        return step.Options.Is<MosaicOptions>() ? QStringLiteral("Orvella Mosaic Stitcher")
                                                : QStringLiteral("From the target's frames");
    case NodeKind::Tool: {
        // A tool step without a key yields an empty string here, and without a name lookup the key
        // itself serves as the name.
        const std::string key = step.Tool.value_or(std::string());
        QString name = SettingsText(toolName_ ? toolName_(key) : key);
        if (name.endsWith(QStringLiteral("XTerminator"))) name.prepend(QStringLiteral("RC-Astro "));
        return name;
    }
    case NodeKind::Process: {
        // The pointer is null for a process step with another kind of record, and such a step gets
        // the built-in label. ApplyGradient repeats this choice from the panel's index, so the two
        // texts must stay the same.
        const auto* gradient = step.Options.As<GradientOptions>();
        return gradient && gradient->Method != stacking::GradientMethod::BuiltIn ? QStringLiteral("GraXpert")
                                                                                  : QStringLiteral("Orvella");
    }
    case NodeKind::Result: return QStringLiteral("The editor");
    }
    // Reached just for a kind outside the cases above. The switch has no default label, which lets
    // a compiler warn when a new kind is added to the enum.
    return QString();
}

// ---- Loading the panel --------------------------------------------------------------------

template <class R>
void WorkflowViewModel::LoadSection(const R& r) {
// Expanded once per row of the settings list. Rows that belong to another record are discarded
// when the template is instantiated for R, so their expressions need not fit R's fields. The row's
// load expression is evaluated where the record is called r, so renaming that parameter means
// changing the list too.
#define ORVELLA_WORKFLOW_LOAD(type, name, init, record, load, write, hook) \
    if constexpr (std::is_same_v<R, record>) Set##name(static_cast<type>(load));
    ORVELLA_WORKFLOW_SETTINGS(ORVELLA_WORKFLOW_LOAD)
#undef ORVELLA_WORKFLOW_LOAD
}

template <class R>
void WorkflowViewModel::WriteSection(R& r) const {
// The mirror of the load macro: v is the panel's current value and write is the row's own
// statement, run where v and the record r are in scope. Record fields that no row writes keep what
// r already held, which is why callers pass in a copy of the step's record instead of a fresh one.
#define ORVELLA_WORKFLOW_WRITE(type, name, init, record, load, write, hook) \
    if constexpr (std::is_same_v<R, record>) {                              \
        const type& v = name##_;                                            \
        write;                                                              \
    }
    ORVELLA_WORKFLOW_SETTINGS(ORVELLA_WORKFLOW_WRITE)
#undef ORVELLA_WORKFLOW_WRITE
}

// Fills the panel from the selected step in three stages: the general fields, the flags that say
// which section applies, then the values of the section whose record type matches.
void WorkflowViewModel::LoadNodePanel() {
    // The setters below can set off the same change handlers as a user's edit. Those handlers
    // return at once while loading_ is set. Without it a half-filled panel would be written back,
    // mixing the former step's values into the new step's record.
    SettingsGuard guard(loading_);
    WorkNode* step = Node();
    // With no step selected, the texts and the section flags are cleared so nothing of the former
    // step stays on show. The settings values themselves are left alone, since WriteBack refuses
    // to write without a step.
    if (!step) {
        SetNodeNote(QString());
        SetNodeStateText(QString());
        SetNodeWhy(QString());
        SetNodeKindText(QString());
        SetNodeTitle(QString());
        SetNodeThumb({});
        SetNodePauseAfter(false);
        SetNodeCanPauseAfter(false);
        SetNodePause(false);
        SetNodeHasReview(false);
        SetNodeOptional(false);
        SetIsColorCalibration(false);
        SetIsColourInput(false);
        SetIsMosaicStitch(false);
        SetIsCrop(false);
        SetIsStarStretch(false);
        SetIsShoSmooth(false);
        SetIsNarrowbandSmooth(false);
        SetIsBlend(false);
        SetIsDenoise(false);
        SetIsGradient(false);
        SetIsStarRemoval(false);
        SetIsBlur(false);
        SetBlendHasOiii(false);
        return;
    }
    const auto workflow = SelectedWorkflow();
    const WorkOptions options = step->Options;  // one snapshot: the record stays alive while read
    SetNodeTitle(SettingsText(step->Title));
    SetNodeKindText(KindTextOf(*step));
    SetNodeWhy(SettingsText(step->Description));
    SetNodeStateText(WorkflowStates::StateOf(*workflow, *step).Text);
    // A failed step shows its error in place of its note, and an empty text if it failed without
    // one.
    SetNodeNote(step->State == NodeState::Failed ? SettingsText(step->Error.value_or(std::string())) : SettingsText(step->Note));
    SetNodeThumb(WorkflowStates::ThumbnailOf(*step));
    SetNodeOptional(step->Optional);
    SetNodeEnabled(step->Enabled);
    SetNodeHasReview(step->Review != nullptr);
    SetNodePause(step->Pause);
    SetNodeCanPauseAfter(step->CanPauseAfter);
    SetNodePauseAfter(step->PauseAfter);

    SetIsBlur(options.Is<BlurOptions>());
    SetIsStarRemoval(options.Is<StarRemovalOptions>());
    SetIsGradient(options.Is<GradientOptions>());
    SetIsDenoise(options.Is<DenoiseOptions>());
    SetIsBlend(options.Is<HaBlendOptions>());
    // Being a blend is not enough: the OIII part applies when the step also has an input named
    // "oiii".
    SetBlendHasOiii(options.Is<HaBlendOptions>() && step->Inputs.Contains("oiii"));
    SetIsNarrowbandSmooth(options.Is<NarrowbandCombineOptions>());
    // The SII case is recognised by the step's title, with case respected. Rewording a title so
    // that it gains or loses "SII" therefore changes which controls are shown.
    SetIsShoSmooth(options.Is<NarrowbandCombineOptions>() && step->Title.find("SII") != std::string::npos);
    SetIsStarStretch(options.Is<StarStretchOptions>());
    SetIsCrop(options.Is<edit::CropOptions>());
    SetIsMosaicStitch(options.Is<MosaicOptions>());
    const auto* colour = options.As<ColourInputOptions>();
    // The section is flagged only if the record has RGB, yet its values are loaded further down
    // for every colour input record, so the fields do not keep another step's values.
    SetIsColourInput(colour && colour->HasRgb());
    SetIsColorCalibration(options.Is<SpccOptions>());

    if (const auto* r = options.As<BlurOptions>()) LoadSection(*r);
    if (const auto* r = options.As<StarRemovalOptions>()) LoadSection(*r);
    if (const auto* r = options.As<GradientOptions>()) LoadSection(*r);
    if (const auto* r = options.As<HaBlendOptions>()) LoadSection(*r);
    if (const auto* r = options.As<NarrowbandCombineOptions>()) LoadSection(*r);
    if (const auto* r = options.As<StarStretchOptions>()) LoadSection(*r);
    if (colour) LoadSection(*colour);
    if (const auto* r = options.As<SpccOptions>()) LoadSection(*r);
    if (const auto* r = options.As<MosaicOptions>()) LoadSection(*r);
    if (const auto* r = options.As<DenoiseOptions>()) {
        // Full is on when "nxt" is not routed elsewhere. It is asked again at every load, so a
        // changed routing shows the next time a denoise step is loaded.
        denoise_->SetFull(!RoutesElsewhere("nxt"));
        const WorkOptions* first = InitialOptions();
        const auto* initial = first ? first->As<DenoiseOptions>() : nullptr;
        // The reset values come from the record noted by NoteInitialOptions. For a step that was
        // never noted, the present record has to serve, so its current values count as the
        // defaults.
        denoise_->Defaults = initial ? *initial : *r;
        denoise_->Load(*r);
    }
    if (const auto* r = options.As<edit::CropOptions>()) LoadCropOptionsIntoPanel(*step, *r);
    NotifyDerived();
}

// ---- Writing back -------------------------------------------------------------------------

template <class R>
bool WorkflowViewModel::WriteBack(bool settingsChanged) {
    // The result is false when nothing was written: the panel is loading, no step is selected, or
    // the step's record is not an R. The last case makes it harmless for a handler of one section
    // to fire while a step of another kind is selected.
    if (loading_) return false;
    WorkNode* step = Node();
    if (!step) return false;
    // A copy of the holder, taken so that record stays valid until the end, even though
    // step->Options is replaced below.
    const WorkOptions present = step->Options;
    const R* record = present.As<R>();
    if (!record) return false;
    // Work starts from the existing record, so fields without a control on the panel survive the
    // edit.
    R r = *record;
    WriteSection(r);
    step->Options = r;
    // The revision goes up after the new record is in place and before Changed, so whatever reacts
    // to Changed finds both up to date.
    ++settingsRevision_;
    Changed();
    if (settingsChanged) SettingsChanged();
    return true;
}

void WorkflowViewModel::ApplyBlur() { WriteBack<BlurOptions>(true); }
void WorkflowViewModel::ApplyBlend() { WriteBack<HaBlendOptions>(true); }
void WorkflowViewModel::ApplyNarrowbandSmooth() { WriteBack<NarrowbandCombineOptions>(true); }
void WorkflowViewModel::ApplyStarStretch() { WriteBack<StarStretchOptions>(true); }
void WorkflowViewModel::ApplyColorCalibration() { WriteBack<SpccOptions>(true); }
void WorkflowViewModel::OnStarUnscreenChanged() { WriteBack<StarRemovalOptions>(true); }
// Passes false, so the record is replaced and Changed is called, but SettingsChanged is not.
void WorkflowViewModel::OnColourMatchRgbSnrChanged() { WriteBack<ColourInputOptions>(false); }

// Checks the step before WriteBack does, because the kind text must not be touched for a step that
// is not a gradient.
void WorkflowViewModel::ApplyGradient() {
    if (loading_) return;
    const WorkNode* step = Node();
    if (!step || !step->Options.Is<GradientOptions>()) return;
    // The text depends on the method, and WriteBack does not reload the panel, so it is set here
    // by hand.
    SetNodeKindText(GradientMethodIndex_ == 0 ? QStringLiteral("Orvella") : QStringLiteral("GraXpert"));
    WriteBack<GradientOptions>(true);
}

// Unlike the other handlers, this one writes to all the mosaic steps of the workflow and so does
// not use WriteBack, which knows just the selected step. It does not call SettingsChanged either.
void WorkflowViewModel::ApplyMosaicStitch() {
    if (loading_) return;
    const auto workflow = SelectedWorkflow();
    const WorkNode* selected = Node();
    if (!workflow || !selected || !selected->Options.Is<MosaicOptions>()) return;
    // Every filter's mosaic of a workflow stitches alike; each keeps its own size limit and trims.
    for (auto& step : workflow->Nodes) {
        const WorkOptions present = step.Options;
        const auto* record = present.As<MosaicOptions>();
        if (!record) continue;
        MosaicOptions r = *record;
        // The section may write any field of the record, so the two that belong to the single step
        // are put back afterwards from its old record. If one mosaic is limited to 8000 and
        // another to 6000, an edited feather reaches both while the limits stay 8000 and 6000.
        WriteSection(r);
        r.MaxOutputDimension = record->MaxOutputDimension;
        r.PanelTrims = record->PanelTrims;
        step.Options = r;
    }
    // Raised once for the whole pass, after the loop, so one edit counts as one revision however
    // many mosaics it reached.
    ++settingsRevision_;
    Changed();
}

void WorkflowViewModel::OnGradientMethodIndexChanged() {
    if (loading_) return;
    // The degree is lowered before the record is written, so it fits the new method's range. With
    // method 2 the limit is 6; switching to method 0 makes it 4, and a degree of 5 becomes 4.
    // Switching back does not restore the 5.
    if (GradientDegree_ > GradientDegreeMax()) SetGradientDegree(GradientDegreeMax());
    ApplyGradient();
}

void WorkflowViewModel::OnMosaicPanelGradMethodIndexChanged() {
    if (loading_) return;
    // The same clamp for the panels' own fit, with the same limits of 6 and 4, but the result goes
    // to every mosaic step.
    if (MosaicPanelGradDegree_ > MosaicPanelGradDegreeMax()) SetMosaicPanelGradDegree(MosaicPanelGradDegreeMax());
    ApplyMosaicStitch();
}

void WorkflowViewModel::OnDenoiseChanged() {
    if (loading_) return;
    WorkNode* step = Node();
    if (!step || !step->Options.Is<DenoiseOptions>()) return;
    // The denoise panel keeps its own state and builds the record itself, so the settings list and
    // WriteBack are not involved. The revision and both notifications therefore have to be
    // repeated here.
    step->Options = denoise_->ToOptions();
    ++settingsRevision_;
    Changed();
    SettingsChanged();
}

// ---- Computed settings --------------------------------------------------------------------

bool WorkflowViewModel::ManualPsf() const { return !BlurAuto_; }
bool WorkflowViewModel::GradientIsBuiltIn() const { return GradientMethodIndex_ == 0; }
bool WorkflowViewModel::GradientIsAi() const { return GradientMethodIndex_ == 1; }
bool WorkflowViewModel::GradientIsGraXpertFit() const { return GradientMethodIndex_ == 2; }
bool WorkflowViewModel::GradientShowDegree() const { return GradientMethodIndex_ != 1; }
// The one source of the degree limit: OnGradientMethodIndexChanged clamps to it.
double WorkflowViewModel::GradientDegreeMax() const { return GradientMethodIndex_ == 2 ? 6 : 4; }
bool WorkflowViewModel::SpccIsCatalogMode() const { return SpccModeIndex_ == 0; }
bool WorkflowViewModel::MosaicPanelGradVisible() const { return MosaicFlattenPanels_; }
bool WorkflowViewModel::MosaicPanelGradIsBuiltIn() const { return MosaicPanelGradMethodIndex_ == 0; }
bool WorkflowViewModel::MosaicPanelGradIsAi() const { return MosaicPanelGradMethodIndex_ == 1; }
bool WorkflowViewModel::MosaicPanelGradShowDegree() const { return MosaicPanelGradMethodIndex_ != 1; }
double WorkflowViewModel::MosaicPanelGradDegreeMax() const { return MosaicPanelGradMethodIndex_ == 2 ? 6 : 4; }

// ---- Switches -----------------------------------------------------------------------------

void WorkflowViewModel::SetNodeEnabledWithDependents(WorkNode& step, bool value) {
    // The step takes the value first and without a test for Optional; callers make that test. Only
    // the other steps are filtered by Optional below, so a required step is never switched as a
    // side effect.
    step.Enabled = value;
    const auto workflow = SelectedWorkflow();
    if (!workflow) return;
    // The star group is the removal step, the star stretch and the step with the id "align". A
    // step without a tool compares unequal to "sxt", so the empty case needs no test.
    const auto isStarGroup = [](const WorkNode& node) {
        return node.Tool == "sxt" || node.Options.Is<StarStretchOptions>() || node.Id == "align";
    };
    const auto isCompanion = [](const WorkNode& node) { return node.Tool == "sxt" || node.Id == "align"; };
    // The coupling is not symmetric. Switching star removal on or off takes the whole group along.
    // Switching the star stretch on brings removal and alignment with it, but switching it off
    // leaves them as they are.
    if (step.Tool == "sxt") {
        for (auto& node : workflow->Nodes)
            if (node.Optional && isStarGroup(node)) node.Enabled = value;
    } else if (step.Options.Is<StarStretchOptions>() && value) {
        // Assigns Enabled directly instead of calling this method again for each companion, so a
        // switched-on removal step does not start a second round.
        for (auto& node : workflow->Nodes)
            if (node.Optional && isCompanion(node)) node.Enabled = true;
    }
}

void WorkflowViewModel::Toggle(const QString& id) {
    const auto workflow = SelectedWorkflow();
    if (Busy_ || !workflow) return;
    // The id must belong to a step of this workflow: the lookup gives a reference, so there is no
    // null to test for.
    WorkNode& step = workflow->Node(id.toStdString());
    if (!step.Optional) return;
    SetNodeEnabledWithDependents(step, !step.Enabled);
    SetSelectedNodeId(id);
    Changed();
}

void WorkflowViewModel::OnNodeEnabledChanged() {
    if (loading_) return;
    WorkNode* step = Node();
    if (!step || !step->Optional) return;
    // NodeEnabled_ already holds the new value when this runs, so it is passed on, not inverted as
    // in Toggle.
    SetNodeEnabledWithDependents(*step, NodeEnabled_);
    Changed();
}

void WorkflowViewModel::OnNodePauseChanged() {
    if (loading_) return;
    // Only a step with a review can pause for it. The pause flags are not part of the option
    // record, so neither the revision nor Changed is involved, here or in the handler below.
    if (WorkNode* step = Node(); step && step->Review) step->Pause = NodePause_;
}

void WorkflowViewModel::OnNodePauseAfterChanged() {
    if (loading_) return;
    if (WorkNode* step = Node(); step && step->CanPauseAfter) step->PauseAfter = NodePauseAfter_;
}

void WorkflowViewModel::ApplyFastMode() {
    const auto workflow = SelectedWorkflow();
    if (Busy_ || !workflow) return;
    for (auto& node : workflow->Nodes) {
        // The list contains the whole star group, so the steps can be switched off one by one
        // without going through SetNodeEnabledWithDependents.
        const bool heavy = node.Tool == "bxt" || node.Tool == "sxt" || node.Tool == "nxt" ||
                           node.Options.Is<StarStretchOptions>() || node.Id == "align";
        // Required steps stay on even when heavy, and light steps keep their present state;
        // nothing is switched on here.
        if (node.Optional && heavy) node.Enabled = false;
    }
    Changed();
    SetStatus(QStringLiteral("Fast mode: heavy AI steps (sharpening, star removal, denoise) switched off. You can "
                             "run them selectively in the editor."),
              false);
}

void WorkflowViewModel::ApplyFullPipeline() {
    const auto workflow = SelectedWorkflow();
    if (Busy_ || !workflow) return;
    for (auto& node : workflow->Nodes)
        if (node.Optional) node.Enabled = true;
    Changed();
    SetStatus(QStringLiteral("Full pipeline: all optional steps enabled."), false);
}

// ---- Slider defaults ----------------------------------------------------------------------

void WorkflowViewModel::NoteInitialOptions() {
    // The key is the step's address, so a step that moves in memory is no longer found. A second
    // call overwrites what was noted with the options of that moment, so it belongs before the
    // settings are edited.
    for (const WorkflowItem* item : items_)
        for (const auto& node : item->Workflow()->Nodes) initial_[&node] = node.Options;
}

const WorkOptions* WorkflowViewModel::InitialOptions() const {
    const WorkNode* step = Node();
    if (!step) return nullptr;
    const auto found = initial_.find(step);
    // Null stands both for no selected step and for a step that was never noted.
    return found == initial_.end() ? nullptr : &found->second;
}

// The name is looked up only among the settings of the selected step's own record type.
// "BlurStars" asked while a gradient step is selected gives no value, as does a misspelt name.
std::optional<double> WorkflowViewModel::DefaultOf(const QString& name) const {
    const WorkOptions* initial = InitialOptions();
    if (!initial) return std::nullopt;
    const std::string key = name.toStdString();
    using Table = std::vector<std::pair<const char*, double>>;
    const auto pick = [&key](const Table& table) -> std::optional<double> {
        for (const auto& [entry, value] : table)
            if (key == entry) return value;
        return std::nullopt;
    };
    // A diameter of zero or less is no usable slider position, so the default offered for it is
    // 3.0.
    if (const auto* r = initial->As<BlurOptions>())
        return pick({{"BlurStars", r->SharpenStars},
                     {"BlurNonstellar", r->SharpenNonstellar},
                     {"BlurHalos", r->StarHalos},
                     {"BlurPsf", r->PsfDiameter > 0 ? r->PsfDiameter : 3.0}});
    if (const auto* r = initial->As<GradientOptions>())
        return pick({{"GradientSmoothing", r->Smoothing},
                     {"GradientDegree", double(r->Degree)},
                     {"GradientSmoothness", r->Smoothness}});
    if (const auto* r = initial->As<HaBlendOptions>())
        return pick({{"BlendRed", r->RedAmount},
                     {"BlendLuminance", r->LuminanceAmount},
                     {"BlendThreshold", r->Threshold},
                     {"BlendContinuum", r->ContinuumScale},
                     {"BlendBalmer", r->BalmerBlue},
                     {"BlendSmoothing", r->Smoothing},
                     {"BlendOiii", r->OiiiAmount}});
    if (const auto* r = initial->As<NarrowbandCombineOptions>())
        return pick({{"SmoothOiii", r->SmoothOiii},
                     {"SmoothHa", r->SmoothHa},
                     {"SmoothSii", r->SmoothSii},
                     {"GainOiii", r->GainOiii},
                     {"GainHa", r->GainHa},
                     {"GainSii", r->GainSii},
                     {"ChromaSmooth", r->ChromaSmooth}});
    if (const auto* r = initial->As<StarStretchOptions>())
        return pick({{"StarBrightness", r->Brightness},
                     {"StarSaturation", r->Saturation},
                     {"StarTightness", r->Tightness},
                     {"StarColorKeep", r->ColorKeep},
                     {"StarCoreSoftness", r->CoreSoftness},
                     {"StarStrength", r->Strength},
                     {"StarHaloMagenta", r->HaloMagenta}});
    if (const auto* r = initial->As<edit::CropOptions>()) return pick({{"CropRotation", r->RotationDegrees}});
    // The record keeps fractions while the sliders show percentages. A feather of 0.05 becomes 5,
    // and an edge crop of 0.015 becomes 15 and then 1.5, so it keeps one decimal. The rounding
    // removes the floating-point remainder, which would otherwise make the default differ slightly
    // from the slider's position.
    if (const auto* r = initial->As<MosaicOptions>())
        return pick({{"MosaicFeather", std::nearbyint(r->FeatherFraction * 100)},
                     {"MosaicEdgeCrop", std::nearbyint(r->EdgeCropFraction * 1000) / 10},
                     {"MosaicPanelGradDegree", double(r->PanelGradientDegree)},
                     {"MosaicPanelGradSmoothing", r->PanelGradientSmoothing}});
    return std::nullopt;
}

// An invalid QVariant means there is no default, which keeps that case apart from a default of 0.
QVariant WorkflowViewModel::defaultOf(const QString& name) const {
    const auto value = DefaultOf(name);
    return value ? QVariant(*value) : QVariant();
}

}  // namespace halvora::app
