/*
 * Works out which frames go into a stack, which calibration masters suit a night, and the
 * sentences that explain both. Frame selection filters rows, cuts them to a cap by sharpness and
 * sorts what is left by path; the counts taken before and after the cut become a note that the
 * summary functions splice into their text. Master selection asks the library for candidates and
 * applies score, date and exposure rules, with a stored choice for the night going first. The
 * functions keep no state between calls, and most of the master ones accept a null library and
 * then find nothing.
 */
#include "app/stacking/StackDialogState.h"

#include "app/stacking/MasterChoices.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include "core/Invariant.h"
#include "core/Text.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "stores/FrameFiles.h"
#include "stores/MasterLibrary.h"
#include "stores/NightMastersStore.h"
#include "stores/StackStore.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

constexpr int kChosenCap = 60;

bool Scored(const FrameRow& row) { return row.IsLight() && !row.HasError() && row.Result().Measured; }

// Smaller is sharper. A width that is zero, negative or NaN maps to the largest double, so such a
// frame sorts last and the comparison stays a valid ordering.
double Sharpness(const FrameRow& row) {
    const double fwhm = row.Result().StarFwhm();
    return fwhm > 0 ? fwhm : std::numeric_limits<double>::max();
}

// The `cap` sharpest, in sharpness order (ties keep their order).
void KeepSharpest(Rows& rows, size_t cap) {
    // A list within the cap keeps its incoming order and just a cut one comes out by sharpness,
    // which is why callers sort by path afterwards.
    if (rows.size() <= cap) return;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return Sharpness(*a) < Sharpness(*b); });
    rows.resize(cap);
}

void SortByPath(Rows& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return FrameFiles::PathComparer{}(a->Result().Path, b->Result().Path);
    });
}

// Makes a missing text and a blank one equal, so frames without a filter match each other.
std::string Trimmed(const std::optional<std::string>& text) {
    return text ? std::string(engine::core::Trim(*text)) : std::string();
}

std::string Folder(const std::string& path) { return fs::path(path).parent_path().string(); }

// An unsigned distance in fractional days: 36 hours either way gives 1.5.
double DaysBetween(const DateTime& a, const DateTime& b) {
    return std::abs(double(a.Ticks - b.Ticks)) / (86400.0 * DateTime::kTicksPerSecond);
}

// A count as the summary shows it: digits grouped in the user's culture.
std::string Grouped(long long count) { return QLocale().toString(count).toStdString(); }

// Formats in UTC with the C locale, so month names stay English like the sentences around them,
// whatever the user's culture.
QString FormatDate(const DateTime& utc, const QString& pattern) {
    const QDateTime time = QDateTime::fromString(QString::fromStdString(utc.ToIso()), Qt::ISODateWithMs);
    return QLocale::c().toString(time.toUTC(), pattern);
}

}  // namespace

// Looks a path up among the candidates for these lights. A path the library does not offer for
// them gives nullopt, so callers must cope with a chosen master that has no details.
std::optional<MasterInfo> InfoOf(MasterLibrary* library, MasterKind kind, const LightProfile& lights,
                                 const std::optional<std::string>& path) {
    if (!library || !path) return std::nullopt;
    for (const auto& match : library->Candidates(kind, lights))
        if (match.Master.Path == *path) return match.Master;
    return std::nullopt;
}

int StackCap(const SessionGroup& session) { return session.IsAllNights ? 150 : 60; }

