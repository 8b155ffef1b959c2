/*
 * Shows the selected frame with its star profile, field map, histogram, header and sky overlay
 * settings, and plays a series from a small picture cache. A selection starts ShowPreviewAsync,
 * which renders on a worker and keeps the decoded image in kept_, so that stretch changes can
 * redraw without reading the file again. Members are read and written on the UI thread; workers
 * get copies or shared pointers and hand back finished results. Because selections and sliders can
 * outrun the workers, slow passes take a generation number first and drop their result if a newer
 * pass has begun.
 */
#include "viewmodels/FrameViewer.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <cmath>
#include <limits>

#include <QFontDatabase>
#include <QQmlEngine>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "base/ScreeningProfile.h"
#include "core/Error.h"
#include "core/NumberFormat.h"
#include "frames/FitsReader.h"
#include "frames/Preview.h"
#include "frames/Histogram.h"
#include "pictures/PictureFiles.h"
#include "measure/StarDetector.h"
#include "measure/StarProfile.h"
#include "screening/FrameImages.h"
#include "screening/FrameScan.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "shell/BackgroundTasks.h"
#include "shell/TemporaryFolder.h"
#include "screening/ScreeningSource.h"
#include "viewmodels/DisplayStretch.h"
#include "shell/WorkerFailure.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

using engine::FitsReader;
using engine::Preview;

namespace {

// Both drawing paths, RenderPreview and Draw, pass these same values, so a restretched picture
// matches a freshly rendered one. The histograms of both share kScaleMax as well.
constexpr double kTarget = 0.1;
constexpr double kShadowClip = -2.8;
constexpr double kScaleMax = 65535;

// Resumes the road on `context`'s thread after `ms` milliseconds.
struct DelayAwaiter {
    // The timer's receiver. If it is destroyed first, Qt drops the callback and the coroutine is
    // not resumed, so it cannot run on into a dead object.
    QObject* Context;
    int Ms;
    // Suspends even for 0 ms, so the caller always goes back through the event loop once.
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) { QTimer::singleShot(Ms, Context, [handle] { handle.resume(); }); }
    void await_resume() {}
};

QString Fmt(double value, const char* pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern));
}

// Works the statistics out from the pixels on each call. The overload below reuses statistics
// already made, which is what keeps slider moves cheap.
engine::Stretch::Curve CurveFor(const engine::FitsImage& image, int width, const StretchSetting& stretch) {
    return Preview::Curve(image, width, stretch.Strength, stretch.Black, stretch.White);
}

engine::Stretch::Curve CurveFor(const engine::Stretch::Statistics& statistics, const StretchSetting& stretch) {
    return Preview::Curve(statistics, stretch.Strength, stretch.Black, stretch.White);
}

QImage Draw(const engine::FitsImage& image, std::span<const engine::StarMark> marks, const RenderOptions& options,
            const engine::Stretch::Curve& curve) {
    return FrameImages::ToBitmap(Preview::Render(image, marks, options.MaxWidth, options.ProfileStars,
                                                 options.Whiskers, &curve, options.Threshold, kTarget, kShadowClip));
}

}  // namespace

FrameViewer::FrameViewer(const ScreeningSource& screening, std::unique_ptr<FrameViewerHost> host)
    : screening_(screening), host_(std::move(host)) {
    // Without this the QML engine could take ownership of an object handed to it without a parent
    // and collect it while C++ still uses it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    ScreeningEvents* events = &screening_.Events();
    // busy_ is a shared atomic copy of the busy state, so the memory trim's test can read it
    // without reaching into this object.
    connect(events, &ScreeningEvents::BusyChanged, this, [this] { busy_->store(screening_.IsBusy()); });
    skyDensity_ = std::clamp(AppSettings::Current().SkyDensity, 0.0, 1.0);
    InitSkyStyle();
    connect(events, &ScreeningEvents::SelectionChanged, this, [this] {
        auto row = screening_.SelectedRow();
        // A repeated signal for the same row must not render it again.
        if (row == selected_) return;
        selected_ = std::move(row);
        ShowPreviewAsync(selected_);
        Raise(Note<Self>{"CanCompareWithBest", &Self::CanCompareWithBestChanged});
    });
}

FrameViewer::~FrameViewer() {
    // The timer and the prefetch loop hold their own share of the stop source, so they still see
    // the request after this object has let go of it.
    if (refreshCancel_) refreshCancel_->request_stop();
    if (prefetchCancel_) prefetchCancel_->request_stop();
}

