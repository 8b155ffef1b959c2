#pragma once
// The run strip's arithmetic: which steps it shows, where each card sits relative to the running
// one (slide, scale, fade, stacking), and the texts of its cards. The drawn strip places its cards
// with these.
#include <QString>

#include <vector>

#include "workflow/Workflow.h"

namespace halvora::app::RunStrip {

inline constexpr double kCardWidth = 380;
inline constexpr double kCardHeight = 118;
inline constexpr double kSideScale = 0.68;

struct Placement {
    double Translation = 0;  // x, device-independent pixels, from the centred place
    double Scale = 1;
    double Opacity = 1;
    int Stacking = 100;  // nearer cards on top
    QString Transform;   // "translate(333.2px, 0px) scale(0.68)"
};

// A card `offset` places after (positive) or before (negative) the running card.
Placement PlaceOf(int offset);
// The steps that lead to the result, in the workflow's order, without switched-off optional steps.
std::vector<const engine::workflow::WorkNode*> StepsOf(const engine::workflow::Workflow& workflow);
// "STEP 2 OF 5".
QString StepLine(int number, int count);
// The running card's label: the whole percentage when the progress is known and above 0.
QString RunLabel(bool known, double progress);
// "Running · 75:03": whole minutes, not wrapped into hours, and the seconds within the minute.
QString ElapsedLine(const QString& runLabel, double seconds);

}  // namespace halvora::app::RunStrip
