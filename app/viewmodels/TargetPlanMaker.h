#pragma once
// The observing plan of a target's next nights is made by the reports module, which sits above the
// view models; the program hands the report view model a maker at start-up. Without one there is no
// plan.
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <QObject>

namespace halvora::app {

class FrameRow;

class TargetPlanMaker {
public:
    virtual ~TargetPlanMaker() = default;
    // The plan of `target` over its light rows, the narrowband test choosing the Moon rules; none
    // when no row carries the site and the target's position.
    virtual std::unique_ptr<QObject> Build(const std::string& target, std::span<const std::shared_ptr<FrameRow>> rows,
                                           const std::function<bool(const FrameRow&)>& isNarrowband,
                                           std::chrono::system_clock::time_point nowUtc) const = 0;
};

}  // namespace halvora::app
