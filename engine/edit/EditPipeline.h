#pragma once
// The renderer of one picture: a sky layer and an optional stars layer, each through its look,
// into a binned preview, a full-resolution window, the whole picture at 16 bits, or merged display
// planes. One lock per pipeline serialises renders and layer changes; inside a render, bands of
// rows run in parallel without locks. Look and switch setters take only a short lock of their
// own: a render copies them when it starts.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/edit/EditLayer.h"
#include "engine/edit/LayerLook.h"
#include "engine/edit/RatioMasks.h"
#include "engine/edit/RenderPlan.h"
#include "frames/FitsImage.h"
#include "frames/Stretch.h"
#include "engine/stacking/StretchedImage.h"

namespace halvora::engine::edit {

class EditPipeline {
public:
    using Plan = edit::Plan;
    using Progress = std::function<void(double)>;

    explicit EditPipeline(LayerPtr sky);
    EditPipeline(const EditPipeline&) = delete;
    EditPipeline& operator=(const EditPipeline&) = delete;

    // Replaces both layers (stars may be null). An edited sky keeps the old one's neutralisation
    // and baseline while a baseline sample is remembered. ArgumentError when the stars layer is
    // not the sky's size.
    void Set(LayerPtr sky, LayerPtr stars);
    // Sets or (with null) removes the stars layer; ArgumentError "The stars layer is not the
    // picture's size." when its size differs from the sky's.
    void SetStars(LayerPtr stars);
    // After pixels changed in place (a stroke): forgets the tone mask; fits stay.
    void PixelsChanged();
    // The render lock if it is free at once, else a lock that owns nothing: whoever paints layer
    // pixels in place holds it, without ever waiting out a render.
    std::unique_lock<std::mutex> TryLockLayers() const { return std::unique_lock(renderLock_, std::try_to_lock); }
    // PixelsChanged for a caller that already holds the lock from TryLockLayers.
    void PixelsChanged(const std::unique_lock<std::mutex>& held);
    // Forgets the remembered sky sample so the next sky fit measures afresh.
    void ResetSkyBaseline();

    LayerPtr SkyLayer() const;
    LayerPtr StarsLayer() const;
    int32_t Channels() const;

    LayerLook SkyLayerLook() const;
    void SetSkyLayerLook(const LayerLook& look);
    LayerLook StarsLayerLook() const;
    void SetStarsLayerLook(const LayerLook& look);
    std::optional<Stretch::Curve> PinnedSkyFit() const;
    void SetPinnedSkyFit(std::optional<Stretch::Curve> fit);
    double SkyNoiseReference() const;
    void SetSkyNoiseReference(double noise);
    double SkyNoiseReferencePeak() const;
    void SetSkyNoiseReferencePeak(double peak);
    bool HideStars() const;
    void SetHideStars(bool hide);
    bool StarsOnly() const;
    void SetStarsOnly(bool only);
    bool FitFullResolution() const;
    void SetFitFullResolution(bool full);
    // Reference noise ÷ current noise, at least 1. Set by the sky fit; a reopened project sets
    // the one it was saved with (values below 1 or not finite count as 1).
    double NoiseRatio() const;
    void SetNoiseRatio(double ratio);

    // The stretch fit of a layer with its current look (the stars layer must exist).
    Stretch::Curve FitOf(LayerKind kind);
    // One fit per colour channel of a three-plane sky.
    std::array<Stretch::Curve, 3> ChannelFitsOf(const LayerLook& look);