// ---- generated setters ----
void FrameViewer::SetPreview(const QImage& value) { SetProperty(preview_, value, Note<Self>{"Preview", &Self::PreviewChanged}); }
// The hook matters as much as the picture: a changed hero picture also updates the stretch
// controls, the histogram and the header.
void FrameViewer::SetHeroDisplay(const QImage& value) { SetProperty(heroDisplay_, value, Note<Self>{"HeroDisplay", &Self::HeroDisplayChanged}, {.Dependents = {{"HasPicture", &Self::HasPictureChanged}}, .Changed = &Self::OnHeroDisplayChanged}); }
void FrameViewer::SetPreviewCaption(const QString& value) { SetProperty(previewCaption_, value, Note<Self>{"PreviewCaption", &Self::PreviewCaptionChanged}); }
void FrameViewer::SetStarProfile(const QImage& value) { SetProperty(starProfile_, value, Note<Self>{"StarProfile", &Self::StarProfileChanged}); }
void FrameViewer::SetStarProfileCaption(const QString& value) { SetProperty(starProfileCaption_, value, Note<Self>{"StarProfileCaption", &Self::StarProfileCaptionChanged}); }
void FrameViewer::SetOpticsCaption(const QString& value) { SetProperty(opticsCaption_, value, Note<Self>{"OpticsCaption", &Self::OpticsCaptionChanged}); }
// Whiskers and rings are drawn into the picture and their marks are gathered only when wanted, so
// either switch runs the full render again instead of the cheaper restretch.
void FrameViewer::SetShowWhiskers(bool value) { SetProperty(showWhiskers_, value, Note<Self>{"ShowWhiskers", &Self::ShowWhiskersChanged}, {.Changed = &Self::OnOverlayChanged}); }
void FrameViewer::SetShowProfileStars(bool value) { SetProperty(showProfileStars_, value, Note<Self>{"ShowProfileStars", &Self::ShowProfileStarsChanged}, {.Changed = &Self::OnOverlayChanged}); }
void FrameViewer::SetReferencePreview(const QImage& value) {
    if (SetProperty(referencePreview_, value, Note<Self>{"ReferencePreview", &Self::ReferencePreviewChanged})) Raise(Note<Self>{"HasReference", &Self::HasReferenceChanged});
}
void FrameViewer::SetReferenceLabel(const QString& value) { SetProperty(referenceLabel_, value, Note<Self>{"ReferenceLabel", &Self::ReferenceLabelChanged}); }
// Pinning or clearing a reference also picks the stretch references of the sessions anew, since a
// pinned frame takes precedence there.
void FrameViewer::SetReferencePath(const QString& value) { SetProperty(referencePath_, value, Note<Self>{"ReferencePath", &Self::ReferencePathChanged}, {.Changed = &Self::UpdateStretchReferences}); }
void FrameViewer::SetIsShowingReference(bool value) { SetProperty(isShowingReference_, value, Note<Self>{"IsShowingReference", &Self::IsShowingReferenceChanged}, {.Changed = &Self::NotifyStretchChanged}); }
void FrameViewer::SetBlinkAlignText(const QString& value) { SetProperty(blinkAlignText_, value, Note<Self>{"BlinkAlignText", &Self::BlinkAlignTextChanged}, {.Dependents = {{"HasBlinkAlignText", &Self::HasBlinkAlignTextChanged}}}); }
void FrameViewer::SetBlinkAligned(bool value) { SetProperty(blinkAligned_, value, Note<Self>{"BlinkAligned", &Self::BlinkAlignedChanged}); }
void FrameViewer::SetIsPlaying(bool value) {
    if (SetProperty(isPlaying_, value, Note<Self>{"IsPlaying", &Self::IsPlayingChanged})) Raise(Note<Self>{"CanCompareWithBest", &Self::CanCompareWithBestChanged});
}
void FrameViewer::SetPlaybackInterval(double value) { SetProperty(playbackInterval_, value, Note<Self>{"PlaybackInterval", &Self::PlaybackIntervalChanged}); }
// Each of the three sliders ends in OnStretchChanged. Setting several in a row starts several
// passes, of which only the last gets beyond the delay.
void FrameViewer::SetStretchStrength(double value) { SetProperty(stretchStrength_, value, Note<Self>{"StretchStrength", &Self::StretchStrengthChanged}, {.Changed = &Self::OnStretchChanged}); }
void FrameViewer::SetStretchBlack(double value) { SetProperty(stretchBlack_, value, Note<Self>{"StretchBlack", &Self::StretchBlackChanged}, {.Changed = &Self::OnStretchChanged}); }
void FrameViewer::SetStretchWhite(double value) { SetProperty(stretchWhite_, value, Note<Self>{"StretchWhite", &Self::StretchWhiteChanged}, {.Changed = &Self::OnStretchChanged}); }
void FrameViewer::SetDisplayPanelOpen(bool value) { SetProperty(displayPanelOpen_, value, Note<Self>{"DisplayPanelOpen", &Self::DisplayPanelOpenChanged}); }
void FrameViewer::SetHeaderOpen(bool value) { SetProperty(headerOpen_, value, Note<Self>{"HeaderOpen", &Self::HeaderOpenChanged}, {.Changed = &Self::OnHeaderOpenChanged}); }
void FrameViewer::SetHeaderFilter(const QString& value) { SetProperty(headerFilter_, value, Note<Self>{"HeaderFilter", &Self::HeaderFilterChanged}, {.Changed = &Self::ApplyHeaderFilter}); }
void FrameViewer::SetHeaderTitle(const QString& value) { SetProperty(headerTitle_, value, Note<Self>{"HeaderTitle", &Self::HeaderTitleChanged}); }
void FrameViewer::SetShowSky(bool value) {
    if (!SetProperty(showSky_, value, Note<Self>{"ShowSky", &Self::ShowSkyChanged})) return;
    // Switched on over a frame scanned without measuring: measure and solve it first.
    if (showSky_ && !hasSkyData_ && host_->NeedsMeasuringForSky()) host_->MeasureShownForSkyAsync();
}
void FrameViewer::SetSkyHorizonOn(bool value) { SetProperty(skyHorizonOn_, value, Note<Self>{"SkyHorizonOn", &Self::SkyHorizonOnChanged}); }
void FrameViewer::SetSkyHorizon(double value) {
    if (SetProperty(skyHorizon_, value, Note<Self>{"SkyHorizon", &Self::SkyHorizonChanged})) Raise(Note<Self>{"SkyHorizonText", &Self::SkyHorizonTextChanged});
}
// Font, text scale and label background go through RebuildSkyLook, which also saves them;
// buildingSkyStyle_ holds it back while the saved values are loaded.
void FrameViewer::SetSkyFont(const QString& value) { SetProperty(skyFont_, value, Note<Self>{"SkyFont", &Self::SkyFontChanged}, {.Changed = &Self::RebuildSkyLook}); }
void FrameViewer::SetSkyTextScale(double value) { SetProperty(skyTextScale_, value, Note<Self>{"SkyTextScale", &Self::SkyTextScaleChanged}, {.Changed = &Self::RebuildSkyLook}); }
void FrameViewer::SetSkyLabelBackground(double value) { SetProperty(skyLabelBackground_, value, Note<Self>{"SkyLabelBackground", &Self::SkyLabelBackgroundChanged}, {.Changed = &Self::RebuildSkyLook}); }
void FrameViewer::SetSkyStyleOpen(bool value) { SetProperty(skyStyleOpen_, value, Note<Self>{"SkyStyleOpen", &Self::SkyStyleOpenChanged}); }
void FrameViewer::SetSkyBin(int value) { SetProperty(skyBin_, value, Note<Self>{"SkyBin", &Self::SkyBinChanged}); }
void FrameViewer::SetStarDbMissing(bool value) { SetProperty(starDbMissing_, value, Note<Self>{"StarDbMissing", &Self::StarDbMissingChanged}, {.Dependents = {{"HasStarDbPrompt", &Self::HasStarDbPromptChanged}}}); }
void FrameViewer::SetIsStarDbBusy(bool value) { SetProperty(isStarDbBusy_, value, Note<Self>{"IsStarDbBusy", &Self::IsStarDbBusyChanged}); }
void FrameViewer::SetStarDbProgress(double value) { SetProperty(starDbProgress_, value, Note<Self>{"StarDbProgress", &Self::StarDbProgressChanged}); }
void FrameViewer::SetStarDbText(const QString& value) { SetProperty(starDbText_, value, Note<Self>{"StarDbText", &Self::StarDbTextChanged}); }
// SetSaved is given the AppSettings member that belongs to the property. ShowSky and the horizon
// setters above use plain SetProperty and name no setting.
void FrameViewer::SetSkyConstellations(bool value) {
    SetSaved(skyConstellations_, value, Note<Self>{"SkyConstellations", &Self::SkyConstellationsChanged}, &AppSettings::SkyConstellations);
}
void FrameViewer::SetSkyObjects(bool value) {
    SetSaved(skyObjects_, value, Note<Self>{"SkyObjects", &Self::SkyObjectsChanged}, &AppSettings::SkyObjects);
}
void FrameViewer::SetSkyGrid(bool value) {
    SetSaved(skyGrid_, value, Note<Self>{"SkyGrid", &Self::SkyGridChanged}, &AppSettings::SkyGrid);
}
void FrameViewer::SetSkyNamedStars(bool value) {
    SetSaved(skyNamedStars_, value, Note<Self>{"SkyNamedStars", &Self::SkyNamedStarsChanged}, &AppSettings::SkyNamedStars);
}
void FrameViewer::SetSkyDetected(bool value) {
    SetSaved(skyDetected_, value, Note<Self>{"SkyDetected", &Self::SkyDetectedChanged}, &AppSettings::SkyDetected);
}
void FrameViewer::SetSkyCompass(bool value) {
    SetSaved(skyCompass_, value, Note<Self>{"SkyCompass", &Self::SkyCompassChanged}, &AppSettings::SkyCompass);
}
void FrameViewer::SetSkyVisibleOnly(bool value) {
    SetSaved(skyVisibleOnly_, value, Note<Self>{"SkyVisibleOnly", &Self::SkyVisibleOnlyChanged}, &AppSettings::SkyVisibleOnly);
}
void FrameViewer::SetSkyDensity(double value) {
    SetSaved(skyDensity_, value, Note<Self>{"SkyDensity", &Self::SkyDensityChanged}, &AppSettings::SkyDensity);
}

void FrameViewer::SaveSettings() { AppSettings::Current().Save(); }

void FrameViewer::SetSkyAnnotationData(std::shared_ptr<const engine::catalog::SkyAnnotations> value) {
    // Compares pointers, not contents: a new object with equal annotations still counts as a
    // change.
    if (value == skyAnnotations_) return;
    // Sent before the member is replaced, so a listener can still read the old value.
    emit PropertyChanging(PropertyNameObject("SkyAnnotationData"));
    skyAnnotations_ = std::move(value);
    Raise(Note<Self>{"SkyAnnotationData", &Self::SkyAnnotationDataChanged});
}
void FrameViewer::SetHasSkyData(bool value) {
    SetProperty(hasSkyData_, value, Note<Self>{"HasSkyData", &Self::HasSkyDataChanged});
    AnnounceCanAnnotate();  // also when unchanged: the frame behind it may be another
}

// Also true without sky data when the host can measure the shown frame on demand, which is what
// SetShowSky then asks for.
bool FrameViewer::CanAnnotate() const { return hasSkyData_ || host_->NeedsMeasuringForSky(); }

void FrameViewer::AnnounceCanAnnotate() { Raise(Note<Self>{"CanAnnotate", &Self::CanAnnotateChanged}); }

// The stored value is a fraction: 0.35 reads "35%".
QString FrameViewer::SkyHorizonText() const { return Fmt(skyHorizon_ * 100, "0") + u'%'; }

