#pragma once
// Optics advice for one night and rig: the combined star-size and shape maps of the usable frames,
// the same rig's earlier nights, and notes on tilt, curvature and corrector spacing.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QColor>

#include "measure/FieldMapper.h"
#include "measure/FrameResult.h"

namespace halvora::app::report {

struct OpticsNote {
    std::string Title;
    std::string Text;
    QColor Brush;
    bool operator==(const OpticsNote&) const = default;
    std::string Describe() const;
};

struct OpticsNight {
    std::string Night;  // "yyyy-MM-dd"
    engine::FieldOptics Optics;
    int Frames = 0;
    bool IsCurrent = false;

    std::string NightText() const;
    int Weight() const { return IsCurrent ? 600 : 400; }
    std::string TiltText() const;
    std::string EdgesText() const;
    std::string CornersText() const;
    QColor TiltBrush() const;
    QColor EdgesBrush() const;
    QColor CornersBrush() const;
};

// A frame result offered to Build: its night, whether it is a row of the frame table, and whether
// that row is kept.
struct OpticsItem {
    std::shared_ptr<const engine::FrameResult> Result;
    std::string Night;
    bool InTable = false;
    bool Kept = false;
};

class OpticsReport {
public:
    static std::shared_ptr<const OpticsReport> Build(const engine::FrameResult& reference, const std::string& night,
                                                     std::span<const OpticsItem> items);
    static std::vector<OpticsNote> Describe(const engine::FieldOptics& optics);
    static bool Usable(const engine::FrameResult& result);

    static QColor WarningBrush();
    static QColor NeutralBrush();
    static QColor GoodBrush();

    engine::FieldOptics Optics;
    std::string RigText;
    std::vector<OpticsNote> Notes;
    std::vector<OpticsNight> Nights;  // newest first, the current night and up to ten before it

    std::string Caption() const;
    std::string NightsTitle() const { return RigText + ", night by night"; }
    bool HasNights() const { return Nights.size() > 1; }
};

}  // namespace halvora::app::report
