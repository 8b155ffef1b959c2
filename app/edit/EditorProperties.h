/*
 * Lists the view model's properties once, as tables that take a macro X and apply it to each row,
 * so one list can be expanded for different purposes. The declaring macros at the end turn rows
 * into class members: stored values with setters, look values with a hook of their own, computed
 * values and card states. A change enters through a generated setter, is stored and announced by
 * SetProperty, and then has the derived properties re-read. Look rows also carry the assignment
 * into the look; a HueRed of 30 is stored there as 30 / 60.0 = 0.5.
 */
#pragma once
// The editor view model's observable properties as tables. Each row makes one Q_PROPERTY, its
// getter, its setter (through ObservableObject::SetProperty) and its changed signal, so the
// class states every property once. Derived properties are computed on read; the view model
// re-reads them after every change and notifies those whose value moved.

// Look values shown for the active layer: (type, name, initial value, history key, how the value
// goes into the look). `look` is the LayerLook being changed and `v` the new value.
#define ORVELLA_EDITOR_LOOK_PROPERTIES(X)                                                                  \
    X(int, StretchModeIndex, 0, "mode", look.Mode = v == 1 ? StretchMode::Mtf : StretchMode::Hypermetric) \
    X(double, Brightness, 0.11, "brightness", look.Brightness = v)                                        \
    X(double, BlackClip, -2.8, "black", look.BlackClip = v)                                               \
    X(double, White, 1.0, "white", look.White = v)                                                        \
    X(double, HighlightCompress, 0.15, "hdr", look.HighlightCompress = v)                                 \
    X(double, ColorKeep, 0.55, "colorkeep", look.ColorKeep = v)                                           \
    X(double, CoreSoftness, 0.65, "coresoft", look.CoreSoftness = v)                                      \
    X(double, Contrast, 0.0, "contrast", look.Contrast = v)                                               \
    X(double, ChannelStretch, 0.0, "channelstretch", look.ChannelStretch = v)                             \
    X(double, Shadows, 0.0, "shadows", look.Shadows = v)                                                  \
    X(double, Highlights, 0.0, "highlights", look.Highlights = v)                                         \
    X(double, DarkStructures, 0.0, "darkstructures", look.DarkStructures = v)                             \
    X(double, FineDetail, 0.0, "finedetail", look.FineDetail = v)                                         \
    X(double, Temperature, 0.0, "temperature", look.Temperature = v)                                      \
    X(double, Tint, 0.0, "tint", look.Tint = v)                                                           \
    X(double, HaloMagenta, 0.0, "halomagenta", look.HaloMagenta = v)                                      \
    X(double, StarReduce, 0.0, "starreduce", look.StarReduce = v)                                         \
    X(int, StarReduceMode, 0, "starreducemode",                                                           \
      look.StarReduceMode = v == 1 ? StarReduceMethod::Star : StarReduceMethod::Halo)                     \
    X(double, Saturation, 1.2, "saturation", look.Saturation = v)                                         \
    X(double, SatRed, 1.0, "satR", look.SatRed = v)                                                       \
    X(double, SatYellow, 1.0, "satY", look.SatYellow = v)                                                 \
    X(double, SatGreen, 1.0, "satG", look.SatGreen = v)                                                   \
    X(double, SatCyan, 1.0, "satC", look.SatCyan = v)                                                     \
    X(double, SatBlue, 1.0, "satB", look.SatBlue = v)                                                     \
    X(double, SatMagenta, 1.0, "satM", look.SatMagenta = v)                                               \
    X(double, LumRed, 1.0, "lumR", look.LumRed = v)                                                       \
    X(double, LumYellow, 1.0, "lumY", look.LumYellow = v)                                                 \
    X(double, LumGreen, 1.0, "lumG", look.LumGreen = v)                                                   \
    X(double, LumCyan, 1.0, "lumC", look.LumCyan = v)                                                     \
    X(double, LumBlue, 1.0, "lumB", look.LumBlue = v)                                                     \
    X(double, LumMagenta, 1.0, "lumM", look.LumMagenta = v)                                               \
    X(double, HueRed, 0.0, "hueR", look.HueRed = v / 60.0)                                                \
    X(double, HueYellow, 0.0, "hueY", look.HueYellow = v / 60.0)                                          \
    X(double, HueGreen, 0.0, "hueG", look.HueGreen = v / 60.0)                                            \
    X(double, HueCyan, 0.0, "hueC", look.HueCyan = v / 60.0)                                              \
    X(double, HueBlue, 0.0, "hueB", look.HueBlue = v / 60.0)                                              \
    X(double, HueMagenta, 0.0, "hueM", look.HueMagenta = v / 60.0)                                        \
    X(double, Opacity, 1.0, "opacity", look.Opacity = v)                                                  \
    X(double, ScnrAmount, 0.0, "scnr", look.ScnrAmount = v)                                               \
    X(int, ScnrMode, 0, "scnr", ApplyScnrMode(look, v))