// ---- optics tiles, field map, alignment ----

QVariantList FrameViewer::RegionTilesValue() const {
    QVariantList list;
    for (const RegionTile& tile : regionTiles_) {
        QVariantMap item;
        // A region without a picture becomes an empty variant rather than a null image, and the
        // tile keeps its place and label in the list.
        item.insert(QStringLiteral("image"), tile.Image.isNull() ? QVariant() : QVariant::fromValue(tile.Image));
        item.insert(QStringLiteral("label"), tile.Label);
        list.append(item);
    }
    return list;
}

void FrameViewer::SetRegionTiles(std::vector<RegionTile> tiles) {
    // Only two empty lists count as equal. Any other pair is announced without comparing the
    // tiles.
    if (tiles.empty() && regionTiles_.empty()) return;
    emit PropertyChanging(PropertyNameObject("RegionTiles"));
    // The new tiles are in place before the old ones are released, so the member never holds a
    // released picture.
    std::vector<RegionTile> previous = std::exchange(regionTiles_, std::move(tiles));
    for (RegionTile& tile : previous)
        if (!tile.Image.isNull()) LetGo(tile.Image);
    Raise(Note<Self>{"HasOptics", &Self::HasOpticsChanged});
    Raise(Note<Self>{"RegionTiles", &Self::RegionTilesChanged});
}

void FrameViewer::SetFieldMap(std::shared_ptr<const engine::FwhmMap> map) {
    if (map == fieldMap_) return;
    emit PropertyChanging(PropertyNameObject("FieldMap"));
    fieldMap_ = std::move(map);
    Raise(Note<Self>{"FieldMap", &Self::FieldMapChanged});
    Raise(Note<Self>{"HasOptics", &Self::HasOpticsChanged});
}

QVariant FrameViewer::ReferenceAlignValue() const {
    return referenceAlign_ ? QVariant::fromValue(*referenceAlign_) : QVariant();
}

void FrameViewer::SetReferenceAlign(const std::optional<QTransform>& value) {
    // All nine elements are compared exactly, so even a tiny shift of the alignment is announced.
    auto same = [](const QTransform& a, const QTransform& b) {
        return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() && a.m21() == b.m21() &&
               a.m22() == b.m22() && a.m23() == b.m23() && a.m31() == b.m31() && a.m32() == b.m32() &&
               a.m33() == b.m33();
    };
    // Two empty values are no change and neither are two equal transforms; going from empty to
    // set, or back, passes both tests and is announced.
    if (!value && !referenceAlign_) return;
    if (value && referenceAlign_ && same(*value, *referenceAlign_)) return;
    emit PropertyChanging(PropertyNameObject("ReferenceAlign"));
    referenceAlign_ = value;
    Raise(Note<Self>{"ReferenceAlign", &Self::ReferenceAlignChanged});
}

// ---- preview ----

void FrameViewer::OnOverlayChanged() { ShowPreviewAsync(screening_.SelectedRow()); }

void FrameViewer::OnHeroDisplayChanged() {
    NotifyStretchChanged();
    UpdateHistogramForPicture();
    RefreshHeaderAsync();
}

// Runs on a worker and touches no viewer member apart from the read counter. Everything the screen
// needs comes back in one Rendered, so the UI thread only has to assign it.
FrameViewer::Rendered FrameViewer::RenderPreview(const engine::FrameResult& result, const RenderOptions& options) {
    Rendered made;
    fileReads_.fetch_add(1);
    // Shared rather than local, because kept_ holds on to the decoded pixels for later
    // restretches.
    auto image = std::make_shared<engine::FitsImage>(FitsReader::Read(result.Path, false));
    std::vector<engine::StarMark> marks;
    if (options.Whiskers || options.ProfileStars) marks = engine::MarksOf(result.Stars);
    // Kept together with the width they were made for, so a restretch at that width needs only a
    // new curve.
    auto statistics = std::make_shared<const engine::Stretch::Statistics>(
        Preview::CurveStatistics(*image, options.MaxWidth));
    const auto curve = CurveFor(*statistics, options.Stretch);
    engine::PreviewImage drawn = Preview::Render(*image, marks, options.MaxWidth, options.ProfileStars, options.Whiskers,
                                                 &curve, options.Threshold, kTarget, kShadowClip);
    // An ordinary picture is shown in its own colours, stretched only when it is too dark to see.
    const bool isPicture = FitsReader::IsPicture(result.Path);
    // For an ordinary picture the stretched drawing made above is replaced by the colour preview,
    // and DarkPictureStretched later picks the caption.
    if (isPicture) {
        made.DarkPictureStretched = !PictureFiles::IsDisplayReady(result.Path, *image);
        drawn = PictureFiles::ColourPreview(result.Path, options.MaxWidth, *image);
    }
    // The overlay's visibility test reads the preview as drawn, before night vision tints it.
    made.Luminance = {result.Path, engine::catalog::DsoVisibility::Luminance(drawn, 2048), drawn.Width};
    made.Picture = FrameImages::ToBitmap(drawn);
    auto source = std::make_shared<engine::HistogramSource>(
        engine::HistogramSource::From(image->Pixels, image->Width, image->Height));
    auto levels = std::make_shared<const engine::HistogramLevels>(engine::HistogramLevels::Of(*source));
    // A picture's histogram is its plain values: no preview curve was laid on them.
    made.Histogram = std::make_shared<engine::HistogramData>(
        isPicture ? engine::HistogramSource::With(*source, nullptr, kScaleMax)
                  : engine::HistogramLevels::With(*source, *levels, curve, kScaleMax));
    // Without stars the profile, field map and tiles stay empty, which ShowPreviewAsync turns into
    // blank panes and a caption.
    if (!result.Stars.empty()) {
        auto [profile, used] = engine::StarProfile::Stack(*image, result.Stars, 12, 14, 300);
        made.StarsUsed = used;
        // With no usable star there is no profile picture, but StarsUsed still carries the 0 to
        // the caption.
        if (used > 0) made.Profile = FrameImages::ToBitmap(profile);
        if (auto map = engine::FieldMapper::Map(result.Stars, image->Width, image->Height, result.PixelScale, 6))
            made.FieldMap = std::make_shared<engine::FwhmMap>(std::move(*map));
        const auto regions = engine::FieldMapper::Regions(*image, result.Stars, 10, 6);
        const auto holding = std::count_if(regions.begin(), regions.end(), [](const auto& r) { return r.StarCount > 0; });
        // Tiles appear only when at least seven regions hold a star. With six there are none; with
        // seven, the regions without stars still get a labelled tile with no image, so the order
        // of the regions is kept.
        if (holding >= 7) {
            for (const engine::RegionProfile& region : regions)
                made.Tiles.push_back({region.StarCount > 0 ? FrameImages::ToBitmap(region.Profile) : QImage(),
                                      ViewerTexts::RegionLabel(region, result.PixelScale.has_value(),
                                                               result.PixelScale.value_or(0))});
        }
    }
    // Marks, statistics and levels are moved out here, so nothing below may use them. The image
    // and the histogram are shared, not copied.
    made.Kept = {image,          result.Path,   source, std::move(marks), isPicture,
                 made.Histogram, std::move(statistics), options.MaxWidth, std::move(levels)};
    return made;
}

