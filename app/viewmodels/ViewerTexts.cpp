/*
 * Turns frame measurements, header cards and histogram data into the strings the viewer shows, and
 * picks the frame a session is compared by. The functions keep no state between calls. Numbers
 * pass through one of two helpers: Fmt for text people read, Key for text that is compared.
 * HeaderLine::Of makes header lines from cards, FilterHeader narrows them and HeaderText joins
 * what is left, while DescribeElongation ends its caption with SmearNote.
 */
#include "viewmodels/ViewerTexts.h"

#include <algorithm>
#include <cmath>

#include "base/ScreeningProfile.h"
#include "core/NumberFormat.h"
#include "measure/RuleSettings.h"
#include "measure/SessionRules.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningRulesViewModel.h"

namespace halvora::app {

using engine::core::FormatCulture;
using engine::core::NumberFormat;

namespace {

QString Fmt(double value, const char* pattern) { return QString::fromStdString(NumberFormat::Format(value, pattern)); }

// Formats in the invariant culture, so a signature built from it stays the same text when the
// user's decimal separator is a comma.
QString Key(double value, const char* pattern) {
    return QString::fromStdString(NumberFormat::Format(value, pattern, FormatCulture::Invariant()));
}

QString TrueFalse(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace

// The fixed decimals also set how fine a change shows: strengths 0.1001 and 0.1004 both give
// "0.100", although operator== tells the two settings apart.
QString StretchSetting::Text() const {
    return Key(Strength, "0.000") + u'/' + Key(Black, "0.00") + u'/' + Key(White, "0.0000");
}

QString HeaderLine::Text() const {
    if (Keyword.isEmpty() && Value.isEmpty()) return Comment;
    if (!HasValue()) {
        // COMMENT, HISTORY, END and the like: no "=", the comment after one space.
        QString line = Keyword.leftJustified(8, u' ') + u' ' + Comment;
        while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
        // The trim above matters for a card without a comment: "END", padded to eight characters
        // plus a space, comes back as plain "END".
        return line;
    }
    // Padding lines up the equals signs, as in "GAIN    = 100". leftJustified does not cut, so a
    // keyword longer than eight characters stays whole and pushes the sign to the right.
    QString line = Keyword.leftJustified(8, u' ') + QStringLiteral("= ") + Value;
    if (HasComment()) line += QStringLiteral(" / ") + Comment;
    return line;
}

HeaderLine HeaderLine::Of(const engine::HeaderCard& card) {
    return {QString::fromStdString(card.Keyword), QString::fromStdString(card.Value),
            QString::fromStdString(card.Comment)};
}

// Two renders count as the same picture when these texts match, so an option that changes the
// pixels has to be part of the text. The order of the fields is part of the key too.
QString ViewerTexts::RenderSignature(bool whiskers, bool profileStars, double threshold, bool fullResolution,
                                     const StretchSetting& stretch) {
    return TrueFalse(whiskers) + u'|' + TrueFalse(profileStars) + u'|' + Key(threshold, "0.000") + u'|' +
           TrueFalse(fullResolution) + u'|' + stretch.Text();
}

std::shared_ptr<FrameRow> ViewerTexts::BestInSession(const FrameRow& row,
                                                     const std::vector<std::shared_ptr<FrameRow>>& allRows) {
    // The session is taken from the row itself, which need not be good or even measured to get a
    // comparison frame.
    const std::string key = engine::SessionRules::SessionKey(row.Result());
    std::vector<std::shared_ptr<FrameRow>> candidates;
    for (const auto& other : allRows) {
        // The row is recognised by its address, so the reference passed in must be the object held
        // in the list, not a copy of it.
        if (!other || other.get() == &row) continue;
        const engine::FrameResult& r = other->Result();
        if (!r.IsLightFrame() || !r.Measured || r.Error || other->Verdicts().Verdict != "good") continue;
        if (engine::SessionRules::SessionKey(r) != key) continue;
        candidates.push_back(other);
    }
    std::vector<std::shared_ptr<FrameRow>> samePier;
    for (const auto& c : candidates)
        if (c->Result().PierSide == row.Result().PierSide) samePier.push_back(c);
    // Pier side is a preference and not a condition: with no candidate on the row's side, those
    // from the other side stay in the running.
    if (!samePier.empty()) candidates = std::move(samePier);
    // With 900 stars at sky 500, 900 at sky 300 and 850 at sky 100, the second wins: the star
    // count decides first and the sky breaks ties. A full tie keeps the order of allRows, which
    // the stable sort preserves, so path order holds when the caller passes the rows in path
    // order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a->Result().NStars != b->Result().NStars) return a->Result().NStars > b->Result().NStars;
        return a->Result().SkyLevel < b->Result().SkyLevel;
    });
    return candidates.empty() ? nullptr : candidates.front();
}

QString ViewerTexts::RegionLabel(const engine::RegionProfile& region, bool hasScale, double scale) {
    if (region.StarCount <= 0 || std::isnan(region.MedianFwhm)) return QStringLiteral("no stars");
    // A scale of zero or less falls back to pixels even when hasScale is set. With a scale of 0.8,
    // a median of 3.0 px reads 2.4″.
    const QString size = hasScale && scale > 0 ? Fmt(region.MedianFwhm * scale, "0.0") + QStringLiteral("″")
                                               : Fmt(region.MedianFwhm, "0.0") + QStringLiteral(" px");
    // A missing ellipticity counts as round, and the cap of 0.99 keeps the divisor below away from
    // zero.
    const double e = std::clamp(std::isnan(region.MedianEllip) ? 0.0 : region.MedianEllip, 0.0, 0.99);
    // The root gives the ratio of the long axis to the short one: e = 0.2 makes sqrt(1.2 / 0.8) =
    // 1.22, shown as 22%.
    const double elongation = (std::sqrt((1 + e) / (1 - e)) - 1) * 100;
    return size + QStringLiteral(" · ") + Fmt(elongation, "0") + u'%';
}

QString ViewerTexts::DescribeElongation(const engine::FrameResult& result, int starsUsed) {
    if (starsUsed <= 0) return QStringLiteral("Not enough measured stars to stack a profile.");
    const double percent = engine::Elongation::Percent(result.CoherentEllip);
    // Below 5 percent the angle is left out along with the percentage.
    const QString shape = percent < 5 ? QStringLiteral("round")
                                      : Fmt(percent, "0") + QStringLiteral("% longer than wide at ") +
                                            Fmt(result.TrailAngle, "0") + QStringLiteral("°");
    return QStringLiteral("Mean of ") + QString::number(starsUsed) + QStringLiteral(" stars - ") + shape + u'.' +
           SmearNote(result);
}

QString ViewerTexts::SmearNote(const engine::FrameResult& result) {
    const engine::RuleSettings rules;  // the rules' own defaults, not the user's thresholds
    // The first finding that applies is the one reported, in the order streak, smear, tail. A
    // streak needs both its z value and its excess at their minimum, and a MinStreakZ of zero
    // switches this test off.
    if (rules.MinStreakZ > 0 && result.StreakZ && *result.StreakZ >= rules.MinStreakZ && result.StreakExcess &&
        *result.StreakExcess >= rules.MinStreakExcess)
        return QStringLiteral(" A thin line runs off every bright star ") +
               QString::fromStdString(engine::SessionRules::Direction(result.StreakDx, result.StreakDy)) +
               QStringLiteral(", ") + QString::number(result.StreakLength) + QStringLiteral("+ px.");
    // The test is on the gap between the two ellipticities: 0.30 against 0.10 is a gap of 0.20,
    // which must reach the margin. The percentage in the text is that of the smear itself, not of
    // the gap.
    if (result.SmearEllip &&
        *result.SmearEllip - result.CoherentEllip >= engine::SessionRules::SmearMargin(result, rules))
        return QStringLiteral(" With their faint light ") + Fmt(engine::Elongation::Percent(*result.SmearEllip), "0") +
               QStringLiteral("% longer, at ") + Fmt(result.SmearAngle, "0") + QStringLiteral("°.");
    if (result.TailShift && *result.TailShift >= rules.MinTailShift)
        return QStringLiteral(" Lopsided: a tail ") +
               QString::fromStdString(engine::SessionRules::Direction(result.TailDx, result.TailDy)) + u'.';
    return {};
}

QString ViewerTexts::HistogramCaption(const engine::HistogramData* h) {
    if (!h) return {};
    // Channel counts come first, so a histogram that has them gets three median levels whatever
    // IsPicture says.
    if (h->ChannelCounts) {
        const auto& c = *h->ChannelCounts;
        return QStringLiteral("sky level · red ") + QString::number(engine::HistogramData::MedianLevel(c[0])) +
               QStringLiteral(" · green ") + QString::number(engine::HistogramData::MedianLevel(c[1])) +
               QStringLiteral(" · blue ") + QString::number(engine::HistogramData::MedianLevel(c[2])) +
               QStringLiteral(" (of 255)");
    }
    if (h->IsPicture) return QStringLiteral("sky level ") + Fmt(h->Median, "0") + QStringLiteral(" (of 255)");
    return QStringLiteral("sky ") + Fmt(h->Median, "#,0") + QStringLiteral(" · brightest ") + Fmt(h->Maximum, "#,0");
}

QString ViewerTexts::HistogramRangeText(const engine::HistogramData* h) {
    if (!h) return {};
    return Fmt(h->Low, "#,0") + QStringLiteral(" – ") + Fmt(h->High, "#,0");
}

HeaderLines ViewerTexts::FilterHeader(const HeaderLines& lines, const QString& filter) {
    const QString wanted = filter.trimmed();
    if (wanted.isEmpty()) return lines;
    HeaderLines shown;
    for (const auto& line : lines) {
        if (line->Keyword.contains(wanted, Qt::CaseInsensitive) || line->Value.contains(wanted, Qt::CaseInsensitive) ||
            line->Comment.contains(wanted, Qt::CaseInsensitive))
            shown.push_back(line);
    }
    // The result shares its line objects with the input; the pointers are copied, not the texts.
    return shown;
}

QString ViewerTexts::HeaderCountText(int shown, int all, const QString& filter) {
    // Trims as FilterHeader does, so a filter of spaces gives the plain total and not "120 of 120
    // cards".
    if (filter.trimmed().isEmpty()) return QString::number(all) + QStringLiteral(" cards");
    return QString::number(shown) + QStringLiteral(" of ") + QString::number(all) + QStringLiteral(" cards");
}

// The last line ends with a line break as well, and an empty list gives an empty string.
QString ViewerTexts::HeaderText(const HeaderLines& shown) {
    QString text;
    for (const auto& line : shown) text += line->Text() + u'\n';
    return text;
}

std::optional<double> ViewerTexts::DefaultOf(const QString& name, const ScreeningProfile* balanced) {
    // Screening thresholds are looked up first, so a name known there does not reach the table
    // below.
    if (const auto threshold = ScreeningRulesViewModel::ThresholdDefault(name, balanced)) return threshold;
    struct Entry {
        const char16_t* Name;
        double Value;
    };
    // The three stretch values repeat the member defaults of StretchSetting; change them together,
    // or resetting a slider gives another stretch than a fresh setting.
    const Entry table[] = {
        {u"StretchStrength", 0.1},
        {u"StretchBlack", -2.8},
        {u"StretchWhite", 1.0},
        {u"SkyDensity", 1.0},
        {u"SkyHorizon", 0.6},
        {u"SkyTextScale", 1.0},
        {u"SkyLabelBackground", 0.6},
        {u"BuildUpStretchValue", 0},
    };
    for (const Entry& entry : table)
        if (name == QStringView(entry.Name)) return entry.Value;
    return std::nullopt;
}

}  // namespace halvora::app
