#pragma once
// The night report and its optics advice are built by the reports module, which sits above the view
// models; the program hands the report view model a maker at start-up. Without one the report stays
// empty and the page says so.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QObject>
#include <QVariant>

#include "measure/FrameResult.h"

namespace halvora::app {

class FrameRow;

class NightReportMaker {
public:
    // One frame entry of a built report: the row it describes (by result) and whether it was kept.
    struct Entry {
        std::shared_ptr<const engine::FrameResult> Result;
        bool Kept = true;
    };
    struct Report {
        std::unique_ptr<QObject> Object;  // what the page binds to; none when nothing could be built
        std::vector<Entry> Frames;        // in the report's order
    };
    // One frame handed to the optics advice: from the current results or stored, and kept or not.
    struct OpticsEntry {
        std::shared_ptr<const engine::FrameResult> Result;
        std::string Night;
        bool IsCurrent = false;
        bool Kept = false;
    };

    virtual ~NightReportMaker() = default;
    // The report of one target and night over the given rows of that target.
    virtual Report Build(const std::string& target, const std::string& night,
                         std::span<const std::shared_ptr<FrameRow>> rows) const = 0;
    // The optics advice around a reference frame; none when there is not enough to say.
    virtual std::unique_ptr<QObject> BuildOptics(const engine::FrameResult& reference, const std::string& night,
                                                 std::span<const OpticsEntry> entries) const = 0;
    // One frame entry as the frame card reads it.
    virtual QVariant FrameValue(const QObject& report, int index) const = 0;
};

}  // namespace halvora::app
