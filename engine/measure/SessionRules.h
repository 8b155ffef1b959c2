#pragma once
// Verdicts of measured light frames: the per-frame rules, and the session rules that compare a
// frame with the rest of its session (one instrument, object, filter and exposure in one night),
// its rig and its night. Every finding goes through Report, so the user's choice of issue
// classes decides whether it rejects the frame or only warns.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "measure/FrameResult.h"
#include "measure/RuleSettings.h"
#include "measure/Star.h"

namespace halvora::engine {

// Frames are shared so that the transparency memo can follow a frame's identity (weakly)
// without ever keying on an address that a freed frame could hand to a new one.
using FramePtr = std::shared_ptr<FrameResult>;

// A telescope-and-camera combination: the instrument and the first pixel scale of its cluster
// (0 for frames without a pixel scale).
struct RigKey {
    std::string Instrument;
    double Scale = 0;
    auto operator<=>(const RigKey&) const = default;
    bool operator==(const RigKey&) const = default;
};

class SessionRules {
public:
    // ---- shared by every rule ----

    // Records one finding: a reason (the frame turns bad) when kind is among settings.RejectFor,
    // else a warning ending in " - not checked".
    static void Report(FrameResult& result, const RuleSettings& settings, IssueClass kind, const std::string& message,
                       bool unusable);
    // Instrument, Object, Filter, ExpTime and the night ("yyyy-MM-dd" of DATE-OBS − 12 h), joined
    // with U+001F.
    static std::string SessionKey(const FrameResult& result);
    static std::string Night(const std::optional<std::string>& dateObs);

    // ---- per frame ----

    // Clears the frame's findings, runs the per-frame rules and returns the new Verdict.
    static std::string ApplyFrameVerdict(FrameResult& result, const RuleSettings& settings);
    static std::string Direction(double dx, double dy);
    static std::string MoffatNote(const FrameResult& result);
    static double SmearMargin(const FrameResult& result, const RuleSettings& settings);

    // ---- session judging ----

    // Judges the frames against their sessions; reference frames count for rig keys, floors and
    // baselines but are never changed. ApplyFrameVerdict is expected to have run on every frame.
    static void Apply(std::span<const FramePtr> results, const RuleSettings& settings,
                      std::span<const FramePtr> reference = {});
    static void RelaxSharpTrails(std::span<const FramePtr> frames, const RuleSettings& settings);
    static void ReportFewStars(FrameResult& frame, const RuleSettings& settings);

    // ---- rigs and focus ----

    using RigKeyMap = std::unordered_map<const FrameResult*, RigKey>;  // valid while the frames live
    using RigKeyFunction = std::function<RigKey(const FrameResult&)>;
    using ZenithFunction = std::function<std::optional<double>(const FrameResult&)>;

    static RigKeyMap RigKeys(std::span<const FramePtr> frames);
    static std::map<RigKey, double> InstrumentFloors(std::span<const FramePtr> frames, const RuleSettings& settings,
                                                     const RigKeyFunction& rigKey);
    static std::optional<double> ZenithFwhm(const FrameResult& frame, double floor);
    static std::string FilterKey(const FrameResult& frame);
    static void ApplyRigBaseline(std::span<const FramePtr> results, std::span<const FramePtr> all,
                                 const RuleSettings& settings, const ZenithFunction& zenith,
                                 const RigKeyFunction& rigKey);
    static void WarnFocusDrift(std::span<const FramePtr> frames, const RuleSettings& settings,
                               const ZenithFunction& zenith);

    // ---- transparency ----

    struct Dimming {
        bool Unmatched = false;
        std::optional<double> Transparency;
        std::optional<double> Loss;
        bool operator==(const Dimming&) const = default;
        std::string Describe() const;
    };
    // One (frame, dimming) pair per measured frame. Frames are held weakly so that a memo entry
    // never keeps a frame alive; they are alive for as long as the caller holds its list.
    using DimmingList = std::vector<std::pair<std::weak_ptr<FrameResult>, Dimming>>;

    struct TransparencyMemo {
        std::vector<std::weak_ptr<FrameResult>> Frames;
        int32_t MinFrames = 0;
        std::shared_ptr<const DimmingList> Values;
        // Frames and Values by identity, MinFrames by value.
        bool operator==(const TransparencyMemo& other) const;
        std::string Describe() const;
    };

    struct FluxRatio {
        bool Found = false;
        double Ratio = 0;
    };
    struct Offset {
        double Dy = 0;
        double Dx = 0;
    };

    static void ApplyTransparency(std::span<const FramePtr> frames, const RuleSettings& settings);
    // Returns the memo's list when the same frames (same objects, same order) were measured with
    // the same minFrames before; the list must only be read.
    static std::shared_ptr<const DimmingList> MeasureTransparency(std::span<const FramePtr> frames, int32_t minFrames);
    // Offset of each frame (by position in frames) to the anchor; absent when it could not be
    // placed directly or through its neighbours in time.
    static std::vector<std::optional<Offset>> OffsetsToAnchor(std::span<const FramePtr> frames, const FramePtr& anchor);
    static FluxRatio MatchedFluxRatio(std::span<const Star> frameStars, std::span<const Star> anchorStars, double dy,
                                      double dx);
    // points are (airmass, magnitude).
    static double ExtinctionSlope(std::span<const std::pair<double, double>> points, double typical);
    static double TypicalExtinction(std::string_view filter);
    // The live memo entry keyed by this frame, if any (for diagnostics and tests).
    static std::optional<TransparencyMemo> MemoFor(const FramePtr& first);
    // Number of entries after dropping those whose key frame is gone.
    static size_t MemoEntries();

    // ---- star shapes and halos ----

    static void ApplyShapeDeviation(std::span<const FramePtr> frames, const RuleSettings& settings);
    static void ApplyStarHalos(std::span<const FramePtr> frames, const RuleSettings& settings);
    static void ApplyHaloGlow(std::span<const FramePtr> frames, const RuleSettings& settings);
    static double HaloGlowLimit(double limit) { return (limit - 1) * 3 + 1; }
    static std::vector<double> Turned(std::span<const double> signature);
    static double Dist(std::span<const double> p, std::span<const double> q);
    static std::vector<double> Align(std::span<const double> p, std::span<const double> q);
};

}  // namespace halvora::engine