// Plain stored properties: (type, name, initial value, change hook or nullptr).
#define ORVELLA_EDITOR_PROPERTIES(X)                                          \
    X(int, ImageWidth, 0, nullptr)                                            \
    X(int, ImageHeight, 0, nullptr)                                           \
    X(int, ActiveLayer, 0, &EditorViewModel::OnActiveLayerChanged)            \
    X(bool, HasStars, false, nullptr)                                         \
    X(QString, StarsFrom, QString(), nullptr)                                 \
    X(bool, ShowStars, true, &EditorViewModel::OnShowStarsChanged)            \
    X(int, InspectorTab, 0, nullptr)                                          \
    X(QString, Status, QString(), nullptr)                                    \
    X(bool, StatusIsError, false, nullptr)                                    \
    X(double, Progress, 0.0, nullptr)                                         \
    X(bool, ProgressKnown, false, nullptr)                                    \
    X(bool, Busy, false, nullptr)                                             \
    X(int, CurveChannel, 0, &EditorViewModel::OnCurveChannelChanged)          \
    X(int, ByColorPage, 0, nullptr)                                           \
    X(halvora::app::Bitmap, Preview, {}, nullptr)                                     \
    X(halvora::app::Bitmap, Crop, {}, nullptr)                                        \
    X(QRectF, CropRect, QRectF(), nullptr)                                    \
    X(QList<int>, Histogram, QList<int>(), nullptr)                           \
    X(bool, ComparingOriginal, false, &EditorViewModel::OnComparingChanged)   \
    X(QString, PixelInfo, QString(), nullptr)                                 \
    X(bool, Presenting, false, nullptr)                                       \
    X(bool, IsCropping, false, &EditorViewModel::OnIsCroppingChanged)         \
    X(QRectF, CropSelection, QRectF(), &EditorViewModel::OnCropSelectionChanged) \
    X(int, CropAspectIndex, 1, &EditorViewModel::OnCropAspectIndexChanged)    \
    X(double, CropRotation, 0.0, &EditorViewModel::OnCropRotationChanged)     \
    X(bool, CropCentred, true, &EditorViewModel::OnCropCentredChanged)        \
    X(bool, RotateActive, false, &EditorViewModel::OnRotateActiveChanged)     \
    X(double, StraightenAngle, 0.0, nullptr)                                 \
    X(bool, BlurAvailable, false, nullptr)                                    \
    X(bool, DenoiseAvailable, false, nullptr)                                 \
    X(bool, StarToolAvailable, false, nullptr)                                \
    X(QString, BlurToolNote, QString(), nullptr)                              \
    X(QString, StarToolNote, QString(), nullptr)                              \
    X(QString, DenoiseToolNote, QString(), nullptr)                           \
    X(bool, BlurIsBuiltIn, false, nullptr)                                    \
    X(bool, StarUnscreen, false, nullptr)                                     \
    X(bool, CanUnscreen, false, nullptr)                                      \
    X(QString, StarToolName, QStringLiteral("StarXTerminator"), nullptr)      \
    X(QString, DenoiseToolName, QStringLiteral("NoiseXTerminator"), nullptr)  \
    X(bool, DenoiseIsBuiltIn, false, nullptr)                                 \
    X(double, BlurStars, 0.5, nullptr)                                        \
    X(double, BlurNonstellar, 0.5, nullptr)                                   \
    X(double, BlurHalos, 0.0, nullptr)                                        \
    X(bool, BlurAutoPsf, true, nullptr)                                       \
    X(double, BlurPsf, 3.0, nullptr)                                          \
    X(bool, BlurCorrectOnly, false, nullptr)                                  \
    X(int, GradientMethodIndex, 0, &EditorViewModel::OnGradientMethodIndexChanged) \
    X(bool, GradientAvailable, true, nullptr)                                 \
    X(QString, GradientNote, QString(), nullptr)                              \
    X(QString, GradientAdvisory, QString(), nullptr)                          \
    X(bool, GradientDivide, false, nullptr)                                   \
    X(bool, GradientLocal, false, nullptr)                                    \
    X(double, GradientSmoothing, 0.3, nullptr)                                \
    X(double, GradientDegree, 1.0, nullptr)                                   \
    X(double, GradientSmoothness, 1.0, nullptr)                               \
    X(bool, PickingBackground, false, &EditorViewModel::OnPickingBackgroundChanged) \
    X(int, ColorCalibrationModeIndex, 0, nullptr)                             \
    X(int, SpccSensorIndex, 0, nullptr)                                       \
    X(int, SpccFilterIndex, 0, nullptr)                                       \
    X(int, SpccWhiteReferenceIndex, 0, nullptr)                               \
    X(bool, SpccNeutralizeBackground, true, nullptr)                          \
    X(QString, ColorCalibrationNote, QString(), nullptr)                      \
    X(QString, ColorCalibrationAdvisory, QString(), nullptr)                  \
    X(bool, StampActive, false, &EditorViewModel::OnStampActiveChanged)       \
    X(double, StampRadius, 30.0, nullptr)                                     \
    X(double, StampHardness, 0.5, nullptr)                                    \
    X(double, StampOpacity, 1.0, nullptr)                                     \
    X(bool, StampHeal, true, nullptr)                                         \
    X(QVariant, StampSource, QVariant(), nullptr)                             \
    X(QVariant, StampOffset, QVariant(), nullptr)                             \
    X(bool, FrameOn, false, &EditorViewModel::FrameChanged)                   \
    X(int, FrameStyleIndex, 0, &EditorViewModel::OnFrameStyleIndexChanged)    \
    X(QString, FrameTitle, QString(), &EditorViewModel::FrameChanged)         \
    X(QString, FrameSubtitle, QString(), &EditorViewModel::FrameChanged)      \
    X(double, FrameTextSize, 1.0, &EditorViewModel::FrameChanged)             \
    X(double, FrameBorder, 1.0, &EditorViewModel::FrameChanged)               \
    X(int, FrameAlign, 1, &EditorViewModel::FrameChanged)                     \
    X(bool, FrameSpaced, true, &EditorViewModel::FrameChanged)                \
    X(halvora::app::Bitmap, FrameOverlay, {}, nullptr)                        \
    X(QRectF, FrameMargin, QRectF(), nullptr)                                 \
    X(QString, FrameSizeText, QString(), nullptr)                             \
    X(bool, AnnotateOn, false, &EditorViewModel::OnAnnotateOnChanged)         \
    X(QString, AnnotateNote, QString(), nullptr)                              \
    X(bool, NotesObjects, true, &EditorViewModel::FrameChanged)               \
    X(bool, NotesStars, true, &EditorViewModel::FrameChanged)                 \
    X(bool, NotesConstellations, false, &EditorViewModel::FrameChanged)       \
    X(bool, NotesGrid, false, &EditorViewModel::FrameChanged)                 \
    X(bool, NotesCompass, true, &EditorViewModel::FrameChanged)               \
    X(bool, NotesScaleBar, true, &EditorViewModel::FrameChanged)              \
    X(double, NotesDensity, 0.7, &EditorViewModel::FrameChanged)              \
    X(double, NotesTextSize, 1.0, &EditorViewModel::FrameChanged)             \
    X(bool, NotesByKind, false, &EditorViewModel::FrameChanged)               \
    X(bool, NotesSpaced, true, &EditorViewModel::FrameChanged)                \
    X(QString, FrameTitleFont, QString(), &EditorViewModel::FrameChanged)     \
    X(QString, FrameSubtitleFont, QString(), &EditorViewModel::FrameChanged)  \
    X(halvora::app::annotate::ColourChoice, FrameColour, {}, &EditorViewModel::FrameChanged)     \
    X(halvora::app::annotate::ColourChoice, FrameLineColour, {}, &EditorViewModel::FrameChanged) \
    X(halvora::app::annotate::ColourChoice, FrameTextColour, {}, &EditorViewModel::FrameChanged) \
    X(QString, NotesFont, QString(), &EditorViewModel::FrameChanged)          \
    X(halvora::app::annotate::ColourChoice, NotesMarkColour, {}, &EditorViewModel::FrameChanged) \
    X(halvora::app::annotate::ColourChoice, NotesTextColour, {}, &EditorViewModel::FrameChanged) \
    X(bool, LogoOn, false, &EditorViewModel::FrameChanged)                    \
    X(QString, LogoPath, QString(), &EditorViewModel::FrameChanged)           \
    X(int, LogoPlaceIndex, 0, &EditorViewModel::FrameChanged)                 \
    X(double, LogoSize, 10.0, &EditorViewModel::FrameChanged)                 \
    X(double, LogoOpacity, 0.9, &EditorViewModel::FrameChanged)