// Splits the scored frames by verdict, cuts each half and returns the requested set in path order.
// Totals are taken before the cut and kept counts after it, for both verdicts whatever the set, so
// the note can compare them.
VerdictChoice FramesByVerdict(const SessionGroup& session, int set) {
    VerdictChoice choice;
    const size_t cap = size_t(StackCap(session));
    Rows good, rejected;
    for (const auto& row : session.Frames) {
        // Null rows must go here, since the sorting below dereferences its entries without a
        // check.
        if (!row || !Scored(*row)) continue;
        if (row->Verdicts().Verdict == "good") good.push_back(row);
        else if (row->Verdicts().Verdict == "bad") rejected.push_back(row);
    }
    choice.GoodTotal = int(good.size());
    choice.RejectedTotal = int(rejected.size());
    KeepSharpest(good, cap);
    // For the combined set the rejected frames get half the cap: a single night takes at most 60
    // good and 30 rejected, 90 in all. The cut to the full cap that follows then changes nothing.
    if (set == StackSets::kAll) KeepSharpest(rejected, cap / 2);
    KeepSharpest(rejected, cap);
    choice.KeptGood = int(good.size());
    choice.KeptRejected = int(rejected.size());
    if (set == StackSets::kAll) {
        choice.Frames = good;
        choice.Frames.insert(choice.Frames.end(), rejected.begin(), rejected.end());
    } else {
        choice.Frames = set == StackSets::kRejected ? rejected : good;
    }
    SortByPath(choice.Frames);

    const auto n = [](int v) { return Grouped(v); };
    // A note is written just when the cut removed something. It starts with a space because
    // VerdictSummary puts it straight after the label.
    if (set == StackSets::kGood && choice.KeptGood < choice.GoodTotal)
        choice.Note = " (the " + n(choice.KeptGood) + " sharpest of " + n(choice.GoodTotal) + ")";
    else if (set == StackSets::kAll && (choice.KeptGood < choice.GoodTotal || choice.KeptRejected < choice.RejectedTotal))
        choice.Note = " (" + n(choice.KeptGood) + " of the " + n(choice.GoodTotal) + " good ones and " +
                      n(choice.KeptRejected) + " of the " + n(choice.RejectedTotal) + " rejected, the sharpest)";
    else if (set == StackSets::kRejected && choice.KeptRejected < choice.RejectedTotal)
        choice.Note = " (the " + n(choice.KeptRejected) + " sharpest of " + n(choice.RejectedTotal) + ")";
    return choice;
}

// Collects the frames that can be stacked with the given row, which supplies the filter, target,
// folder and picture size to compare with. Eligible is the count before the cap.
ChosenChoice SelectChosenFrames(const FrameRow& row, int set, const Rows& candidates) {
    ChosenChoice choice;
    const std::string filter = Trimmed(row.Result().Filter);
    const QString target = row.TargetName().trimmed();
    const std::string folder = Folder(row.Result().Path);
    const LightProfile reference = LightProfile::From(row.Result());
    Rows kept;
    int otherSize = 0;
    for (const auto& c : candidates) {
        if (!c) continue;
        // The matched set needs the same filter, target and folder; the target ignores case, the
        // filter does not. An explicit selection skips this test but still has to pass the ones
        // below.
        if (set == StackSets::kMatched &&
            (Trimmed(c->Result().Filter) != filter ||
             c->TargetName().trimmed().compare(target, Qt::CaseInsensitive) != 0 || Folder(c->Result().Path) != folder))
            continue;
        if (!c->IsLight() || c->HasError()) continue;
        const LightProfile profile = LightProfile::From(c->Result());
        // Counted after the other tests, so the note about another size covers just frames that
        // would otherwise have been taken.
        if (profile.Width != reference.Width || profile.Height != reference.Height) {
            ++otherSize;
            continue;
        }
        kept.push_back(c);
    }
    choice.Eligible = int(kept.size());
    const bool allMeasured = std::all_of(kept.begin(), kept.end(), [](const auto& r) { return r->Result().Measured; });
    // Unmeasured frames cannot be ranked, so a single one suspends the cut. With 80 frames and one
    // unmeasured, all 80 stay and the note says "the 60 sharpest of 80, once measured; 1 not
    // measured yet: that is done first".
    if (kept.size() > size_t(kChosenCap) && allMeasured) KeepSharpest(kept, kChosenCap);
    SortByPath(kept);
    choice.Frames = kept;

    std::vector<std::string> notes;
    const int n = int(kept.size()), e = choice.Eligible;
    if (n < e) notes.push_back("the " + Grouped(n) + " sharpest of " + Grouped(e));
    else if (e > kChosenCap)
        notes.push_back("the " + Grouped(kChosenCap) + " sharpest of " + Grouped(e) + ", once measured");
    const auto unmeasured = std::count_if(kept.begin(), kept.end(), [](const auto& r) { return !r->Result().Measured; });
    if (unmeasured > 0) notes.push_back(Grouped(unmeasured) + " not measured yet: that is done first");
    if (otherSize > 0) notes.push_back(Grouped(otherSize) + " left out for another size");
    if (set == StackSets::kChosen) {
        // A frame without a filter adds an empty name, so mixing it with one filtered frame
        // already counts as two filters.
        std::set<std::string> filters;
        for (const auto& r : kept) filters.insert(Trimmed(r->Result().Filter));
        if (filters.size() > 1) notes.push_back("of different filters - they would be blended");
    }
    // Joins the parts as " (first; second)"; without notes the text stays empty and the summary
    // closes cleanly.
    for (size_t i = 0; i < notes.size(); ++i) choice.Note += (i ? "; " : " (") + notes[i];
    if (!notes.empty()) choice.Note += ")";
    return choice;
}

// Uses the same tests as FramesByVerdict, so the pair equals its GoodTotal and RejectedTotal; keep
// the two in step.
std::pair<int, int> VerdictCounts(const SessionGroup& session) {
    std::pair<int, int> counts;
    for (const auto& row : session.Frames) {
        if (!row || !Scored(*row)) continue;
        if (row->Verdicts().Verdict == "good") ++counts.first;
        else if (row->Verdicts().Verdict == "bad") ++counts.second;
    }
    return counts;
}

int StackCountOf(StackStore* store, const SessionGroup& session) {
    if (!store) return 0;
    int count = 0;
    // Set numbers run from 0 without gaps up to kCount, and each has its own key in the store.
    for (int set = 0; set < StackSets::kCount; ++set)
        if (store->Find(StackKeyOf(session, set))) ++count;
    return count;
}

QString VerdictSummary(int set, const VerdictChoice& choice, const QString& label) {
    const QString name = QString::fromUtf8(StackSets::Of(set).InTexts);
    const auto n = choice.Frames.size();
    if (n == 0) return QStringLiteral("This session has no %1 to stack.").arg(name);
    if (n == 1) return QStringLiteral("This session has only one of the %1.").arg(name);
    // The four texts go into one arg() call, which fills the places in a single pass; chained
    // calls would also replace a "%1" that happens to stand in the label.
    QString text = QStringLiteral("%1 %2 of %3%4.")
                       .arg(QString::fromStdString(Grouped(qlonglong(n))), name, label, QString::fromStdString(choice.Note));
    if (set != StackSets::kGood) text += QStringLiteral("  Stacks of different sets are kept apart so they can be compared.");
    return text;
}

QString ChosenSummary(int set, const ChosenChoice& choice, const FrameRow& row) {
    const bool matched = set == StackSets::kMatched;
    const auto n = choice.Frames.size();
    if (n == 0)
        return matched ? QStringLiteral("There are no frames of this filter and target to stack.")
                       : QStringLiteral("Nothing is selected: click the frames in the list with Ctrl or Shift held, "
                                        "then right-click one and choose Stack.");
    if (n == 1)
        return matched ? QStringLiteral("Only one frame has this filter and target in this folder.")
                       : QStringLiteral("Only one frame is selected: Ctrl- or Shift-click more in the list, then "
                                        "right-click one and choose Stack.");
    const QString notes = QString::fromStdString(choice.Note);
    const QString count = QString::fromStdString(Grouped(qlonglong(n)));
    if (!matched) return QStringLiteral("The %1 frames selected in the list%2.").arg(count, notes);
    const QString filter = QString::fromStdString(Trimmed(row.Result().Filter));
    const QString target = row.TargetName().trimmed();
    // filename() of a path that ends in a slash is empty, so trailing slashes come off first; a
    // lone "/" is left as it is.
    std::string folder = Folder(row.Result().Path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return QStringLiteral("All %1 frames of filter %2%3 in %4%5.")
        .arg(count,
             filter.isEmpty() ? QStringLiteral("(none)") : filter,
             target.isEmpty() ? QString() : QStringLiteral(" of ") + target,
             QString::fromStdString(fs::path(folder).filename().string()), notes);
}

// Among flats that reach kFlatScore the nearest in time wins, even over a better score: 2 days
// away beats 5. Score decides just between equal distances, and on a full tie the earlier
// candidate stays.
std::optional<MasterMatch> NearestFlat(const std::vector<MasterMatch>& candidates, const LightProfile& lights) {
    const MasterMatch* best = nullptr;
    double bestDays = 0;
    for (const auto& c : candidates) {
        if (c.Score < kFlatScore) continue;
        // Without both dates the distance is infinite, so an undated flat loses to a dated one.
        // Two infinities compare equal, which leaves undated flats to be ranked by score.
        const double days = c.Master.Date && lights.Date ? DaysBetween(*c.Master.Date, *lights.Date)
                                                         : std::numeric_limits<double>::infinity();
        if (!best || days < bestDays || (days == bestDays && c.Score > best->Score)) {
            best = &c;
            bestDays = days;
        }
    }
    return best ? std::optional<MasterMatch>(*best) : std::nullopt;
}

// Fills the master set for one night, taking the stored choice for each kind first and the
// automatic pick otherwise. The flat has to be settled before the dark flat, whose candidates
// depend on the flat's exposure.
MasterSet NightSet(MasterLibrary* library, NightMastersStore* store, const std::string& night,
                   const LightProfile& lights, std::optional<double> fallbackExposure) {
    MasterSet set;
    const auto resolve = [&](MasterKind kind, auto automatic) -> std::optional<std::string> {
        const auto stored = store ? store->Get(night, kind) : std::nullopt;
        // A stored empty path means the user wants no master of this kind, so it ends the search;
        // nothing stored at all leads to the automatic pick.
        if (stored) return stored->empty() ? std::nullopt : stored;
        return automatic();
    };
    const auto first = [&](MasterKind kind, std::optional<double> flatExposure, bool needsExposure) {
        // Captures by copy because resolve() runs this lambda after the parameters of first() are
        // gone.
        return [=]() -> std::optional<std::string> {
            if (!library) return std::nullopt;
            for (const auto& c : library->Candidates(kind, lights, flatExposure))
                if (c.Score >= kOtherScore && (!needsExposure || c.ExposureMatches)) return c.Master.Path;
            return std::nullopt;
        };
    };
    set.Flat = resolve(MasterKind::Flat, [&]() -> std::optional<std::string> {
        if (!library) return std::nullopt;
        auto flat = NearestFlat(library->Candidates(MasterKind::Flat, lights), lights);
        return flat ? std::optional(flat->Master.Path) : std::nullopt;
    });
    // Stays empty when there is no flat or the library does not list it for these lights; the dark
    // flat is then looked up without a flat exposure.
    const auto flatInfo = InfoOf(library, MasterKind::Flat, lights, set.Flat);
    const std::optional<double> flatExposure = flatInfo ? flatInfo->Exposure : std::nullopt;
    set.Dark = resolve(MasterKind::Dark, first(MasterKind::Dark, std::nullopt, true));
    set.Bias = resolve(MasterKind::Bias, first(MasterKind::Bias, std::nullopt, false));
    set.DarkFlat = resolve(MasterKind::DarkFlat, first(MasterKind::DarkFlat, flatExposure, true));
    set.Exposure = lights.Exposure ? lights.Exposure : fallbackExposure;
    return set;
}

// Returns the full warning and its short form, or two empty strings when nothing needs a look.
// Both lists must grow together, because the joining loop reads them with one index.
std::pair<std::string, std::string> NightWarning(MasterLibrary* library, const MasterSet& set,
                                                 const LightProfile& lights) {
    std::vector<std::string> items, shorts;
    if (set.Flat) {
        const auto flat = InfoOf(library, MasterKind::Flat, lights, set.Flat);
        if (flat && flat->Date && lights.Date) {
            const double days = DaysBetween(*flat->Date, *lights.Date);
            // Exactly 3 days still passes. A flat without a date, or one the library cannot
            // describe, raises no warning here.
            if (days > 3) {
                const char* side = flat->Date->Ticks < lights.Date->Ticks ? "before" : "after";
                const std::string x = engine::core::FormatFixed(days, 0);
                items.push_back("the flat is from " + FormatDate(*flat->Date, QStringLiteral("d MMM yyyy")).toStdString() +
                                ", " + x + " days " + side +
                                " the night: dust and the camera's position may have changed since");
                shorts.push_back("flat " + x + " d " + side);
            }
        }
    } else {
        items.emplace_back("no flat");
        shorts.emplace_back("no flat");
    }
    // Either a dark or a bias is enough to silence this one.
    if (!set.Dark && !set.Bias) {
        items.emplace_back("no dark or bias: hot pixels and amp glow stay");
        shorts.emplace_back("no dark");
    }
    if (items.empty()) return {};
    std::string warning, brief = "\u26A0 ";
    for (size_t i = 0; i < items.size(); ++i) {
        warning += (i ? "; " : "") + items[i];
        brief += (i ? ", " : "") + shorts[i];
    }
    return {warning, brief};
}

std::string NightLabel(const std::string& sessionNight, const LightProfile& lights) {
    if (!lights.Date) return sessionNight;
    DateTime evening = *lights.Date;
    // Going back 12 hours gives frames after midnight the date of the evening before: 02:00 UTC on
    // 5 May becomes 14:00 on 4 May and reads "4 May".
    evening.Ticks -= 12 * 3600 * DateTime::kTicksPerSecond;
    return FormatDate(evening, QStringLiteral("d MMM yyyy")).toStdString();
}

std::string KindName(MasterKind kind) {
    switch (kind) {
        case MasterKind::Dark: return "dark";
        case MasterKind::Flat: return "flat";
        case MasterKind::DarkFlat: return "dark flat";
        default: return "bias";
    }
}

QString NightFindNote(int found, const std::vector<MasterKind>& kinds, const QString& name, bool& assigned) {
    // Tells the caller through the reference whether any master was assigned. The found count
    // matters just when none was, to tell an empty place from one with unsuitable masters.
    assigned = !kinds.empty();
    if (!assigned)
        return found == 0 ? QStringLiteral("no masters in ") + name
                          : QStringLiteral("nothing in ") + name + QStringLiteral(" suits this night");
    QStringList words;
    for (const MasterKind kind : kinds) words << QString::fromStdString(KindName(kind));
    return words.join(QStringLiteral(", ")) + QStringLiteral(" from ") + name;
}

// Shows the value that tells masters of a kind apart: gain for a bias, exposure for darks and dark
// flats, date for a flat. When the master or that value is missing, the file name without its
// extension stands in.
std::string ShortOf(MasterKind kind, const MasterInfo* master, const std::string& path) {
    if (master) {
        if (kind == MasterKind::Bias && master->Gain) return "gain " + engine::core::FormatFixed(*master->Gain, 0);
        if ((kind == MasterKind::Dark || kind == MasterKind::DarkFlat) && master->Exposure)
            return (*master->Exposure >= 10 ? engine::core::FormatFixed(*master->Exposure, 0)
                                            : engine::core::FormatTrimmed(*master->Exposure, 2)) +
                   " s";
        if (kind == MasterKind::Flat && master->Date)
            return FormatDate(*master->Date, QStringLiteral("d MMM yy")).toStdString();
    }
    return fs::path(path).stem().string();
}

std::string NightsHint(int needingLook, int nights) {
    if (needingLook <= 0) return {};
    return std::to_string(needingLook) + " of " + std::to_string(nights) +
           " nights need a look (\u26A0): point at a night for why.";
}

// Puts flats that reach kFlatScore first and orders both halves by distance from the lights,
// undated ones last. Unlike NearestFlat it keeps the weak candidates, and equal distances stay in
// library order whatever their score.
std::vector<MasterMatch> FlatsInOrder(std::vector<MasterMatch> candidates, const LightProfile& lights) {
    const auto days = [&](const MasterMatch& c) {
        return c.Master.Date && lights.Date ? DaysBetween(*c.Master.Date, *lights.Date)
                                            : std::numeric_limits<double>::infinity();
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const MasterMatch& a, const MasterMatch& b) {
        const bool goodA = a.Score >= kFlatScore, goodB = b.Score >= kFlatScore;
        if (goodA != goodB) return goodA;
        return days(a) < days(b);
    });
    return candidates;
}

// The automatic pick for one kind, without looking at stored choices. The flat exposure is passed
// on just for dark flats; flats go through NearestFlat, and other kinds take the first candidate
// that IsGoodMaster accepts.
std::optional<std::string> AutomaticOf(MasterLibrary* library, MasterKind kind, const LightProfile& lights,
                                       std::optional<double> flatExposure) {
    if (!library) return std::nullopt;
    const auto candidates = library->Candidates(kind, lights, kind == MasterKind::DarkFlat ? flatExposure : std::nullopt);
    if (kind == MasterKind::Flat) {
        const auto flat = NearestFlat(candidates, lights);
        return flat ? std::optional(flat->Master.Path) : std::nullopt;
    }
    for (const auto& c : candidates)
        if (IsGoodMaster(kind, c)) return c.Master.Path;
    return std::nullopt;
}

}  // namespace halvora::app
