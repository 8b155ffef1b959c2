/*
 * Holds the editor's state between the view and the render pipeline: the looks of the two layers,
 * the history and the properties the view reads. The constructor fills it from the source in a
 * fixed order, because later steps read what earlier ones have set. Derived properties are
 * computed on reading; NotifyDerived reads them again and signals those that differ from the last
 * reading. New layers come in through SetLayers, which changes the pipeline first, then the
 * properties and looks, and then asks for a render.
 */
#include "app/edit/EditorViewModel.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QMetaProperty>

#include "engine/edit/PictureAlign.h"

namespace halvora::app {

using engine::edit::EditLayer;
using engine::edit::EditPipeline;
using engine::edit::LayerKind;

namespace {

EditorViewModel::LayerPtr LayerOf(const LinearPicture& picture, bool stars) {
    return std::make_shared<EditLayer>(picture.Planes, picture.Width, picture.Height,
                                       EditorViewModel::kPreviewLimit, stars);
}

// What a derived property's value is compared by: pictures by their cache key (comparing pixels
// would cost more than the notification saves).
QVariant Snapshot(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<Bitmap>()) return value.value<Bitmap>().Key();
    return value;
}

}  // namespace

EditorViewModel::EditorViewModel(EditorSource source, QObject* parent, Clock clock)
    : ObservableObject(parent), source_(std::move(source)), clock_(std::move(clock)) {
    historyModel_ = new HistoryModel(this);
    // 1-2: initial values, the default looks.
    looks_ = {LayerLook::Default(LayerKind::Sky), LayerLook::Default(LayerKind::Stars)};
    // A second copy of the looks, with index 0 for the sky and 1 for the stars. Step 4 writes a
    // look from the source into both copies, so they still match after it.
    openingLooks_ = looks_;
    // 3: the sky layer and the pipeline.
    LayerPtr sky = LayerOf(source_.Picture, false);
    // Shared ownership lets a render keep the pipeline alive by itself, without depending on this
    // object's lifetime.
    pipeline_ = std::make_shared<EditPipeline>(sky);
    pipeline_->SetFitFullResolution(source_.FitFullResolution);
    pipeline_->SetSkyNoiseReference(source_.SkyNoiseReference);
    pipeline_->SetSkyNoiseReferencePeak(source_.SkyNoiseReferencePeak);
    // 4: the source's opening looks.
    if (source_.InitialLook) looks_[0] = openingLooks_[0] = *source_.InitialLook;
    if (source_.InitialStarsLook) looks_[1] = openingLooks_[1] = *source_.InitialStarsLook;
    // 5: size.
    ImageWidth_ = sky->Width();
    ImageHeight_ = sky->Height();
    // 6: the stars layer, or the search for the picture's own stars.
    if (source_.Stars) {
        pipeline_->SetStars(LayerOf(*source_.Stars, true));
        HasStars_ = true;
        StarsFrom_ = source_.StarsLabel;
        // A finished, empty result takes the place of the search, so referenceStars_ holds a valid
        // future in both branches and the destructor can wait on it without asking which one was
        // taken.
        referenceStars_ = QtFuture::makeReadyFuture(std::vector<engine::Star>{});
    } else {
        // The search runs on a pool thread and captures its own copy of the picture, so it touches
        // neither source_ nor this object.
        const LinearPicture picture = source_.Picture;
        referenceStars_ = QtConcurrent::run([picture] {
            return engine::edit::PictureAlign::FindStars(picture.Planes, picture.Width, picture.Height);
        });
    }
    // 7: a reopened project's state.
    openedAt_ = Now();
    // Runs after the layers and the source's looks are in place, and before LoadLook and
    // PushLooks, so that whatever it puts into looks_ reaches the properties and the pipeline
    // through those two calls.
    OpenProject();
    // 8: the sky look into the properties, both looks to the pipeline.
    LoadLook();
    PushLooks();
    // 9: a project's saved steps (none without a project).
    AddPastSteps();
    // 10: the opening step.
    const QString label = (source_.Project ? QStringLiteral("Opened the project · ") : QStringLiteral("Opened · ")) +
                          source_.Title;
    history_.push_back(Capture(label, std::nullopt));
    // The opening step follows a project's saved steps, so its index is the last one: 3 after
    // three saved steps, 0 when there are none.
    historyIndex_ = openingIndex_ = int(history_.size()) - 1;
    saved_ = history_.back();
    RefreshHistory();
    // 11-14: the noise settings, the open cards, the remembered tools, then the tool searches and
    // the gradient advice (frame settings come with the frame step).
    denoise_ = new DenoiseSettings(this);
    denoise_->SetIsColour(pipeline_->Channels() == 3);
    openCards_ = OpenCardsRemembered();
    LoadTools();
    InitFrame();
    RestoreProjectFrame();
    // Taken after RestoreProjectFrame, so that this copy already includes the frame of a reopened
    // project.
    savedFrame_ = ProjectFrameNow();
    FindToolsAsync();
    FindGraXpert();
    AssessGradientAsync();
    // 15: the first render.
    derivedSeen_.resize(metaObject()->propertyCount());
    // Before the resize above, NotifyDerived returns at once, so the earlier steps signal no
    // derived property. This pass stores the first readings without signalling them, and later
    // passes compare against these.
    NotifyDerived();
    RequestRender();
}

