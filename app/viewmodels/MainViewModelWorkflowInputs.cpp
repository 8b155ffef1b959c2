// Workflows prepared from the main window: the setup the workflow window opens for a target, and
// the inputs its recipes ask for their pictures (a filter's stack, the colour camera's, a dual-band
// split, a colour picture, one filter's mosaic). The inputs run on the workflow runner's thread.
// Whatever reads the scan's sessions or makes a stack runs on the UI thread as a road of this view
// model and the runner waits for it, so a workflow's stacks share the one stack slot, and its Cancel
// and Escape, with every other stack; reading, splitting, combining and stitching stay on the
// runner's thread.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QPointer>

#include "core/Error.h"
#include "core/Text.h"
#include "core/InvalidOperationError.h"
#include "frames/FitsReader.h"
#include "engine/edit/colour/SpccCatalogueColour.h"
#include "engine/stacking/StackPlanes.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "engine/stacking/colour/DualBandExtract.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StoredStacks.h"
#include "workflow/InputSteps.h"
#include "workflow/WorkPicture.h"
#include "workflow/WorkflowRecipes.h"
#include "workflow/WorkflowSetup.h"

namespace halvora::app {

namespace fs = std::filesystem;
using namespace engine::workflow;
using engine::stacking::ColourCombine;
using engine::stacking::MosaicOptions;
using engine::stacking::MosaicStitcher;

namespace {

// The failure a waiting input gets when the view model or the application goes away before its
// road has ended.
const char* const kClosed = "The main window has closed.";

using Sink = std::function<void(const QString&)>;

// What one preparation keeps for its inputs as long as its setup lives. Everything but the layout
// cache is read and written on the UI thread only.
struct Preparation {
    // Turns null when the window's view model is destroyed, since the workflow closures can keep
    // this preparation alive longer than the window.
    QPointer<MainViewModel> Vm;
    WorkflowSources Sources;  // the target, its sessions and panels as they were prepared
    std::optional<MastersByRole> Masters;
    // Roles whose stacks are to be made again. The one set is handed to every stack and colour
    // road of the setup, so a change one road makes to it is seen by the next.
    std::shared_ptr<std::set<char>> Restack = std::make_shared<std::set<char>>();
    // A mosaic has the same role in several panels, so a role letter could not tell their stacks
    // apart; the panels are marked by stack key instead.
    std::set<std::string> RestackPanelKeys;
    std::mutex LayoutLock;  // guards Layouts, never held while stitching
    // Keyed by MosaicLayoutKey, so a second filter stitched with the same options can take over
    // the first one's layout.
    std::map<std::string, std::shared_ptr<const engine::stacking::MosaicLayout>> Layouts;

    // Gives nothing both when no masters were chosen at all and when none were chosen for this
    // role.
    std::optional<ChosenMasters> MastersFor(char role) const {
        if (!Masters) return std::nullopt;
        const auto found = Masters->find(role);
        return found == Masters->end() ? std::nullopt : std::optional<ChosenMasters>(found->second);
    }
};
using PreparationRef = std::shared_ptr<Preparation>;

// A road of the view model started on the UI thread for an input and waited for on the runner's
// thread. The road's texts are queued and passed on by the runner itself, so the step's reporter
// is only ever called from its own thread.
class UiRoad {
public:
    using Start = std::function<QFuture<void>(MainViewModel& vm, const Sink& say)>;

