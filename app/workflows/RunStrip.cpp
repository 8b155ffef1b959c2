/*
 * Works out card geometry and card texts from the arguments alone and keeps nothing between calls,
 * so a card can be placed or relabelled in any order. RunLabel also depends on the default locale,
 * and its text is the kind of prefix ElapsedLine puts before the time.
 */
#include "app/workflows/RunStrip.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace halvora::app::RunStrip {

using namespace engine::workflow;

namespace {

// Invariant "0.#" / "0.###": at most that many decimals, no trailing zeros.
QString Short(double value, int decimals) {
    // A value such as -0.04 at one decimal becomes "-0.0", is trimmed to "-0" and must lose its
    // sign at the end.
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

}  // namespace

Placement PlaceOf(int offset) {
    Placement place;
    const int distance = std::abs(offset);
    if (offset != 0) {
        // Side cards sit 14 apart from each other and from the full-size card.
        place.Scale = kSideScale;
        // Offset 1 gives 190 + 129.2 + 14 = 333.2; each further place adds 258.4 + 14 = 272.4, so
        // offset 2 lands at 605.6 and offset -2 at -605.6.
        place.Translation = (offset > 0 ? 1 : -1) * ((distance - 1) * (kSideScale * kCardWidth + 14) +
                                                     (kCardWidth / 2 + kSideScale * kCardWidth / 2 + 14));
    }
    place.Stacking = 100 - distance;
    place.Opacity = distance == 0 ? 1 : distance == 1 ? 0.6 : distance == 2 ? 0.3 : 0;
    place.Transform = QStringLiteral("translate(") + Short(place.Translation, 1) + QStringLiteral("px, 0px) scale(") +
                      Short(place.Scale, 3) + QStringLiteral(")");
    return place;
}

std::vector<const WorkNode*> StepsOf(const Workflow& workflow) {
    std::vector<const WorkNode*> steps;
    for (WorkNode* step : const_cast<Workflow&>(workflow).Upstream(workflow.ResultId))
        if (!(step->Optional && !step->Enabled)) steps.push_back(step);
    return steps;
}

QString StepLine(int number, int count) {
    return QStringLiteral("STEP ") + QString::number(number) + QStringLiteral(" OF ") + QString::number(count);
}

QString RunLabel(bool known, double progress) {
    // Written as a negated comparison so that NaN also falls back to the plain label.
    if (!known || !(progress > 0)) return QStringLiteral("Running");
    const QLocale locale;
    return locale.toString(std::nearbyint(progress * 100), 'f', 0) + locale.percent();
}

QString ElapsedLine(const QString& runLabel, double seconds) {
    // Negative times count as 0 and fractions are dropped: 125.9 seconds shows as 2:05.
    const auto whole = static_cast<long long>(std::floor(std::max(0.0, seconds)));
    return runLabel + QStringLiteral(" · ") + QString::number(whole / 60) + QStringLiteral(":") +
           QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace halvora::app::RunStrip