EditorViewModel::~EditorViewModel() {
    // Must come before the waits below, which would otherwise last as long as the step's full run.
    CancelStep();
    // Renders hold the pipeline themselves; waiting here keeps a late continuation from running
    // on a half-destroyed object (the watchers die with it).
    for (QFuture<void>& future : running_) {
        // A step's work that failed or was cancelled rethrows here; its end was reported already.
        try {
            future.waitForFinished();
        } catch (...) {
        }
    }
    referenceStars_.waitForFinished();
}

// A clock given to the constructor replaces the system time; an empty one falls back to it.
QDateTime EditorViewModel::Now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

void EditorViewModel::NotifyDerived() {
    if (derivedSeen_.empty()) return;
    // The property list is expanded once into meta-object indices, so later passes need no lookup
    // by name.
    static const std::vector<int> derived = [] {
        std::vector<int> indices;
        const QMetaObject& meta = EditorViewModel::staticMetaObject;
#define ORVELLA_EDITOR_DERIVED_INDEX(type, name) indices.push_back(meta.indexOfProperty(#name));
        ORVELLA_EDITOR_DERIVED_PROPERTIES(ORVELLA_EDITOR_DERIVED_INDEX)
#undef ORVELLA_EDITOR_DERIVED_INDEX
        return indices;
    }();
    for (const int index : derived) {
        const QMetaProperty property = metaObject()->property(index);
        QVariant now = Snapshot(property.read(this));
        QVariant& seen = derivedSeen_[size_t(index)];
        // Going from the picture to the stars layer moves BrightnessMax from 0.6 to 0.9, which is
        // signalled, while BrightnessMin stays at 0.02 and is skipped.
        if (seen.isValid() && seen == now) continue;
        const bool first = !seen.isValid();
        // Stored before the signals go out, so that a listener which sets off another pass
        // compares with the new value and does not announce the same change again.
        seen = std::move(now);
        if (first) continue;
        emit PropertyChanging(PropertyNameObject(property.name()));
        property.notifySignal().invoke(this, Qt::DirectConnection);
        emit PropertyChanged(PropertyNameObject(property.name()));
    }
}

// ---- Derived properties -------------------------------------------------------------------

bool EditorViewModel::Idle() const { return !Busy_; }
bool EditorViewModel::StarsActive() const { return ActiveLayer_ == 1 && HasStars_; }
QString EditorViewModel::LayerName() const { return StarsActive() ? QStringLiteral("Stars") : QStringLiteral("Picture"); }
// Asks the pipeline and not HasStars_, so the answer follows the layers as soon as the pipeline
// has them. SetLayers relies on this when it calls NotifyDerived.
bool EditorViewModel::IsMergedLayer() const { return !pipeline_->StarsLayer() && looks_[0].IsPreStretched; }
bool EditorViewModel::IsColour() const { return pipeline_->Channels() == 3; }
bool EditorViewModel::ShowLinearColorGrip() const { return IsColour() && !IsMergedLayer(); }
bool EditorViewModel::ShowUnlinkedChannels() const { return IsColour() && !StarsActive() && !IsMergedLayer(); }
bool EditorViewModel::ShowHaloMagenta() const { return IsColour() && StarsActive(); }
bool EditorViewModel::ShowLayerBar() const { return HasStars_ && InspectorTab_ != 2; }
bool EditorViewModel::ShowStarButtons() const { return StarToolAvailable_ || HasStars_; }
bool EditorViewModel::CanRemoveStars() const { return !HasStars_; }
bool EditorViewModel::HasStarsChoices() const { return source_.HasStarsChoices(); }
bool EditorViewModel::IsLookTab() const { return InspectorTab_ == 0; }
bool EditorViewModel::IsToolsTab() const { return InspectorTab_ == 1; }
bool EditorViewModel::IsFrameTab() const { return InspectorTab_ == 2; }

QString EditorViewModel::ActiveLayerSectionLabel() const {
    if (StarsActive()) return QStringLiteral("STARS LAYER");
    return HasStars_ ? QStringLiteral("PICTURE (STARLESS)") : QStringLiteral("PICTURE");
}
QString EditorViewModel::StretchSectionTitle() const {
    return IsMergedLayer() ? QStringLiteral("TONE & LEVELS (MERGED)") : QStringLiteral("STRETCH");
}
QString EditorViewModel::BrightnessLabel() const {
    if (StarsActive()) return QStringLiteral("Star brightness");
    return IsMergedLayer() ? QStringLiteral("Midtones") : QStringLiteral("Background");
}
double EditorViewModel::BrightnessMin() const { return 0.02; }
// The condition covers both cases before the choice is made: stars or a merged picture give 0.9,
// any other picture 0.6.
double EditorViewModel::BrightnessMax() const { return StarsActive() || IsMergedLayer() ? 0.9 : 0.6; }
QString EditorViewModel::HighlightCompressLabel() const {
    return StarsActive() ? QStringLiteral("Star tightness") : QStringLiteral("Multiscale");
}
QString EditorViewModel::HighlightCompressTip() const {
    return StarsActive() ? QStringLiteral("Tucks in faint star halos so stars stay small and sharp")
                         : QStringLiteral("Multiscale adaptive contrast (B3-spline wavelets): holds back bright galaxy "
                                          "and nebula cores while revealing fine spiral-arm and filament detail");
}
QColor EditorViewModel::CurveColor() const {
    switch (CurveChannel_) {
        case 1: return QColor(0xF0, 0x6A, 0x6A);
        case 2: return QColor(0x5F, 0xD0, 0x6E);
        case 3: return QColor(0x6A, 0x9B, 0xF5);
        default: return QColor(0xE6, 0xED, 0xF3);
    }
}
bool EditorViewModel::HueShowsSaturation() const { return ByColorPage_ == 0; }
bool EditorViewModel::HueShowsBrightness() const { return ByColorPage_ == 1; }
bool EditorViewModel::HueShowsHue() const { return ByColorPage_ == 2; }
Bitmap EditorViewModel::ShownPreview() const {
    // Without an image to compare with, the current preview stays up instead of an empty one.
    return ComparingOriginal_ && !before_.isNull() ? Bitmap(before_) : Preview_;
}
Bitmap EditorViewModel::ShownCrop() const { return ComparingOriginal_ ? Bitmap() : Crop_; }
bool EditorViewModel::CanCompare() const {
    // The opening step and its picture are checked for null before their size is read. The sizes
    // must match exactly: an opening picture of 3000 x 2000 cannot be compared once the current
    // one is 2800 x 1800.
    const StatePtr opening = OpeningStep();
    return opening && opening->Picture && opening->Picture->Width() == ImageWidth_ &&
           opening->Picture->Height() == ImageHeight_;
}
bool EditorViewModel::ShowPixelInfo() const { return !PixelInfo_.isEmpty() && !Presenting_; }

// ---- Layers -------------------------------------------------------------------------------

void EditorViewModel::SetStatus(const QString& text, bool error) {
    // Counts the statuses set through this overload, so a number noted earlier no longer matches
    // once a newer status has replaced the text.
    ++*statusSerial_;
    SetStatus(text);
    SetStatusIsError(error);
}

EditorViewModel::LayerPtr EditorViewModel::ActiveLayerData() const {
    return StarsActive() ? pipeline_->StarsLayer() : pipeline_->SkyLayer();
}

void EditorViewModel::SelectLayer(int layer) {
    // A request for layer 1 without a stars layer selects the picture, as does any other number.
    SetActiveLayer(layer == 1 && HasStars_ ? 1 : 0);
    LoadLook();
}

void EditorViewModel::OnActiveLayerChanged() {
    // Only a stars layer can be active as layer 1.
    if (ActiveLayer_ != 0 && !(ActiveLayer_ == 1 && HasStars_)) ActiveLayer_ = 0;
    // Comes after the correction above, which writes the field directly so that this handler is
    // not entered again. The look loaded is therefore that of a layer that exists.
    LoadLook();
}

void EditorViewModel::OnShowStarsChanged() {
    pipeline_->SetHideStars(!ShowStars_);
    RequestRender();
    RefreshCompare();
}

// The sky must not be null, as its size is read at once. A null stars layer means the picture has
// none.
void EditorViewModel::SetLayers(LayerPtr sky, LayerPtr stars, bool starsFromThis, const QString& starsFrom) {
    // Worked out before SetImageWidth and SetImageHeight overwrite the old size; afterwards the
    // two would always be equal.
    const bool resized = sky->Width() != ImageWidth_ || sky->Height() != ImageHeight_;
    pipeline_->Set(sky, stars);
    SetImageWidth(sky->Width());
    SetImageHeight(sky->Height());
    if (resized) {
        // The crop and its rectangle belong to the old picture's size, so they are dropped and not
        // carried over.
        SetCrop(Bitmap());
        SetCropRect(QRectF());
        lastCrop_.reset();
        // A box drawn on the old picture may reach past the new one; the frame's margins and
        // saved size follow the picture's size.
        if (IsCropping_) OnCropRotationChanged();
        RenderFrameAsync(FrameLookNow());
    }
    starsFromThis_ = starsFromThis;
    SetStarsFrom(starsFrom);
    SetHasStars(stars != nullptr);
    // With the stars gone, a selection of layer 1 would point at nothing. When there are stars,
    // the user's selection is left alone.
    if (!stars) SetActiveLayer(0);
    denoise_->SetIsColour(pipeline_->Channels() == 3);
    // IsColour and IsMergedLayer depend on the pipeline's layers, so a change from three channels
    // to one has to be announced here, after the pipeline and HasStars_ are both up to date.
    NotifyDerived();
    PushLooks();
    LoadLook();
    // Asked for after PushLooks, so that the render finds the new layers together with their
    // looks.
    RequestRender();
    RefreshCompare();
}

}  // namespace halvora::app