    // Runs `start` on the UI thread, passes its texts to `progress` and waits for the road's end;
    // its failure is thrown here.
    static void Run(const PreparationRef& prep, Start start, const TextProgress& progress) {
        // Shared with the callbacks on the UI thread, so a text or an end that arrives late still
        // finds a live object.
        auto road = std::make_shared<UiRoad>();
        // A request the UI thread drops unrun (the program is closing) ends the wait too.
        struct Unrun {
            std::shared_ptr<UiRoad> Road;
            bool Started = false;
            // Runs when the last reference to the request goes. If the queued call was destroyed
            // without running, Started is still false and the waiting thread is released with a
            // failure.
            ~Unrun() {
                if (!Started) Road->Finish(std::make_exception_ptr(engine::InvalidOperationError(kClosed)));
            }
        };
        auto unrun = std::make_shared<Unrun>();
        unrun->Road = road;
        QObject* app = QCoreApplication::instance();
        // Posted to the application and not to the view model, which may be gone by now; Begin
        // checks for that once it is on the UI thread.
        const bool posted = app && QMetaObject::invokeMethod(
                                       app,
                                       [prep, unrun, start = std::move(start)] {
                                           // Set before Begin, which answers for the road's end
                                           // from here on, whether by failure, by the future or by
                                           // the window closing.
                                           unrun->Started = true;
                                           Begin(prep, unrun->Road, start);
                                       },
                                       Qt::QueuedConnection);
        // Leaves the queued call as the only owner. With a reference kept here, a dropped request
        // would never reach the destructor and Wait would not return.
        unrun.reset();
        // Also covers a missing application object. If the dropped request has already ended the
        // road, this second Finish does nothing.
        if (!posted) road->Finish(std::make_exception_ptr(engine::InvalidOperationError(kClosed)));
        // Blocks until the road ends, so Run must not be called on the UI thread: the queued start
        // could then never run.
        road->Wait(progress);
    }

    // The first end counts and later ones are ignored, because the future, the closing window and
    // a dropped request may each report one. A null failure means success.
    void Finish(std::exception_ptr failure) {
        {
            std::lock_guard guard(lock_);
            if (done_) return;
            done_ = true;
            error_ = std::move(failure);
        }
        wake_.notify_all();
    }

private:
    // Every way out of here has to lead to Finish, at once or through a callback, or the runner's
    // thread would wait forever.
    static void Begin(const PreparationRef& prep, const std::shared_ptr<UiRoad>& road, const Start& start) {
        MainViewModel* vm = prep->Vm.data();
        if (!vm) return road->Finish(std::make_exception_ptr(engine::InvalidOperationError(kClosed)));
        QFuture<void> future;
        try {
            future = start(*vm, [road](const QString& text) { road->Say(text.toStdString()); });
        } catch (...) {
            // A start may throw before it has a future, as StackInput's does for a role without
            // frames. The exception is carried to the runner's thread instead of escaping into
            // Qt's event loop.
            return road->Finish(std::current_exception());
        }
        // A road whose view model goes away is never resumed: its end is told here.
        auto closed = std::make_shared<QMetaObject::Connection>(QObject::connect(vm, &QObject::destroyed, [road] {
            road->Finish(std::make_exception_ptr(engine::InvalidOperationError(kClosed)));
        }));
        WhenEnded(vm, future, [road, closed](std::exception_ptr failure) {
            // Without this the connection would hold on to the road until the view model is
            // destroyed.
            QObject::disconnect(*closed);
            road->Finish(failure);
        });
    }

    void Say(std::string text) {
        {
            std::lock_guard guard(lock_);
            // Once the road has ended Wait may already have returned, so nobody would pass the
            // text on.
            if (done_) return;
            texts_.push_back(std::move(text));
        }
        wake_.notify_all();
    }

    void Wait(const TextProgress& progress) {
        std::unique_lock guard(lock_);
        for (;;) {
            // The condition is checked under the lock before sleeping, so a text or an end that
            // came before this call is not missed.
            wake_.wait(guard, [this] { return done_ || !texts_.empty(); });
            while (!texts_.empty()) {
                std::string text = std::move(texts_.front());
                texts_.pop_front();
                // The reporter runs without the lock, so a slow one does not hold up the UI thread
                // in Say or Finish. The text was moved out first because the queue may grow
                // meanwhile.
                guard.unlock();
                if (progress) progress(text);
                guard.lock();
            }
            if (done_ && texts_.empty()) break;
        }
        // Thrown only after the queue is empty, so the texts that led up to a failure are still
        // shown.
        if (error_) std::rethrow_exception(error_);
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> texts_;
    bool done_ = false;
    std::exception_ptr error_;
};

// A road with nothing to wait for.
QFuture<void> Ready() { return QtFuture::makeReadyFuture(); }

// Turns a stop request into CancelledError. It stands around the long calls that are not given the
// stop token, so a cancel during one of them takes effect when that call returns.
void ThrowIfStopped(std::stop_token stop) {
    if (stop.stop_requested()) throw engine::CancelledError();
}

// A stack a workflow stands on, as the UI-thread road left it.
struct EnsuredStack {
    // A slot the road fills on the UI thread. It stays empty if the road ends without an error but
    // also without a stack.
    std::shared_ptr<std::optional<StackEntry>> Entry = std::make_shared<std::optional<StackEntry>>();
    std::string Filter;
    bool Skipped = false;