Async FrameViewer::ShowPreviewAsync(std::shared_ptr<FrameRow> row) {
    // Every call takes a new number, even one that only clears the screen. A render still running
    // for an earlier frame finds its number outdated when it resumes and leaves the screen alone.
    const int generation = ++previewGeneration_;
    ++previewPasses_;
    RefreshHeaderAsync();
    auto clearOptics = [this] {
        SetRegionTiles({});
        SetFieldMap(nullptr);
        SetOpticsCaption({});
    };
    // Nothing of an earlier frame stays on screen: no picture, profile or optics, only the caption.
    auto clearPicture = [this, clearOptics](const QString& caption) {
        SetPreview({});
        SetHeroDisplay({});
        SetStarProfile({});
        SetStarProfileCaption({});
        clearOptics();
        ForgetDisplayFrame();
        SetPreviewCaption(caption);
    };
    // A null row clears everything with an empty caption; an unreadable one shows its error text
    // instead.
    if (!row || row->HasError()) {
        clearPicture(row ? row->ErrorText() : QString());
        Raise(Note<Self>{"HasHeader", &Self::HasHeaderChanged});
        co_return;
    }
    // Playback shows the small cached picture and skips profile and optics. A null picture, from
    // an unreadable frame, leaves the one before on screen. kept_ is not replaced here, and
    // StretchAvailable is false while playing.
    if (isPlaying_) {
        const QFuture<QImage> fetch = GetPlaybackFrameAsync(row);
        QImage picture = co_await Await(this, fetch);
        if (generation != previewGeneration_ || picture.isNull()) co_return;
        SetPreview(picture);
        SetHeroDisplay(picture);
        SetPreviewCaption(QStringLiteral("Playing - ") + row->ShortName());
        SetStarProfile({});
        SetStarProfileCaption(QStringLiteral("Star profile pauses while the series plays."));
        clearOptics();
        co_return;
    }
    SetPreviewCaption(QStringLiteral("Rendering…"));
    // INT_MAX stands for no width limit, so full resolution follows the same path as the normal
    // preview.
    const RenderOptions options = HeroOptions(fullResolution_ ? INT_MAX : kPreviewWidth);
    // The worker holds the result through this pointer, so the row may leave the table while the
    // render runs.
    const engine::FramePtr result = row->Shared();
    // Futures are named before they are awaited: temporaries inside a co_await are not safe with
    // every compiler this code meets.
    const QFuture<Rendered> render =
        BackgroundTasks::Run([result, options] { return RenderPreview(*result, options); }).Observe();
    Rendered made;
    try {
        made = co_await Await(this, render);
    } catch (const std::exception& error) {
        // The frame that was on show goes too: what is drawn is never another frame's picture.
        // The reason reads as the frame list gives it once a scan has read the file.
        if (generation == previewGeneration_)
            clearPicture(QStringLiteral("Preview unavailable: ") +
                         QString::fromStdString(FrameScan::PlainError(engine::DescribeFailure(error), result->Path)));
        co_return;
    }
    // Checked after the await and before any member is written, since the selection may have
    // changed meanwhile.
    if (generation != previewGeneration_) {
        // A newer pass owns the screen: this one's pictures go.
        LetGo(made.Picture);
        LetGo(made.Profile);
        for (RegionTile& tile : made.Tiles)
            if (!tile.Image.isNull()) LetGo(tile.Image);
        co_return;
    }
    SetPreview(made.Picture);
    SetHeroDisplay(made.Picture);
    kept_ = std::move(made.Kept);
    // The frame drawn behind a colour stack on screen leaves the stack's histogram be.
    if (host_->StackShown() && !host_->ShownColourPicture().isNull()) UpdateHistogramForPicture();
    else SetHistogram(made.Histogram);
    // SetHeroDisplay already announced the stretch, but at that moment kept_ still held the
    // earlier frame. This second call lets the controls see the new one.
    NotifyStretchChanged();
    skyLuminance_ = std::move(made.Luminance);
    UpdateSkyOverlay();
    QString caption;
    // Taken from the scan's result, not from this render: it is the number of stars the verdict
    // was based on.
    const int shapeStars = result->NShapeStars;
    if (kept_->IsPicture)
        caption = made.DarkPictureStretched
                      ? QStringLiteral("A dark picture, shown stretched (one curve for the three colors).")
                      : QStringLiteral("The picture as it is. Annotate names what is in it.");
    else if (showWhiskers_ && showProfileStars_)
        caption = QStringLiteral("Rings mark the ") + QString::number(shapeStars) +
                  QStringLiteral(" stars behind the verdict; whiskers show each one's elongation (red above ") +
                  Fmt(host_->TrailPercentLimit(), "0") + QStringLiteral("% longer than wide).");
    else if (showWhiskers_)
        caption = QStringLiteral("Whisker overlay on: green = round star, red = over ") +
                  Fmt(host_->TrailPercentLimit(), "0") + QStringLiteral("% longer than wide.");
    else if (showProfileStars_)
        caption = QStringLiteral("Rings mark the ") + QString::number(shapeStars) +
                  QStringLiteral(" stars used for the trailing check and the star profile.");
    else
        caption = QStringLiteral("Auto-stretched preview. Turn on Whiskers or Profile stars to see which stars were measured.");
    SetPreviewCaption(caption);
    SetStarProfile(made.Profile);
    SetStarProfileCaption(ViewerTexts::DescribeElongation(*result, made.StarsUsed));
    // Read before the tiles are moved away in the next statement; the optics caption still needs
    // it.
    const bool hasTiles = !made.Tiles.empty();
    SetRegionTiles(std::move(made.Tiles));
    SetFieldMap(made.FieldMap);
    // Tiles speak for themselves and get no caption. A map without tiles shows the map's own text,
    // and with neither the caption says that too few stars were measured.
    SetOpticsCaption(made.FieldMap && !hasTiles ? QString::fromStdString(made.FieldMap->Text)
                     : hasTiles                 ? QString()
                                                : QStringLiteral("Too few measured stars to map the field."));
    // Options may have changed since the reference was drawn. The call returns at once when there
    // is no reference or its signature still fits.
    const QFuture<void> reference = RefreshReferenceAsync().Future;
    co_await Await(this, reference);
}

void FrameViewer::SchedulePreviewRefresh() {
    // Each call stops the one before and starts its own timer. Three calls within the delay set
    // three timers; the first two find their source stopped and only the third renders.
    if (refreshCancel_) refreshCancel_->request_stop();
    auto cancel = std::make_shared<std::stop_source>();
    refreshCancel_ = cancel;
    QTimer::singleShot(kRefreshDelayMs, this, [this, cancel] {
        if (cancel->stop_requested()) return;  // a newer call came
        ShowPreviewAsync(screening_.SelectedRow());
    });
}

Async FrameViewer::SetFullResolutionAsync(bool on) {
    if (fullResolution_ == on) co_return;
    fullResolution_ = on;
    // The trim's test captures these shared flags and not this object, so it stays valid if the
    // viewer is gone by the time it runs. Memory is trimmed only when neither a scan nor a stack
    // is running.
    auto busy = busy_;
    auto stacking = host_->StackRunning();
    MemoryTrim::Soon([busy, stacking] { return !busy->load() && !stacking->load(); }, kTrimDelayMs);
    // Whatever is on screen is drawn again at the new size: the selected frame (also while a
    // stack builds up), or the shown stack.
    QFuture<void> redraw;
    // The stack is redrawn only when it is on screen and finished; while it still builds up, the
    // selected frame is drawn instead.
    if (!host_->StackShown() || host_->IsStacking()) redraw = ShowPreviewAsync(screening_.SelectedRow()).Future;
    else redraw = host_->RedrawStackAsync().Future;
    co_await Await(this, redraw);
}

// ---- reference and best frame ----

QString FrameViewer::RenderSignature() const {
    // Names every setting that changes how a frame is drawn. The play cache and the reference
    // compare it to tell whether their pictures are outdated, so a new drawing option has to be
    // added here too or old pictures would stay in use.
    return ViewerTexts::RenderSignature(showWhiskers_, showProfileStars_, host_->TrailThreshold(), fullResolution_,
                                       CurrentStretch());
}

// Takes the width from the caller because previews and playback draw the same settings at
// different sizes.
RenderOptions FrameViewer::HeroOptions(int width) const {
    return {showWhiskers_, showProfileStars_, host_->TrailThreshold(), width, CurrentStretch()};
}

// The lighter render for playback and references: the picture alone, without profile, optics or
// histogram. Runs on a worker, and a file that cannot be read throws to the caller.
QImage FrameViewer::RenderHero(const engine::FrameResult& result, const std::string& path, const RenderOptions& options) {
    fileReads_.fetch_add(1);
    const engine::FitsImage image = FitsReader::Read(path, false);
    std::vector<engine::StarMark> marks;
    if (options.Whiskers || options.ProfileStars) marks = engine::MarksOf(result.Stars);
    return Draw(image, marks, options, CurveFor(image, options.MaxWidth, options.Stretch));
}