    // The binned picture. Each layer's display values are kept from the last preview and made
    // again only when its look, fit, masks or pixels changed, so a slider of one layer re-renders
    // that layer alone. CancelledError when stop is requested (the kept values of a layer being
    // made are then dropped).
    PreviewImage RenderPreview(std::stop_token stop = {});
    // A full-resolution window in display coordinates, cut to the picture and moved inside it.
    PreviewImage RenderCrop(int32_t x, int32_t y, int32_t width, int32_t height);
    // Told, in order and never two at a time, that the first `rows` rows of the full picture are
    // complete in `samples` (the picture's own array, which RenderFull then returns). Called on a
    // render thread, and every call ends before RenderFull returns or throws, so it may write the
    // rows out; the other bands go on meanwhile.
    using RowsReady = std::function<void(const uint16_t* samples, int32_t rows)>;
    // CancelledError when stop is requested; progress reports finished bands ÷ bands, rowsReady
    // each growth of the finished rows at the top (a writer can then follow the render).
    stacking::StretchedImage RenderFull(const Progress& progress = {}, std::stop_token stop = {},
                                        const RowsReady& rowsReady = {});
    // Channels planes of display values, rows bottom first, every value at least 1e-6.
    LayerPlanes RenderMergedPlanes(const Progress& progress = {}, std::stop_token stop = {});
    // One layer alone, binned, through its own look; InvalidOperationError "There is no stars
    // layer." when asked for absent stars.
    PreviewImage RenderLayerOnly(bool stars);

    // The layer as a star stretch would render it.
    static PreviewImage Thumbnail(const LayerPtr& layer, const LayerLook& look);
    // The layer rendered alone with a gentle fixed look, as sky (through pinnedFit when given) or
    // as stars; outFit receives the fit used, for pinning the next thumbnail of the picture.
    static PreviewImage Thumbnail(const LayerPtr& layer, bool asStars, std::optional<Stretch::Curve> pinnedFit,
                                  Stretch::Curve* outFit);

    // The layer's linear values at display pixel (x, y), one per plane; none when the layer is
    // absent or the position outside.
    std::optional<std::vector<float>> LinearAt(bool stars, int32_t x, int32_t y) const;

    // Display level to 8 or 16 bits: clamped, halves to even.
    static uint8_t Byte(double x);
    static uint16_t Word(double x) { return stacking::StretchedImage::Word(x); }
    static void ToBgra(const float* rgb, uint8_t* bytes, size_t pixelCount);

private:
    struct Settings {
        LayerLook SkyLook = LayerLook::Default(LayerKind::Sky);
        LayerLook StarsLook = LayerLook::Default(LayerKind::Stars);
        std::optional<Stretch::Curve> Pinned;
        bool HideStars = false;
        bool StarsOnly = false;
        bool FitFullResolution = false;
    };
    struct FitEntry {
        LayerKind Kind;
        uint64_t LayerId;
        LayerFitKey Key;
        Stretch::Curve Fit;
    };
    struct ChannelFitEntry {
        uint64_t LayerId;
        LayerFitKey Key;
        std::array<Stretch::Curve, 3> Fits;
    };
    // A sky layer's own statistics, which no look changes: measured once per layer and
    // resolution until its pixels change.
    struct SkyMeasures {
        uint64_t LayerId = 0;
        bool FullResolution = false;
        std::shared_ptr<std::vector<float>> Sample;
        double ChannelScale = 1;
        std::pair<double, double> FloorAndNoise;
    };
    struct Frame;
    // The preview's masks depend only on these; kept so that a look change that leaves them
    // alone (colour, curves, saturation) re-renders without remaking them.
    struct MaskKey {
        uint64_t LayerId = 0;
        std::vector<double> Numbers;
        const void* ToneMask = nullptr;
        bool operator==(const MaskKey&) const = default;
    };
    struct MaskCacheEntry {
        MaskKey Key;
        std::shared_ptr<const std::vector<float>> Mask;
        std::shared_ptr<const std::vector<float>> CoreTint;
    };

