#pragma once
// What the screening rules ask of the window that judges the frames: the status line, the
// confirmation dialog, a re-judge and a new preview. The main view model implements it; the rules
// view model owns its implementation and never sees the main view model.
#include <functional>

#include <QString>

namespace halvora::app {

class ScreeningRulesHost {
public:
    virtual ~ScreeningRulesHost() = default;

    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    // Asks before `action` runs; a destructive action's button says so.
    virtual void RequestConfirm(const QString& title, const QString& message, std::function<void()> action,
                                const QString& actionText, bool destructive) = 0;
    // The scanned frames are judged again under the current rules (calls close together coalesce).
    virtual void Rejudge() = 0;
    // The frame on screen is drawn again, as its marks follow the thresholds.
    virtual void RefreshPreview() = 0;
};

}  // namespace halvora::app