void FrameViewer::SetReference() {
    const auto row = screening_.SelectedRow();
    if (preview_.isNull() || !row) return;
    // Pins the picture already on screen, so nothing is read or drawn again.
    SetReferencePreview(preview_);
    SetReferencePath(QString::fromStdString(row->Result().Path));
    // Marks the pinned picture as current, so the next refresh does not redraw it before a setting
    // changes.
    referenceSignature_ = RenderSignature();
    SetReferenceLabel(QStringLiteral("ref: ") + row->ShortName());
}

void FrameViewer::ClearReference() {
    // The old signature may stay: RefreshReferenceAsync stops at the empty path, and both ways of
    // pinning write a new signature.
    SetReferencePreview({});
    SetReferencePath({});
    SetReferenceLabel({});
}

std::shared_ptr<FrameRow> FrameViewer::BestInSession(const FrameRow& row) const {
    return ViewerTexts::BestInSession(row, screening_.AllRows());
}

bool FrameViewer::CanCompareWithBest() const {
    if (isPlaying_) return false;
    const auto row = screening_.SelectedRow();
    // Offered only for a rejected frame whose session has a best frame to set against it.
    return row && row->Verdicts().Verdict == "bad" && BestInSession(*row) != nullptr;
}

QFuture<bool> FrameViewer::PinBestAsync() {
    // The promise is shared with the coroutine, so it outlives this call. The body may finish
    // before it returns, for example without a best frame, and the future then already holds its
    // result.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    PinBestBody(promise);
    return future;
}

Async FrameViewer::PinBestBody(std::shared_ptr<QPromise<bool>> promise) {
    const auto selected = screening_.SelectedRow();
    const auto best = selected ? BestInSession(*selected) : nullptr;
    // No best frame is an ordinary "false" without a message; only a failed read also sets the
    // status line. Each way out adds a result and finishes, since a caller waits on the future.
    if (!best) {
        promise->addResult(false);
        promise->finish();
        co_return;
    }
    // Taken before the render. If a setting changes while the worker draws, the stored signature
    // no longer matches and the next refresh draws the reference again.
    const QString signature = RenderSignature();
    const RenderOptions options = HeroOptions(fullResolution_ ? INT_MAX : kPreviewWidth);
    const engine::FramePtr result = best->Shared();
    const QFuture<QImage> render =
        BackgroundTasks::Run([result, options] { return RenderHero(*result, result->Path, options); }).Observe();
    QImage picture;
    try {
        picture = co_await Await(this, render);
    } catch (const std::exception& error) {
        host_->SetStatus(QStringLiteral("Could not read the best frame: ") + QString::fromUtf8(error.what()), true);
        promise->addResult(false);
        promise->finish();
        co_return;
    }
    SetReferencePreview(picture);
    SetReferencePath(QString::fromStdString(result->Path));
    referenceSignature_ = signature;
    SetReferenceLabel(QStringLiteral("best: ") + best->ShortName());
    promise->addResult(true);
    promise->finish();
}

std::shared_ptr<FrameRow> FrameViewer::RowOfPath(const std::string& path) const {
    for (const auto& row : screening_.AllRows())
        if (row && row->Result().Path == path) return row;
    return nullptr;
}

Async FrameViewer::RefreshReferenceAsync() {
    if (referencePath_.isEmpty()) co_return;
    const QString signature = RenderSignature();
    // The pinned picture already has the current look, so the file need not be read again.
    if (referenceSignature_ == signature) co_return;
    const QString path = referencePath_;
    const auto row = RowOfPath(path.toStdString());
    // When the pinned frame is no longer among the rows, the reference keeps the picture it has.
    if (!row) co_return;
    const RenderOptions options = HeroOptions(fullResolution_ ? INT_MAX : kPreviewWidth);
    const engine::FramePtr result = row->Shared();
    const QFuture<QImage> render =
        BackgroundTasks::Run([result, options] { return RenderHero(*result, result->Path, options); }).Observe();
    QImage picture;
    try {
        picture = co_await Await(this, render);
    } catch (...) {
        // The old picture and the old signature stay, so the next refresh tries again.
        co_return;
    }
    if (referencePath_ != path) {
        LetGo(picture);  // the reference changed meanwhile
        co_return;
    }
    SetReferencePreview(picture);
    referenceSignature_ = signature;
}

// ---- playback ----

void FrameViewer::LetGo(QImage& picture) {
    // Counts the release and drops this handle only. QImage shares its pixels by reference count,
    // so another copy, such as the one on screen, stays valid.
    ++picturesLetGo_;
    picture = {};
}

bool FrameViewer::IsInUse(const QImage& picture) const {
    if (picture.isNull()) return false;
    return SameValue(picture, preview_) || SameValue(picture, heroDisplay_) || SameValue(picture, referencePreview_);
}

QImage FrameViewer::Lookup(const std::string& path) {
    const QString signature = RenderSignature();
    // The cache holds pictures of one look at a time: any change of the signature empties it
    // whole. A miss is a null image.
    if (playSignature_ != signature) {
        ClearPlayCache();
        // Must follow ClearPlayCache, which wipes the signature too.
        playSignature_ = signature;
    }
    const auto at = playCache_.find(path);
    return at == playCache_.end() ? QImage() : at->second;
}

QImage FrameViewer::Remember(const std::string& path, QImage picture) {
    // Two requests for the same path can both render, for example playback and prefetch. The first
    // picture stored wins, so both callers end up with the same one.
    if (const auto at = playCache_.find(path); at != playCache_.end()) {
        LetGo(picture);
        return at->second;
    }
    playCache_.emplace(path, picture);
    playKeys_.push_back(path);
    // The oldest stored picture goes first, whatever was looked up since: with kPlayCacheSize
    // entries held, one more drops the first that came in. playKeys_ carries that order and must
    // change together with playCache_.
    while (int(playKeys_.size()) > kPlayCacheSize) {
        const std::string oldest = std::move(playKeys_.front());
        playKeys_.pop_front();
        auto node = playCache_.extract(oldest);
        if (node.empty()) continue;
        QImage& dropped = node.mapped();
        // A picture on screen stays alive with the screen; only the cache lets it go.
        if (!IsInUse(dropped) && !SameValue(dropped, picture)) LetGo(dropped);
    }
    return picture;
}

void FrameViewer::ClearPlayCache() {
    // Pictures still on screen are not counted as let go; the map drops its own handle to them
    // below.
    for (auto& [path, picture] : playCache_)
        if (!IsInUse(picture)) LetGo(picture);
    playCache_.clear();
    playKeys_.clear();
    playSignature_.clear();
}

QFuture<QImage> FrameViewer::GetPlaybackFrameAsync(std::shared_ptr<FrameRow> row) {
    if (!row) return QtFuture::makeReadyFuture(QImage());
    const std::string path = row->Result().Path;
    QImage cached = Lookup(path);
    if (!cached.isNull()) return QtFuture::makeReadyFuture(cached);
    // Rows with a read error give a null picture at once, without starting a worker.
    if (row->HasError()) return QtFuture::makeReadyFuture(QImage());
    const RenderOptions options = HeroOptions(kPlaybackWidth);
    const engine::FramePtr result = row->Shared();
    // Copied so that the worker can count without touching this object.
    auto counter = playbackRenders_;
    // Only the drawing runs on the worker. Remember runs in the continuation on the UI thread,
    // because the play cache has no lock.
    return ThenOnUi(QtConcurrent::run([result, options, counter] {
               counter->fetch_add(1);
               try {
                   return RenderHero(*result, result->Path, options);
               } catch (...) {
                   return QImage();  // an unreadable frame plays as a gap
               }
           }),
        this, [this, path](QImage picture) { return picture.isNull() ? picture : Remember(path, picture); });
}

void FrameViewer::PrefetchAroundIndex(int rowIndex, int count) {
    const auto& rows = host_->TableRows();
    // An index outside the table passes a null row, which still stops the earlier prefetch and
    // then fetches nothing.
    PrefetchAround(rowIndex >= 0 && rowIndex < int(rows.size()) ? rows[size_t(rowIndex)] : nullptr, count);
}

