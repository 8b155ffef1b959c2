/*
 * Three X-macro tables list the view model's properties, and three declaring macros turn the rows
 * into class members. Each table takes a macro X and applies it to its rows, so one list can serve
 * several expansions and a new property needs one new row. Stored properties and settings get a
 * member, a setter and a signal, and a change can then lead to NotifyDerived; derived ones get
 * just a getter and a signal. A row's arguments are split at commas outside parentheses, and
 * braces or angle brackets do not protect them.
 */
#pragma once
// The workflow view model's observable properties as tables. Each row makes one Q_PROPERTY, its
// getter, its setter (through ObservableObject::SetProperty) and its changed signal. Derived
// properties are computed on read; the view model re-reads them after a change that can move them
// and notifies those whose value moved.

// Plain stored properties: (type, name, initial value, change hook or nullptr, re-read derived).
// Progress and status are set for every report of a running step and move no derived property.
#define ORVELLA_WORKFLOW_PROPERTIES(X)                                                       \
    X(QString, Status, QString(), nullptr, false)                                            \
    X(bool, StatusIsError, false, nullptr, false)                                            \
    X(double, Progress, 0.0, nullptr, false)                                                 \
    X(bool, ProgressKnown, false, nullptr, false)                                            \
    X(QString, RunningStep, QString(), nullptr, false)                                       \
    X(bool, Busy, false, nullptr, true)                                                      \
    X(bool, OpeningEditor, false, nullptr, true)                                             \
    X(bool, Paused, false, nullptr, true)                                                    \
    X(QString, NodeTitle, QString(), nullptr, false)                                         \
    X(QString, NodeKindText, QString(), nullptr, false)                                      \
    X(QString, NodeWhy, QString(), nullptr, false)                                           \
    X(QString, NodeStateText, QString(), nullptr, false)                                     \
    X(QString, NodeNote, QString(), nullptr, true)                                           \
    X(halvora::app::Bitmap, NodeThumb, {}, nullptr, false)                                   \
    X(bool, NodeOptional, false, nullptr, true)                                              \
    X(bool, NodeEnabled, true, &WorkflowViewModel::OnNodeEnabledChanged, false)              \
    X(bool, NodeHasReview, false, nullptr, false)                                            \
    X(bool, NodePause, false, &WorkflowViewModel::OnNodePauseChanged, false)                 \
    X(bool, NodeCanPauseAfter, false, nullptr, false)                                        \
    X(bool, NodePauseAfter, false, &WorkflowViewModel::OnNodePauseAfterChanged, false)       \
    X(bool, IsBlur, false, nullptr, false)                                                   \
    X(bool, IsStarRemoval, false, nullptr, false)                                            \
    X(bool, IsGradient, false, nullptr, false)                                               \
    X(bool, IsDenoise, false, nullptr, false)                                                \
    X(bool, IsBlend, false, nullptr, false)                                                  \
    X(bool, BlendHasOiii, false, nullptr, false)                                             \
    X(bool, IsNarrowbandSmooth, false, nullptr, false)                                       \
    X(bool, IsShoSmooth, false, nullptr, false)                                              \
    X(bool, IsStarStretch, false, nullptr, false)                                            \
    X(bool, IsCrop, false, nullptr, true)                                                    \
    X(bool, IsMosaicStitch, false, nullptr, false)                                           \
    X(bool, IsColourInput, false, nullptr, false)                                            \
    X(bool, IsColorCalibration, false, nullptr, false)                                       \
    X(halvora::app::Bitmap, ReviewAfter, {}, nullptr, true)                                  \
    X(halvora::app::Bitmap, ReviewBefore, {}, nullptr, true)                                 \
    X(bool, ShowBefore, false, &WorkflowViewModel::OnShowBeforeChanged, true)                 \
    X(bool, ReviewLive, false, nullptr, false)                                               \
    X(bool, ReviewBusy, false, nullptr, false)                                               \
    X(bool, ReviewUpdating, false, nullptr, false)                                           \
    X(bool, ReviewStale, false, nullptr, false)                                              \
    X(QString, ReviewNote, QString(), nullptr, false)                                        \
    X(halvora::app::Bitmap, ReviewCrop, {}, nullptr, false)                                  \
    X(QRectF, ReviewCropRect, QRectF(), nullptr, false)                                      \
    X(bool, ReviewFullSize, false, nullptr, false)                                           \
    X(bool, ReviewHasBackground, false, nullptr, false)                                      \
    X(bool, ReviewShowBackground, true, &WorkflowViewModel::OnReviewShowBackgroundChanged, false) \
    X(QRectF, CropSelection, QRectF(), &WorkflowViewModel::OnCropSelectionChanged, true)     \
    X(int, CropAspectIndex, 1, &WorkflowViewModel::OnCropAspectIndexChanged, true)           \
    X(double, CropRotation, 0.0, &WorkflowViewModel::OnCropRotationChanged, true)            \
    X(bool, CropAutoTrim, true, nullptr, true)                                               \
    X(bool, IsReviewCropping, false, nullptr, false)

// The step settings: one row per setting, (type, name, initial value, option record, value loaded
// from the record `r`, statement writing the property's value `v` into the new record `r`, change
// hook). A record's rows are loaded in table order; a write-back builds the whole new record from
// all rows of its record type, copying the fields no row shows.
#define ORVELLA_WORKFLOW_SETTINGS(X)                                                                           \
    X(double, BlurStars, 0.5, BlurOptions, r.SharpenStars, r.SharpenStars = v, &Self::ApplyBlur)                \
    X(double, BlurNonstellar, 0.5, BlurOptions, r.SharpenNonstellar, r.SharpenNonstellar = v, &Self::ApplyBlur) \
    X(double, BlurHalos, 0.0, BlurOptions, r.StarHalos, r.StarHalos = v, &Self::ApplyBlur)                      \
    X(bool, BlurAuto, true, BlurOptions, r.AutoPsf, r.AutoPsf = v, &Self::ApplyBlur)                            \
    X(double, BlurPsf, 3.0, BlurOptions, r.PsfDiameter > 0 ? r.PsfDiameter : 3.0,                              \
      r.PsfDiameter = BlurAuto_ ? 0.0 : v, &Self::ApplyBlur)                                                    \
    X(bool, BlurCorrectOnly, false, BlurOptions, r.CorrectOnly, r.CorrectOnly = v, &Self::ApplyBlur)            \
    X(bool, StarUnscreen, false, StarRemovalOptions, r.Unscreen, r.Unscreen = v, &Self::OnStarUnscreenChanged)  \
    X(bool, CanUnscreen, false, StarRemovalOptions, r.KeepStars && !RoutesElsewhere("sxt"), (void)v, nullptr)  \
    X(int, GradientMethodIndex, 0, GradientOptions, MethodIndexOf(r.Method), r.Method = MethodOf(v),           \
      &Self::OnGradientMethodIndexChanged)                                                                      \
    X(bool, GradientLocal, false, GradientOptions, r.Local, r.Local = v, &Self::ApplyGradient)                  \
    X(bool, GradientDivide, false, GradientOptions, r.Divide, r.Divide = v, &Self::ApplyGradient)               \
    X(bool, GradientAutoSkip, true, GradientOptions, r.AutoSkipNebula, r.AutoSkipNebula = v,                   \
      &Self::ApplyGradient)                                                                                     \
    X(double, GradientSmoothing, 0.3, GradientOptions, r.Smoothing, r.Smoothing = v, &Self::ApplyGradient)      \
    X(double, GradientDegree, 1.0, GradientOptions, r.Degree, r.Degree = int32_t(std::nearbyint(v)),           \
      &Self::ApplyGradient)                                                                                     \
    X(double, GradientSmoothness, 1.0, GradientOptions, r.Smoothness, r.Smoothness = v, &Self::ApplyGradient)   \
    X(double, BlendRed, 0.85, HaBlendOptions, r.RedAmount, r.RedAmount = v, &Self::ApplyBlend)                  \
    X(double, BlendLuminance, 0.2, HaBlendOptions, r.LuminanceAmount, r.LuminanceAmount = v, &Self::ApplyBlend) \
    X(double, BlendThreshold, 0.7, HaBlendOptions, r.Threshold, r.Threshold = v, &Self::ApplyBlend)             \
    X(double, BlendContinuum, 1.0, HaBlendOptions, r.ContinuumScale, r.ContinuumScale = v, &Self::ApplyBlend)   \
    X(double, BlendBalmer, 0.08, HaBlendOptions, r.BalmerBlue, r.BalmerBlue = v, &Self::ApplyBlend)             \
    X(double, BlendSmoothing, 0.35, HaBlendOptions, r.Smoothing, r.Smoothing = v, &Self::ApplyBlend)            \
    X(double, BlendOiii, 0.65, HaBlendOptions, r.OiiiAmount, r.OiiiAmount = v, &Self::ApplyBlend)               \
    X(double, SmoothOiii, 0.0, NarrowbandCombineOptions, r.SmoothOiii, r.SmoothOiii = v,                       \
      &Self::ApplyNarrowbandSmooth)                                                                             \
    X(double, SmoothHa, 0.0, NarrowbandCombineOptions, r.SmoothHa, r.SmoothHa = v, &Self::ApplyNarrowbandSmooth) \
    X(double, SmoothSii, 0.0, NarrowbandCombineOptions, r.SmoothSii, r.SmoothSii = v,                          \
      &Self::ApplyNarrowbandSmooth)                                                                             \
    X(double, GainOiii, 1.0, NarrowbandCombineOptions, r.GainOiii, r.GainOiii = v, &Self::ApplyNarrowbandSmooth) \
    X(double, GainHa, 1.0, NarrowbandCombineOptions, r.GainHa, r.GainHa = v, &Self::ApplyNarrowbandSmooth)      \
    X(double, GainSii, 1.0, NarrowbandCombineOptions, r.GainSii, r.GainSii = v, &Self::ApplyNarrowbandSmooth)   \
    X(double, ChromaSmooth, 0.5, NarrowbandCombineOptions, r.ChromaSmooth, r.ChromaSmooth = v,                 \
      &Self::ApplyNarrowbandSmooth)                                                                             \
    X(double, StarBrightness, 0.15, StarStretchOptions, r.Brightness, r.Brightness = v, &Self::ApplyStarStretch) \
    X(double, StarSaturation, 1.2, StarStretchOptions, r.Saturation, r.Saturation = v, &Self::ApplyStarStretch) \
    X(double, StarTightness, 0.0, StarStretchOptions, r.Tightness, r.Tightness = v, &Self::ApplyStarStretch)    \
    X(double, StarColorKeep, 0.65, StarStretchOptions, r.ColorKeep, r.ColorKeep = v, &Self::ApplyStarStretch)   \
    X(double, StarCoreSoftness, 0.65, StarStretchOptions, r.CoreSoftness, r.CoreSoftness = v,                  \
      &Self::ApplyStarStretch)                                                                                  \
    X(double, StarStrength, 1.0, StarStretchOptions, r.Strength, r.Strength = v, &Self::ApplyStarStretch)       \
    X(double, StarHaloMagenta, 0.0, StarStretchOptions, r.HaloMagenta, r.HaloMagenta = v,                      \
      &Self::ApplyStarStretch)                                                                                  \
    X(bool, ColourMatchRgbSnr, false, ColourInputOptions, r.MatchRgbSnr, r.MatchRgbSnr = v,                    \
      &Self::OnColourMatchRgbSnrChanged)                                                                        \
    X(int, SpccModeIndex, 0, SpccOptions, int(r.Mode), r.Mode = edit::ColorCalibrationMode(std::clamp(v, 0, 2)), \
      &Self::ApplyColorCalibration)                                                                             \
    X(int, SpccSensorIndex, 0, SpccOptions, int(r.Sensor),                                                      \
      r.Sensor = edit::SpccSensorProfile(std::clamp(v, 0, kSensorCount - 1)), &Self::ApplyColorCalibration)     \
    X(int, SpccFilterIndex, 0, SpccOptions, int(r.Filters),                                                     \
      r.Filters = edit::SpccFilterProfile(std::clamp(v, 0, kFilterCount - 1)), &Self::ApplyColorCalibration)    \
    X(int, SpccWhiteReferenceIndex, 0, SpccOptions, int(r.WhiteReference),                                      \
      r.WhiteReference = edit::SpccWhiteReference(std::clamp(v, 0, kWhiteCount - 1)),                           \
      &Self::ApplyColorCalibration)                                                                             \
    X(bool, SpccNeutralizeBackground, true, SpccOptions, r.NeutralizeBackground, r.NeutralizeBackground = v,   \
      &Self::ApplyColorCalibration)                                                                             \
    X(int, MosaicProjectionIndex, 0, MosaicOptions, r.Projection == stacking::MosaicProjection::Stereographic, \
      r.Projection = v == 1 ? stacking::MosaicProjection::Stereographic : stacking::MosaicProjection::GnomonicTan, \
      &Self::ApplyMosaicStitch)                                                                                 \
    X(int, MosaicScaleIndex, 0, MosaicOptions, r.ScaleFactor <= 0.55 ? 2 : r.ScaleFactor <= 0.85 ? 1 : 0,      \
      r.ScaleFactor = v == 1 ? 0.75 : v == 2 ? 0.5 : 1.0, &Self::ApplyMosaicStitch)                             \
    X(double, MosaicFeather, 18.0, MosaicOptions, std::nearbyint(r.FeatherFraction * 100),                     \
      r.FeatherFraction = std::clamp(v / 100, 0.03, 0.45), &Self::ApplyMosaicStitch)                            \
    X(double, MosaicEdgeCrop, 2.5, MosaicOptions, std::nearbyint(r.EdgeCropFraction * 1000) / 10,              \
      r.EdgeCropFraction = std::clamp(v / 100, 0.0, 0.2), &Self::ApplyMosaicStitch)                             \
    X(bool, MosaicFlattenPanels, true, MosaicOptions, r.FlattenPanelsFirst, r.FlattenPanelsFirst = v,          \
      &Self::ApplyMosaicStitch)                                                                                 \
    X(int, MosaicPanelGradMethodIndex, 0, MosaicOptions, MethodIndexOf(r.PanelGradientMethod),                 \
      r.PanelGradientMethod = MethodOf(v), &Self::OnMosaicPanelGradMethodIndexChanged)                          \
    X(double, MosaicPanelGradDegree, 2.0, MosaicOptions, r.PanelGradientDegree,                                \
      r.PanelGradientDegree = std::clamp(int32_t(std::nearbyint(v)), 1, int32_t(MosaicPanelGradDegreeMax())),  \
      &Self::ApplyMosaicStitch)                                                                                 \
    X(bool, MosaicPanelGradDivide, false, MosaicOptions, r.PanelGradientDivide, r.PanelGradientDivide = v,     \
      &Self::ApplyMosaicStitch)                                                                                 \
    X(bool, MosaicPanelGradLocal, false, MosaicOptions, r.PanelGradientLocal, r.PanelGradientLocal = v,        \
      &Self::ApplyMosaicStitch)                                                                                 \
    X(double, MosaicPanelGradSmoothing, 0.3, MosaicOptions, r.PanelGradientSmoothing,                          \
      r.PanelGradientSmoothing = std::clamp(v, 0.0, 1.0), &Self::ApplyMosaicStitch)                            \
    X(bool, MosaicEqualize, true, MosaicOptions, r.EqualizeBackground, r.EqualizeBackground = v,               \
      &Self::ApplyMosaicStitch)                                                                                 \
    X(bool, MosaicMultiBand, true, MosaicOptions, r.MultiBandBlend, r.MultiBandBlend = v,                      \
      &Self::ApplyMosaicStitch)                                                                                 \
    X(bool, MosaicEqualizeFrames, false, MosaicOptions, r.EqualizePanelFrameCounts,                            \
      r.EqualizePanelFrameCounts = v, &Self::ApplyMosaicStitch)

// Read-only properties computed on each read: (type, name).
#define ORVELLA_WORKFLOW_DERIVED(X)          \
    X(bool, Idle)                            \
    X(bool, CanCancel)                       \
    X(bool, CanRunSelected)                  \
    X(bool, CanSkipStep)                     \
    X(bool, ResultReady)                     \
    X(bool, CanOpenEditor)                   \
    X(bool, CanFineTuneMosaicStep)           \
    X(bool, ShowReviewPane)                  \
    X(bool, HasNodeNote)                     \
    X(halvora::app::Bitmap, ReviewShown)     \
    X(bool, ReviewIsBefore)                  \
    X(bool, ReviewIsAfter)                   \
    X(int, ReviewWidth)                      \
    X(int, ReviewHeight)                     \
    X(QString, ReviewHeaderText)             \
    X(double, CropAspectRatio)               \
    X(bool, HasCropRotation)                 \
    X(QString, CropSummary)                  \
    X(bool, ManualPsf)                       \
    X(bool, GradientIsBuiltIn)               \
    X(bool, GradientIsAi)                    \
    X(bool, GradientIsGraXpertFit)           \
    X(bool, GradientShowDegree)              \
    X(double, GradientDegreeMax)             \
    X(bool, SpccIsCatalogMode)               \
    X(bool, MosaicPanelGradVisible)          \
    X(bool, MosaicPanelGradIsBuiltIn)        \
    X(bool, MosaicPanelGradIsAi)             \
    X(bool, MosaicPanelGradShowDegree)       \
    X(double, MosaicPanelGradDegreeMax)

// Declares one stored property. The row for Busy gives the member Busy_ starting at false, the
// getter Busy(), the setter SetBusy() and the signal BusyChanged(). NotifyDerived runs only when
// SetProperty returns true and the row's last argument is true, and by then the new value is
// stored, so derived getters read it. A row with false, such as Progress, skips that work on each
// report. The hook has to be a member of WorkflowViewModel or nullptr. The expansion ends in a
// private section, so whatever follows it in the class is private until another access label.
#define ORVELLA_WORKFLOW_DECLARE(type, name, init, hook, derives)                                 \
    Q_PROPERTY(type name READ name WRITE Set##name NOTIFY name##Changed)                          \
public:                                                                                           \
    type name() const { return name##_; }                                                         \
    void Set##name(const type& value) {                                                           \
        if (SetProperty(name##_, value, Note<WorkflowViewModel>{#name, &WorkflowViewModel::name##Changed}, \
                        SetOptions<WorkflowViewModel, type>{.Changed = hook}) &&                  \
            (derives))                                                                            \
            NotifyDerived();                                                                      \
    }                                                                                             \
    Q_SIGNAL void name##Changed();                                                                \
                                                                                                  \
private:                                                                                          \
    type name##_ = init;

// Uses just the first three arguments and the hook; record, load and write are for expansions that
// move values between property and record. Load and write should mirror each other.
// MosaicScaleIndex 1 writes 0.75, which loads as 1 because it lies above 0.55 and not above 0.85.
// MosaicFeather 18 writes 0.18 and loads as 18, while 2 is raised to 0.03 and loads as 3. BlurPsf
// writes 0 while BlurAuto is on, and a stored 0 loads as 3.0. Settings always pass true for
// derives, and their hooks need the name Self in scope.
#define ORVELLA_WORKFLOW_DECLARE_SETTING(type, name, init, record, load, write, hook) \
    ORVELLA_WORKFLOW_DECLARE(type, name, init, hook, true)

// Declares the getter without a body, so each row needs a matching definition in the class's
// source, or the program will not link. There is no member and no setter, and reading the property
// emits nothing: a bound view updates when the changed signal is emitted. A stored property that a
// derived getter reads should therefore have true as its last argument, as CropRotation has. With
// false, the view would keep the old value until something else calls NotifyDerived.
#define ORVELLA_WORKFLOW_DECLARE_DERIVED(type, name)     \
    Q_PROPERTY(type name READ name NOTIFY name##Changed) \
public:                                                  \
    type name() const;                                   \
    Q_SIGNAL void name##Changed();                       \
                                                         \
private:
