#pragma once
// The frame viewer around the selected frame: the preview and its captions, the reference frame
// for blinking and the best frame of the session, playback and its cache of rendered frames, the
// display stretch with its histogram, the header pane, the sky overlay's choices and the star
// database's state. One per main view model, which owns it and shows it to QML as `Viewer`. The
// rows and the selection come from screening's ScreeningSource, the rest of the window through a
// FrameViewerHost.
//
// Everything here runs on the UI thread; renders run on the thread pool and come back through
// generation numbers (preview, restretch, header) and the reference path, so stale work is dropped.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QFuture>
#include <QImage>
#include <QPromise>
#include <QStringList>
#include <QTransform>
#include <QVariant>

#include "base/AppSettings.h"
#include "frames/FitsImage.h"
#include "frames/Histogram.h"
#include "frames/HistogramLevels.h"
#include "frames/Stretch.h"
#include "frames/StarMark.h"
#include "catalog/SkyAnnotations.h"
#include "measure/FieldMapper.h"
#include "measure/Star.h"
#include "shell/Command.h"
#include "shell/ObservableObject.h"
#include "shell/Async.h"
#include "viewmodels/FrameViewerHost.h"
#include "viewmodels/SkyColourSetting.h"
#include "viewmodels/ViewerTexts.h"

namespace halvora::app {

class FrameRow;
class ScreeningSource;

// Pictures are compared by identity (the same shared pixels), never pixel by pixel.
template <>
inline bool SameValue<QImage>(const QImage& a, const QImage& b) {
    return a.isNull() == b.isNull() && (a.isNull() || a.cacheKey() == b.cacheKey());
}

// One tile of the optics pane: a region's star profile (or none) and its label.
struct RegionTile {
    QImage Image;
    QString Label;
};

class FrameViewer : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Preview READ PreviewValue NOTIFY PreviewChanged)
    Q_PROPERTY(QVariant HeroDisplay READ HeroDisplayValue NOTIFY HeroDisplayChanged)
    Q_PROPERTY(QString PreviewCaption READ PreviewCaption WRITE SetPreviewCaption NOTIFY PreviewCaptionChanged)
    Q_PROPERTY(QVariant StarProfile READ StarProfileValue NOTIFY StarProfileChanged)
    Q_PROPERTY(QString StarProfileCaption READ StarProfileCaption WRITE SetStarProfileCaption NOTIFY StarProfileCaptionChanged)
    Q_PROPERTY(QString OpticsCaption READ OpticsCaption WRITE SetOpticsCaption NOTIFY OpticsCaptionChanged)
    Q_PROPERTY(bool ShowWhiskers READ ShowWhiskers WRITE SetShowWhiskers NOTIFY ShowWhiskersChanged)
    Q_PROPERTY(bool ShowProfileStars READ ShowProfileStars WRITE SetShowProfileStars NOTIFY ShowProfileStarsChanged)
    Q_PROPERTY(QVariant ReferencePreview READ ReferencePreviewValue NOTIFY ReferencePreviewChanged)
    Q_PROPERTY(QString ReferenceLabel READ ReferenceLabel WRITE SetReferenceLabel NOTIFY ReferenceLabelChanged)
    Q_PROPERTY(QString ReferencePath READ ReferencePath WRITE SetReferencePath NOTIFY ReferencePathChanged)
    Q_PROPERTY(bool IsShowingReference READ IsShowingReference WRITE SetIsShowingReference NOTIFY IsShowingReferenceChanged)
    Q_PROPERTY(QString BlinkAlignText READ BlinkAlignText WRITE SetBlinkAlignText NOTIFY BlinkAlignTextChanged)
    Q_PROPERTY(bool BlinkAligned READ BlinkAligned WRITE SetBlinkAligned NOTIFY BlinkAlignedChanged)
    Q_PROPERTY(bool IsPlaying READ IsPlaying WRITE SetIsPlaying NOTIFY IsPlayingChanged)
    Q_PROPERTY(double PlaybackInterval READ PlaybackInterval WRITE SetPlaybackInterval NOTIFY PlaybackIntervalChanged)
    Q_PROPERTY(double StretchStrength READ StretchStrength WRITE SetStretchStrength NOTIFY StretchStrengthChanged)
    Q_PROPERTY(double StretchBlack READ StretchBlack WRITE SetStretchBlack NOTIFY StretchBlackChanged)
    Q_PROPERTY(double StretchWhite READ StretchWhite WRITE SetStretchWhite NOTIFY StretchWhiteChanged)
    Q_PROPERTY(bool DisplayPanelOpen READ DisplayPanelOpen WRITE SetDisplayPanelOpen NOTIFY DisplayPanelOpenChanged)
    Q_PROPERTY(bool HeaderOpen READ HeaderOpen WRITE SetHeaderOpen NOTIFY HeaderOpenChanged)
    Q_PROPERTY(QString HeaderFilter READ HeaderFilter WRITE SetHeaderFilter NOTIFY HeaderFilterChanged)
    Q_PROPERTY(QString HeaderTitle READ HeaderTitle WRITE SetHeaderTitle NOTIFY HeaderTitleChanged)
    Q_PROPERTY(bool ShowSky READ ShowSky WRITE SetShowSky NOTIFY ShowSkyChanged)
    Q_PROPERTY(bool SkyHorizonOn READ SkyHorizonOn WRITE SetSkyHorizonOn NOTIFY SkyHorizonOnChanged)
    Q_PROPERTY(double SkyHorizon READ SkyHorizon WRITE SetSkyHorizon NOTIFY SkyHorizonChanged)
    Q_PROPERTY(QString SkyFont READ SkyFont WRITE SetSkyFont NOTIFY SkyFontChanged)
    Q_PROPERTY(double SkyTextScale READ SkyTextScale WRITE SetSkyTextScale NOTIFY SkyTextScaleChanged)
    Q_PROPERTY(double SkyLabelBackground READ SkyLabelBackground WRITE SetSkyLabelBackground NOTIFY SkyLabelBackgroundChanged)
    Q_PROPERTY(bool SkyStyleOpen READ SkyStyleOpen WRITE SetSkyStyleOpen NOTIFY SkyStyleOpenChanged)
    Q_PROPERTY(int SkyBin READ SkyBin WRITE SetSkyBin NOTIFY SkyBinChanged)
    Q_PROPERTY(bool StarDbMissing READ StarDbMissing WRITE SetStarDbMissing NOTIFY StarDbMissingChanged)
    Q_PROPERTY(bool IsStarDbBusy READ IsStarDbBusy WRITE SetIsStarDbBusy NOTIFY IsStarDbBusyChanged)
    Q_PROPERTY(double StarDbProgress READ StarDbProgress WRITE SetStarDbProgress NOTIFY StarDbProgressChanged)
    Q_PROPERTY(QString StarDbText READ StarDbText WRITE SetStarDbText NOTIFY StarDbTextChanged)
    Q_PROPERTY(bool SkyConstellations READ SkyConstellations WRITE SetSkyConstellations NOTIFY SkyConstellationsChanged)
    Q_PROPERTY(bool SkyObjects READ SkyObjects WRITE SetSkyObjects NOTIFY SkyObjectsChanged)
    Q_PROPERTY(bool SkyGrid READ SkyGrid WRITE SetSkyGrid NOTIFY SkyGridChanged)
    Q_PROPERTY(bool SkyNamedStars READ SkyNamedStars WRITE SetSkyNamedStars NOTIFY SkyNamedStarsChanged)
    Q_PROPERTY(bool SkyDetected READ SkyDetected WRITE SetSkyDetected NOTIFY SkyDetectedChanged)
    Q_PROPERTY(bool SkyCompass READ SkyCompass WRITE SetSkyCompass NOTIFY SkyCompassChanged)
    Q_PROPERTY(double SkyDensity READ SkyDensity WRITE SetSkyDensity NOTIFY SkyDensityChanged)
    Q_PROPERTY(bool SkyVisibleOnly READ SkyVisibleOnly WRITE SetSkyVisibleOnly NOTIFY SkyVisibleOnlyChanged)    Q_PROPERTY(bool HasPicture READ HasPicture NOTIFY HasPictureChanged)
    Q_PROPERTY(bool HasReference READ HasReference NOTIFY HasReferenceChanged)
    Q_PROPERTY(bool HasBlinkAlignText READ HasBlinkAlignText NOTIFY HasBlinkAlignTextChanged)
    Q_PROPERTY(bool CanCompareWithBest READ CanCompareWithBest NOTIFY CanCompareWithBestChanged)
    Q_PROPERTY(bool HasOptics READ HasOptics NOTIFY HasOpticsChanged)
    Q_PROPERTY(QVariantList RegionTiles READ RegionTilesValue NOTIFY RegionTilesChanged)
    Q_PROPERTY(QVariant ReferenceAlign READ ReferenceAlignValue NOTIFY ReferenceAlignChanged)
    Q_PROPERTY(bool StretchIsAuto READ StretchIsAuto NOTIFY StretchIsAutoChanged)
    Q_PROPERTY(QString StretchStrengthText READ StretchStrengthText NOTIFY StretchStrengthTextChanged)
    Q_PROPERTY(QString StretchBlackText READ StretchBlackText NOTIFY StretchBlackTextChanged)
    Q_PROPERTY(QString StretchWhiteText READ StretchWhiteText NOTIFY StretchWhiteTextChanged)
    Q_PROPERTY(bool StretchAvailable READ StretchAvailable NOTIFY StretchAvailableChanged)
    Q_PROPERTY(QString StretchNote READ StretchNote NOTIFY StretchNoteChanged)
    Q_PROPERTY(bool HasHistogram READ HasHistogram NOTIFY HasHistogramChanged)
    Q_PROPERTY(double HistogramBlack READ HistogramBlack NOTIFY HistogramBlackChanged)
    Q_PROPERTY(double HistogramMid READ HistogramMid NOTIFY HistogramMidChanged)
    Q_PROPERTY(double HistogramWhite READ HistogramWhite NOTIFY HistogramWhiteChanged)
    Q_PROPERTY(double HistogramSky READ HistogramSky NOTIFY HistogramSkyChanged)
    Q_PROPERTY(bool HistogramHasFile READ HistogramHasFile NOTIFY HistogramHasFileChanged)
    Q_PROPERTY(QString HistogramStretchedLabel READ HistogramStretchedLabel NOTIFY HistogramStretchedLabelChanged)
    Q_PROPERTY(QString HistogramCaption READ HistogramCaption NOTIFY HistogramCaptionChanged)
    Q_PROPERTY(QString HistogramRangeText READ HistogramRangeText NOTIFY HistogramRangeTextChanged)
    // The shown cards, each Keyword, Value, HasValue, Comment and HasComment.
    Q_PROPERTY(QVariantList HeaderShown READ HeaderShownCards NOTIFY HeaderShownChanged)
    Q_PROPERTY(QString HeaderCountText READ HeaderCountText NOTIFY HeaderCountTextChanged)
    Q_PROPERTY(QString HeaderText READ HeaderText NOTIFY HeaderShownChanged)
    Q_PROPERTY(QString SkyHorizonText READ SkyHorizonText NOTIFY SkyHorizonTextChanged)
    Q_PROPERTY(QStringList SkyFontChoices READ SkyFontChoices CONSTANT)
    // One colour setting per overlay layer (SkyColourSetting), and the layers coloured by the user
    // (layer key -> six hex digits), from which the view makes the overlay's look.
    Q_PROPERTY(QVariantList SkyColourSettings READ SkyColourSettingsValue CONSTANT)
    Q_PROPERTY(QVariantMap SkyColours READ SkyColours NOTIFY SkyColoursChanged)
    Q_PROPERTY(bool HasStarDbPrompt READ HasStarDbPrompt NOTIFY HasStarDbPromptChanged)
    // What the sky overlay draws (a shared SkyAnnotations, or nothing) and whether the shown
    // picture has a sky solution (SkyViewModel.cpp).
    Q_PROPERTY(QVariant SkyAnnotationData READ SkyAnnotationDataValue NOTIFY SkyAnnotationDataChanged)
    Q_PROPERTY(bool HasSkyData READ HasSkyData NOTIFY HasSkyDataChanged)
    // Sky data, or a frame that can be measured for it when the overlay is switched on.
    Q_PROPERTY(bool CanAnnotate READ CanAnnotate NOTIFY CanAnnotateChanged)
    // The histogram as the plots bind it, and the field map (FrameViewerCommands.cpp).
    Q_PROPERTY(QVariant Histogram READ HistogramValue NOTIFY HistogramChanged)
    Q_PROPERTY(QVariant HistogramRaw READ HistogramRaw NOTIFY HistogramRawChanged)
    Q_PROPERTY(QVariant HistogramStretched READ HistogramStretched NOTIFY HistogramStretchedChanged)
    Q_PROPERTY(QVariant HistogramChannels READ HistogramChannels NOTIFY HistogramChannelsChanged)
    Q_PROPERTY(QVariant FieldMap READ FieldMapValue NOTIFY FieldMapChanged)
    Q_PROPERTY(halvora::app::Command* ResetStretchCommand READ ResetStretchCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ToggleDisplayPanelCommand READ ToggleDisplayPanelCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ToggleHeaderCommand READ ToggleHeaderCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SetReferenceCommand READ SetReferenceCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ClearReferenceCommand READ ClearReferenceCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ResetSkyStyleCommand READ ResetSkyStyleCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ToggleSkyStyleCommand READ ToggleSkyStyleCommand CONSTANT)

public:
    FrameViewer(const ScreeningSource& screening, std::unique_ptr<FrameViewerHost> host);
    ~FrameViewer() override;

    static constexpr int kPreviewWidth = 2400;
    static constexpr int kPlaybackWidth = 1400;
    static constexpr int kPlayCacheSize = 24;
    static constexpr int kRefreshDelayMs = 250;
    static constexpr int kRestretchDelayMs = 40;
    static constexpr int kTrimDelayMs = 4000;

    // ---- properties ----
    const QImage& Preview() const { return preview_; }
    QVariant PreviewValue() const { return preview_.isNull() ? QVariant() : QVariant::fromValue(preview_); }
    void SetPreview(const QImage& value);
    const QImage& HeroDisplay() const { return heroDisplay_; }
    QVariant HeroDisplayValue() const { return heroDisplay_.isNull() ? QVariant() : QVariant::fromValue(heroDisplay_); }
    void SetHeroDisplay(const QImage& value);
    QString PreviewCaption() const { return previewCaption_; }
    void SetPreviewCaption(const QString& value);
    const QImage& StarProfile() const { return starProfile_; }
    QVariant StarProfileValue() const { return starProfile_.isNull() ? QVariant() : QVariant::fromValue(starProfile_); }
    void SetStarProfile(const QImage& value);
    QString StarProfileCaption() const { return starProfileCaption_; }
    void SetStarProfileCaption(const QString& value);
    QString OpticsCaption() const { return opticsCaption_; }
    void SetOpticsCaption(const QString& value);
    bool ShowWhiskers() const { return showWhiskers_; }
    void SetShowWhiskers(bool value);
    bool ShowProfileStars() const { return showProfileStars_; }
    void SetShowProfileStars(bool value);
    const QImage& ReferencePreview() const { return referencePreview_; }
    QVariant ReferencePreviewValue() const { return referencePreview_.isNull() ? QVariant() : QVariant::fromValue(referencePreview_); }
    void SetReferencePreview(const QImage& value);
    QString ReferenceLabel() const { return referenceLabel_; }
    void SetReferenceLabel(const QString& value);
    QString ReferencePath() const { return referencePath_; }
    void SetReferencePath(const QString& value);
    bool IsShowingReference() const { return isShowingReference_; }
    void SetIsShowingReference(bool value);
    QString BlinkAlignText() const { return blinkAlignText_; }
    void SetBlinkAlignText(const QString& value);
    bool BlinkAligned() const { return blinkAligned_; }
    void SetBlinkAligned(bool value);
    bool IsPlaying() const { return isPlaying_; }
    void SetIsPlaying(bool value);
    double PlaybackInterval() const { return playbackInterval_; }
    void SetPlaybackInterval(double value);
    double StretchStrength() const { return stretchStrength_; }
    void SetStretchStrength(double value);
    double StretchBlack() const { return stretchBlack_; }
    void SetStretchBlack(double value);
    double StretchWhite() const { return stretchWhite_; }
    void SetStretchWhite(double value);
    bool DisplayPanelOpen() const { return displayPanelOpen_; }
    void SetDisplayPanelOpen(bool value);
    bool HeaderOpen() const { return headerOpen_; }
    void SetHeaderOpen(bool value);
    QString HeaderFilter() const { return headerFilter_; }
    void SetHeaderFilter(const QString& value);
    QString HeaderTitle() const { return headerTitle_; }
    void SetHeaderTitle(const QString& value);
    bool ShowSky() const { return showSky_; }
    void SetShowSky(bool value);
    bool SkyHorizonOn() const { return skyHorizonOn_; }
    void SetSkyHorizonOn(bool value);
    double SkyHorizon() const { return skyHorizon_; }
    void SetSkyHorizon(double value);
    QString SkyFont() const { return skyFont_; }
    void SetSkyFont(const QString& value);
    double SkyTextScale() const { return skyTextScale_; }
    void SetSkyTextScale(double value);
    double SkyLabelBackground() const { return skyLabelBackground_; }
    void SetSkyLabelBackground(double value);
    bool SkyStyleOpen() const { return skyStyleOpen_; }
    void SetSkyStyleOpen(bool value);
    int SkyBin() const { return skyBin_; }
    void SetSkyBin(int value);
    bool StarDbMissing() const { return starDbMissing_; }
    void SetStarDbMissing(bool value);
    bool IsStarDbBusy() const { return isStarDbBusy_; }
    void SetIsStarDbBusy(bool value);
    double StarDbProgress() const { return starDbProgress_; }
    void SetStarDbProgress(double value);
    QString StarDbText() const { return starDbText_; }
    void SetStarDbText(const QString& value);
    bool SkyConstellations() const { return skyConstellations_; }
    void SetSkyConstellations(bool value);
    bool SkyObjects() const { return skyObjects_; }
    void SetSkyObjects(bool value);
    bool SkyGrid() const { return skyGrid_; }
    void SetSkyGrid(bool value);
    bool SkyNamedStars() const { return skyNamedStars_; }
    void SetSkyNamedStars(bool value);
    bool SkyDetected() const { return skyDetected_; }
    void SetSkyDetected(bool value);
    bool SkyCompass() const { return skyCompass_; }
    void SetSkyCompass(bool value);
    double SkyDensity() const { return skyDensity_; }
    void SetSkyDensity(double value);
    bool SkyVisibleOnly() const { return skyVisibleOnly_; }
    void SetSkyVisibleOnly(bool value);
    bool HasPicture() const { return !heroDisplay_.isNull(); }
    bool HasReference() const { return !referencePreview_.isNull(); }
    bool HasBlinkAlignText() const { return !blinkAlignText_.isEmpty(); }
    bool HasStarDbPrompt() const { return starDbMissing_; }
    QString SkyHorizonText() const;
    QStringList SkyFontChoices() const { return skyFontChoices_; }
    const std::vector<SkyColourSetting*>& SkyColourSettings() const { return skyColourSettings_; }
    QVariantList SkyColourSettingsValue() const;
    QVariantMap SkyColours() const { return skyColours_; }

    const std::vector<RegionTile>& RegionTiles() const { return regionTiles_; }
    QVariantList RegionTilesValue() const;
    // The old tiles' pictures are let go; "HasOptics" follows.
    void SetRegionTiles(std::vector<RegionTile> tiles);
    const std::shared_ptr<const engine::FwhmMap>& FieldMap() const { return fieldMap_; }
    void SetFieldMap(std::shared_ptr<const engine::FwhmMap> map);
    // The optics section shows a whole 3 x 3 set of region tiles, or the field map.
    bool HasOptics() const { return fieldMap_ != nullptr || regionTiles_.size() == 9; }

    // The transform that lays the reference onto the selected frame while blinking; equal when
    // all nine components are equal (a NaN component never is).
    const std::optional<QTransform>& ReferenceAlign() const { return referenceAlign_; }
    QVariant ReferenceAlignValue() const;
    void SetReferenceAlign(const std::optional<QTransform>& value);

    // ---- preview of the selected frame ----
    Async ShowPreviewAsync(std::shared_ptr<FrameRow> row);
    // Redraws the selected frame 250 ms after the last call.
    Q_INVOKABLE void SchedulePreviewRefresh();
    Async SetFullResolutionAsync(bool on);
    Q_INVOKABLE void SetFullResolution(bool on) { SetFullResolutionAsync(on); }
    bool FullResolution() const { return fullResolution_; }
    int PreviewPasses() const { return previewPasses_; }
    // Tests: how many frame files the previews and reference renders read, in this process.
    static int FileReads() { return fileReads_.load(); }

    // ---- reference and best frame ----
    Q_INVOKABLE void SetReference();
    Q_INVOKABLE void ClearReference();
    // Pins the best frame of the selected frame's session as the reference; the future holds
    // whether there was one.
    QFuture<bool> PinBestAsync();
    Q_INVOKABLE void PinBest() { PinBestAsync(); }
    Async RefreshReferenceAsync();
    std::shared_ptr<FrameRow> BestInSession(const FrameRow& row) const;
    bool CanCompareWithBest() const;
    QString RenderSignature() const;
    QString ReferenceSignature() const { return referenceSignature_; }

    // ---- rendering one frame (any thread) ----
    RenderOptions HeroOptions(int width) const;
    static QImage RenderHero(const engine::FrameResult& result, const std::string& path, const RenderOptions& options);

    // ---- playback ----
    QFuture<QImage> GetPlaybackFrameAsync(std::shared_ptr<FrameRow> row);
    QImage Lookup(const std::string& path);
    QImage Remember(const std::string& path, QImage picture);
    bool IsInUse(const QImage& picture) const;
    void ClearPlayCache();
    Q_INVOKABLE void PrefetchAroundIndex(int rowIndex, int count);
    void PrefetchAround(const std::shared_ptr<FrameRow>& row, int count);
    Q_INVOKABLE void StopPlaybackWork();
    int PlayCacheCount() const { return int(playKeys_.size()); }
    int PicturesLetGo() const { return picturesLetGo_; }
    // Tests: how many playback frames were rendered.
    int PlaybackRenders() const { return playbackRenders_->load(); }

    // ---- blink alignment ----
    // Lines the reference up with the shown frame by their stars (FrameViewerAlign.cpp): the newest
    // request wins; "ReferenceAlign" maps reference-preview pixels onto the shown preview.
    Async AlignReferenceAsync();
    Q_INVOKABLE void AlignReference() { AlignReferenceAsync(); }
    int AlignGeneration() const { return alignGeneration_; }
    struct FrameStars {
        std::vector<engine::Star> Stars;
        int Width = 0, Height = 0;
    };
    // Stars found for frames whose result has none, shared with the aligning workers, which may
    // end after the viewer is gone.
    struct StarCache {
        std::mutex Lock;
        std::map<std::string, FrameStars> Found;
    };
    static FrameStars StarsOfFrame(StarCache& cache, const FrameRow& row);

    // ---- stretch, histogram, header ----
    StretchSetting CurrentStretch() const;
    bool StretchIsAuto() const;
    QString StretchStrengthText() const;
    QString StretchBlackText() const;
    QString StretchWhiteText() const;
    bool StretchAvailable() const;
    QString StretchNote() const;
    void NotifyStretchChanged();
    Q_INVOKABLE void ResetStretch();
    Async RestretchAsync();
    Q_INVOKABLE void ToggleDisplayPanel() { SetDisplayPanelOpen(!displayPanelOpen_); }
    int Restretches() const { return restretches_; }

    const std::shared_ptr<const engine::HistogramData>& Histogram() const { return histogram_; }
    void SetHistogram(std::shared_ptr<const engine::HistogramData> value);
    bool HasHistogram() const { return histogram_ != nullptr; }
    double HistogramBlack() const;
    double HistogramMid() const;
    double HistogramWhite() const;
    double HistogramSky() const;
    bool HistogramHasFile() const { return histogram_ && !histogram_->IsPicture; }
    QString HistogramStretchedLabel() const;
    QString HistogramCaption() const { return ViewerTexts::HistogramCaption(histogram_.get()); }
    QString HistogramRangeText() const { return ViewerTexts::HistogramRangeText(histogram_.get()); }
    void UpdateHistogramForPicture();
    static std::shared_ptr<const engine::HistogramData> PictureHistogram(const QImage& picture);
    void ForgetDisplayFrame();

    Q_INVOKABLE void ToggleHeader() { SetHeaderOpen(!headerOpen_); }
    void ApplyHeaderFilter();
    const HeaderLines& HeaderShown() const { return headerShown_; }
    QStringList HeaderShownTexts() const;
    QVariantList HeaderShownCards() const;
    QString HeaderCountText() const;
    QString HeaderText() const { return ViewerTexts::HeaderText(headerShown_); }
    Async RefreshHeaderAsync();
    QString HeaderTitleFor(const FrameRow& row) const;
    int HeaderReads() const { return headerReads_; }

    // ---- bindings and commands (FrameViewerCommands.cpp) ----
    QVariant HistogramValue() const;
    QVariant HistogramRaw() const;
    QVariant HistogramStretched() const;
    QVariant HistogramChannels() const;
    QVariant FieldMapValue() const;
    Command* ResetStretchCommand();
    Command* ToggleDisplayPanelCommand();
    Command* ToggleHeaderCommand();
    Command* SetReferenceCommand();
    Command* ClearReferenceCommand();
    Command* ResetSkyStyleCommand();
    Command* ToggleSkyStyleCommand();
    // The sky style back to its defaults, saved once.
    Q_INVOKABLE void ResetSkyStyle();
    Q_INVOKABLE void ToggleSkyStyle() { SetSkyStyleOpen(!skyStyleOpen_); }

    // ---- sky overlay data ----
    // A grey copy of the shown preview, for the test of which objects stand out.
    struct SkyLuminance {
        std::string Path;
        engine::catalog::PreviewLuminance Image;
        int PreviewWidth = 0;
    };
    const std::optional<SkyLuminance>& LastSkyLuminance() const { return skyLuminance_; }
    const std::shared_ptr<const engine::catalog::SkyAnnotations>& SkyAnnotationData() const { return skyAnnotations_; }
    QVariant SkyAnnotationDataValue() const {
        return skyAnnotations_ ? QVariant::fromValue(skyAnnotations_) : QVariant();
    }
    void SetSkyAnnotationData(std::shared_ptr<const engine::catalog::SkyAnnotations> value);
    bool HasSkyData() const { return hasSkyData_; }
    bool CanAnnotate() const;
    void AnnounceCanAnnotate();
    void SetHasSkyData(bool value);
    // The overlay's data built again for what is on screen (FrameViewerSky.cpp): the catalogue
    // placed by the shown solution, the shown frame's brightest detected stars and, when asked,
    // only the objects that stand out in the preview.
    void UpdateSkyOverlay();

    // ---- sky overlay style ----
    void InitSkyStyle();
    void RebuildSkyLook();

    // ---- the loader's stretch references and the caches of a new scan ----
    void UpdateStretchReferences();
    void ClearImageCaches();

signals:
    void PreviewChanged();
    void HeroDisplayChanged();
    void PreviewCaptionChanged();
    void StarProfileChanged();
    void StarProfileCaptionChanged();
    void OpticsCaptionChanged();
    void ShowWhiskersChanged();
    void ShowProfileStarsChanged();
    void ReferencePreviewChanged();
    void ReferenceLabelChanged();
    void ReferencePathChanged();
    void IsShowingReferenceChanged();
    void BlinkAlignTextChanged();
    void BlinkAlignedChanged();
    void IsPlayingChanged();
    void PlaybackIntervalChanged();
    void StretchStrengthChanged();
    void StretchBlackChanged();
    void StretchWhiteChanged();
    void DisplayPanelOpenChanged();
    void HeaderOpenChanged();
    void HeaderFilterChanged();
    void HeaderTitleChanged();
    void ShowSkyChanged();
    void SkyHorizonOnChanged();
    void SkyHorizonChanged();
    void SkyFontChanged();
    void SkyTextScaleChanged();
    void SkyLabelBackgroundChanged();
    void SkyStyleOpenChanged();
    void SkyColoursChanged();
    void CanAnnotateChanged();
    void SkyBinChanged();
    void StarDbMissingChanged();
    void IsStarDbBusyChanged();
    void StarDbProgressChanged();
    void StarDbTextChanged();
    void SkyConstellationsChanged();
    void SkyObjectsChanged();
    void SkyGridChanged();
    void SkyNamedStarsChanged();
    void SkyDetectedChanged();
    void SkyCompassChanged();
    void SkyVisibleOnlyChanged();
    void SkyDensityChanged();    void HasPictureChanged();
    void HasReferenceChanged();
    void HasBlinkAlignTextChanged();
    void CanCompareWithBestChanged();
    void HasOpticsChanged();
    void RegionTilesChanged();
    void FieldMapChanged();
    void ReferenceAlignChanged();
    void StretchIsAutoChanged();
    void StretchStrengthTextChanged();
    void StretchBlackTextChanged();
    void StretchWhiteTextChanged();
    void StretchAvailableChanged();
    void StretchNoteChanged();
    void HistogramChanged();
    void HasHistogramChanged();
    void HistogramRawChanged();
    void HistogramStretchedChanged();
    void HistogramBlackChanged();
    void HistogramMidChanged();
    void HistogramWhiteChanged();
    void HistogramSkyChanged();
    void HistogramChannelsChanged();
    void HistogramHasFileChanged();
    void HistogramStretchedLabelChanged();
    void HistogramCaptionChanged();
    void HistogramRangeTextChanged();
    void HeaderShownChanged();
    void HeaderCountTextChanged();
    void HasHeaderChanged();
    void SkyHorizonTextChanged();
    void HasStarDbPromptChanged();
    void SkyAnnotationDataChanged();
    void HasSkyDataChanged();

private:
    using Self = FrameViewer;

    // The decoded frame on screen, kept so that a stretch change redraws it without reading it again.
    struct KeptFrame {
        std::shared_ptr<const engine::FitsImage> Image;
        std::string Path;
        std::shared_ptr<const engine::HistogramSource> Source;
        std::vector<engine::StarMark> Marks;
        bool IsPicture = false;
        std::shared_ptr<const engine::HistogramData> Histogram;  // of the stretched frame
        // The curve's figures of the frame at CurveWidth: a slider refits the curve from them
        // instead of sampling the frame again.
        std::shared_ptr<const engine::Stretch::Statistics> CurveStatistics;
        int CurveWidth = 0;
        // The histogram's samples by value, so its stretched counts are redrawn per value.
        std::shared_ptr<const engine::HistogramLevels> Levels;
    };

    void OnHeroDisplayChanged();
    void OnOverlayChanged();
    void OnStretchChanged();
    void OnHeaderOpenChanged();
    void OnHistogramChanged();
    void SaveSettings();
    // Sets a property that app.json keeps too: a real change is stored and saved at once.
    template <typename T>
    void SetSaved(T& field, T value, Note<FrameViewer> note, T AppSettings::*stored) {
        if (!SetProperty(field, value, note)) return;
        AppSettings::Current().*stored = field;
        SaveSettings();
    }

    QImage preview_;
    QImage heroDisplay_;
    QString previewCaption_;
    QImage starProfile_;
    QString starProfileCaption_;
    QString opticsCaption_;
    bool showWhiskers_{false};
    bool showProfileStars_{false};
    QImage referencePreview_;
    QString referenceLabel_;
    QString referencePath_;
    bool isShowingReference_{false};
    QString blinkAlignText_;
    bool blinkAligned_{true};
    bool isPlaying_{false};
    double playbackInterval_{450};
    double stretchStrength_{0.1};
    double stretchBlack_{-2.8};
    double stretchWhite_{1.0};
    bool displayPanelOpen_{false};
    bool headerOpen_{false};
    QString headerFilter_;
    QString headerTitle_;
    bool showSky_{false};
    bool skyHorizonOn_{false};
    double skyHorizon_{0.6};
    QString skyFont_ = QStringLiteral("Default");
    double skyTextScale_{1.0};
    double skyLabelBackground_{0.6};
    bool skyStyleOpen_{false};
    int skyBin_{1};
    bool starDbMissing_{false};
    bool isStarDbBusy_{false};
    double starDbProgress_{0};
    QString starDbText_;
    // The overlay toggles start from the settings.
    bool skyConstellations_ = AppSettings::Current().SkyConstellations;
    bool skyObjects_ = AppSettings::Current().SkyObjects;
    bool skyGrid_ = AppSettings::Current().SkyGrid;
    bool skyNamedStars_ = AppSettings::Current().SkyNamedStars;
    bool skyDetected_ = AppSettings::Current().SkyDetected;
    bool skyCompass_ = AppSettings::Current().SkyCompass;
    bool skyVisibleOnly_ = AppSettings::Current().SkyVisibleOnly;
    double skyDensity_ = 1.0;  // the saved value, clamped, at construction    // Renders one frame with its marks, stretch and histogram (any thread).
    struct Rendered {
        QImage Picture;
        std::shared_ptr<const engine::HistogramData> Histogram;
        KeptFrame Kept;
        QImage Profile;
        int StarsUsed = 0;
        std::vector<RegionTile> Tiles;
        std::shared_ptr<const engine::FwhmMap> FieldMap;
        SkyLuminance Luminance;
        bool DarkPictureStretched = false;
    };
    static Rendered RenderPreview(const engine::FrameResult& result, const RenderOptions& options);
    std::shared_ptr<FrameRow> RowOfPath(const std::string& path) const;
    void LetGo(QImage& picture);
    Async PinBestBody(std::shared_ptr<QPromise<bool>> promise);
    Async PrefetchBody(std::vector<std::shared_ptr<FrameRow>> rows, std::shared_ptr<std::stop_source> cancel);
    engine::catalog::SkyAnnotations BuildSky(const engine::solve::PlateSolution& solution) const;

    const ScreeningSource& screening_;
    std::unique_ptr<FrameViewerHost> host_;
    // The selected row the preview was last asked for: a change of the other selected rows alone
    // leaves the picture be.
    std::shared_ptr<FrameRow> selected_;
    std::vector<RegionTile> regionTiles_;
    std::shared_ptr<const engine::FwhmMap> fieldMap_;
    std::optional<QTransform> referenceAlign_;
    std::shared_ptr<const engine::HistogramData> histogram_;
    // The histogram of the colour picture last shown, kept by the picture's cache key so that a
    // repeated update does not count its pixels again.
    qint64 colourHistogramKey_ = 0;
    std::shared_ptr<const engine::HistogramData> colourHistogram_;
    QStringList skyFontChoices_;
    std::vector<SkyColourSetting*> skyColourSettings_;  // children
    QVariantMap skyColours_;
    std::optional<SkyLuminance> skyLuminance_;
    std::unique_ptr<Command> resetStretchCmd_, toggleDisplayPanelCmd_, toggleHeaderCmd_, setReferenceCmd_,
        clearReferenceCmd_, resetSkyStyleCmd_, toggleSkyStyleCmd_;
    std::shared_ptr<const engine::catalog::SkyAnnotations> skyAnnotations_;
    bool hasSkyData_ = false;
    bool buildingSkyStyle_ = false;

    // Preview.
    int previewGeneration_ = 0;
    int previewPasses_ = 0;
    std::shared_ptr<std::stop_source> refreshCancel_;
    bool fullResolution_ = false;
    // A scan or stack runs: a memory trim then waits (read by the trim's worker).
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<KeptFrame> kept_;
    int restretchGeneration_ = 0;
    int restretches_ = 0;
    bool stretchBatch_ = false;

    // Reference.
    QString referenceSignature_;
    int alignGeneration_ = 0;
    static inline std::atomic<int> fileReads_{0};

    // Playback.
    std::map<std::string, QImage> playCache_;
    std::deque<std::string> playKeys_;
    QString playSignature_;
    int picturesLetGo_ = 0;
    std::shared_ptr<std::stop_source> prefetchCancel_;
    // Shared with the renders on workers, which may end after the viewer is gone.
    std::shared_ptr<std::atomic<int>> playbackRenders_ = std::make_shared<std::atomic<int>>(0);

    // Blink alignment's stars.
    std::shared_ptr<StarCache> starCache_ = std::make_shared<StarCache>();

    // Header pane.
    HeaderLines headerLines_;
    HeaderLines headerShown_;
    std::string headerPath_;
    int headerGeneration_ = 0;
    int headerReads_ = 0;
};

}  // namespace halvora::app