    // One layer's display values from the last preview and everything they were made of.
    struct LayerPreview {
        uint64_t LayerId = 0;
        int32_t Width = 0, Height = 0;
        LayerLook Look;               // the opacity set to 1: it only matters to the blend
        std::vector<double> Fits;     // the stretch fit, then any channel fits
        std::shared_ptr<const std::vector<float>> Mask, CoreTint, ToneMask;
        std::vector<float> Values;    // 3 a pixel, rows top first
        bool operator==(const LayerPreview& other) const;  // everything but the values
    };
    // A colour sky's values before its colour steps from the last preview, and everything the steps
    // before them read: a look change of colour settings alone (saturation, the hue sliders, SCNR)
    // starts from them.
    struct LayerBase {
        uint64_t LayerId = 0;
        int32_t Width = 0, Height = 0;
        std::vector<double> Numbers;  // fits, gains and the look's numbers those steps read
        std::vector<float> Tables;    // the master and channel curves' tables
        std::shared_ptr<const std::vector<float>> Mask, CoreTint;
        std::vector<float> Values;           // 3 a pixel, rows top first
        std::vector<unsigned char> Black;    // 1 a pixel
        bool SameMaking(const LayerBase& other) const;
    };
    static LayerBase BaseKey(const EditLayer& layer, const Plan& plan,
                             const std::shared_ptr<const std::vector<float>>& mask);
    static LayerPreview PreviewKey(const EditLayer& layer, const LayerLook& look, const Plan& plan,
                                   const std::shared_ptr<const std::vector<float>>& mask);

    Settings CopySettings() const;
    template <typename T>
    T Read(const T& member) const {
        std::lock_guard lock(settingsLock_);
        return member;
    }
    template <typename T>
    void Write(T& member, const T& value) {
        std::lock_guard lock(settingsLock_);
        member = value;
    }
    void SetLayers(LayerPtr sky, LayerPtr stars);
    LayerPtr BinLikeSky(const LayerPtr& stars, const EditLayer& sky) const;
    void ClearCaches();

    // Under the render lock.
    Stretch::Curve FitOfLocked(LayerKind kind, const Settings& settings);
    std::array<Stretch::Curve, 3> ChannelFitsLocked(const LayerLook& look, const Settings& settings);
    Stretch::Curve FitSky(EditLayer& layer, const LayerLook& look, bool useBaseline, const Settings& settings);
    Stretch::Curve FitStars(EditLayer& layer, const LayerLook& look, const Settings& settings);
    double WhitePeak(const EditLayer& layer) const;
    Plan PlanOf(LayerKind kind, const Settings& settings);
    std::shared_ptr<const std::vector<float>> ToneMaskOf(const Plan& plan, const LayerLook& look);
    Frame BuildFrame(bool fullResolution, bool withStars, const Settings& settings);
    // Masks of the region; keep caches them (the binned preview's, which is small).
    void BuildMasks(Frame& frame, const MaskRegion& region, bool keep);

    mutable std::mutex renderLock_;    // every render and layer change
    mutable std::mutex settingsLock_;  // short: looks, switches, layer pointers, noise references
    LayerPtr sky_;
    LayerPtr stars_;
    Settings settings_;
    double skyNoiseReference_;
    double skyNoiseReferencePeak_;

    // Fit state, under the render lock.
    std::vector<FitEntry> fitCache_;
    std::vector<ChannelFitEntry> channelFitCache_;
    std::optional<std::pair<LayerFitKey, std::shared_ptr<const std::vector<float>>>> toneMaskCache_;
    std::optional<MaskCacheEntry> skyMaskCache_;
    std::optional<MaskCacheEntry> starsMaskCache_;
    // The binned sky's luminance scales a new tone mask was made from: the preview's sky mask of
    // the same fit starts from them. Held from the plan to the masks of one render only.
    struct KeptScales {
        uint64_t LayerId = 0;
        std::vector<double> Fit;
        std::shared_ptr<masks::LuminanceScales> Scales;
    };
    std::optional<KeptScales> binnedScales_;
    std::vector<SkyMeasures> skyMeasures_;
    std::optional<LayerPreview> skyPreview_;
    std::optional<LayerPreview> starsPreview_;
    std::optional<LayerBase> skyBase_;
    std::shared_ptr<std::vector<float>> baselineSample_;
    double baselineSkyMedian_;
    double baselineSkySigma_;
    double baselineChannelScale_ = 1;
    std::atomic<double> noiseRatio_{1};
};

}  // namespace halvora::engine::edit
