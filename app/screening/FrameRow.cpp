/*
 * Turns one measured frame into the short names, cell texts, colours and sort values of a table
 * row. The constructor copies the judged fields, cuts the file name and header into label pieces
 * and settles the target name. After a verdict pass the owner calls SetVerdicts and then Refresh,
 * which compares a hash of the values with the last one and rebuilds the stored reason, warning
 * and error texts when it differs. The remaining getters work their text out at each call from the
 * shared result and the row's judged copy, with an error taking precedence over the verdict.
 */
#include "screening/FrameRow.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include "base/BatchTargetGuess.h"
#include "core/Invariant.h"
#include "core/NumberFormat.h"
#include "measure/FieldMapper.h"
#include "screening/FrameScan.h"
#include "screening/ReasonTags.h"
#include "screening/Sessions.h"
#include "shell/NightVision.h"

namespace halvora::app {

using engine::core::FormatCulture;
using engine::core::NumberFormat;

namespace {

QString Fmt(double value, const char* pattern) { return QString::fromStdString(NumberFormat::Format(value, pattern)); }
// The invariant culture is passed explicitly here, so these numbers keep one format whatever
// culture Format would otherwise use.
QString FmtInv(double value, const char* pattern) {
    return QString::fromStdString(NumberFormat::Format(value, pattern, FormatCulture::Invariant()));
}
QString Joined(const std::vector<std::string>& texts, const char* separator) {
    QStringList list;
    for (const std::string& t : texts) list << QString::fromStdString(t);
    return list.join(QString::fromUtf8(separator));
}
const QString kDash = QStringLiteral("-");

// A header time: ISO date and time, with or without a zone; without one it is taken as written.
std::optional<QDateTime> ParseTime(const QString& text, bool asUtc) {
    // Text that is not an ISO date gives nullopt, and callers then leave the time out.
    QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    // Qt marks a time without a zone as local time. The same clock digits are relabelled as UTC
    // rather than converted, so 21:30 stays 21:30 on a machine in any zone. With asUtc, a text
    // ending in +02:00 is converted instead: 21:30 becomes 19:30.
    if (t.timeSpec() == Qt::LocalTime) t = QDateTime(t.date(), t.time(), QTimeZone::utc());
    else if (asUtc) t = t.toUTC();
    return t;
}

struct Brushes {
    QColor GoodText, GoodBack, BadText, BadBack, UnknownText, UnknownBack, GoodTint, BadTint, Neutral;
};
const Brushes& RowBrushes() {
    // Built at the first call and kept for the rest of the run, so the palette is not read during
    // static initialisation.
    static const Brushes brushes = [] {
        const QColor good = Palette::Good(), bad = Palette::Bad(), warn = Palette::Warn();
        return Brushes{good, Palette::Soft(good, 38), bad, Palette::Soft(bad, 42), warn, Palette::Soft(warn, 38),
                       Palette::Soft(good, 14), Palette::Soft(bad, 22), NightVision::Map(QColor(0xE6, 0xED, 0xF3))};
    }();
    return brushes;
}

// One to six digits count as a frame number; the limit keeps an eight-digit date such as 20240115
// from being taken for one.
bool AllDigits(const QString& s) {
    if (s.isEmpty() || s.size() > 6) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

// The values are matched to Judged's fields by position, so the order must follow the declaration;
// swapping two neighbours of the same type, such as the two ratios, would still compile. Manual is
// left at false, because the result does not supply it here.
FrameRow::Judged FrameRow::Judged::Of(const engine::FrameResult& r) {
    return Judged{r.Verdict,   r.Reasons,   r.Warnings,  r.SessionSize,      r.SessionUnchecked, r.CloudUnchecked,
                  r.FwhmRatio, r.StarRatio, r.CloudGlow, r.TransparencyLoss, r.SkyBrightness()};
}

// The result must not be null: judged_ is initialised from *result_, which works because result_
// is declared before it.
FrameRow::FrameRow(engine::FramePtr result) : result_(std::move(result)), judged_(Judged::Of(*result_)) {
    name_ = QFileInfo(QString::fromStdString(result_->Path)).fileName();
    BuildShortName();
    // A light frame whose OBJECT is missing, a placeholder or a bare panel label takes the target
    // its file and folder names give; the shared result keeps it for every later reader.
    if (result_->IsLightFrame()) {
        // This writes to the shared result, which is why a row has to be built before any pass or
        // other thread reads that result.
        std::string guess = sync::BatchTargetGuess::ObjectOrGuess(result_->Object, result_->Path);
        if (!guess.empty() && guess != result_->Object.value_or("")) result_->Object = std::move(guess);
    }
    targetName_ = QString::fromStdString(result_->Object.value_or(""));
    // Has to run before reasons_ is set, since a failed frame shows errorText_ there in place of
    // its reasons.
    FollowError();
    reasons_ = result_->Error ? errorText_ : Joined(judged_.Reasons, "; ");
    warnings_ = Joined(judged_.Warnings, "; ");
}

// The sentence of the result's failure; a result measured again in place may have gained or lost one.
void FrameRow::FollowError() {
    // The sentence is worked out again just when the stored error differs from the one it was made
    // from. For a new row without an error both are empty, and the text stays empty.
    if (result_->Error == errorSource_) return;
    errorSource_ = result_->Error;
    errorText_ = errorSource_ ? QString::fromStdString(FrameScan::PlainError(*errorSource_, result_->Path)) : QString();
}

// Needs name_ to be set. For example, Light_M31_0042.fits taken at 21:30 with filter Ha for 300 s
// gives the stem Light_M31_0042, the number 0042 and the short name "#0042 · 21:30 · Ha · 300s".
void FrameRow::BuildShortName() {
    const engine::FrameResult& r = *result_;
    const int dot = name_.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not start an extension, so a name such as .fits keeps its whole
    // text as the stem.
    pieces_.Stem = dot > 0 ? name_.left(dot) : name_;
    static const QRegularExpression separators(QStringLiteral("[_\\- ]"));
    const QStringList parts = pieces_.Stem.split(separators);
    // Just the last part can be the frame number. The split keeps empty parts, so there is a last
    // part even for an empty stem.
    if (AllDigits(parts.back())) pieces_.Num = parts.back();
    nameTip_ = QString::fromStdString(r.Path);

    QString timeText;
    bool local = false;
    // The local time is preferred to DATE-OBS for the label; sorting and the night use DATE-OBS
    // alone.
    if (const std::string* loc = r.Header.Find("DATE-LOC")) {
        QString t = QString::fromStdString(*loc).trimmed();
        if (t.startsWith(QLatin1Char('\'')) || t.endsWith(QLatin1Char('\''))) {
            while (t.startsWith(QLatin1Char('\''))) t.remove(0, 1);
            while (t.endsWith(QLatin1Char('\''))) t.chop(1);
            // Trimmed a second time because blanks inside the quotes are exposed once the quotes
            // are gone.
            t = t.trimmed();
        }
        // A blank or merely quoted value counts as absent, and DATE-OBS is used below.
        if (!t.isEmpty()) {
            timeText = t;
            local = true;
        }
    }
    if (timeText.isEmpty() && r.DateObs) timeText = QString::fromStdString(*r.DateObs);
    if (!timeText.isEmpty()) {
        if (const auto t = ParseTime(timeText, false)) {
            // Seconds are added when there is no frame number, to help tell apart frames taken
            // within the same minute.
            pieces_.Time = t->toString(pieces_.Num.isEmpty() ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
            nameTip_ += QStringLiteral("\nTaken ") + t->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                        (local ? QStringLiteral(" local time") : QStringLiteral(" UTC"));
        }
    }
    if (r.ExpTime) {
        // An exposure that is zero, negative or not a number gives no piece; "300.0" becomes
        // "300s".
        if (const auto e = engine::core::ParseDouble(*r.ExpTime); e && *e > 0)
            pieces_.Exp = FmtInv(*e, "0.##") + QStringLiteral("s");
    }
    pieces_.Filter = QString::fromStdString(r.Filter.value_or("")).trimmed();
    QStringList fe;
    if (!pieces_.Filter.isEmpty()) fe << pieces_.Filter;
    if (!pieces_.Exp.isEmpty()) fe << pieces_.Exp;
    if (!fe.isEmpty()) nameTip_ += QStringLiteral("\n") + fe.join(QStringLiteral(" \u00B7 "));
    if (!pieces_.Num.isEmpty() || !pieces_.Time.isEmpty()) {
        QStringList all;
        if (!pieces_.Num.isEmpty()) all << QStringLiteral("#") + pieces_.Num;
        all << pieces_.Time << pieces_.Filter << pieces_.Exp;
        // A null QString equals an empty one, so this drops the missing pieces and no doubled
        // separators appear.
        all.removeAll(QString());
        shortName_ = all.join(QStringLiteral(" \u00B7 "));
    } else {
        // Filter and exposure alone would not tell one frame from the next, so the stem is used
        // instead.
        shortName_ = pieces_.Stem;
    }
}

// Worked out at each call, unlike shortName_, because the two switches are shared by all rows and
// may change after the row is built. With the filter piece off, the example frame reads "#0042 ·
// 21:30 · 300s".
QString FrameRow::ListLabel() const {
    if (pieces_.Num.isEmpty() && pieces_.Time.isEmpty()) return pieces_.Stem;
    QString text = pieces_.Num.isEmpty() ? QString() : QStringLiteral("#") + pieces_.Num;
    auto add = [&](const QString& piece) {
        if (piece.isEmpty()) return;
        if (!text.isEmpty()) text += QStringLiteral(" \u00B7 ");
        text += piece;
    };
    add(pieces_.Time);
    if (ShowFilterPiece) add(pieces_.Filter);
    if (ShowExposurePiece) add(pieces_.Exp);
    return text;
}

bool FrameRow::SetListShows(bool filter, bool exposure) {
    // Compared before the assignments below overwrite the old switches.
    const bool changed = filter != ShowFilterPiece || exposure != ShowExposurePiece;
    ShowFilterPiece = filter;
    ShowExposurePiece = exposure;
    return changed;
}

// A changeable value that the row shows must be hashed here; otherwise Refresh reports no change
// when it alone differs.
int32_t FrameRow::Signature() const {
    // FNV-1a over the shown values; only equality within one run matters.
    uint32_t h = 2166136261u;
    auto bytes = [&](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
    };
    auto text = [&](const std::string& s) {
        bytes(s.data(), s.size());
        // The separator byte keeps neighbouring texts apart: "ab" then "c" hashes differently from
        // "a" then "bc".
        bytes("\x1f", 1);
    };
    auto number = [&](double v) { bytes(&v, sizeof v); };
    auto optional = [&](const std::optional<double>& v) {
        const bool has = v.has_value();
        // The presence byte distinguishes a missing value from a present one, including zero.
        bytes(&has, 1);
        if (has) number(*v);
    };
    const engine::FrameResult& r = *result_;
    text(judged_.Verdict);
    text(r.Error.value_or(""));
    // Hashing the count first marks where the list ends, so a text moving between lists is not
    // lost in the run of bytes.
    number(double(judged_.Reasons.size()));
    for (const std::string& reason : judged_.Reasons) text(reason);
    number(r.NStars);
    number(r.CoherentEllip);
    number(r.TrailAngle);
    number(r.MedianFwhm);
    optional(judged_.CloudGlow);
    optional(r.Altitude);
    optional(r.Airmass);
    optional(judged_.SkyBrightness);
    optional(judged_.FwhmRatio);
    optional(judged_.StarRatio);
    number(judged_.SessionSize);
    optional(r.CnnBadFraction);
    optional(r.CnnMeanBadProb);
    number(r.CnnPatches);
    text(r.CnnModel.value_or(""));
    optional(judged_.TransparencyLoss);
    number(double(judged_.Warnings.size()));
    for (const std::string& warning : judged_.Warnings) text(warning);
    bytes(&judged_.Manual, 1);
    // Clearing the top bit keeps the result at zero or above, so it cannot equal the initial
    // shownSignature_ of -1 and the first Refresh returns true.
    return int32_t(h & 0x7fffffff);
}

// Call after SetVerdicts; the getters that read judged_ directly show the new copy even before
// this runs, but the stored texts do not.
bool FrameRow::Refresh() {
    const int32_t signature = Signature();
    if (signature == shownSignature_) return false;
    shownSignature_ = signature;
    FollowError();
    reasons_ = result_->Error ? errorText_ : Joined(judged_.Reasons, "; ");
    warnings_ = Joined(judged_.Warnings, "; ");
    return true;
}

// Both conditions must hold; an empty search lets every name through, and "m31" finds
// M31_001.fits.
bool FrameRow::Matches(const QString& search, const std::optional<std::string>& verdict) const {
    if (verdict && *verdict != judged_.Verdict) return false;
    if (!search.isEmpty() && !name_.contains(search, Qt::CaseInsensitive)) return false;
    return true;
}

namespace {
// A measured light: measured, or not a light frame at all.
bool MeasuredLight(const engine::FrameResult& r) { return r.Measured || !r.IsLightFrame(); }
}  // namespace

QString FrameRow::VerdictText() const {
    QString text;
    // The order of the tests matters: an error hides the verdict, and an unmeasured light shows a
    // dash whatever its verdict says. Frames that are not lights skip the dash and show their
    // verdict.
    if (result_->Error) text = QStringLiteral("ERROR");
    else if (!MeasuredLight(*result_)) text = kDash;
    else if (judged_.Verdict == "bad") text = QStringLiteral("REJECTED");
    else if (judged_.Verdict == "good") text = QStringLiteral("GOOD");
    else text = QStringLiteral("UNKNOWN");
    return judged_.Manual ? text + QStringLiteral(" \u270E") : text;
}

QString FrameRow::VerdictMark() const {
    if (result_->Error) return QStringLiteral("!");
    if (!MeasuredLight(*result_)) return QStringLiteral("?");
    if (judged_.Verdict == "bad") return QStringLiteral("\u2715");
    if (judged_.Verdict == "good") return QStringLiteral("\u25CF");
    return QStringLiteral("?");
}

QString FrameRow::VerdictTip() const {
    QString tip;
    if (result_->Error) tip = QStringLiteral("Could not be read: ") + errorText_;
    else if (!MeasuredLight(*result_)) tip = QStringLiteral("Not measured (Metrics off)");
    else if (judged_.Verdict == "bad") tip = QStringLiteral("Rejected");
    else if (judged_.Verdict == "good") tip = QStringLiteral("Good");
    else tip = QStringLiteral("Unknown");
    if (judged_.Manual) tip += QStringLiteral(" - set by you");
    // Reasons are left out for a failed frame, whose tip already carries the error sentence.
    if (!result_->Error && !judged_.Reasons.empty()) tip += QStringLiteral(": ") + Joined(judged_.Reasons, "; ");
    return tip;
}

QColor FrameRow::VerdictForeground() const {
    if (result_->Error || judged_.Verdict == "bad") return RowBrushes().BadText;
    // Any verdict other than good or bad gets the unknown colour, including that of an unmeasured
    // light.
    return judged_.Verdict == "good" ? RowBrushes().GoodText : RowBrushes().UnknownText;
}

QColor FrameRow::VerdictBackground() const {
    if (result_->Error || judged_.Verdict == "bad") return RowBrushes().BadBack;
    return judged_.Verdict == "good" ? RowBrushes().GoodBack : RowBrushes().UnknownBack;
}

QColor FrameRow::RowTint() const {
    if (result_->Error || judged_.Verdict == "bad") return RowBrushes().BadTint;
    return judged_.Verdict == "good" ? RowBrushes().GoodTint : QColor(Qt::transparent);
}

QString FrameRow::ReasonTagText() const { return ReasonTags::Join(judged_.Reasons); }
QString FrameRow::WarningTagText() const { return ReasonTags::Join(judged_.Warnings); }

QString FrameRow::Percent(double fraction) {
    // With the default rounding mode, halves go to the even number: 0.125 gives 12%. Small
    // negatives and NaN end as 0%, while nothing caps the top, so 1.2 gives 120%.
    const double p = std::max(0.0, std::nearbyint(fraction * 100));
    return FmtInv(p, "0") + QStringLiteral("%");
}

QString FrameRow::TrailPercent() const {
    if (!result_->Measured) return kDash;
    return Fmt(engine::Elongation::Percent(result_->CoherentEllip), "0") + QStringLiteral("%");
}

QString FrameRow::TrailAngle() const { return Fmt(result_->TrailAngle, "0") + QStringLiteral("\u00B0"); }

QString FrameRow::FwhmCell() const {
    // Arcseconds are preferred; pixels are the fallback when no arcsecond value is available.
    if (const auto arcsec = result_->FwhmArcsec()) return Fmt(*arcsec, "0.0") + QStringLiteral("\u2033");
    if (result_->StarFwhm() > 0) return Fmt(result_->StarFwhm(), "0.00") + QStringLiteral(" px");
    return kDash;
}

QString FrameRow::StarsCell() const { return result_->Error ? kDash : QString::number(result_->NStars); }

QString FrameRow::Cloud() const {
    const auto loss = CloudLoss();
    return loss ? Percent(*loss) : kDash;
}

QString FrameRow::CloudTip() const {
    // Must test in the same order as CloudLoss, so that the tip names the source the value came
    // from.
    if (judged_.TransparencyLoss) return QStringLiteral("Stars dimmer than in the session's clear frames");
    if (CloudLoss()) return QStringLiteral("No stars could be matched: the share of the session's usual stars missing");
    return QStringLiteral("Not measured");
}

QString FrameRow::CloudGlowText() const { return judged_.CloudGlow ? Percent(*judged_.CloudGlow) : kDash; }

QString FrameRow::AltitudeText() const {
    return result_->Altitude ? Fmt(*result_->Altitude, "0") + QStringLiteral("\u00B0") : kDash;
}

QString FrameRow::FilterText() const { return result_->Filter ? QString::fromStdString(*result_->Filter) : kDash; }

QString FrameRow::ExposureText() const {
    if (!result_->ExpTime || result_->ExpTime->empty()) return kDash;
    // Unlike the label piece, the cell also shows a zero exposure, and text that does not parse is
    // shown as it stands.
    if (const auto e = engine::core::ParseDouble(*result_->ExpTime)) return FmtInv(*e, "0.##") + QStringLiteral(" s");
    return QString::fromStdString(*result_->ExpTime);
}

QString FrameRow::Dimensions() const {
    if (result_->Width <= 0) return kDash;
    // A bin of zero or less counts as 1. A result 3000 wide with bin 2 shows 6000; the product is
    // taken in 64 bits so that it cannot overflow.
    const int bin = result_->AnalysisBin > 0 ? result_->AnalysisBin : 1;
    return QString::number(qint64(result_->Width) * bin) + QStringLiteral(" \u00D7 ") +
           QString::number(qint64(result_->Height) * bin) + QStringLiteral(" px");
}

QString FrameRow::SessionSizeText() const {
    return judged_.SessionSize > 0 ? QString::number(judged_.SessionSize) : kDash;
}

std::optional<double> FrameRow::CloudLoss() const {
    std::optional<double> loss;
    if (judged_.TransparencyLoss) loss = *judged_.TransparencyLoss;
    else if (judged_.StarRatio) loss = 1 - *judged_.StarRatio;
    // A frame with more stars than usual would give a negative loss: a ratio of 1.15 gives -0.15,
    // which becomes 0, while 0.7 gives a loss of about 0.3.
    if (loss) loss = std::clamp(*loss, 0.0, 1.0);
    return loss;
}

std::optional<double> FrameRow::AiScore() const {
    if (!result_->CnnMeanBadProb) return std::nullopt;
    // The probability of being bad is turned round, so higher is better: 0.13 gives 87.
    return std::nearbyint((1 - *result_->CnnMeanBadProb) * 100);
}

std::optional<std::chrono::sys_seconds> FrameRow::CaptureTime() const {
    if (!captureParsed_) {
        // Set before parsing, so a missing or unreadable date is not tried again at each sort. The
        // cache is filled without a lock, so calls must not overlap.
        captureParsed_ = true;
        if (result_->DateObs) {
            // Converted to UTC so that times with different offsets sort on one scale; fractions
            // of a second are dropped.
            if (const auto t = ParseTime(QString::fromStdString(*result_->DateObs), true))
                captureTime_ = std::chrono::sys_seconds(std::chrono::seconds(t->toSecsSinceEpoch()));
        }
    }
    return captureTime_;
}

const std::string& FrameRow::Night() const {
    if (!night_) night_ = NightOf(result_->DateObs);
    // The reference stays valid as long as the row, since night_ is not reset once filled.
    return *night_;
}

// Ascending order puts good frames first, then bad, unknown and failed ones; the error is tested
// first, so a failed frame's verdict does not affect its place.
int FrameRow::VerdictRank() const {
    if (result_->Error) return 3;
    if (judged_.Verdict == "good") return 0;
    if (judged_.Verdict == "bad") return 1;
    return 2;
}

}  // namespace halvora::app
