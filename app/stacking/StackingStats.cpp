// The statistics of the stack on show: the stack measured like a frame against the session's
// good-frames stack (a table of metrics and a verdict), and the bars that line up every stack of
// the session measure by measure. A generation number lets an older, slower refresh drop its
// results instead of overwriting a newer one.
#include <array>
#include <exception>
#include <span>
#include <optional>
#include <utility>
#include <vector>

#include <QVariantMap>
#include <QtConcurrent/QtConcurrent>

#include "core/Error.h"
#include "shell/NightVision.h"
#include "engine/stacking/StarSnrOfPlanes.h"
#include "stores/StackStore.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackSetStyle.h"
#include "app/stacking/StackStatsRules.h"
#include "app/stacking/StackViews.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingWindow.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

using engine::stacking::StackMeasure;
using engine::stacking::StackMeasurement;

namespace {

// The colour is mapped when a row or bar is built and stored in it, so a row keeps its colour
// until the statistics are refreshed.
QColor SetAccent(int set) { return NightVision::Map(QColor::fromRgb(StackSets::Of(set).Accent)); }

// The failure a worker threw, unwrapped from the pool's wrapper; empty for kinds a measurement
// may meet (unreadable or unsupported file), else rethrown.
std::optional<std::string> MeasuringFailure(std::exception_ptr failure) {
    try {
        // Throwing again is how the kind is told apart. The three kinds below become a message;
        // any other exception isn't caught here and leaves through the caller.
        std::rethrow_exception(WorkerFailure(failure));
    } catch (const engine::IoError& e) {
        return std::string(e.what());
    } catch (const engine::InvalidDataError& e) {
        return std::string(e.what());
    } catch (const engine::NotSupportedError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// What the worker hands back in one piece. Reference stays empty when the good-frames stack is
// itself on show or isn't stored, and the metrics are then made without a comparison.
struct StatsMeasured {
    StackMeasurement Shown;
    std::optional<StackMeasurement> Reference;
};

}  // namespace

// Takes the first case that fits: difference picture, colour picture, nothing to measure, stored
// stack. Only the last goes on to the bars; the others leave them emptied.
Async StackingViewModel::RefreshStackStatsAsync() {
    StackingSession& s = *session_;
    StackDialogViewModel& d = *StackDialog();
    // Raised before the first await. If this run holds 3 and another refresh starts meanwhile, the
    // counter reads 4 and this run drops its results when it wakes.
    const int generation = ++s.StatsGeneration;
    StackStore* store = Stacks();
    // The stack on show belongs to the joined nights it was made for, else to the session the
    // dialog or the selection gives.
    const auto session = s.ShownSession ? s.ShownSession : StackSessionOrSelected();
    // Bars and busy flag are reset along with the table. An overtaken refresh returns without
    // touching the busy flag, so the newer one has to switch it off on each of its paths.
    const auto clear = [&d](QString title) {
        d.SetStackStatsTitle(std::move(title));
        d.SetStackStats({});
        d.SetStackStatsNote(QString());
        d.SetStackBarGroups({});
        d.SetStackStatsBusy(false);
    };
    // The difference picture has no table of its own: its explanation is the note.
    if (StackDiffShown()) {
        clear(QStringLiteral("DIFFERENCE"));
        d.SetStackStatsNote(stored_->DifferenceNote);
        co_return;
    }
    // A colour picture has no stack to measure: its planes' star SNR, one row per colour.
    if (const std::shared_ptr<const ColourPicture> colour = s.Shown ? CurrentColour() : nullptr) {
        clear(QString());
        d.SetStackStatsBusy(true);
        StoredStackState& st = StoredState();
        // The ratios come from the cheapest source: those the picture carries, then those last
        // measured for this same picture, then a measurement on a worker. Values not measured stay
        // 0.
        std::array<double, 3> snr{};
        if (colour->Snr) {
            snr = *colour->Snr;
        } else if (st.SnrPicture.lock() == colour) {
            snr = st.ColourSnr;
        } else {
            QFuture<std::array<double, 3>> measuring = QtConcurrent::run([colour] {
                // The spans only point into the picture's planes; the shared pointer captured by
                // the task keeps that memory alive until the measurement ends.
                const std::vector<std::span<const float>> planes(colour->Linear.begin(), colour->Linear.end());
                const std::vector<double> ratios = engine::stacking::StarSnrOfPlanes::Measure(
                    planes, colour->Image.Width, colour->Image.Height, colour->Stars);
                std::array<double, 3> out{};
                // Stops at the shorter of the two, so with fewer than three ratios the remaining
                // colours keep 0.
                for (size_t i = 0; i < out.size() && i < ratios.size(); ++i) out[i] = ratios[i];
                return out;
            });
            snr = co_await Await(this, measuring);
            // Stored ahead of the generation check, so an overtaken run still saves its work for
            // the next visit to this picture. The picture and its ratios must be set together, as
            // one vouches for the other.
            st.SnrPicture = colour;
            st.ColourSnr = snr;
        }
        if (generation != s.StatsGeneration) co_return;
        QVariantList rows;
        const char* colours[] = {"red", "green", "blue"};
        for (size_t i = 0; i < snr.size(); ++i) {
            QVariantMap row;
            row[QStringLiteral("Name")] = QStringLiteral("star SNR \u00B7 ") + QString::fromLatin1(colours[i]);
            // Zero or less means no usable ratio and shows as a dash; 12.34 shows as 12.3.
            row[QStringLiteral("Value")] = snr[i] > 0 ? QString::number(snr[i], 'f', 1) : QStringLiteral("-");
            row[QStringLiteral("Change")] = QString();
            row[QStringLiteral("ChangeBrush")] = StackSetStyle::Neutral();
            row[QStringLiteral("Tip")] = QString::fromStdString(StatHint("star SNR"));
            rows.push_back(row);
        }
        d.SetStackStats(rows);
        d.SetStackStatsBusy(false);
        co_return;
    }
    // A stack can be found by its own key or through a session, so one of the two is enough. This
    // test also guarantees that session isn't null where the key is built from it below.
    if (!s.Shown || !store || (!session && s.ShownKey.empty())) {
        clear(QString());
        co_return;
    }
    // The set indexes the table of set styles, so it is forced into range: -1 becomes 0, and
    // kCount becomes kCount - 1.
    const int set = std::clamp(s.ShownSet, 0, StackSets::kCount - 1);
    const std::string key = s.ShownKey.empty() ? StackKeyOf(*session, set) : s.ShownKey;
    const std::optional<StackEntry> entry = store->Find(key);
    std::optional<StackEntry> reference;
    // The good-frames stack is stored under the key without a set suffix.
    if (set != StackSets::kGood) reference = store->Find(WithoutSetSuffix(key));
    // With no stored entry only the set's title remains; table, note and bars are emptied.
    if (!entry) {
        clear(QString::fromUtf8(StackSets::Of(set).StatsTitle));
        co_return;
    }
    d.SetStackStatsTitle(QString::fromUtf8(StackSets::Of(set).StatsTitle));
    d.SetStackStatsBusy(true);
    d.SetStackStatsNote(QString());

    // The worker gets its own shared pointer to the caches and copies of both entries, so nothing
    // it uses depends on the session staying unchanged.
    const std::shared_ptr<StackMeasureCaches> caches = s.Measures;
    QFuture<StatsMeasured> measuring = QtConcurrent::run([caches, entry = *entry, reference, set] {
        StatsMeasured out;
        out.Shown = MeasureStack(*caches, entry, set);
        if (reference) out.Reference = MeasureStack(*caches, *reference, StackSets::kGood);
        return out;
    });
    std::optional<StatsMeasured> measured;
    std::exception_ptr failure;
    // The exception is held rather than handled here so that the generation is checked first; an
    // overtaken refresh then drops its failure as it drops its results.
    try {
        measured = co_await Await(this, measuring);
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation != s.StatsGeneration) co_return;
    if (!measured) {
        const std::optional<std::string> message = MeasuringFailure(failure);
        if (!message) std::rethrow_exception(failure);
        d.SetStackStats({});
        d.SetStackStatsNote(QStringLiteral("Could not measure the stack: ") + QString::fromStdString(*message));
        d.SetStackStatsBusy(false);
        co_return;
    }

    QVariantList rows;
    for (const auto& metric : StackMeasure::Metrics(measured->Shown, measured->Reference)) {
        QVariantMap row;
        row[QStringLiteral("Name")] = QString::fromStdString(metric.Name);
        row[QStringLiteral("Value")] = QString::fromStdString(metric.Value);
        row[QStringLiteral("Change")] = QString::fromStdString(metric.Change.value_or(std::string()));
        // Better has three states: empty gives grey, true the accent of the good set, false the
        // accent of the rejected set.
        row[QStringLiteral("ChangeBrush")] =
            !metric.Better ? NightVision::Gray() : SetAccent(*metric.Better ? StackSets::kGood : StackSets::kRejected);
        row[QStringLiteral("Tip")] = QString::fromStdString(StatHint(metric.Name));
        rows.push_back(row);
    }
    d.SetStackStats(rows);
    // LoadStackAsync leaves these notes under the stack's key when lining up had something to
    // tell. No note is passed on as an empty text.
    const auto align = s.AlignNotes.find(key);
    d.SetStackStatsNote(QString::fromStdString(StackStatsNote(align == s.AlignNotes.end() ? std::string() : align->second,
                                                         measured->Reference, measured->Shown, set, window_->ViewerMode())));
    // The table is complete, so the busy mark goes off before the bars are measured. They run
    // under the same generation and are dropped with it.
    d.SetStackStatsBusy(false);
    co_await Await(this, RefreshStackBarsAsync(session, store, generation).Future);
}

// Measures every stored set of one session on a worker and turns the results into groups of bars.
// It doesn't raise the generation itself; it only checks the number it was given.
Async StackingViewModel::RefreshStackBarsAsync(std::shared_ptr<SessionGroup> session, StackStore* store, int generation) {
    StackingSession& s = *session_;
    StackDialogViewModel& d = *StackDialog();
    std::vector<std::pair<int, StackEntry>> stacks;
    if (session && store)
        for (int set = 0; set < StackSets::kCount; ++set)
            if (auto entry = store->Find(StackKeyOf(*session, set))) stacks.emplace_back(set, std::move(*entry));
    // Bars need at least two stacks to compare. Old ones are removed only by the current refresh,
    // and only if there are any, which avoids a needless change to the view.
    if (stacks.size() < 2) {
        if (generation == s.StatsGeneration && !d.StackBarGroups().isEmpty()) {
            d.SetStackBarGroups({});
        }
        co_return;
    }
    const std::shared_ptr<StackMeasureCaches> caches = s.Measures;
    QFuture<std::vector<std::pair<int, StackMeasurement>>> measuring = QtConcurrent::run([caches, stacks] {
        std::vector<std::pair<int, StackMeasurement>> out;
        for (const auto& [set, entry] : stacks) out.emplace_back(set, MeasureStack(*caches, entry, set));
        return out;
    });
    std::vector<std::pair<int, StackMeasurement>> measured;
    std::exception_ptr failure;
    try {
        measured = co_await Await(this, measuring);
    } catch (...) {
        failure = std::current_exception();
    }
    // The difference picture may have been switched on during the wait; it has no bars, so late
    // results mustn't bring them back.
    if (generation != s.StatsGeneration || StackDiffShown()) co_return;
    QVariantList groups;
    if (failure) {
        // A file that can't be read or isn't supported leaves the groups empty, and the old bars
        // disappear without a message. Other failures are thrown on.
        if (!MeasuringFailure(failure)) std::rethrow_exception(failure);
    } else {
        for (const StackBarGroupData& g : StackBarGroupsOf(measured)) {
            QVariantList bars;
            for (const StackBarData& b : g.Bars) {
                QVariantMap bar;
                bar[QStringLiteral("Label")] = QString::fromUtf8(StackSets::Of(b.Set).BarLabel);
                bar[QStringLiteral("Value")] = b.Value;
                bar[QStringLiteral("Text")] = QString::fromStdString(b.Text);
                bar[QStringLiteral("Brush")] = SetAccent(b.Set);
                bars.push_back(bar);
            }
            QVariantMap group;
            group[QStringLiteral("Name")] = QString::fromStdString(g.Name);
            group[QStringLiteral("LowerIsBetter")] = g.LowerIsBetter;
            group[QStringLiteral("Bars")] = bars;
            groups.push_back(group);
        }
    }
    d.SetStackBarGroups(groups);
}

}  // namespace halvora::app