void FrameViewer::PrefetchAround(const std::shared_ptr<FrameRow>& row, int count) {
    // Stopped before the checks below, so the earlier prefetch ends even when no new one starts.
    if (prefetchCancel_) prefetchCancel_->request_stop();
    auto cancel = std::make_shared<std::stop_source>();
    prefetchCancel_ = cancel;
    const auto& rows = host_->TableRows();
    if (!row || rows.empty()) return;
    const auto at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end()) return;
    const size_t index = size_t(at - rows.begin());
    // At most all the other rows, so the current frame is not fetched as its own successor.
    const size_t n = size_t(std::min(count, int(rows.size()) - 1));
    std::vector<std::shared_ptr<FrameRow>> ahead;
    // Wraps past the end of the table as playback of a loop needs: with 5 rows, index 3 and count
    // 3 it takes rows 4, 0 and 1.
    for (size_t k = 1; k <= n; ++k) ahead.push_back(rows[(index + k) % rows.size()]);
    PrefetchBody(std::move(ahead), cancel);
}

// Rows and stop source are taken by value, so the coroutine owns them across its awaits.
Async FrameViewer::PrefetchBody(std::vector<std::shared_ptr<FrameRow>> rows, std::shared_ptr<std::stop_source> cancel) {
    for (const auto& row : rows) {
        // Frames are fetched one after another and the stop is seen between them; one already
        // being drawn finishes and still enters the cache.
        if (cancel->stop_requested()) co_return;
        const QFuture<QImage> fetch = GetPlaybackFrameAsync(row);
        co_await Await(this, fetch);
    }
}

void FrameViewer::StopPlaybackWork() {
    if (prefetchCancel_) prefetchCancel_->request_stop();
    prefetchCancel_.reset();
}

// ---- blink alignment ----

FrameViewer::FrameStars FrameViewer::StarsOfFrame(StarCache& cache, const FrameRow& row) {
    const engine::FrameResult& result = row.Result();
    // Stars from the scan are used as they are. Only a frame without stars or without a known
    // width goes on to the cache and the file.
    if (!result.Stars.empty() && result.Width > 0) return {result.Stars, result.Width, result.Height};
    {
        // Held only while the map is looked at, not while the file is read and searched, so other
        // frames are not kept waiting.
        std::lock_guard lock(cache.Lock);
        if (const auto at = cache.Found.find(result.Path); at != cache.Found.end()) return at->second;
    }
    FrameStars found;
    const engine::FitsImage image = FitsReader::Read(result.Path, false);
    // NaN and infinite pixels are skipped, as one infinite value would otherwise become the
    // maximum handed to SaturationLevel. With no finite pixel above zero it stays 0.
    double largest = 0;
    for (float v : image.Pixels)
        if (std::isfinite(v) && v > largest) largest = v;
    const auto background = engine::StarDetector::ComputeTileBackground(image, 256);
    found.Stars = engine::StarDetector::Detect(image, background, 5, 5000,
                                               engine::StarDetector::SaturationLevel(image, largest), 5, 0.4);
    found.Width = image.Width;
    found.Height = image.Height;
    std::lock_guard lock(cache.Lock);
    // If another thread has stored the same frame meanwhile, emplace keeps that entry and it is
    // the one returned, so all callers get the same stars.
    return cache.Found.emplace(result.Path, std::move(found)).first->second;
}

// ---- stretch ----

StretchSetting FrameViewer::CurrentStretch() const {
    // Strength and black are used as stored, while the white slider's position is first converted
    // to a fraction. The render options and the signature both start from this value.
    return {stretchStrength_, stretchBlack_, DisplayStretch::WhiteFraction(stretchWhite_)};
}

bool FrameViewer::StretchIsAuto() const { return DisplayStretch::IsAuto(stretchStrength_, stretchBlack_, stretchWhite_); }
QString FrameViewer::StretchStrengthText() const { return DisplayStretch::StrengthText(stretchStrength_); }
QString FrameViewer::StretchBlackText() const { return DisplayStretch::BlackText(stretchBlack_); }
QString FrameViewer::StretchWhiteText() const { return DisplayStretch::WhiteText(stretchWhite_); }

bool FrameViewer::StretchAvailable() const {
    if (!kept_ || host_->StackShown() || isPlaying_ || kept_->IsPicture || isShowingReference_) return false;
    const auto row = screening_.SelectedRow();
    // kept_ may still belong to the previous frame while a new one renders. Comparing the paths
    // keeps a slider move from redrawing the wrong frame.
    return row && row->Result().Path == kept_->Path;
}

QString FrameViewer::StretchNote() const {
    if (StretchAvailable()) return {};
    // The first matching reason wins: with a stack on screen its note shows even while a series
    // plays. If only the render is still pending, the note stays empty.
    if (host_->StackShown())
        return (host_->ColourPictureShown() ? QStringLiteral("A color picture") : QStringLiteral("A stack")) +
               QStringLiteral(" is on screen. Its stretch is its own - the controls act on single frames.");
    if (kept_ && kept_->IsPicture) return QStringLiteral("A picture is shown as it is.");
    if (isPlaying_) return QStringLiteral("The stretch is applied to the frames as they play.");
    return {};
}

void FrameViewer::NotifyStretchChanged() {
    Raise(Note<Self>{"StretchIsAuto", &Self::StretchIsAutoChanged});
    Raise(Note<Self>{"StretchStrengthText", &Self::StretchStrengthTextChanged});
    Raise(Note<Self>{"StretchBlackText", &Self::StretchBlackTextChanged});
    Raise(Note<Self>{"StretchWhiteText", &Self::StretchWhiteTextChanged});
    Raise(Note<Self>{"StretchAvailable", &Self::StretchAvailableChanged});
    Raise(Note<Self>{"StretchNote", &Self::StretchNoteChanged});
}

void FrameViewer::OnStretchChanged() {
    // The texts follow the slider at once; the picture follows after the delay in RestretchAsync.
    NotifyStretchChanged();
    RestretchAsync();
}

void FrameViewer::ResetStretch() {
    // Both flags are worked out before the setters run, as afterwards every value equals its
    // default.
    const bool changed = stretchStrength_ != DisplayStretch::kStrength || stretchBlack_ != DisplayStretch::kBlack ||
                         stretchWhite_ != DisplayStretch::kWhite;
    const bool whiteChanges = stretchWhite_ != DisplayStretch::kWhite;
    // While set, RestretchAsync returns at once, so the first two setters change values without
    // starting a redraw.
    stretchBatch_ = true;
    SetStretchStrength(DisplayStretch::kStrength);
    SetStretchBlack(DisplayStretch::kBlack);
    stretchBatch_ = false;
    SetStretchWhite(DisplayStretch::kWhite);  // redraws when the white point moved
    // The white setter starts a redraw only if white moved. When just strength was changed,
    // changed is true and whiteChanges false, and this call does the one redraw.
    if (changed && !whiteChanges) RestretchAsync();
}