    // The reference points into Entry, so it is good only while this object and its entry live.
    const std::string& Path() const {
        if (!*Entry) throw engine::InvalidOperationError("The stack was not made.");
        return (*Entry)->Path;
    }
};

// The stack of all nights of `groups` for `role`, made first when missing or to be made again.
std::shared_ptr<EnsuredStack> EnsureAllNights(const PreparationRef& prep, SessionList groups, char role,
                                              const TextProgress& progress, std::stop_token stop) {
    // Written on the UI thread and read by the caller only after Run has returned; the road's lock
    // orders the two.
    auto made = std::make_shared<EnsuredStack>();
    UiRoad::Run(
        prep,
        [prep, groups = std::move(groups), role, made, stop](MainViewModel& vm, const Sink& say) {
            const auto g = AllNights(groups);
            made->Filter = g->Filter;
            // The 0 is the place where MosaicInput passes its frame cap; a stack that belongs to
            // no mosaic is not capped.
            return vm.EnsureFilterStackAsync(g, role, say, stop, prep->Restack, prep->MastersFor(role), 0, made->Entry)
                .Future;
        },
        progress);
    return made;
}

// A non-null `notColour` demands exactly three planes and is the message thrown otherwise; null
// accepts any number.
PictureRef BalancedPicture(const std::string& path, const std::string& name, std::stop_token stop,
                           const char* notColour) {
    ThrowIfStopped(stop);
    engine::stacking::StackPlanes read = engine::stacking::StackPlaneReader::BalancedStackPlanes(path);
    ThrowIfStopped(stop);
    if (notColour && read.Planes.size() != 3) throw engine::InvalidOperationError(notColour);
    return WorkPicture::Of(name, std::move(read.Planes), read.Width, read.Height, false);
}

// Takes two roads one after the other: the first sorts the sessions by role, which needs the view
// model's rules, and the second makes the stack from the groups found.
PictureRef StackInput(const PreparationRef& prep, char role, const TextProgress& progress, std::stop_token stop) {
    auto groups = std::make_shared<SessionList>();
    UiRoad::Run(
        prep,
        [prep, role, groups](MainViewModel& vm, const Sink&) {
            const FilterTypeRules rules = vm.WorkflowRules();
            for (const auto& s : prep->Sources.Sessions)
                if (RoleOf(*s, rules) == role) groups->push_back(s);
            if (groups->empty())
                throw engine::InvalidOperationError("The target has no " + std::string(1, role) + " frames.");
            return Ready();
        },
        progress);
    const auto made = EnsureAllNights(prep, *groups, role, progress, stop);
    return BalancedPicture(made->Path(), made->Filter + " stack", stop, nullptr);
}

PictureRef CameraInput(const PreparationRef& prep, const TextProgress& progress, std::stop_token stop) {
    const auto made = EnsureAllNights(prep, prep->Sources.CameraSessions, 'C', progress, stop);
    return BalancedPicture(made->Path(), "Color camera stack", stop, "The color camera's stack came out in black and white.");
}

// Returns the line picture first and the OIII picture second. Kind 'E' splits into SII and OIII,
// any other kind into Ha and OIII.
std::pair<PictureRef, PictureRef> DualBandInput(const PreparationRef& prep, const SessionList& groups, char kind,
                                                const TextProgress& progress, std::stop_token stop) {
    const auto made = EnsureAllNights(prep, groups, kind, progress, stop);
    ThrowIfStopped(stop);
    engine::FitsImage image = engine::FitsReader::Read(made->Path());
    ThrowIfStopped(stop);
    if (!image.Planes)
        throw engine::InvalidOperationError(
            "The dual-band stack came out in black and white: it needs the colour camera's raw frames.");
    const std::string line = kind == 'E' ? "SII" : "Ha";
    // These spans only look into the image's planes, so `image` has to stay alive and unchanged
    // until Split returns.
    std::vector<std::span<const float>> planes(image.Planes->begin(), image.Planes->end());
    engine::stacking::DualBandPlanes split =
        engine::stacking::DualBandExtract::Split(planes, image.Width, image.Height, line);
    return {WorkPicture::Of(made->Filter + " \u00B7 " + line, {std::move(split.Line)}, image.Width, image.Height, false),
            WorkPicture::Of(made->Filter + " \u00B7 OIII", {std::move(split.Oiii)}, image.Width, image.Height, false)};
}

// The filters' stacks and the picture are made in one road on the UI thread; only the copy into a
// work picture happens on the runner's thread.
PictureRef ColourInput(const PreparationRef& prep, const ColourInputOptions& options, const TextProgress& progress,
                       std::stop_token stop) {
    const std::string name(ColourCombine::Name(options.Palette));
    // The outer pointer is the slot the road fills; the inner one stays null if the build ends
    // without a picture.
    auto picture = std::make_shared<std::shared_ptr<const ColourPicture>>();
    // The colour build's last message, written on the UI thread before the road ends.
    auto last = std::make_shared<QString>();
    UiRoad::Run(
        prep,
        [prep, options, name, picture, last, stop](MainViewModel& vm, const Sink& say) {
            const FilterTypeRules rules = vm.WorkflowRules();
            const auto all =
                ColourOptionsFor(prep->Sources.Sessions, [&rules](const SessionGroup& s) { return RoleOf(s, rules); });
            // The same palette can also be offered as an all-frames variant, which is passed over
            // here.
            const auto found = std::find_if(all.begin(), all.end(), [&](const ColourPictureOption& o) {
                return o.Palette == options.Palette && !o.AllFrames;
            });
            if (found == all.end()) throw engine::InvalidOperationError("The target has not the filters for " + name + ".");
            ColourPictureOption option = *found;
            option.MatchRgbSnr = options.MatchRgbSnr;
            say(QStringLiteral("Making the ") + QString::fromStdString(name) + QStringLiteral(" picture…"));
            // Each filter's remembered frame set.
            std::map<char, int> sets;
            for (const char role : std::string(ColourCombine::Roles(options.Palette)))
                sets.emplace(role, WorkflowSetOf(*option.Sessions.at(role)));
            const MainViewModel::Relay relay([last, say](const QString& text) {
                *last = text;
                say(text);
            });
            return vm
                .BuildColourPictureAsync(std::move(option), false, stop, prep->Restack, prep->Masters, {}, relay,
                                         std::move(sets), picture, engine::edit::SpccCatalogueColour::Factory(stop))
                .Future;
        },
        progress);
    // A build can end without throwing and still leave no picture. A stop is checked first so that
    // a cancel is not reported as a failure; after that the build's last message serves as the
    // reason, or a general text if it sent none. The "Making the…" line is not in `last`, as it
    // goes straight to `say`.
    if (!*picture) {
        ThrowIfStopped(stop);
        throw engine::InvalidOperationError(last->isEmpty() ? "The " + name + " picture could not be made."
                                                            : last->toStdString());
    }
    const ColourPicture& made = **picture;
    // Copied, because the colour picture is shared and const.
    PlaneList planes(made.Linear.begin(), made.Linear.end());
    return WorkPicture::Of(name + " picture", std::move(planes), made.Image.Width, made.Image.Height, false);
}

std::string ProjectionName(engine::stacking::MosaicProjection projection) {
    return projection == engine::stacking::MosaicProjection::Stereographic ? "Stereographic" : "GnomonicTan";
}

}  // namespace

// Two option sets with the same key share a layout. Stereographic, scale 1 and a limit of 8000
// give "Stereographic|1.00|8000".
std::string MosaicLayoutKey(const MosaicOptions& options) {
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.2f", options.ScaleFactor);
    return ProjectionName(options.Projection) + "|" + scale + "|" + std::to_string(options.MaxOutputDimension);
}

// Zero means no cap. Panels with fewer than two frames are left out, since they are not stacked:
// {40, 25, 1} gives 25, while {30, 30} and {40, 1} give 0.
int EqualisedPanelCap(const std::vector<int>& counts) {
    std::vector<int> kept;
    for (const int n : counts)
        if (n >= 2) kept.push_back(n);
    if (kept.size() < 2) return 0;
    const auto [low, high] = std::minmax_element(kept.begin(), kept.end());
    return *high > *low ? *low : 0;
}

namespace {

// Works in three stages: a road groups each panel's sessions and finds the cap, each panel's stack
// is then ensured and loaded in turn, and the loaded panels are stitched. The first 0.35 of the
// progress goes to the panels and the remaining 0.65 to the stitching.
PictureRef MosaicInput(const PreparationRef& prep, char role, const MosaicOptions& options,
                       const FractionProgress& fraction, const TextProgress& progress, std::stop_token stop) {
    const std::string letter(1, role);
    // The panels' groups of the role, and the cap that equalises their frame counts.
    struct Panels {
        // Groups and Enough get an entry for each source panel, even one with too few frames, so
        // the index of Sources.Panels fits both.
        std::vector<SessionList> Groups;
        std::vector<bool> Enough;
        int Cap = 0;
    };
    auto panels = std::make_shared<Panels>();
    UiRoad::Run(
        prep,
        [prep, role, options, panels](MainViewModel& vm, const Sink&) {
            const FilterTypeRules rules = vm.WorkflowRules();
            std::vector<int> counts;
            for (const MosaicPanel& panel : prep->Sources.Panels) {
                SessionList groups;
                int usable = 0;
                for (const auto& s : panel.Sessions)
                    if (RoleOf(*s, rules) == role) {
                        groups.push_back(s);
                        usable += UsableFrames(*s);
                    }
                panels->Groups.push_back(groups);
                panels->Enough.push_back(usable >= 2);
                // Counts the frames of the panel's remembered set, which is what the cap is
                // measured against. With equalising off, `counts` stays empty and the cap comes
                // out as 0.
                if (options.EqualizePanelFrameCounts && usable >= 2) {
                    const auto g = AllNights(groups);
                    counts.push_back(int(FramesByVerdict(*g, WorkflowSetOf(*g)).Frames.size()));
                }
            }
            panels->Cap = EqualisedPanelCap(counts);
            return Ready();
        },
        progress);

    const int count = int(prep->Sources.Panels.size());
    engine::stacking::PanelList loaded;
    for (int i = 0; i < count; ++i) {
        ThrowIfStopped(stop);
        // A skipped panel keeps its number: if panel 2 of 4 is left out, the texts go from "Panel
        // 1/4" to "Panel 3/4".
        if (!panels->Enough[size_t(i)]) continue;
        const std::string panelName = prep->Sources.Panels[size_t(i)].Name;
        auto made = std::make_shared<EnsuredStack>();
        const std::string head = "Panel " + std::to_string(i + 1) + "/" + std::to_string(count) + " (" + panelName + " \u00B7 ";
        UiRoad::Run(
            prep,
            [prep, role, letter, made, head, stop, cap = panels->Cap,
             groups = panels->Groups[size_t(i)]](MainViewModel& vm, const Sink& say) {
                const auto g = AllNights(groups);
                const std::string trimmed(engine::core::Trim(g->Filter));
                // A blank filter name falls back to the role letter.
                made->Filter = trimmed.empty() ? letter : trimmed;
                say(QString::fromStdString(head + made->Filter + "): ensuring stack\u2026"));
                // A panel marked for stacking again is made again once.
                std::shared_ptr<std::set<char>> restack;
                // The erase tests and clears the mark in one step. Only the first input to reach
                // this panel therefore passes a restack set; later ones pass null.
                if (prep->RestackPanelKeys.erase(StackKeyOf(*g, WorkflowSetOf(*g))))
                    restack = std::make_shared<std::set<char>>(std::set<char>{role});
                return vm.EnsureFilterStackAsync(g, role, say, stop, restack, prep->MastersFor(role), cap, made->Entry)
                    .Future;
            },
            progress);
        if (progress) progress(head + made->Filter + "): solving & loading panel\u2026");
        ThrowIfStopped(stop);
        loaded.push_back(MosaicStitcher::LoadPanelFromFile(made->Path(), progress, panelName + " \u00B7 " + made->Filter));
        // With four panels, finishing the second reports 2 * 0.35 / 4 = 0.175.
        if (fraction) fraction(double(i + 1) * 0.35 / double(count));
    }
    // Checked after loading, because panels may have been skipped above; one panel alone makes no
    // mosaic.
    if (loaded.size() < 2)
        throw engine::InvalidOperationError("Fewer than 2 mosaic panels have enough frames for filter '" + letter + "'.");

    const std::string key = MosaicLayoutKey(options);
    // Holding the pointer here keeps the layout alive through the stitching, which runs without
    // the lock.
    std::shared_ptr<const engine::stacking::MosaicLayout> cached;
    {
        std::lock_guard guard(prep->LayoutLock);
        if (const auto found = prep->Layouts.find(key); found != prep->Layouts.end()) cached = found->second;
    }
    ThrowIfStopped(stop);
    // Maps the stitcher's 0 to 1 onto 0.35 to 1, so half way through stitching shows as 0.675.
    engine::stacking::MosaicResult mosaic = MosaicStitcher::Stitch(
        loaded, options, [fraction](double x) { if (fraction) fraction(x * 0.65 + 0.35); }, progress, stop,
        cached.get());
    ThrowIfStopped(stop);
    if (!cached && mosaic.Layout) {
        std::lock_guard guard(prep->LayoutLock);
        // If another input stored a layout under this key in the meantime, emplace leaves that one
        // in place.
        prep->Layouts.emplace(key, mosaic.Layout);
    }
    const int32_t width = mosaic.Width, height = mosaic.Height;
    // A copy, because the whole result, planes included, is moved into the picture's Mosaic below.
    // Width and height are taken before that move too.
    PlaneList planes = mosaic.Planes;
    PictureRef picture = WorkPicture::Of(BaseMosaicTargetName(prep->Sources.Target) + " \u00B7 " + letter + " mosaic",
                                         std::move(planes), width, height, false);
    picture->Mosaic = std::make_shared<const engine::stacking::MosaicResult>(std::move(mosaic));
    return picture;
}

}  // namespace

// Makes no stack itself: it gathers the sources and wraps the input functions above in closures
// for the recipes. Returns null, with the reason in the status line, when the store or the
// target's sources are missing or when no workflow fits the filters.
std::shared_ptr<WorkflowSetup> MainViewModel::PrepareWorkflows(const QString& target, bool restack,
                                                               std::optional<MastersByRole> masters,
                                                               const QStringList& panelTargets) {
    StackStore* store = Stacks();
    const auto sources = WorkflowSourcesOf(target, panelTargets);
    if (!store || !sources) {
        SetStatus(QStringLiteral("Select a frame of the target first."), true);
        return nullptr;
    }
    const FilterTypeRules rules = WorkflowRules();
    auto prep = std::make_shared<Preparation>();
    prep->Vm = this;
    prep->Sources = *sources;
    prep->Masters = std::move(masters);
    // The role letters serve the inputs that stack the target as a whole. A mosaic also needs its
    // panels marked, with the same StackKeyOf and WorkflowSetOf that MosaicInput uses to look them
    // up.
    if (restack) {
        prep->Restack->insert(sources->Letters.begin(), sources->Letters.end());
        prep->Restack->insert({'C', 'D', 'E'});
        if (sources->IsMosaic())
            for (const MosaicPanel& panel : sources->Panels)
                for (const auto& [role, groups] : RoleGroups(panel.Sessions, rules)) {
                    const auto g = AllNights(groups);
                    prep->RestackPanelKeys.insert(StackKeyOf(*g, WorkflowSetOf(*g)));
                }
    }

    auto inputs = std::make_shared<WorkflowInputs>();
    // Each closure holds the preparation and not `this`, so the inputs stay callable after the
    // window has closed and then fail with kClosed.
    inputs->ColourPicture = [prep](const ColourInputOptions& options, const TextProgress& progress, std::stop_token stop) {
        return ColourInput(prep, options, progress, stop);
    };
    inputs->FilterStack = [prep](char role, const TextProgress& progress, std::stop_token stop) {
        return StackInput(prep, role, progress, stop);
    };
    // The camera and dual-band inputs are set only when the target has such sessions, so their
    // functions are not handed an empty list.
    if (!sources->CameraSessions.empty())
        inputs->ColourCameraStack = [prep](const TextProgress& progress, std::stop_token stop) {
            return CameraInput(prep, progress, stop);
        };
    if (!sources->HaOiiiSessions.empty())
        inputs->DualBandStack = [prep](const TextProgress& progress, std::stop_token stop) {
            return DualBandInput(prep, prep->Sources.HaOiiiSessions, 'D', progress, stop);
        };
    if (!sources->SiiOiiiSessions.empty())
        inputs->SecondDualBandStack = [prep](const TextProgress& progress, std::stop_token stop) {
            return DualBandInput(prep, prep->Sources.SiiOiiiSessions, 'E', progress, stop);
        };
    inputs->PanelCount = int32_t(sources->Panels.size());
    // The same least number of panels that MosaicInput asks for before it stitches.
    if (inputs->PanelCount > 1)
        inputs->MosaicStack = [prep](char role, const MosaicOptions& options, const FractionProgress& fraction,
                                     const TextProgress& progress, std::stop_token stop) {
            return MosaicInput(prep, role, options, fraction, progress, stop);
        };

    const fs::path folder = fs::path(store->TemporaryDirectory()) / "workflow";
    auto setup = std::make_shared<WorkflowSetup>();
    setup->Target = sources->IsMosaic() ? BaseMosaicTargetName(sources->Target) + " (" +
                                              std::to_string(sources->Panels.size()) + " panels)"
                                        : sources->Target;
    // The suggested list is a temporary, so its workflows are moved into shared ownership.
    for (Workflow& workflow : WorkflowRecipes::Suggest(sources->Letters, inputs, folder))
        setup->Workflows.push_back(std::make_shared<Workflow>(std::move(workflow)));
    if (setup->Workflows.empty()) {
        SetStatus(QString::fromStdString(sources->Target) +
                      QStringLiteral(" has no filters for a workflow (it needs R, G and B, Ha and OIII, or a color "
                                     "camera's frames)."),
                  true);
        return nullptr;
    }
    setup->TemporaryDirectory = folder;
    // The target's own sessions and those of each panel, copied so that the listing below does not
    // depend on the preparation.
    std::vector<SessionList> lists{sources->Sessions};
    for (const MosaicPanel& panel : sources->Panels) lists.push_back(panel.Sessions);
    // Listed on the UI thread, from the store as it is at the time.
    QPointer<MainViewModel> self(this);
    setup->StackFiles = [self, lists]() -> std::vector<fs::path> {
        // Both the window and its store may be gone when this is called; the list is then empty.
        StackStore* stacks = self ? self->Stacks() : nullptr;
        if (!stacks) return {};
        return WorkflowStackFiles(lists, *stacks, self->WorkflowRules());
    };
    return setup;
}

}  // namespace halvora::app
