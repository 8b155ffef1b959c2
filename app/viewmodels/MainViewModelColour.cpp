// Colour pictures from a target's filter stacks: stored stacks are reused, missing ones stacked one
// after another on one worker (each recorded in the stack store as soon as its file is written, so
// a cancelled or failed run loses nothing it made), lined up on the palette's anchor stack by their
// stars, combined, kept in the store as linear colour FITS and shown or handed back.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrent>

#include "base/AppSettings.h"
#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "core/NumberFormat.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "screening/FrameRow.h"
#include "shell/TemporaryFolder.h"
#include "engine/stacking/CalibrationMasters.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/StackedFile.h"
#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/StackAlign.h"
#include "stores/ScanCache.h"
#include "app/stacking/ColourPictures.h"
#include "viewmodels/FrameViewer.h"
#include "app/stacking/StackJob.h"
#include "shell/UiContinuation.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/MosaicTargetNames.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackRunRules.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStackPictures.h"
#include "app/stacking/StoredStacks.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {

namespace fs = std::filesystem;
using namespace engine::stacking;
using engine::PreviewImage;

namespace {

// What the worker hands back.
struct ColourOutcome {
    ColourCombineResult Combined;
    PreviewImage Preview;
    // The stack the others are lined up on; its path also goes along when the picture is stored.
    StackEntry Anchor;
    std::vector<engine::Star> Stars;
    // Read from the anchor's file, since the finished picture lies on the anchor's pixel grid.
    std::optional<engine::solve::PlateSolution> Solution;
    std::map<char, StackEntry> Found;  // the stack used for each role
};

// The sentence of a failure the run reports; none for failures passed on.
std::optional<std::string> ColourFailure(const std::exception_ptr& failure) {
    // Rethrowing lets the handlers sort the stored failure by its type. BuildColourPictureAsync
    // asks IsCancelled first, so an empty answer there means a failure without a sentence, which
    // it rethrows at its end.
    try {
        std::rethrow_exception(WorkerFailure(failure));
    } catch (const engine::CancelledError&) {
        // Stands ahead of engine::Error, so that a cancel yields no sentence even if its type
        // derives from that one.
        return std::nullopt;
    } catch (const engine::Error& e) {
        return std::string(e.what());
    } catch (const std::bad_alloc&) {
        return std::string("Not enough memory.");
    } catch (const std::filesystem::filesystem_error& e) {
        // The code's message is the system's reason alone; what() may add the paths.
        return e.code().message();
    } catch (...) {
    }
    return std::nullopt;
}

// The sentence of a failed save the status line tells: input or output, access and invalid data;
// none for any other failure, which passes on.
std::optional<std::string> SaveFailure(const std::exception_ptr& failure) {
    // Narrower than ColourFailure: running out of memory, for one, gives no sentence here, and
    // SaveColourAsync then throws it on.
    try {
        std::rethrow_exception(WorkerFailure(failure));
    } catch (const engine::IoError& e) {
        return std::string(e.what());
    } catch (const engine::InvalidDataError& e) {
        return std::string(e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        return e.code().message();
    } catch (...) {
    }
    return std::nullopt;
}

bool IsCancelled(const std::exception_ptr& failure) {
    // Tells a cancel apart from the other failures without a sentence, which ColourFailure alone
    // cannot do.
    try {
        std::rethrow_exception(WorkerFailure(failure));
    } catch (const engine::CancelledError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace

FilterTypeStore* MainViewModel::FilterTypes() {
    StoredStackState& st = Stored();
    // Made on first use. A failed attempt stores nothing, so the next call tries again, and
    // callers must expect null.
    if (!st.FilterTypes) {
        ScanCache* cache = Cache();
        if (!cache) return nullptr;
        try {
            st.FilterTypes = std::make_unique<FilterTypeStore>(cache->DatabasePath());
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return st.FilterTypes.get();
}

bool MainViewModel::HasCameraFrames(const std::vector<std::shared_ptr<SessionGroup>>& sessions) {
    // The app:: prefix is needed: the plain name would find this member function, not the free
    // one.
    return app::HasCameraFrames(sessions, WorkflowRules());
}

void MainViewModel::RememberFilterTypes(const std::vector<FilterTypeChoice>& rows,
                                        const std::vector<std::string>& joinedTargets) {
    AppSettings& settings = AppSettings::Current();
    for (const FilterTypeChoice& row : rows)
        if (!row.Key.empty()) settings.WorkflowFrameSets.Set(row.Key, int32_t(row.FrameSetIndex));
    // The frame set choices are saved before the store is asked for, so they are kept even when
    // there is no store for the filter types.
    stacking_->SaveSettings();
    FilterTypeStore* store = FilterTypes();
    if (!store) return;
    // A type index outside 0 to 2 is brought to the nearest end before the cast: -1 becomes 0 and
    // 5 becomes 2.
    for (const FilterTypeChoice& row : rows)
        for (const auto& [target, filter] : FilterTypePairs(row, joinedTargets))
            store->Set(target, filter, CameraFilterType(std::clamp(row.TypeIndex, 0, 2)));
}

std::vector<ColourPictureOption> MainViewModel::ColourOptionsForSelected() {
    const auto selected = selectedRow_ ? selectedRow_->Session() : nullptr;
    if (!selected) return {};
    // Both names are trimmed and compared without regard to case, so sessions named "M31 " and
    // "m31" count as one target.
    const std::string target(engine::core::Trim(selected->Target.toStdString()));
    std::vector<std::shared_ptr<SessionGroup>> sessions;
    for (const auto& s : sessionGroups_)
        if (engine::core::EqualsIgnoreCase(engine::core::Trim(s->Target.toStdString()), target)) sessions.push_back(s);
    // Fetched once, so all sessions of this list are given their roles by the same rules.
    const FilterTypeRules rules = WorkflowRules();
    return ColourOptionsFor(sessions, [&rules](const SessionGroup& s) { return RoleOf(s, rules); });
}

bool MainViewModel::HasColourOptions() {
    // The cheap tests come first, so the options are not worked out while a stack or scan is
    // running or no row is selected.
    return !StackDialog()->IsStacking() && !IsRunning() && selectedRow_ && !ColourOptionsForSelected().empty();
}

// The answer says whether a colour picture is being made, not whether this call stopped it. A
// second call while the run is stopping also returns true, but repeats neither the request nor the
// message.
bool MainViewModel::CancelColourPicture() {
    // StoredIfMade is asked, not Stored, because a mere question should not need the state to
    // exist.
    if (!StoredIfMade() || !StoredIfMade()->MakingColour) return false;
    StackDialogViewModel& d = *StackDialog();
    if (d.IsCancellable() && !d.CancelRequested()) {
        d.RequestCancel();
        SetStatus(QStringLiteral("Stopping the color picture\u2026"), false);
    }
    return true;
}

void MainViewModel::DisplayColour(const QImage& bitmap, const std::optional<engine::solve::PlateSolution>& solution,
                                  const QString& caption) {
    StackingSession& s = *stacking_;
    StackDialogViewModel& d = *StackDialog();
    StoredStackState& st = Stored();
    d.SetStackPicture(bitmap);
    // The build-up pictures are emptied while the crops are handed back as they were.
    d.SetBuildUpPictures({}, d.BuildUpCrop(), d.BuildUpSingleCrop());
    d.SetShownStackDetail(caption);
    d.SetHasStack(true);
    // A solution without sky coordinates is stored as none, so a later reader needs to test only
    // whether there is one.
    st.ColourSolution = solution && solution->HasWcs() ? solution : std::nullopt;
    st.DiffShown = false;
    s.Shown = true;
    // The key and session of a single stack are cleared, because a colour picture comes from
    // several stacks and must not be taken for the one shown before.
    s.ShownKey.clear();
    s.ShownSession.reset();
    s.ShownDetail = caption;
    s.NotUsed.clear();
    // Raised only after the fields above are set, so that listeners reading them see the new
    // picture and not a mix of old and new.
    emit stackingModel_->StackShownChanged();
    stackingModel_->RefreshStackTabs();
    stackingModel_->RefreshStackStatsAsync();
}

Async MainViewModel::RedrawColourAsync() {
    // The shared reference keeps the picture's data alive for the worker, even if another picture
    // becomes current during the rendering.
    const auto picture = stackingModel_->CurrentColour();
    if (!picture) co_return;
    // The same limit as in BuildColourPictureAsync, so a redraw comes out at the size a new
    // picture would have under the current setting.
    const int32_t limit = FullResolutionDisplay() ? std::numeric_limits<int32_t>::max() : 2400;
    QFuture<PreviewImage> rendering = QtConcurrent::run([picture, limit] { return ColourCombine::ToPreview(picture->Image, limit); });
    const PreviewImage preview = co_await Await(this, rendering);
    // The view may have moved on during the wait; a late rendering of another picture, or one for
    // a closed view, is dropped here.
    if (stackingModel_->CurrentColour() != picture || !stacking_->Shown) co_return;
    DisplayColour(BgraImage(preview.Bgra, preview.Width, preview.Height), Stored().ColourSolution,
                  QString::fromStdString(picture->Caption));
}

QVariantList MainViewModel::ColourOptionItems() {
    // The place of an item in this list is the index MakeColourPicture expects, so the order of
    // the options must be kept.
    QVariantList items;
    for (const ColourPictureOption& option : ColourOptionsForSelected()) {
        QVariantMap item;
        item[QStringLiteral("Name")] = QString::fromStdString(option.Name());
        item[QStringLiteral("Detail")] = QString::fromStdString(option.Detail());
        item[QStringLiteral("HasRejected")] = option.HasRejected();
        items.push_back(item);
    }
    return items;
}

void MainViewModel::MakeColourPicture(int index, bool allFrames) {
    // The list is built anew rather than remembered, so the index is checked against what exists
    // now; one outside it does nothing.
    std::vector<ColourPictureOption> options = ColourOptionsForSelected();
    if (index < 0 || size_t(index) >= options.size()) return;
    ColourPictureOption option = options[size_t(index)];
    option.AllFrames = allFrames;
    MakeColourPictureAsync(std::move(option));
}

Async MainViewModel::MakeColourPictureAsync(ColourPictureOption option) {
    // A plain run for the screen: stored stacks may be reused, masters and frame sets are left to
    // the plan and the option, and no picture is handed back.
    const QFuture<void> making =
        BuildColourPictureAsync(std::move(option), true, {}, nullptr, std::nullopt, {}, {}, std::nullopt, nullptr).Future;
    co_await Await(this, making);
}

// The arguments are held by value because a coroutine outlives the call that starts it; a
// reference could dangle after the first wait. The roles in remake are stacked anew even if
// stored, and are struck off as they are made. The result is written at the end of an admitted
// run; the two early refusals leave it untouched.
Async MainViewModel::BuildColourPictureAsync(ColourPictureOption option, bool show, std::stop_token caller,
                                             std::shared_ptr<std::set<char>> remake,
                                             std::optional<MastersByRole> masters, std::map<char, int> matched,
                                             std::function<void(const QString&)> progress,
                                             std::optional<std::map<char, int>> sets,
                                             std::shared_ptr<std::shared_ptr<const ColourPicture>> result,
                                             StackFiles::CatalogueFactory catalogue) {
    StackingSession& s = *stacking_;
    StackDialogViewModel& d = *StackDialog();
    StoredStackState& st = Stored();
    // Used on this thread only; the worker has its own text function, which posts to the interface
    // first.
    const auto message = [this, progress](const QString& text, bool error) {
        SetStatus(text, error);
        if (progress) progress(text);
    };
    // 2. Admission: one stacking run at a time, never beside a scan or a verdict pass.
    if (d.IsStacking() || IsRunning() || IsRejudging()) {
        message(QStringLiteral("Busy. Make the color picture when this finishes."), true);
        co_return;
    }
    StackStore* store = Stacks();
    if (!store) {
        message(QStringLiteral("A color picture needs the scan store, which is not available."), true);
        co_return;
    }
    // 3. Start.
    st.MakingColour = true;
    // The refusals above return before any state is changed. From here on, the closing steps at
    // the end of the method must be reached, since they clear what is set here.
    StopRelay relay;
    const std::stop_token token = BeginStackRun(caller, relay);

    const std::string roles(ColourCombine::Roles(option.Palette));
    // 4. Frame sets: the caller's per role, else the option's.
    const int defaultSet = option.AllFrames ? StackSets::kAll : StackSets::kGood;
    std::map<char, int> setOf;
    for (const char role : roles) {
        const auto given = sets ? sets->find(role) : std::map<char, int>::const_iterator{};
        // With sets naming only R as kAll, a picture of R, G and B takes all frames for R and the
        // default set for G and B. The test of sets comes first, as the iterator means nothing
        // without it.
        setOf[role] = sets && given != sets->end() ? given->second : defaultSet;
    }
    // 5. Every role on all frames makes an all-frames picture.
    if (sets && std::all_of(roles.begin(), roles.end(), [&](char role) { return setOf[role] == StackSets::kAll; }))
        option.AllFrames = true;
    // 6. Matching red, green and blue in depth, for the roles on their good frames.
    if (matched.empty() && option.MatchRgbSnr) {
        matched = MatchedFrameCounts(ColourRoleRowsOf(option));
        // A depth limit holds only for a role on its good frames. The count test before the lookup
        // keeps setOf from gaining an entry for a role the picture does not use.
        std::erase_if(matched, [&](const auto& role) { return setOf.count(role.first) && setOf[role.first] != StackSets::kGood; });
    }

    // When the loop below ends normally, each role is either here with a stored stack or in the
    // plans to be made.
    std::map<char, StackEntry> found;
    std::vector<ColourStackPlan> plans;
    std::optional<QString> refusal;
    // 7. Stored stacks or plans.
    try {
        for (const char role : roles) {
            const auto& session = option.Sessions.at(role);
            // A role without a matched count gets 0; the same cap goes into the key, the check of
            // the stored stack and the plan, so these three agree.
            const int cap = matched.count(role) ? matched.at(role) : 0;
            const int set = setOf[role];
            // A role to be remade skips the lookup, even if a fitting stack is stored.
            if (!(remake && remake->count(role))) {
                const int frames = int(FramesByVerdict(*session, set).Frames.size());
                const std::string key = CappedStackKey(app::StackKey(*session), set, frames, cap);
                std::error_code error;
                // A record alone is not enough: its file must still exist and it must hold the
                // expected frames. The error argument makes a failed file test count as "not
                // there" instead of throwing.
                if (const auto entry = store->Find(key);
                    entry && fs::exists(entry->Path, error) && HoldsFramesOf(*entry, frames, cap)) {
                    found[role] = *entry;
                    continue;
                }
            }
            ColourStackPlan plan = PlanColourStack(role, session, *store, set, cap, stackingModel_->Library(),
                                                   s.AvailableMemory ? s.AvailableMemory() : 0,
                                                   stackingModel_->NightMasters());
            // Applied after planning, so the caller's masters take the place of what the plan
            // found; roles the caller does not name keep the plan's own.
            if (masters)
                if (const auto chosen = masters->find(role); chosen != masters->end()) ApplyChosenMasters(plan, chosen->second);
            plans.push_back(std::move(plan));
        }
    } catch (const engine::InvalidOperationError& e) {
        // The sentence is kept and reported further down instead of returning here, so that the
        // closing steps still clear the running state.
        refusal = QStringLiteral("Could not make the color picture: ") + QString::fromUtf8(e.what());
    }

    std::optional<ColourOutcome> outcome;
    std::exception_ptr failure;
    std::shared_ptr<std::pair<std::mutex, std::set<char>>> madeFor;
    if (!refusal) {
        // 8. The worker.
        const bool reject = d.StackRejectOutliers(), useGpu = s.UseGpu, fullResolution = d.StackFullResolution();
        double total = 0;
        for (const auto& plan : plans) total += double(plan.Frames.size());
        // The total is a divisor in the worker's progress sums; when all stacks are reused it
        // would be 0.
        if (total < 2) total = 1;
        const int32_t limit = FullResolutionDisplay() ? std::numeric_limits<int32_t>::max() : 2400;
        // The worker may outlast the view model; this pointer turns null when the object is
        // destroyed.
        QPointer<MainViewModel> self(this);
        const auto post = [self](std::function<void(MainViewModel&)> fn) {
            // From the colour workers to the UI thread, dropped there once the view model is gone.
            QMetaObject::invokeMethod(UiThreadObject(), GuardedByOwner(self, [self, fn] { fn(*self); }),
                                      Qt::QueuedConnection);
        };
        // Takes any number, since the clamp keeps rounding at the ends from pushing the bar
        // outside 0 to 1.
        const auto fraction = [post](double value) {
            post([value](MainViewModel& vm) {
                vm.StackDialog()->SetStackProgress(std::clamp(value, 0.0, 1.0));
            });
        };
        // Every message goes to the status line and to the caller's receiver.
        const auto text = [post, progress](std::string t) {
            post([t, progress](MainViewModel& vm) {
                vm.SetStatus(QString::fromStdString(t), false);
                if (progress) progress(QString::fromStdString(t));
            });
        };
        const auto caches = s.Measures;
        // With the picture on screen, each plan's stack builds up in the view as a stack does.
        const bool buildUp = show && s.BuildUp;
        // One focus per plan, made up front and shared: the display is given it when the plan
        // starts, and the stacker gets the same one through its options.
        std::vector<std::shared_ptr<BuildUpFocus>> focuses;
        for (size_t i = 0; i < plans.size(); ++i) focuses.push_back(std::make_shared<BuildUpFocus>());
        const auto planStart = [post, show, buildUp, focuses, plans](size_t i) {
            // A picture made for a caller leaves the view as it is.
            if (!show) return;
            // The focus and name are copied into the message, because it runs later on the other
            // thread, when the worker may have reached the next plan.
            post([buildUp, focus = focuses[i], name = SessionName(*plans[i].Session)](MainViewModel& vm) {
                StackDialogViewModel& dialog = *vm.StackDialog();
                vm.StackingModel()->ClearBuildUp();
                dialog.SetStackPicture(QImage());
                vm.stacking_->Display.UseFocus(focus);
                if (buildUp) {
                    dialog.SetBuildUpVisible(true);
                    dialog.SetBuildUpText(QStringLiteral("Preparing ") + QString::fromStdString(name) + QStringLiteral("\u2026"));
                }
            });
        };
        // The pass line under the progress bar, as for a stack.
        const auto passLine = [post](const StackProgress& p) {
            post([text = QString::fromStdString(StackPassText(p))](MainViewModel& vm) {
                // Messages are queued, so one may arrive after the run has ended; the test keeps
                // it from bringing back a pass line already cleared.
                if (vm.StackDialog()->IsStacking()) vm.StackDialog()->SetPassText(text);
            });
        };
        // Both sinks stay empty without a build-up view, and the outlier sink also when outliers
        // are not rejected.
        FrameStacker::StepSink onStep;
        FrameStacker::RejectionSink onRejection;
        if (buildUp) {
            // As in a stack's run: the step is shared from the worker on, the outlier tally kept there.
            auto tallying = std::make_shared<RunningRejectionTally>();
            onStep = [post, tallying](const BuildUpStep& step) {
                tallying->NoteStep(step);
                // The step is copied once into a shared constant object, so the message does not
                // depend on the stacker's own object living on.
                post([shared = std::make_shared<const BuildUpStep>(step)](MainViewModel& vm) {
                    vm.StackingModel()->OnBuildUpStep(shared);
                });
            };
            if (reject)
                onRejection = [post, tallying](const BuildUpRejection& r) {
                    post([tally = tallying->Add(r)](MainViewModel& vm) { vm.StackingModel()->OnRejectionTally(tally); });
                };
        }
        // The roles whose stacks this run made, as each is recorded (read back after the worker).
        auto madeRoles = std::make_shared<std::pair<std::mutex, std::set<char>>>();
        // A second handle outside this block, so the roles already made are known even when the
        // worker throws and returns no outcome.
        madeFor = madeRoles;
        // The worker gets copies of the locals, including its own map of found stacks, so it
        // shares no container with the waiting coroutine except the guarded set of made roles. It
        // is mutable because it adds to that map.
        auto work = [=, found = found]() mutable -> ColourOutcome {
            double done = 0;
            const double nPlans = double(plans.size());
            for (size_t i = 0; i < plans.size(); ++i) {
                const ColourStackPlan& plan = plans[i];
                const std::string name = SessionName(*plan.Session);
                planStart(i);
                ColourStackInputs in = ColourStackInputsOf(plan, reject, useGpu, fullResolution);
                if (buildUp) in.Options.Focus = focuses[i];
                const double before = done, count = double(plan.Frames.size());
                auto stackProgress = [=](const StackProgress& p) {
                    const bool second = p.Phase.rfind("Rejecting", 0) == 0;
                    // Stacking fills the first 94 % of the bar, shared out by frame counts; with
                    // rejection each stack has two halves. For plans of 60 and 40 frames, the
                    // second one aligning 20 of 40 gives (60 + 40 x 0.25) x 0.94 / 100 = 0.658,
                    // and rejecting 20 of 40 gives (60 + 40 x 0.75) x 0.94 / 100 = 0.846.
                    const double f = std::clamp(
                        (before + count * ((reject ? 0.5 : 1.0) * double(p.Done) / double(std::max(p.Total, 1)) +
                                           (second ? 0.5 : 0.0))) *
                            0.94 / total,
                        0.0, 1.0);
                    fraction(f);
                    passLine(p);
                    text("Color picture: stacking " + name + " (" + std::to_string(i + 1) + " of " +
                         std::to_string(int(nPlans)) + "), " + (second ? "rejecting outliers" : "aligning") + " - " +
                         engine::core::NumberFormat::Format(f, "P0") + " (Esc cancels)");
                };
                const StackResult result =
                    FrameStacker::Stack(in.Paths, in.Masters ? &*in.Masters : nullptr, &in.Options, stackProgress, token,
                                        onStep, onRejection);
                // Tested again after the stacker returns, so that a result handed back under a
                // stop request is neither written nor recorded.
                if (token.stop_requested()) throw engine::CancelledError();
                fs::create_directories(fs::path(plan.Destination).parent_path());
                // The engine's card writer, as for every stack; the writer goes through "<destination>.part"
                // and leaves none behind on failure.
                StackedFile::Write(plan.Destination, result, StackFileDetails(result, in.Frames[size_t(plan.Reference)], in.Frames));
                const int used = result.UsedFrames();
                // Whether the stack was matched in depth is read from the ending of its key, so
                // the caption agrees with what the key says.
                const bool matchedKey = plan.Key.ends_with(StackSets::Of(StackSets::kMatched).KeySuffix);
                const StackEntry entry{plan.Key, plan.Destination, false, used,
                                       ColourStackCaption(used, matchedKey, setOf.at(plan.Role),
                                                          plan.Session->IsAllNights ? plan.Session->NightCount : 1),
                                       DateTime::LocalNow()};
                // Recorded at once: a later cancel or failure keeps what was made.
                store->Put(entry);
                // Pictures remembered for this session show its earlier stack. They belong to the
                // interface thread, so they are dropped there.
                post([session = plan.Session](MainViewModel& vm) { vm.StackingModel()->ForgetStackPictures(*session); });
                // From here on, new and reused stacks are looked up in the same way; the lining up
                // below relies on finding each role in this map.
                found[plan.Role] = entry;
                {
                    // The set is also reached by the coroutine, so both sides take the lock before
                    // touching it.
                    std::lock_guard guard(madeRoles->first);
                    madeRoles->second.insert(plan.Role);
                }
                // Raised only after the stack is finished; during stacking, the progress is
                // counted from the value saved before it.
                done += count;
                fraction(done * 0.94 / total);
            }
            // 10. Lining up on the anchor.
            const char anchorRole = ColourCombine::AnchorRole(option.Palette);
            const StackEntry anchor = found.at(anchorRole);
            // Measured once and used three times: for registering the other roles, for combining,
            // and for the finished picture.
            const auto anchorStars = AnalysisOf(*caches, anchor)->Stars;
            std::map<char, std::vector<float>> planes;
            int32_t width = 0, height = 0;
            size_t k = 0;
            std::unique_ptr<CatalogueColour> balance;
            for (const char role : roles) {
                if (token.stop_requested()) throw engine::CancelledError();
                // Lining up takes the bar from 0.94 to 0.976. With three roles the steps are 0.94,
                // 0.952 and 0.964, and combining then begins at 0.976.
                fraction(0.94 + 0.036 * double(k++) / double(roles.size()));
                const std::string name = SessionName(*option.Sessions.at(role));
                text("Color picture: lining up " + name + "\u2026");
                engine::FitsImage image = engine::FitsReader::Read(found.at(role).Path);
                // The first role sets the size for all. A stack of another size ends the run in
                // the next test, before its pixels are used.
                if (width == 0) width = image.Width, height = image.Height;
                if (image.Width != width || image.Height != height)
                    throw engine::InvalidOperationError("The " + name + " stack is " + std::to_string(image.Width) + "x" +
                                                        std::to_string(image.Height) + ", the others " +
                                                        std::to_string(width) + "x" + std::to_string(height) +
                                                        ": stacks of another size cannot be combined.");
                // The balance is made from the anchor's header only, because the other planes are
                // brought onto the anchor's grid.
                if (role == anchorRole && catalogue) balance = catalogue(image.Header);
                // Moved, not copied, as a full-size plane is large; the image's pixels must not be
                // used after this.
                std::vector<float> plane = std::move(image.Pixels);
                if (role != anchorRole) {
                    const auto stars = AnalysisOf(*caches, found.at(role))->Stars;
                    const auto registration = StackAlign::Register(anchorStars, stars, 12);
                    // Without a registration the colours would lie beside each other, so the whole
                    // picture is given up. The stacks already recorded stay in the store.
                    if (!registration)
                        throw engine::InvalidOperationError("The " + name + " stack could not be lined up with the " +
                                                            SessionName(*option.Sessions.at(anchorRole)) +
                                                            " stack: too few stars match.");
                    // A stack that already lies on the anchor skips the resampling and keeps its
                    // pixels as read.
                    if (!StackAlign::IsIdentity(registration->Transform)) {
                        // Resample works on a list of planes, so the single plane is wrapped for
                        // the call and taken out again.
                        std::vector<std::vector<float>> one{std::move(plane)};
                        plane = std::move(StackAlign::Resample(one, width, height, registration->Transform).front());
                    }
                }
                planes[role] = std::move(plane);
            }
            // 11. Combining.
            if (token.stop_requested()) throw engine::CancelledError();
            fraction(0.976);
            text("Color picture: combining " + std::string(ColourCombine::Name(option.Palette)) + "\u2026");
            ColourCombine::Planes spans;
            for (const auto& [role, plane] : planes) spans[role] = plane;
            ColourOutcome out;
            out.Solution = app::SolutionOf(anchor.Path);
            // Null is passed where there is no solution or no catalogue balance; both point to
            // objects that live until the call is over.
            out.Combined = ColourCombine::Combine(option.Palette, spans, width, height, anchorStars,
                                                  out.Solution ? &*out.Solution : nullptr, balance.get());
            // Rendered here so that the interface thread only has to wrap the finished pixels in
            // an image.
            out.Preview = ColourCombine::ToPreview(out.Combined.Image, limit);
            out.Anchor = anchor;
            out.Stars = anchorStars;
            out.Found = std::move(found);
            return out;
        };
        QFuture<ColourOutcome> running = QtConcurrent::run(std::move(work));
        try {
            outcome = co_await Await(this, running);
        } catch (...) {
            // The failure is kept and not dealt with here, because co_await is not allowed inside
            // a handler and the steps below must run after a failure too.
            failure = std::current_exception();
        }
        co_await Yield(this);
        // 13. After the worker: the stacks it made are recorded already; their roles are made.
        stackingModel_->ClearBuildUp();
        // If R, G and B were to be remade and the run was cancelled after R, then G and B remain,
        // so a caller that tries again with the same set reuses the new R.
        if (remake) {
            std::lock_guard guard(madeFor->first);
            for (const char role : madeFor->second) remake->erase(role);
        }
        // Done after a cancel or failure as well, since stacks may have been recorded before it.
        railModel_->RefreshRailStacks();
        stackingModel_->RefreshStackTabs();
    }

    // Stays null after a refusal, a cancel or a failure, which is how a caller waiting for the
    // result learns that there is no picture.
    std::shared_ptr<const ColourPicture> picture;
    if (refusal) {
        message(*refusal, true);
    } else if (failure) {
        if (IsCancelled(failure)) {
            message(QStringLiteral("Color picture cancelled."), false);
        } else if (const auto sentence = ColourFailure(failure)) {
            // A failure without a sentence gives no message here; it is thrown on at the very end.
            message(QStringLiteral("Could not make the color picture: ") + QString::fromStdString(*sentence), true);
        }
    } else if (outcome) {
        // 14. Caption.
        std::string caption;
        if (option.AllFrames) caption += "All frames, rejected ones too \u00B7 ";
        // Both tests are needed: a caller can pass matched counts for an option that does not ask
        // for matching.
        if (!matched.empty() && option.MatchRgbSnr) caption += "Red, green and blue matched in depth \u00B7 ";
        std::string parts;
        int frames = 0;
        for (const char role : roles) {
            const int n = outcome->Found.count(role) ? outcome->Found.at(role).Frames : 0;
            frames += n;
            if (!parts.empty()) parts += " \u00B7 ";
            // Sessions named A and B with 40 and 35 frames give "A 40 · B 35 · aligned on A" and a
            // frame total of 75, if NightsOf adds nothing. The note on rejected frames is left out
            // when the whole picture uses all frames, as the caption then opens with that.
            parts += SessionName(*option.Sessions.at(role)) + " " + std::to_string(n) +
                     (setOf.at(role) == StackSets::kAll && !option.AllFrames ? " with rejected" : "") +
                     option.NightsOf(role);
        }
        caption += parts + " \u00B7 aligned on " +
                   SessionName(*option.Sessions.at(ColourCombine::AnchorRole(option.Palette)));
        if (!outcome->Combined.Note.empty()) caption += " \u00B7 " + outcome->Combined.Note;
        // 15. Kept in the store.
        auto made = std::make_shared<ColourPicture>();
        // Moved out of the outcome, so from here on the image and the linear data are read from
        // the new object. The preview was rendered earlier and is not affected.
        made->Image = std::move(outcome->Combined.Image);
        made->Linear = std::move(outcome->Combined.Linear);
        made->Palette = option.Palette;
        made->Target = option.Target;
        made->Caption = caption;
        made->Frames = frames;
        made->Stars = outcome->Stars;
        made->AllFrames = option.AllFrames;
        made->BlackScale = outcome->Combined.BlackScale;
        made->Matched = matched;
        // Shared as constant from here: the object is filled completely before the storing worker
        // or the view can see it.
        picture = made;
        const std::string anchorPath = outcome->Anchor.Path;
        QFuture<bool> keeping = QtConcurrent::run([store, made, anchorPath] { return SaveColourToStore(*store, *made, anchorPath); });
        // Waited for while the run still counts as busy, so no other stacking run is admitted
        // while the picture is being stored.
        co_await Await(this, keeping);
        // 16. Shown or handed back.
        const int stacked = int(plans.size());
        const QString name = QString::fromUtf8(ColourCombine::Name(option.Palette).data());
        if (show) {
            // Made current before it is displayed, since this is the picture later redraws are
            // meant to work from.
            st.CurrentColour = picture;
            DisplayColour(BgraImage(outcome->Preview.Bgra, outcome->Preview.Width, outcome->Preview.Height),
                          outcome->Solution, QString::fromStdString(caption));
            // The worker had its own copy of the plans, so the count is still complete here: 1
            // gives "1 stack made, ", 3 gives "3 stacks made, ", and 0 leaves the part out.
            message(name + QStringLiteral(" color picture of ") + QString::fromStdString(option.Target) + QStringLiteral(": ") +
                        (stacked >= 1 ? QStringLiteral("%1 stack%2 made, ").arg(stacked).arg(stacked == 1 ? "" : "s")
                                      : QString()) +
                        QStringLiteral("save it from the Save menu."),
                    false);
        } else {
            message(name + QStringLiteral(" color picture of ") + QString::fromStdString(option.Target) +
                        QStringLiteral(" made for the editor."),
                    false);
        }
    }
    // The end steps that always run.
    d.SetIsStacking(false);
    st.MakingColour = false;
    // Cleared again because a refusal skips the worker's block, and messages may have arrived
    // while the picture was being stored.
    stackingModel_->ClearBuildUp();
    d.SetPassText(QString());
    d.SetPassDetail(QString());
    d.SetBuildUpPassTip(QString());
    // Lowered before the memory trim is asked for, because the trim is given a test for whether a
    // scan or stack is running.
    s.Running->store(false);
    MemoryTrim::Soon(NoScanOrStackRunning(), 1500);
    relay.reset();
    d.EndCancellable();
    // Written before the rethrow below, so the caller's slot is set even when this method ends
    // with an exception.
    if (result) *result = picture;
    // Comes last because nothing after it would run; the flags must be cleared by then, or further
    // runs would be refused as busy.
    if (failure && !refusal && !IsCancelled(failure) && !ColourFailure(failure)) std::rethrow_exception(WorkerFailure(failure));
}

// The picture is shared with the worker, so it stays alive until written, even if another one is
// shown meanwhile.
Async MainViewModel::SaveColourAsync(std::shared_ptr<const ColourPicture> picture, QString path) {
    if (!picture) co_return;
    const fs::path target = path.toStdString();
    const QString name = QString::fromStdString(target.filename().string());
    SetStatus(QStringLiteral("Saving ") + name + QStringLiteral("..."), false);
    const StackPictureWriters& writers = PictureWriters();
    QFuture<void> saving = QtConcurrent::run([picture, target, writers] {
        // The temporary file lies beside the target, so the rename stays within one folder and
        // need not copy the data.
        const fs::path part = target.string() + ".part";
        // The file name decides: a name the picture writer recognises gets the display image, any
        // other the colour FITS. Both write to the temporary name.
        if (writers.IsPicture && writers.IsPicture(target)) writers.Write(picture->Image, target, part);
        else WriteColourFits(*picture, part, std::nullopt);
        // Reached only when writing did not throw, so a failed save leaves an older file of that
        // name as it was.
        fs::rename(part, target);
    });
    std::exception_ptr failure;
    try {
        co_await Await(this, saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::error_code ignored;
        // The form with an error code does not throw, so a missing temporary file cannot hide the
        // failure that led here.
        fs::remove(target.string() + ".part", ignored);
        const auto sentence = SaveFailure(failure);
        // Thrown on after the temporary file is removed, so an unexpected failure leaves no
        // partial file behind either.
        if (!sentence) std::rethrow_exception(WorkerFailure(failure));
        SetStatus(QStringLiteral("Could not save the color picture: ") + QString::fromStdString(*sentence), true);
        co_return;
    }
    SetStatus(QStringLiteral("Color picture saved as ") + name + QStringLiteral("."), false);
}

std::vector<ReadyColourOption> MainViewModel::ColourPicturesReady() {
    std::vector<ReadyColourOption> ready;
    StackStore* store = Stacks();
    if (!store) return ready;
    // Fetched once for the whole list, so the roles below are checked by lookup and not by asking
    // the store for each one.
    const std::unordered_map<std::string, bool> existing = store->Existing();
    const FilterTypeRules rules = WorkflowRules();
    const std::vector<ColourPictureOption> options =
        ColourOptionsFor(sessionGroups_, [&rules](const SessionGroup& s) { return RoleOf(s, rules); });
    const auto shown = stackingModel_->CurrentColour();
    for (const ColourPictureOption& option : options) {
        // An option with rejected frames is looked at twice, on good frames and on all frames,
        // because the two use differently keyed stacks and either may be ready without the other.
        std::vector<ColourPictureOption> variants{option};
        if (option.HasRejected()) {
            variants.push_back(option);
            variants.back().AllFrames = true;
        }
        for (ColourPictureOption& variant : variants) {
            const int set = variant.AllFrames ? StackSets::kAll : StackSets::kGood;
            // All roles must have a session and a recorded stack: a picture of three roles with
            // two stacks stored is not offered.
            const bool stored = std::all_of(variant.Sessions.begin(), variant.Sessions.end(), [&](const auto& role) {
                return role.second && existing.count(StackKeyOf(*role.second, set));
            });
            if (!stored) continue;
            // Palette, frame set and target must all agree, so the all-frames picture is not
            // marked as shown while the good-frames one is on screen.
            const bool isShown = shown && shown->Palette == variant.Palette && shown->AllFrames == variant.AllFrames &&
                                 engine::core::EqualsIgnoreCase(shown->Target, variant.Target);
            // The variant is moved only after the comparison above has read it.
            ready.push_back({std::move(variant), isShown});
        }
    }
    // The sort is stable, so entries with equal names keep their order and the good-frames variant
    // stays ahead of the all-frames one.
    std::stable_sort(ready.begin(), ready.end(), [](const ReadyColourOption& a, const ReadyColourOption& b) {
        return QString::fromStdString(a.Option.Name()).compare(QString::fromStdString(b.Option.Name()),
                                                              Qt::CaseInsensitive) < 0;
    });
    return ready;
}

}  // namespace halvora::app