// Read-only properties computed on each read: (type, name).
#define ORVELLA_EDITOR_DERIVED_PROPERTIES(X) \
    X(bool, Idle)                            \
    X(bool, StarsActive)                     \
    X(QString, LayerName)                    \
    X(bool, IsMergedLayer)                   \
    X(bool, IsColour)                        \
    X(bool, ShowLinearColorGrip)             \
    X(bool, ShowUnlinkedChannels)            \
    X(bool, ShowHaloMagenta)                 \
    X(bool, ShowLayerBar)                    \
    X(bool, ShowStarButtons)                 \
    X(bool, CanRemoveStars)                  \
    X(bool, HasStarsChoices)                 \
    X(bool, IsLookTab)                       \
    X(bool, IsToolsTab)                      \
    X(bool, IsFrameTab)                      \
    X(QString, ActiveLayerSectionLabel)      \
    X(QString, StretchSectionTitle)          \
    X(QString, BrightnessLabel)              \
    X(double, BrightnessMin)                 \
    X(double, BrightnessMax)                 \
    X(QString, HighlightCompressLabel)       \
    X(QString, HighlightCompressTip)         \
    X(QColor, CurveColor)                    \
    X(bool, HueShowsSaturation)              \
    X(bool, HueShowsBrightness)              \
    X(bool, HueShowsHue)                     \
    X(halvora::app::Bitmap, ShownPreview)                  \
    X(halvora::app::Bitmap, ShownCrop)                     \
    X(bool, CanCompare)                      \
    X(bool, ShowPixelInfo)                   \
    X(bool, CanUndo)                         \
    X(bool, CanRedo)                         \
    X(QString, UndoTip)                      \
    X(QString, RedoTip)                      \
    X(double, CropAspectRatio)               \
    X(bool, HasCropRotation)                 \
    X(bool, HasStraightenAngle)              \
    X(bool, CanRotateByAngle)                \
    X(bool, CanApplyCrop)                    \
    X(QString, CropSummary)                  \
    X(QString, BlurToolBadge)                \
    X(QString, DenoiseToolBadge)             \
    X(QString, StarToolBadge)                \
    X(bool, BlurIsExternal)                  \
    X(bool, ManualPsf)                       \
    X(int, GradientMethodChosen)             \
    X(bool, GradientIsBuiltIn)               \
    X(bool, GradientIsAi)                    \
    X(bool, GradientShowDegree)              \
    X(bool, GradientIsGraXpertFit)           \
    X(int, GradientDegreeMax)                \
    X(QString, GradientBadge)                \
    X(bool, ColorCalibrationIsSpcc)          \
    X(QString, ColorCalibrationBadge)        \
    X(QString, StampRadiusText)              \
    X(QString, StampHardnessText)            \
    X(QString, StampOpacityText)             \
    X(QString, LayersFileName)               \
    X(bool, HasStackFiles)                   \
    X(QString, SaveStacksText)               \
    X(QString, LogoFileName)                 \
    X(bool, HasLogoFile)