Async FrameViewer::RestretchAsync() {
    if (stretchBatch_) co_return;
    const int generation = ++restretchGeneration_;
    co_await DelayAwaiter{this, kRestretchDelayMs};  // rapid slider moves collapse into one render
    // Only the latest call gets past here, and only if the frame on screen can still be stretched
    // after the wait.
    if (generation != restretchGeneration_ || !StretchAvailable()) co_return;
    // Remembers which preview pass the redraw starts from, so a result for a frame replaced
    // meanwhile is thrown away below.
    const int preview = previewGeneration_;
    // A copy for the worker, because ShowPreviewAsync may replace kept_ while it draws; the pixels
    // are shared, not duplicated.
    const KeptFrame kept = *kept_;
    const RenderOptions options = HeroOptions(fullResolution_ ? INT_MAX : kPreviewWidth);
    ++restretches_;
    struct Redrawn {
        QImage Picture;
        std::shared_ptr<const engine::HistogramData> Histogram;
    };
    const QFuture<Redrawn> redraw = BackgroundTasks::Run([kept, options] {
                                            // The stored statistics fit only the width they were
                                            // made for. A frame drawn at kPreviewWidth and now
                                            // wanted at full width has them worked out afresh from
                                            // its pixels.
                                            const auto curve =
                                                kept.CurveStatistics && kept.CurveWidth == options.MaxWidth
                                                    ? CurveFor(*kept.CurveStatistics, options.Stretch)
                                                    : CurveFor(*kept.Image, options.MaxWidth, options.Stretch);
                                            const engine::HistogramLevels none;
                                            return Redrawn{Draw(*kept.Image, kept.Marks, options, curve),
                                                           std::make_shared<engine::HistogramData>(
                                                               engine::HistogramLevels::With(
                                                                   *kept.Source, kept.Levels ? *kept.Levels : none,
                                                                   curve, kScaleMax))};
                                        }).Observe();
    Redrawn made;
    try {
        made = co_await Await(this, redraw);
    } catch (const std::exception& error) {
        host_->SetStatus(QStringLiteral("Could not redraw the picture: ") + QString::fromUtf8(error.what()), true);
        co_return;
    }
    if (generation != restretchGeneration_ || preview != previewGeneration_ || !StretchAvailable()) {
        LetGo(made.Picture);
        co_return;
    }
    // Asked before SetPreview replaces the picture compared with. When the hero shows something
    // else, only the preview changes.
    const bool heroShowsPreview = SameValue(heroDisplay_, preview_);
    SetPreview(made.Picture);
    if (heroShowsPreview) SetHeroDisplay(made.Picture);
    // Kept up to date too, since UpdateHistogramForPicture falls back to this histogram when a
    // colour stack leaves the screen.
    kept_->Histogram = made.Histogram;
    SetHistogram(made.Histogram);
    const QFuture<void> reference = RefreshReferenceAsync().Future;
    co_await Await(this, reference);
}

// ---- histogram ----

void FrameViewer::SetHistogram(std::shared_ptr<const engine::HistogramData> value) {
    if (value == histogram_) return;
    emit PropertyChanging(PropertyNameObject("Histogram"));
    histogram_ = std::move(value);
    // histogram_ already holds the new value here, so every derived property read in response sees
    // it.
    OnHistogramChanged();
    Raise(Note<Self>{"Histogram", &Self::HistogramChanged});
}

void FrameViewer::OnHistogramChanged() {
    // The properties below are read from histogram_ and have no setter of their own, so a new one
    // has to be announced here or its binding would keep the old value.
    Raise(Note<Self>{"HasHistogram", &Self::HasHistogramChanged});
    Raise(Note<Self>{"HistogramRaw", &Self::HistogramRawChanged});
    Raise(Note<Self>{"HistogramStretched", &Self::HistogramStretchedChanged});
    Raise(Note<Self>{"HistogramBlack", &Self::HistogramBlackChanged});
    Raise(Note<Self>{"HistogramMid", &Self::HistogramMidChanged});
    Raise(Note<Self>{"HistogramWhite", &Self::HistogramWhiteChanged});
    Raise(Note<Self>{"HistogramSky", &Self::HistogramSkyChanged});
    Raise(Note<Self>{"HistogramChannels", &Self::HistogramChannelsChanged});
    Raise(Note<Self>{"HistogramHasFile", &Self::HistogramHasFileChanged});
    Raise(Note<Self>{"HistogramStretchedLabel", &Self::HistogramStretchedLabelChanged});
    Raise(Note<Self>{"HistogramCaption", &Self::HistogramCaptionChanged});
    Raise(Note<Self>{"HistogramRangeText", &Self::HistogramRangeTextChanged});
}

namespace {
// Tells "no histogram" apart from a mark at 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

double FrameViewer::HistogramBlack() const { return histogram_ ? histogram_->BlackMark : kNaN; }
double FrameViewer::HistogramMid() const { return histogram_ ? histogram_->MidMark : kNaN; }
double FrameViewer::HistogramWhite() const { return histogram_ ? histogram_->WhiteMark : kNaN; }
double FrameViewer::HistogramSky() const { return histogram_ ? histogram_->MedianMark : kNaN; }

QString FrameViewer::HistogramStretchedLabel() const {
    return histogram_ && histogram_->IsPicture ? QStringLiteral("The picture") : QStringLiteral("After the stretch");
}

void FrameViewer::UpdateHistogramForPicture() {
    // A colour stack on screen is described by its own picture, not by the frame behind it.
    if (host_->StackShown()) {
        const QImage colour = host_->ShownColourPicture();
        if (!colour.isNull()) {
            // Equal cache keys mean the same image contents, so the histogram is counted once per
            // stack picture and not on every call.
            if (!colourHistogram_ || colourHistogramKey_ != colour.cacheKey()) {
                colourHistogram_ = PictureHistogram(colour);
                colourHistogramKey_ = colour.cacheKey();
            }
            if (colourHistogram_) {
                SetHistogram(colourHistogram_);
                return;
            }
        }
    }
    colourHistogram_.reset();
    colourHistogramKey_ = 0;
    // Puts the frame's own histogram back only if a picture's is on show. An ordinary frame's
    // histogram is left alone.
    if (histogram_ && histogram_->IsPicture) SetHistogram(kept_ ? kept_->Histogram : nullptr);
}

std::shared_ptr<const engine::HistogramData> FrameViewer::PictureHistogram(const QImage& picture) {
    if (picture.isNull()) return nullptr;
    // The counting reads four bytes per pixel, so other formats are converted first; a failed
    // conversion gives a null image and no histogram.
    const QImage bgra = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                            ? picture
                            : picture.convertToFormat(QImage::Format_RGB32);
    if (bgra.isNull()) return nullptr;
    // A view into bgra, not a copy, so bgra must live until the counting is done. The bytes per
    // line are passed along because rows can be longer than the width alone gives.
    const std::span<const uint8_t> bytes(bgra.constBits(), size_t(bgra.sizeInBytes()));
    return std::make_shared<engine::HistogramData>(
        engine::HistogramData::OfPicture(bytes, bgra.width(), bgra.height(), int32_t(bgra.bytesPerLine())));
}

void FrameViewer::ForgetDisplayFrame() {
    // Dropped first, so that the notices below already find the stretch unavailable.
    kept_.reset();
    SetHistogram(nullptr);
    NotifyStretchChanged();
}

// ---- header pane ----

void FrameViewer::OnHeaderOpenChanged() {
    // A closed pane reads no files, so opening it has to catch up with the current selection.
    if (headerOpen_) RefreshHeaderAsync();
}

void FrameViewer::ApplyHeaderFilter() {
    // headerShown_ is derived from headerLines_ and the filter text, so this has to run after
    // either changes.
    headerShown_ = ViewerTexts::FilterHeader(headerLines_, headerFilter_);
    Raise(Note<Self>{"HeaderShown", &Self::HeaderShownChanged});
    Raise(Note<Self>{"HeaderCountText", &Self::HeaderCountTextChanged});
}

QStringList FrameViewer::HeaderShownTexts() const {
    QStringList texts;
    for (const auto& line : headerShown_) texts.append(line->Text());
    return texts;
}

QVariantList FrameViewer::HeaderShownCards() const {
    QVariantList cards;
    for (const auto& line : headerShown_)
        cards.append(QVariantMap{{QStringLiteral("Keyword"), line->Keyword},
                                 {QStringLiteral("Value"), line->Value},
                                 {QStringLiteral("HasValue"), line->HasValue()},
                                 {QStringLiteral("Comment"), line->Comment},
                                 {QStringLiteral("HasComment"), line->HasComment()}});
    return cards;
}

QString FrameViewer::HeaderCountText() const {
    return ViewerTexts::HeaderCountText(int(headerShown_.size()), int(headerLines_.size()), headerFilter_);
}

QString FrameViewer::HeaderTitleFor(const FrameRow& row) const {
    QString title = row.ShortName();
    if (host_->StackShown()) title += QStringLiteral(" - the selected frame (a stack is on screen)");
    return title;
}

Async FrameViewer::RefreshHeaderAsync() {
    // Called on every preview pass and picture change; a closed pane ends it here.
    if (!headerOpen_) co_return;
    const auto row = screening_.SelectedRow();
    // With no frame selected, a stored stack on screen shows its own header.
    const std::optional<FrameViewerHost::StackFile> stack =
        row || !host_->StackShown() ? std::nullopt : host_->ShownStackFile();
    if (!row && !stack) {
        headerLines_.clear();
        headerPath_.clear();
        SetHeaderTitle({});
        ApplyHeaderFilter();
        Raise(Note<Self>{"HasHeader", &Self::HasHeaderChanged});
        co_return;
    }
    const std::string path = row ? row->Result().Path : stack->Path;
    const QString title = row ? HeaderTitleFor(*row) : stack->Title;
    // The cards are already loaded, but the title can still change, for example when a stack comes
    // on screen. The test for empty lines makes a path that gave none be read again.
    if (path == headerPath_ && !headerLines_.empty()) {
        SetHeaderTitle(title);
        co_return;
    }
    const int generation = ++headerGeneration_;
    ++headerReads_;
    const QFuture<std::vector<engine::HeaderCard>> read =
        BackgroundTasks::Run([path] { return FitsReader::ReadCards(path); }).Observe();
    std::vector<engine::HeaderCard> cards;
    std::optional<QString> failure;
    try {
        cards = co_await Await(this, read);
    } catch (...) {
        // Unreadable, unsupported or refused files say why; anything else is a fault.
        try {
            std::rethrow_exception(WorkerFailure(std::current_exception()));
        } catch (const engine::Error& error) {
            failure = QString::fromUtf8(error.what());
        } catch (const std::filesystem::filesystem_error& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    // A newer read has started, so its cards are the ones to show.
    if (generation != headerGeneration_) co_return;
    HeaderLines lines;
    if (failure) {
        // One line says why; the path is not kept, so the next look reads again.
        lines.push_back(std::make_shared<const HeaderLine>(
            HeaderLine{{}, {}, QStringLiteral("Could not read the header: ") + *failure}));
    } else {
        for (const auto& card : cards) lines.push_back(std::make_shared<const HeaderLine>(HeaderLine::Of(card)));
    }
    headerLines_ = std::move(lines);
    headerPath_ = failure ? std::string() : path;
    SetHeaderTitle(title);
    ApplyHeaderFilter();
    Raise(Note<Self>{"HasHeader", &Self::HasHeaderChanged});
}

// ---- sky overlay style ----

void FrameViewer::InitSkyStyle() {
    QStringList families = QFontDatabase::families();
    families.removeDuplicates();
    std::sort(families.begin(), families.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0; });
    // "Default" stands ahead of the sorted names and is no real font: RebuildSkyLook saves it as
    // an empty string.
    skyFontChoices_ = QStringList{QStringLiteral("Default")} + families;
    const AppSettings& settings = AppSettings::Current();
    // Each setter below calls RebuildSkyLook. Without this flag the first call would run before
    // the colours are loaded and save the settings without them.
    buildingSkyStyle_ = true;
    const QString saved = settings.SkyFont ? QString::fromStdString(*settings.SkyFont) : QString();
    // A saved font that is no longer installed falls back to "Default". Like the clamped values
    // below, that is written back by the closing RebuildSkyLook: a saved scale of 3.0 becomes 2.5.
    SetSkyFont(!saved.isEmpty() && skyFontChoices_.contains(saved) ? saved : QStringLiteral("Default"));
    SetSkyTextScale(std::clamp(settings.SkyTextScale, 0.6, 2.5));
    SetSkyLabelBackground(std::clamp(settings.SkyLabelBackground, 0.0, 1.0));
    for (const SkyLayerInfo& layer : SkyLayers()) {
        const NullableString* saved = settings.SkyColours.Find(layer.Key.toStdString());
        // A layer without an entry and one with a null entry both give an empty text.
        const QString hex = saved && *saved ? QString::fromStdString(**saved) : QString();
        // This object is the Qt parent and deletes the setting; the list below holds plain
        // pointers.
        auto* setting = new SkyColourSetting(layer, hex, this);
        connect(setting, &SkyColourSetting::Changed, this, &FrameViewer::RebuildSkyLook);
        skyColourSettings_.push_back(setting);
    }
    buildingSkyStyle_ = false;
    RebuildSkyLook();
}

QVariantList FrameViewer::SkyColourSettingsValue() const {
    QVariantList list;
    for (SkyColourSetting* setting : skyColourSettings_) list.append(QVariant::fromValue<QObject*>(setting));
    return list;
}

void FrameViewer::RebuildSkyLook() {
    if (buildingSkyStyle_) return;
    QVariantMap colours;
    OrderedMap<NullableString> kept;
    for (const SkyColourSetting* setting : skyColourSettings_) {
        // Only colours the user has changed are passed on and saved, so a layer set back to its
        // default disappears from the settings.
        if (!setting->IsCustom()) continue;
        colours.insert(setting->Key(), setting->SelectedHex());
        kept.Set(setting->Key().toStdString(), setting->SelectedHex().toStdString());
    }
    // Announced only on a real difference, since this also runs for changes of font, scale and
    // background.
    if (colours != skyColours_) {
        skyColours_ = colours;
        Raise(Note<Self>{"SkyColours", &Self::SkyColoursChanged});
    }
    AppSettings& settings = AppSettings::Current();
    const std::string font = skyFont_ == QStringLiteral("Default") ? std::string() : skyFont_.toStdString();
    // A font never saved and an empty one count as the same, so a start with default values does
    // not write the settings.
    const std::string savedFont = settings.SkyFont ? *settings.SkyFont : std::string();
    if (savedFont == font && settings.SkyTextScale == skyTextScale_ &&
        settings.SkyLabelBackground == skyLabelBackground_ && settings.SkyColours == kept)
        return;  // nothing new to keep
    settings.SkyFont = font;
    settings.SkyTextScale = skyTextScale_;
    settings.SkyLabelBackground = skyLabelBackground_;
    settings.SkyColours = std::move(kept);
    SaveSettings();
}

// ---- the loader ----

void FrameViewer::UpdateStretchReferences() {
    FrameImages* images = FrameRow::Images;
    // The image loader may not be set; there is then nothing to tell.
    if (!images) return;
    if (!AppSettings::Current().SessionStretch) {
        images->SetStretchReferences(nullptr);
        return;
    }
    // Built afresh on each call and handed over whole, so sessions that have gone leave no entry
    // behind.
    auto map = std::make_shared<FrameImages::StretchReferences>();
    const std::string pinned = referencePath_.toStdString();
    for (const auto& group : screening_.SessionGroups()) {
        // Candidates are all the readable frames of the session; good holds those among them that
        // were also measured and judged good.
        std::vector<std::shared_ptr<FrameRow>> candidates, good;
        for (const auto& row : group->Frames) {
            if (!row || row->HasError()) continue;
            candidates.push_back(row);
            if (row->Result().Measured && row->Verdicts().Verdict == "good") good.push_back(row);
        }
        // A session with no readable frame gets no entry.
        if (candidates.empty()) continue;
        std::shared_ptr<FrameRow> reference;
        // The pinned frame wins in its own session, whatever its verdict. Other sessions do not
        // contain it and choose below.
        for (const auto& row : candidates)
            if (!pinned.empty() && row->Result().Path == pinned) {
                reference = row;
                break;
            }
        if (!reference) {
            // Most stars win, and the darker sky settles a tie; a full tie keeps the earlier
            // frame. With 120 stars, 150 stars at sky 1000 and 150 stars at sky 950, the third is
            // chosen. Rejected or unmeasured frames compete only when the session has no good one.
            for (const auto& row : good.empty() ? candidates : good) {
                if (!reference || row->Result().NStars > reference->Result().NStars ||
                    (row->Result().NStars == reference->Result().NStars &&
                     row->Result().SkyLevel < reference->Result().SkyLevel))
                    reference = row;
            }
        }
        map->emplace(group, reference->Result().Path);
    }
    images->SetStretchReferences(std::move(map));
}

void FrameViewer::ClearImageCaches() {
    // The loader's cache and the play cache are separate, and the loader may be absent while the
    // play cache still has to be emptied.
    if (FrameRow::Images) FrameRow::Images->Clear();
    ClearPlayCache();
}

}  // namespace halvora::app
