/*
 * Shortens the full sentences of reasons and warnings to brief tags for display. `Tag` recognises
 * a sentence by how it begins, picks its figure out with one of the patterns and builds the tag;
 * `Join` does so for a whole list and drops repeated tags. The sentence beginnings and number
 * formats matched here must agree with the wording of the texts passed in, or a text falls through
 * to plain shortening.
 */
#include "screening/ReasonTags.h"

#include <QRegularExpression>
#include <QStringList>

namespace halvora::app {

namespace {

// Case-sensitive, with \d and \s matching any Unicode digit and white space.
const QRegularExpression& Pattern(int which) {
    static const QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s?%"), options),
        QRegularExpression(QStringLiteral("(\\d+(?:\\.\\d+)?)\u00D7"), options),
        QRegularExpression(QStringLiteral("(\\d+(?:\\.\\d+)?)\u00D7 its best"), options),
        QRegularExpression(QStringLiteral("FWHM (\\d+(?:\\.\\d+)?\\s?(?:\u2033|px))"), options),
        QRegularExpression(QStringLiteral("\\((\\d+)\u00B0"), options),
    };
    return patterns[which];
}

// These values index the array in `Pattern`, so both must keep the same order.
enum { kPercent, kTimes, kRigTimes, kFwhm, kDegrees };

// Gives the first match's captured figure as text, so "4.0" keeps its zero; without a match it is
// empty and the tag shows no figure.
QString N(const QString& text, int which) {
    const QRegularExpressionMatch match = Pattern(which).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

// The first matching test wins, so a narrower beginning must stand before the wider one it shares:
// "trailed stars round the centre" before "trailed stars", "FWHM limit not applied" before "FWHM
// ".
QString ReasonTags::Tag(const QString& original) {
    static const QString kNotChecked = QStringLiteral(" - not checked");
    // Works on a copy, from which the loop strips the suffix as often as it is repeated. Texts on
    // "clouds, bright sky" keep theirs.
    QString t = original;
    while (t.endsWith(kNotChecked) && !t.startsWith(QStringLiteral("clouds, bright sky"))) t.chop(kNotChecked.size());
    auto starts = [&](const char* prefix) { return t.startsWith(QLatin1String(prefix)); };
    auto has = [&](const char* part) { return t.contains(QLatin1String(part)); };
    const QString percent = QStringLiteral("%");
    const QString times = QStringLiteral("\u00D7");

    if (starts("rejected by you")) return QStringLiteral("By you");
    if (starts("no stars")) return QStringLiteral("No stars");
    if (starts("trailed stars round the centre")) return QStringLiteral("Field rotation ") + N(t, kPercent) + percent;
    if (starts("trailed stars") && has(" - kept,")) return QStringLiteral("Oval ") + N(t, kPercent) + QStringLiteral("%, kept");
    if (starts("trailed stars")) return QStringLiteral("Trailed ") + N(t, kPercent) + percent;
    if (starts("double stars")) return QStringLiteral("Double stars");
    if (starts("smeared stars")) return QStringLiteral("Smeared ") + N(t, kPercent) + percent;
    if (starts("tailed stars")) return QStringLiteral("Tail ") + N(t, kPercent) + percent;
    if (starts("misshapen stars")) return QStringLiteral("Misshapen");
    if (starts("FWHM limit not applied")) return QStringLiteral("No FWHM limit");
    // The capture includes the unit: "FWHM 4.2 px" gives "FWHM 4.2 px > limit".
    if (starts("FWHM ")) return QStringLiteral("FWHM ") + N(t, kFwhm) + QStringLiteral(" > limit");
    if (starts("bloated stars")) return QStringLiteral("Soft ") + N(t, kTimes) + times;
    // Takes the figure directly before "× its best", even when another "×" figure comes earlier in
    // the sentence.
    if (starts("soft for this rig")) return QStringLiteral("Soft ") + N(t, kRigTimes) + times + QStringLiteral(" rig");
    if (starts("soft stars")) return QStringLiteral("Soft ") + N(t, kFwhm);
    if (starts("few stars") && has("bright sky")) return QStringLiteral("Moon/twilight");
    if (starts("few stars")) return QStringLiteral("Few stars ") + N(t, kPercent) + percent;
    if (starts("bright sky")) return QStringLiteral("Bright sky ") + N(t, kTimes) + times;
    // Only a figure right after an opening bracket counts: "low altitude (24°)" gives "Low 24°".
    if (starts("low altitude")) return QStringLiteral("Low ") + N(t, kDegrees) + QStringLiteral("\u00B0");
    if (starts("star halos")) return QStringLiteral("Star halos ") + N(t, kTimes) + times;
    if (starts("halo")) return QStringLiteral("Halo ") + N(t, kTimes) + times;
    if (starts("stars ") && has("dimmer")) return QStringLiteral("Cloud \u2212") + N(t, kPercent) + percent;
    if (starts("focus drift")) return QStringLiteral("Focus drift?");
    if (starts("cloud glow not checked")) return QStringLiteral("No cloud-glow check");
    if (starts("cloud glow")) return QStringLiteral("Cloud glow?");
    if (starts("clouds, bright sky")) return QStringLiteral("Session too small");
    if (starts("transparency not checked")) return QStringLiteral("No transparency");
    // Unrecognised texts of up to 20 characters stay whole; longer ones keep at most 18, less
    // trailing white space, plus the ellipsis.
    if (t.size() <= 20) return t;
    QString head = t.left(18);
    while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
    return head + QStringLiteral("\u2026");
}

QString ReasonTags::Join(const std::vector<std::string>& texts) {
    QStringList tags;
    for (const std::string& text : texts) {
        const QString tag = Tag(text);
        // Compares tags, not sentences: two texts that both begin with "few stars" and state 40%
        // yield one "Few stars 40%", at the place of the first.
        if (!tags.contains(tag)) tags << tag;
    }
    return tags.join(QStringLiteral(" \u00B7 "));
}

}  // namespace halvora::app