// Inspector cards: (property, card key, group key). One card of a group is open at a time.
#define ORVELLA_EDITOR_CARDS(X)              \
    X(StretchOpen, "stretch", "look")        \
    X(CurvesOpen, "curves", "look")          \
    X(ToneOpen, "tone", "look")              \
    X(ContrastOpen, "contrast", "look")      \
    X(ByColorOpen, "bycolor", "look")        \
    X(GradientOpen, "gradient", "tools")     \
    X(ColorCalOpen, "colorcal", "tools")     \
    X(StarsToolOpen, "stars", "tools")       \
    X(SharpenOpen, "sharpen", "tools")       \
    X(DenoiseOpen, "denoise", "tools")       \
    X(TitleOpen, "title", "frame")           \
    X(LogoOpen, "logo", "frame")             \
    X(AnnotationsOpen, "annotations", "frame")

// Makes a read-only property whose getter asks IsCardOpen, so no flag is stored per card: the
// StretchOpen row returns IsCardOpen("stretch"). The card key must be a string literal in the
// table, because QStringLiteral accepts nothing else. The group is not used in this expansion. QML
// can bind to the property but not assign it, and nothing here emits the signal, so code that
// opens or closes a card has to emit it for each card whose state moved, or bindings keep the old
// value.
#define ORVELLA_EDITOR_DECLARE_CARD(name, card, group)       \
    Q_PROPERTY(bool name READ name NOTIFY name##Changed)     \
public:                                                      \
    bool name() const { return IsCardOpen(QStringLiteral(card)); } \
    Q_SIGNAL void name##Changed();                           \
                                                             \
private:

// Builds on the plain declaration and fixes the hook to a member named after the property: the
// Contrast row gives Contrast(), SetContrast(), Contrast_ starting at 0.0 and the hook
// OnLookContrast(). The hook is only declared here, so a new row also needs a definition of it, or
// the program does not link. The history key and the assignment are accepted to match the row's
// shape but are not expanded. The hook is private, since the plain declaration ends in a private
// section. Using that macro before its definition works because macros expand only where they are
// used.
#define ORVELLA_EDITOR_DECLARE_LOOK(type, name, init, key, apply)              \
    ORVELLA_EDITOR_DECLARE(type, name, init, &EditorViewModel::OnLook##name) \
    void OnLook##name();

// The setter hands SetProperty the field, the new value, the property's name with its signal, and
// the row's hook, where nullptr means none. Derived properties are re-read only when SetProperty
// returns true, so writing the field directly would skip the signal, the hook and that refresh.
// The expansion leaves the class in a private section, so public members after it need their own
// label. A type with a comma outside parentheses, such as a map of two types, would be split into
// two macro arguments and needs an alias first.
#define ORVELLA_EDITOR_DECLARE(type, name, init, hook)                                         \
    Q_PROPERTY(type name READ name WRITE Set##name NOTIFY name##Changed)                       \
public:                                                                                        \
    type name() const { return name##_; }                                                      \
    void Set##name(const type& value) {                                                        \
        if (SetProperty(name##_, value, Note<EditorViewModel>{#name, &EditorViewModel::name##Changed},  \
                        SetOptions<EditorViewModel, type>{.Changed = hook}))                    \
            NotifyDerived();                                                                   \
    }                                                                                          \
    Q_SIGNAL void name##Changed();                                                             \
                                                                                               \
private:                                                                                       \
    type name##_ = init;

// Declares a getter without a body and a signal, with no field and no setter. Each row therefore
// needs a matching const getter defined in the view model, such as EditorViewModel::CanUndo()
// const. The value is worked out on every read, so the getter should stay cheap and free of side
// effects: it runs for bindings as well as for the re-read after a change. The signal is what
// makes QML read again, so a value that depends on something other than a generated setter needs
// NotifyDerived called when that changes.
#define ORVELLA_EDITOR_DECLARE_DERIVED(type, name)  \
    Q_PROPERTY(type name READ name NOTIFY name##Changed) \
public:                                             \
    type name() const;                              \
    Q_SIGNAL void name##Changed();                  \
                                                    \
private:
