/*
 * Fills the settings rows for StarNet2, DeepSNR, RC-Astro and GraXpert and carries the user's
 * choices to the engine. A refresh first looks for the program, shows its path or a not-found
 * note, and then asks it a question through Probe, which brings back a value or a problem text. A
 * changed location goes the other way: into AppSettings, saved, handed to the engine's tool, then
 * a refresh, in that order, because the refresh reads both the settings and the tool. The engine's
 * tools hold shared state, so the constructors load the saved choices into them before a refresh
 * can run.
 */
#include "viewmodels/StarNetAstroSetting.h"

#include <atomic>
#include <memory>
#include <stop_token>
#include <vector>

#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/OutsideRun.h"
#include "engine/edit/tools/RcAstro.h"
#include "engine/edit/tools/ToolRouting.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

using engine::edit::GraXpert;
using engine::edit::RcAstro;
using engine::edit::RcTool;
using engine::edit::ToolRouting;

namespace {

// Negative means that no limit was set and ProbeLimit::Get works one out; 0 is a real limit, under
// which a probe is reported late almost at once.
std::atomic<int64_t> gProbeLimitMs{-1};

// What a probe's worker brought back: the value, or why there is none.
template <typename T>
struct ProbeOutcome {
    // Empty means the probe failed or ran over. T can itself be optional, as for versions: then a
    // set Value holding nullopt means the program answered without naming a version.
    std::optional<T> Value;
    QString Problem;
};

// Runs `ask` on the thread pool and waits at most ProbeLimit for it; a probe that runs over is
// asked to stop and reported, so its note never waits for ever.
template <typename T, typename Ask>
QFuture<ProbeOutcome<T>> Probe(QObject* context, Ask ask, const QString& name) {
    // Shared, because the worker and the timer below both use it after this function has returned.
    auto stop = std::make_shared<std::stop_source>();
    auto promise = std::make_shared<QPromise<ProbeOutcome<T>>>();
    promise->start();
    // Two callers race to settle, the worker's result and the timer; the first wins and the second
    // is dropped, since a promise may finish once. The flag has no lock, so both have to call on
    // the same thread.
    auto done = std::make_shared<bool>(false);
    const auto settle = [promise, done](ProbeOutcome<T> outcome) {
        if (*done) return;
        *done = true;
        promise->addResult(std::move(outcome));
        promise->finish();
    };
    // Exceptions are turned into a Problem here on the worker, so whoever awaits the probe checks
    // Value and needs no try block.
    QFuture<ProbeOutcome<T>> work = QtConcurrent::run([stop, ask]() mutable {
        ProbeOutcome<T> outcome;
        try {
            // Stopping is cooperative: the token only asks, and `ask` has to watch it for the
            // worker to end early.
            outcome.Value = ask(stop->get_token());
        } catch (const std::exception& e) {
            outcome.Problem = QString::fromUtf8(e.what());
        } catch (...) {
            outcome.Problem = QStringLiteral("The program failed.");
        }
        return outcome;
    });
    ThenOnUi(work, context, [settle](ProbeOutcome<T> outcome) { settle(std::move(outcome)); });
    // Read once, so the timer and the sentence below name the same limit even if it is changed
    // meanwhile.
    const auto limit = ProbeLimit::Get();
    // The timer is not cancelled when the answer comes first. It still fires, the stop request
    // then finds the work done, and settle drops the late outcome.
    QTimer::singleShot(limit, context, [settle, stop, name, limit] {
        stop->request_stop();
        ProbeOutcome<T> late;
        // Three significant digits: 20000 ms reads "20", 1500 ms reads "1.5".
        late.Problem = QStringLiteral("%1 did not answer within %2 seconds.")
                           .arg(name)
                           .arg(double(limit.count()) / 1000.0, 0, 'g', 3);
        settle(std::move(late));
    });
    // The promise's future, not the worker's: it finishes at the limit even while a worker that
    // ignores the stop request is still running.
    return promise->future();
}

QString PathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Drops one closing slash where a full stop follows the address directly, so the two do not run
// together in the note.
QString Site(const char* address, bool dropSlash) {
    QString text = QString::fromLatin1(address);
    if (dropSlash && text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

}  // namespace

std::chrono::milliseconds ProbeLimit::Get() {
    const int64_t set = gProbeLimitMs.load();
    if (set >= 0) return std::chrono::milliseconds(set);
    // Five seconds more than the query's own limit, which leaves the query time to give up by
    // itself and say why before the probe is cut off.
    return engine::edit::outside::QueryTimeOut() + std::chrono::milliseconds(5000);
}

// Probes already under way keep the limit they started with.
void ProbeLimit::Set(std::chrono::milliseconds limit) { gProbeLimitMs.store(limit.count()); }

// ---- StarNet2 and DeepSNR ----

StarNetAstroSetting::StarNetAstroSetting(const engine::edit::StarNetAstro& tool, AppSettings& settings, ReadPath read,
                                         WritePath write, QObject* parent)
    : ObservableObject(parent), tool_(tool), settings_(settings), read_(std::move(read)), write_(std::move(write)) {
    // The tool is told of the saved location and acceptance here, as Find and Ready are asked of
    // the tool and not of the settings.
    tool_.SetChosenPath(read_(settings_));
    const NullableString* accepted = settings_.AcceptedLicences.Find(tool_.ExecutableName);
    // No entry for this executable and an entry without a value both count as not accepted.
    tool_.SetAcceptedFingerprint(accepted && *accepted ? std::optional<std::string>(**accepted) : std::nullopt);
}

QString StarNetAstroSetting::Heading() const {
    return Name() + QStringLiteral(" · ") + QString::fromStdString(tool_.Purpose).toLower();
}

QString StarNetAstroSetting::LicenceText() const {
    // Three results: empty text when the program is not found, the licence that came with it, or a
    // sentence saying where to read it.
    const auto path = tool_.Find();
    if (!path) return {};
    if (const auto text = tool_.LicenceText(*path)) return QString::fromStdString(*text);
    return Name() + QStringLiteral(" came without its license file. Read the license at ") +
           Site(OutsideToolSites::StarNetAstro, false) + QStringLiteral(" before accepting it.");
}

Async StarNetAstroSetting::RefreshAsync() {
    // Custom follows the saved choice, not the search: a chosen program that has since gone still
    // counts as custom, and its path is named in the text below.
    SetProperty(isCustom_, !read_(settings_).empty(), ObservableObject::Note<Self>{"IsCustom", &Self::IsCustomChanged});
    const auto path = tool_.Find();
    if (!path) {
        SetText(isCustom_ ? QStringLiteral("Not found: ") + QString::fromStdString(read_(settings_))
                          : QStringLiteral("Not found on this computer"));
        SetNote(QStringLiteral("Free, from ") + Site(OutsideToolSites::StarNetAstro, true) +
                QStringLiteral(". Unpack it in your bin or Applications folder, or choose it here."));
        // Without a program there is nothing to accept, so a true left by an earlier refresh is
        // cleared.
        SetProperty(needsAcceptance_, false,
                    ObservableObject::Note<Self>{"NeedsAcceptance", &Self::NeedsAcceptanceChanged});
        co_return;
    }
    SetText(PathText(*path));
    // Set before the version is asked for, so the licence can be accepted even if the probe fails.
    SetProperty(needsAcceptance_, !tool_.Ready(),
                ObservableObject::Note<Self>{"NeedsAcceptance", &Self::NeedsAcceptanceChanged});
    SetNote(QStringLiteral("Asking for its version…"));
    // The worker gets the tool's address and not this row: after a timeout it may run on when the
    // row is gone. The tool has to outlive it.
    const engine::edit::StarNetAstro* tool = &tool_;
    QFuture<ProbeOutcome<std::optional<std::string>>> asking = Probe<std::optional<std::string>>(
        this, [tool](std::stop_token stop) { return tool->VersionAsync(stop); }, Name());
    const ProbeOutcome<std::optional<std::string>> outcome = co_await Await(this, asking);
    if (!outcome.Value) {
        SetNote(QStringLiteral("Could not ask ") + Name() + QStringLiteral(" for its version: ") + outcome.Problem);
        co_return;
    }
    QString note = Name();
    // The inner optional: an answer without a version leaves the name alone. With "2.1" and the
    // licence not accepted, the note reads the name, then " 2.1. Read and accept its license to
    // use it."
    if (*outcome.Value) note += QLatin1Char(' ') + QString::fromStdString(**outcome.Value);
    note += needsAcceptance_ ? QStringLiteral(". Read and accept its license to use it.")
                             : QStringLiteral(" · license accepted");
    SetNote(note);
}

Async StarNetAstroSetting::SetPathAsync(std::optional<QString> path) {
    // No path is stored as empty text, which clears the choice and makes the row not custom at the
    // refresh.
    write_(settings_, path ? path->toStdString() : std::string());
    settings_.Save();
    // Has to come before the refresh, whose Find would otherwise still go by the old location.
    tool_.SetChosenPath(read_(settings_));
    co_await Await(this, RefreshAsync().Future);
}

// toLocalFile gives empty text for an address that is not a local file, which then acts like
// ResetPath.
void StarNetAstroSetting::ChoosePath(const QUrl& file) { SetPathAsync(file.toLocalFile()); }

Async StarNetAstroSetting::AcceptAsync() {
    const auto path = tool_.Find();
    // Acceptance belongs to a program that is there; with none found, nothing is recorded.
    if (!path) co_return;
    const std::string fingerprint = tool_.Fingerprint(*path);
    // The fingerprint goes to the settings, where the constructor finds it at the next start, and
    // to the running tool, before the refresh asks whether it is Ready.
    settings_.AcceptedLicences.Set(tool_.ExecutableName, fingerprint);
    settings_.Save();
    tool_.SetAcceptedFingerprint(fingerprint);
    co_await Await(this, RefreshAsync().Future);
}

// ---- RC-Astro, GraXpert and the choices ----

OutsideToolSettings::OutsideToolSettings(AppSettings& settings, QObject* parent)
    : ObservableObject(parent),
      settings_(settings),
      starNet_(engine::edit::StarNetAstro::StarNet, settings,
               [](const AppSettings& s) { return s.StarNetPath.value_or(std::string()); },
               [](AppSettings& s, const std::string& p) { s.StarNetPath = p; }, this),
      deepSnr_(engine::edit::StarNetAstro::DeepSnr, settings,
               [](const AppSettings& s) { return s.DeepSnrPath.value_or(std::string()); },
               [](AppSettings& s, const std::string& p) { s.DeepSnrPath = p; }, this) {
    // RC-Astro, GraXpert and the routing are reached through static functions, so these choices
    // hold for the whole process and not for this object alone.
    RcAstro::SetChosenPath(settings_.RcAstroPath.value_or(std::string()));
    GraXpert::SetChosenPath(settings_.GraXpertPath.value_or(std::string()));
    ToolRouting::SetStarRemovalChoice(ToolRouting::ChoiceOf(settings_.StarRemoval.value_or(std::string())));
    ToolRouting::SetNoiseReductionChoice(ToolRouting::ChoiceOf(settings_.NoiseReduction.value_or(std::string())));
}

StarNetAstroSetting* OutsideToolSettings::SettingOf(const QString& tag) {
    return tag == QLatin1String("DeepSnr") ? &deepSnr_ : &starNet_;
}

QString OutsideToolSettings::TextOf(int choice) {
    // Anything but 1 and 2 is saved as "auto", 0 included.
    return choice == 1 ? QStringLiteral("rcastro") : choice == 2 ? QStringLiteral("starnetastro") : QStringLiteral("auto");
}

int OutsideToolSettings::StarRemovalIndex() const { return ToolRouting::StarRemovalChoice(); }
int OutsideToolSettings::NoiseReductionIndex() const { return ToolRouting::NoiseReductionChoice(); }

void OutsideToolSettings::SetStarRemovalIndex(int value) {
    // Qt's combo boxes use -1 for no selection, which must not overwrite the choice. An unchanged
    // value is neither saved nor announced.
    if (value < 0 || value == StarRemovalIndex()) return;
    // Before the signal: the getter reads the index back from ToolRouting, so listeners would
    // otherwise see the old one.
    ToolRouting::SetStarRemovalChoice(value);
    settings_.StarRemoval = TextOf(value).toStdString();
    settings_.Save();
    Raise(Note<Self>{"StarRemovalIndex", &Self::StarRemovalIndexChanged});
}

void OutsideToolSettings::SetNoiseReductionIndex(int value) {
    // The same two guards as for star removal; the two choices are kept and saved apart.
    if (value < 0 || value == NoiseReductionIndex()) return;
    ToolRouting::SetNoiseReductionChoice(value);
    settings_.NoiseReduction = TextOf(value).toStdString();
    settings_.Save();
    Raise(Note<Self>{"NoiseReductionIndex", &Self::NoiseReductionIndexChanged});
}

Async OutsideToolSettings::RefreshRcAstroAsync() {
    const std::string chosen = settings_.RcAstroPath.value_or(std::string());
    SetProperty(rcAstroIsCustom_, !chosen.empty(), Note<Self>{"RcAstroIsCustom", &Self::RcAstroIsCustomChanged});
    // Goes by the location last given to SetChosenPath, so a caller that changes the setting has
    // to pass it on first.
    const auto path = RcAstro::Find();
    if (!path) {
        SetRcAstroText(chosen.empty() ? QStringLiteral("Not found on this computer")
                                      : QStringLiteral("Not found: ") + QString::fromStdString(chosen));
        SetRcAstroNote(QStringLiteral("Sharpen, noise reduction and star removal in the editor and the workflows need "
                                      "RC-Astro's command-line program (its CLI, from ") +
                       Site(OutsideToolSites::RcAstro, false) + QStringLiteral(")."));
        co_return;
    }
    SetRcAstroText(PathText(*path));
    SetRcAstroNote(QStringLiteral("Looking at the licences…"));
    QFuture<ProbeOutcome<std::vector<RcTool>>> asking = Probe<std::vector<RcTool>>(
        this, [](std::stop_token stop) { return RcAstro::ToolsAsync(stop); }, QStringLiteral("rc-astro"));
    const ProbeOutcome<std::vector<RcTool>> outcome = co_await Await(this, asking);
    if (!outcome.Value) {
        SetRcAstroNote(QStringLiteral("Could not ask the program which tools are licensed: ") + outcome.Problem);
        co_return;
    }
    // An answer listing no tools is treated as a failure, as the joined note would otherwise be
    // blank.
    if (outcome.Value->empty()) {
        SetRcAstroNote(QStringLiteral("Could not ask the program which tools are licensed."));
        co_return;
    }
    // An entry without a display name is known by its key alone ("nxt"): the user reads the
    // tool's own name.
    const auto nameOf = [](const RcTool& tool) {
        // A name that differs from the key is shown as it came; an unknown key without a name of
        // its own is shown as the key.
        if (tool.Name == tool.Key) {
            if (tool.Key == "bxt") return QStringLiteral("BlurXTerminator");
            if (tool.Key == "nxt") return QStringLiteral("NoiseXTerminator");
            if (tool.Key == "sxt") return QStringLiteral("StarXTerminator");
        }
        return QString::fromStdString(tool.Name);
    };
    // One part per tool, for example "BlurXTerminator: licensed · NoiseXTerminator: not licensed".
    QStringList parts;
    for (const RcTool& tool : *outcome.Value)
        parts << nameOf(tool) + QStringLiteral(": ") +
                     (tool.Licensed ? QStringLiteral("licensed") : QStringLiteral("not licensed"));
    SetRcAstroNote(parts.join(QStringLiteral(" · ")));
}

Async OutsideToolSettings::SetRcAstroPathAsync(std::optional<QString> path) {
    settings_.RcAstroPath = path ? path->toStdString() : std::string();
    settings_.Save();
    RcAstro::SetChosenPath(settings_.RcAstroPath.value_or(std::string()));
    // The routing is refreshed too, after the new location is set, as its choice can rest on this
    // program. The `true` only gives Probe a value to carry.
    QFuture<std::optional<bool>> routing = Probe<bool>(
        this, [](std::stop_token stop) { ToolRouting::RefreshAsync(stop); return true; }, QStringLiteral("rc-astro"))
        .then([](const ProbeOutcome<bool>& o) { return o.Value; });
    // The result is not read: if this fails or runs over, the row's own refresh below still runs
    // and reports the trouble. A program that hangs can therefore take two limits, one after the
    // other.
    co_await Await(this, routing);
    co_await Await(this, RefreshRcAstroAsync().Future);
}

Async OutsideToolSettings::RefreshGraXpertAsync() {
    const std::string chosen = settings_.GraXpertPath.value_or(std::string());
    SetProperty(graXpertIsCustom_, !chosen.empty(), Note<Self>{"GraXpertIsCustom", &Self::GraXpertIsCustomChanged});
    const auto path = GraXpert::Find();
    if (!path) {
        SetGraXpertText(chosen.empty() ? QStringLiteral("Not found on this computer")
                                       : QStringLiteral("Not found: ") + QString::fromStdString(chosen));
        SetGraXpertNote(QStringLiteral("Optional: Orvella removes gradients on its own. For GraXpert's AI model, "
                                       "download it (") +
                        Site(OutsideToolSites::GraXpert, false) +
                        QStringLiteral(") and choose its program here if it is not found by itself."));
        co_return;
    }
    SetGraXpertText(PathText(*path));
    SetGraXpertNote(QStringLiteral("Asking for its version…"));
    QFuture<ProbeOutcome<std::optional<std::string>>> asking = Probe<std::optional<std::string>>(
        this, [](std::stop_token stop) { return GraXpert::VersionAsync(stop); }, QStringLiteral("GraXpert"));
    const ProbeOutcome<std::optional<std::string>> outcome = co_await Await(this, asking);
    // Two kinds of missing version: here the question failed and the problem is named; below, an
    // inner nullopt means GraXpert answered without one.
    if (!outcome.Value) {
        SetGraXpertNote(QStringLiteral("Could not ask GraXpert for its version: ") + outcome.Problem);
        co_return;
    }
    SetGraXpertNote(*outcome.Value ? QStringLiteral("GraXpert ") + QString::fromStdString(**outcome.Value)
                                   : QStringLiteral("Found, but it did not say which version it is."));
}

Async OutsideToolSettings::SetGraXpertPathAsync(std::optional<QString> path) {
    // The same order as for RC-Astro, setting, save, engine, refresh, but without a routing step.
    settings_.GraXpertPath = path ? path->toStdString() : std::string();
    settings_.Save();
    GraXpert::SetChosenPath(settings_.GraXpertPath.value_or(std::string()));
    co_await Await(this, RefreshGraXpertAsync().Future);
}

void OutsideToolSettings::RefreshAll() {
    // None of the four is awaited, so the rows fill in whatever order the programs answer.
    RefreshRcAstroAsync();
    RefreshGraXpertAsync();
    starNet_.RefreshAsync();
    deepSnr_.RefreshAsync();
}

void OutsideToolSettings::ChooseRcAstro(const QUrl& file) { SetRcAstroPathAsync(file.toLocalFile()); }
void OutsideToolSettings::ChooseGraXpert(const QUrl& file) { SetGraXpertPathAsync(file.toLocalFile()); }

}  // namespace halvora::app
