/*
 * Sorts scanned light frames into groups by target and filter and works out what moving the
 * rejected ones would free. Build makes the groups, and each group's constructor splits its rows
 * into kept, weaker and unusable and sums their hours and bytes; Build then adds the groups up.
 * The move policy decides whether weaker frames go along with the unusable ones, and the lists,
 * counts, hours and bytes have to apply it alike. Everything is computed once, so a change of
 * verdicts or policy needs a new summary.
 */
#include "viewmodels/StorageSummary.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QCollator>

#include "core/Invariant.h"
#include "core/NumberFormat.h"
#include "screening/FrameRow.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

using engine::core::NumberFormat;

namespace {

QString Fmt(double value, const char* pattern) { return QString::fromStdString(NumberFormat::Format(value, pattern)); }

// The two must be different lists, as a vector cannot take in a range of its own elements this
// way.
void Append(RowList& to, const RowList& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

// ---- picks ----

SummaryPick::SummaryPick(SummaryGroup* group, QString kind, RowList frames)
    : QObject(group), group_(group), kind_(std::move(kind)), frames_(std::move(frames)) {}

QString SummaryPick::Text() const { return QString::number(frames_.size()) + QStringLiteral(" ") + kind_; }

QString SummaryPick::Title() const {
    const int n = int(frames_.size());
    // A group "M31 · L" with 12 weaker frames gives "M31 · L - 12 weaker frames"; the pick of all
    // frames has an empty kind, and the word is left out.
    QString text = group_->Label() + QStringLiteral(" - ") + QString::number(n) +
                   (kind_.isEmpty() ? QStringLiteral(" frame") : QStringLiteral(" ") + kind_ + QStringLiteral(" frame"));
    return text + Plural(n);
}

bool SummaryPick::SameAs(const SummaryPick& other) const {
    // Groups are compared by address, so a pick from a rebuilt summary differs even for the same
    // target. The frames must also come in the same order.
    return group_ == other.group_ && kind_ == other.kind_ && frames_ == other.frames_;
}

// ---- groups ----

SummaryGroup::SummaryGroup(QString target, QString filter, MovePolicy policy, const RowList& rows, QObject* parent)
    : QObject(parent), target_(std::move(target)), filter_(std::move(filter)), policy_(policy) {
    kept_.reserve(rows.size());
    for (const auto& row : rows) {
        // A row without a usable exposure time adds 0 hours but still counts as a frame and with
        // its bytes.
        const double hours = StorageSummary::Seconds(*row) / 3600;
        const int64_t bytes = row->Result().FileSize;
        totalHours_ += hours;
        // Asked first, so a frame that is both unusable and "bad" lands in unusable alone. Each
        // row goes into exactly one list, and nothing is counted twice.
        if (StorageSummary::IsUnusable(*row)) {
            unusable_.push_back(row);
            unusableHours_ += hours;
            unusableBytes_ += bytes;
        } else if (row->Verdicts().Verdict == "bad") {
            // What is left here was judged "bad", but not by hand, and is not flagged unusable.
            weaker_.push_back(row);
            weakerHours_ += hours;
            weakerBytes_ += bytes;
        } else {
            // Takes the rest, rows without a verdict included. Their bytes are not summed, since
            // kept frames are not offered for moving.
            kept_.push_back(row);
            keptHours_ += hours;
        }
    }
}

QString SummaryGroup::Label() const {
    return filter_.isEmpty() ? target_ : target_ + QStringLiteral(" \u00B7 ") + filter_;
}

SummaryPick* SummaryGroup::Pick(SummaryPick*& slot, const char* kind, const RowList& frames) {
    // Made at the first call and then reused, so callers get the same object each time. The group
    // is its parent and deletes it.
    if (!slot) slot = new SummaryPick(this, QString::fromLatin1(kind), frames);
    return slot;
}

SummaryPick* SummaryGroup::Kept() { return Pick(keptPick_, "kept", kept_); }
SummaryPick* SummaryGroup::Weaker() { return Pick(weakerPick_, "weaker", weaker_); }
SummaryPick* SummaryGroup::Unusable() { return Pick(unusablePick_, "unusable", unusable_); }
SummaryPick* SummaryGroup::All() {
    // Ordered by kind, kept, then weaker, then unusable, not in the order of the rows.
    RowList all = kept_;
    Append(all, weaker_);
    Append(all, unusable_);
    return Pick(allPick_, "", all);
}

QString SummaryGroup::Integration() const {
    // For example 5400 s kept of 7200 s reads "1.5 h kept of 2.0 h".
    return StorageSummary::Hours(keptHours_) + QStringLiteral(" kept of ") + StorageSummary::Hours(totalHours_);
}

RowList SummaryGroup::ToMove() const {
    RowList out = unusable_;
    // MoveCount, MoveHours and FreedBytes repeat this test; a change to one has to be made in all
    // four, or the labels will not match the frames moved.
    if (policy_ == MovePolicy::WeakerAndUnusable) Append(out, weaker_);
    return out;
}

int SummaryGroup::MoveCount() const {
    return int(unusable_.size() + (policy_ == MovePolicy::WeakerAndUnusable ? weaker_.size() : 0));
}

double SummaryGroup::MoveHours() const {
    return unusableHours_ + (policy_ == MovePolicy::WeakerAndUnusable ? weakerHours_ : 0.0);
}

int64_t SummaryGroup::FreedBytes() const {
    return unusableBytes_ + (policy_ == MovePolicy::WeakerAndUnusable ? weakerBytes_ : 0);
}

// Empty when there is nothing to free or the sizes add up to 0.
QString SummaryGroup::Freed() const { return FreedBytes() <= 0 ? QString() : StorageSummary::Size(FreedBytes()); }

QString SummaryGroup::MoveLabel() const {
    const int n = MoveCount();
    if (n == 0) return {};
    return QStringLiteral("Move ") + QString::number(n) +
           (MovesMost() ? QStringLiteral(" \u00B7 look first\u2026") : QStringLiteral("\u2026"));
}

QString SummaryGroup::AdviceTip() const {
    if (MoveCount() == 0) return {};
    if (MovesMost())
        return QStringLiteral("That is ") + Fmt(MoveHours() / totalHours_, "P0") +
               QStringLiteral(" of this target's time: worth a look at them before moving - "
                              "a setting or an unusual target can be the cause, not the sky.");
    // With no weaker frames the policy makes no difference, so both cases share this sentence.
    if (policy_ == MovePolicy::WeakerAndUnusable || weaker_.empty())
        return QStringLiteral("Moves these frames only. ") + StorageSummary::Hours(keptHours_) +
               QStringLiteral(" of good frames stay.");
    // Reached when weaker frames exist and the policy leaves them where they are.
    return QStringLiteral("The unusable frames only hurt a stack. The ") + QString::number(weaker_.size()) +
           QStringLiteral(" weaker stay, as chosen above.");
}

// ---- the summary ----

bool StorageSummary::IsUnusable(const FrameRow& row) {
    const std::string& verdict = row.Verdicts().Verdict;
    // A "bad" given by hand counts as unusable whatever the measurements say, so it is moved under
    // either policy.
    if (verdict == "bad" && row.IsManual()) return true;
    // "good" overrides the Unusable flag, whether or not it was given by hand.
    if (verdict == "good") return false;
    return row.Result().Unusable;
}

double StorageSummary::Seconds(const FrameRow& row) {
    const auto& text = row.Result().ExpTime;
    // No exposure time, text that is not a number, and values of 0 or less all count as 0, so a
    // sum of hours never goes down.
    if (!text) return 0;
    const std::optional<double> seconds = engine::core::ParseDouble(*text);
    // Also rejects NaN, which is not above 0.
    return seconds && *seconds > 0 ? *seconds : 0;
}

int StorageSummary::FilterOrder(const QString& filter) {
    // Case does not matter, and short and long names share a rank: "ha" and "H" are both 4. Other
    // names, and no filter, get 7 and come last.
    const QString f = filter.toUpper();
    if (f == QLatin1String("L")) return 0;
    if (f == QLatin1String("R")) return 1;
    if (f == QLatin1String("G")) return 2;
    if (f == QLatin1String("B")) return 3;
    if (f == QLatin1String("H") || f == QLatin1String("HA")) return 4;
    if (f == QLatin1String("O") || f == QLatin1String("OIII")) return 5;
    if (f == QLatin1String("S") || f == QLatin1String("SII")) return 6;
    return 7;
}

QString StorageSummary::Hours(double hours) {
    // Written as a negation so that NaN ends here too.
    if (!(hours > 0)) return QStringLiteral("0 min");
    // The unit is chosen before rounding: 0.995 h is 59.7 minutes and reads "60 min", not "1.0 h".
    if (hours < 1) return Fmt(hours * 60, "0") + QStringLiteral(" min");
    return Fmt(hours, "0.0") + QStringLiteral(" h");
}

QString StorageSummary::Size(int64_t bytes) {
    // Units are powers of 1024, shifted as int64_t because 1 << 40 does not fit an int. 3221225472
    // bytes read "3.0 GB"; one byte under the first limit reads "1024 MB".
    constexpr double kMiB = double(int64_t(1) << 20), kGiB = double(int64_t(1) << 30), kTiB = double(int64_t(1) << 40);
    if (bytes < (int64_t(1) << 30)) return Fmt(double(bytes) / kMiB, "0") + QStringLiteral(" MB");
    if (bytes < (int64_t(1) << 40)) return Fmt(double(bytes) / kGiB, "0.0") + QStringLiteral(" GB");
    return Fmt(double(bytes) / kTiB, "0.00") + QStringLiteral(" TB");
}

std::unique_ptr<StorageSummary> StorageSummary::Build(const RowList& rows, MovePolicy policy) {
    std::unique_ptr<StorageSummary> summary(new StorageSummary());
    summary->policy_ = policy;
    // Group by (target, filter) in the order the rows come; the groups are sorted afterwards. The
    // filter stays in its header form while grouping: no text is converted per row.
    std::map<std::pair<QString, std::string>, size_t> index;
    // The map holds positions in this vector, which stay right when it grows, as pointers would
    // not.
    std::vector<std::pair<std::pair<QString, std::string>, RowList>> groups;
    for (const auto& row : rows) {
        const engine::FrameResult& r = row->Result();
        // Frames that are not lights or have an error are left out altogether, also from the
        // scanned bytes.
        if (!r.IsLightFrame() || r.Error) continue;
        QString target = row->TargetName();
        // The name from the file's Object stands in for a missing target name, and "(no target)"
        // for both.
        if (target.isEmpty()) target = r.Object ? QString::fromStdString(*r.Object) : QStringLiteral("(no target)");
        // Filters are matched exactly: "Ha" and "H" become two groups, which the sort below puts
        // side by side. No filter is grouped as empty text.
        auto key = std::make_pair(std::move(target), r.Filter.value_or(std::string()));
        // The key is copied here, so it can still be moved below. groups.size() is the position
        // the new group is about to get.
        auto [it, added] = index.emplace(key, groups.size());
        if (added) groups.push_back({std::move(key), {}});
        groups[it->second].second.push_back(row);
    }
    // Converted once per group, so the sort does not convert text at each comparison.
    std::vector<std::pair<QString, QString>> names;
    names.reserve(groups.size());
    for (const auto& group : groups) names.emplace_back(group.first.first, QString::fromStdString(group.first.second));
    // Positions are sorted instead of the groups, so their row lists stay put.
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(order.begin(), order.end(), [&](size_t ia, size_t ib) {
        const auto& a = names[ia];
        const auto& b = names[ib];
        // The collator ignores case, so "m31" and "M31" tie here and are ordered by filter. Groups
        // equal in everything keep their first-seen order, as the sort is stable.
        if (const int c = collator.compare(a.first, b.first); c != 0) return c < 0;
        const int fa = FilterOrder(a.second), fb = FilterOrder(b.second);
        if (fa != fb) return fa < fb;
        return a.second < b.second;
    });
    for (const size_t at : order) {
        const RowList& members = groups[at].second;
        // The summary is the parent and deletes its groups, and they delete their picks.
        auto* g = new SummaryGroup(names[at].first, names[at].second, policy, members, summary.get());
        for (const auto& row : members) summary->scannedBytes_ += row->Result().FileSize;
        summary->groups_.append(g);
        summary->keptFrames_ += int(g->KeptRows().size());
        summary->framesToMove_ += g->MoveCount();
        summary->bytesToFree_ += g->FreedBytes();
        // Counted per group: a target with two such filters counts as two.
        if (g->MovesMost()) ++summary->targetsToLookAt_;
        // Under the other policy these stay 0, and Detail leaves its part about weaker frames out.
        if (policy == MovePolicy::UnusableOnly) {
            summary->weakerStayFrames_ += int(g->WeakerRows().size());
            summary->weakerStayBytes_ += g->WeakerBytes();
        }
    }
    return summary;
}

RowList StorageSummary::ToMove() const {
    RowList out;
    // Follows the order of the groups on screen, and within a group the unusable come first.
    for (const SummaryGroup* g : groups_) Append(out, g->ToMove());
    return out;
}

QString StorageSummary::Headline() const {
    if (framesToMove_ <= 0) return QStringLiteral("Nothing to move");
    return QStringLiteral("Move out ") + N0(framesToMove_) + QStringLiteral(" frame") + Plural(framesToMove_) +
           QStringLiteral(" to free ") + Size(bytesToFree_);
}

QString StorageSummary::MoveButtonText() const {
    if (framesToMove_ <= 0) return QStringLiteral("Nothing to move");
    // "rejected" covers weaker and unusable together; "unusable" is said when the weaker stay.
    return QStringLiteral("Move ") + N0(framesToMove_) +
           (policy_ == MovePolicy::WeakerAndUnusable ? QStringLiteral(" rejected") : QStringLiteral(" unusable")) +
           QStringLiteral(" frame") + Plural(framesToMove_) + QStringLiteral("\u2026");
}

QString StorageSummary::Detail() const {
    QStringList parts;
    // The good and scanned parts are always there; the two between appear when their counts are
    // above 0, as in "120 good · 8 weaker stay (400 MB) · 6.2 GB scanned".
    parts << N0(keptFrames_) + QStringLiteral(" good");
    if (weakerStayFrames_ > 0)
        parts << N0(weakerStayFrames_) + QStringLiteral(" weaker stay (") + Size(weakerStayBytes_) + QStringLiteral(")");
    if (targetsToLookAt_ > 0)
        parts << QString::number(targetsToLookAt_) + QStringLiteral(" target") + Plural(targetsToLookAt_) +
                     QStringLiteral(" to look at first");
    parts << Size(scannedBytes_) + QStringLiteral(" scanned");
    return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace halvora::app
