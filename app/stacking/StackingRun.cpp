// The stacking run on the stacking view model: opening the stack dialog on a frame set, the run
// itself (admission, memory and scratch checks, the shared StackJob on a worker with progress
// posted back, the stored entry and the stack on screen) and cancelling it.
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>

#include <QCoreApplication>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrent>

#include "core/Error.h"
#include "shell/TemporaryFolder.h"
#include "shell/UiContinuation.h"
#include "engine/stacking/FrameStacker.h"
#include "stores/FrameFiles.h"
#include "stores/MasterLibrary.h"
#include "stores/StackStore.h"
#include "app/stacking/StackJob.h"
#include "app/stacking/SolutionTexts.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackHeader.h"
#include "app/stacking/StackViews.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StoredStacks.h"
#include "app/stacking/StackingWindow.h"
#include "screening/ScreeningSource.h"

namespace halvora::app {

namespace fs = std::filesystem;
using namespace engine::stacking;

std::shared_ptr<SessionGroup> StackingViewModel::StackSessionOrSelected() {
    StackDialogViewModel& d = *StackDialog();
    if (d.Session()) return d.Session();
    const auto selected = screening_.SelectedRow();
    return selected ? selected->Session() : nullptr;
}

void StackingViewModel::OpenStackDialog(std::optional<int> set, std::shared_ptr<SessionGroup> group) {
    StackDialogViewModel& d = *StackDialog();
    const auto selected = screening_.SelectedRow();
    if (d.IsStacking() || !selected || !selected->Session()) return;
    std::vector<std::string> chosen;
    for (const auto& row : screening_.SelectedRows())
        if (row && row->IsLight() && !row->HasError()) chosen.push_back(row->Result().Path);
    d.SetChosenPaths(std::move(chosen));
    if (set) d.PutStackFrameSet(std::clamp(*set, 0, StackSets::kCount - 1));
    else if (d.ChosenPaths().size() >= 2) d.PutStackFrameSet(StackSets::kChosen);
    else d.PutStackFrameSet(selected && selected->Result().Measured ? StackSets::kGood : StackSets::kMatched);
    d.SetSession(std::move(group));
    LoadStackDialogOptions();
    d.PutStackKeep(Session().Keep);
    d.SetStackProblem(QString());
    // A comparison of another session's stacks does not belong in this dialog.
    if (stored_ && !stored_->Comparison.isEmpty()) {
        stored_->Comparison.clear();
        emit StackCompareChanged();
    }
    SelectStackFrames();
    if (!Library()) d.SetStackProblem(QStringLiteral("Masters cannot be remembered: the scan store is not available."));
    RefreshMasterChoices(true);
    RefreshStackNights();
    d.SetStackPhase(QString());
    d.SetStackProgress(0);
    d.SetStackVisible(true);
    FindMastersForStackAsync();
}

void StackingViewModel::SelectStackFrames() {
    StackDialogViewModel& d = *StackDialog();
    d.SetFrames({});
    const auto session = StackSessionOrSelected();
    d.SetStackTitle(session ? session->Label() : QString());
    if (d.StackFrameSet() <= StackSets::kRejected) {
        if (session) {
            const VerdictChoice choice = FramesByVerdict(*session, d.StackFrameSet());
            d.SetFrames(choice.Frames);
            d.SetStackSummary(VerdictSummary(d.StackFrameSet(), choice, session->Label()));
        } else {
            d.SetStackSummary(QStringLiteral("Choose a frame of the session to stack first."));
        }
    } else if (const auto selected = screening_.SelectedRow()) {
        app::Rows candidates;
        if (d.StackFrameSet() == StackSets::kChosen) {
            for (const auto& path : d.ChosenPaths())
                for (const auto& row : screening_.AllRows())
                    if (row && FrameFiles::PathComparer::Equal(row->Result().Path, path)) {
                        candidates.push_back(row);
                        break;
                    }
        } else {
            candidates = screening_.AllRows();
        }
        const ChosenChoice choice = SelectChosenFrames(*selected, d.StackFrameSet(), candidates);
        d.SetFrames(choice.Frames);
        d.SetStackSummary(ChosenSummary(d.StackFrameSet(), choice, *selected));
    } else {
        d.SetStackSummary(QStringLiteral("Choose a frame to stack first."));
    }
    if (!d.Frames().empty()) d.SetLight(LightProfile::From(d.Frames().front()->Result()));
    else if (const auto selected = screening_.SelectedRow()) d.SetLight(LightProfile::From(selected->Result()));
    else d.SetLight(std::nullopt);
    UpdateCanCompare(session);
}

void StackingViewModel::CancelStack() {
    StackDialogViewModel& d = *StackDialog();
    if (d.IsCancellable()) d.RequestCancel();
}

namespace {

// What the worker hands back to the UI thread, by pointer: nothing picture-sized is copied there.
struct RunOutcome {
    QImage Bitmap;
    int Used = 0;
    int LeftOut = 0;
    std::vector<std::string> Notes;
    double Seconds = 0;
    std::string Masters;
    RegionInputs Region;
};

}  // namespace

Async StackingViewModel::RunStackAsync() {
    StackDialogViewModel& d = *StackDialog();
    StackingSession& s = Session();
    // 1. Admission.
    if (d.IsStacking() || d.Frames().size() < 2) co_return;
    if (screening_.IsBusy()) {
        d.SetStackProblem(QStringLiteral("Wait for the scan to finish first."));
        co_return;
    }
    d.SetStackProblem(QString());
    // Chosen or matched frames scanned from their headers alone are measured first.
    if (d.StackFrameSet() >= StackSets::kChosen &&
        std::any_of(d.Frames().begin(), d.Frames().end(), [](const auto& row) { return !row->Result().Measured; })) {
        auto goOn = std::make_shared<bool>(false);
        const QFuture<void> measuring = window_->MeasureStackFramesAsync(goOn).Future;
        co_await Await(this, measuring);
        if (!*goOn) co_return;
        if (d.Frames().size() < 2) {
            d.SetStackProblem(d.StackSummary());
            co_return;
        }
    }
    const auto session = StackSessionOrSelected();
    if (!session) co_return;
    std::vector<engine::FrameResult> frames;
    frames.reserve(d.Frames().size());
    for (const auto& row : d.Frames()) frames.push_back(row->Result());

    // 2. Memory.
    const engine::FrameResult& first = frames.front();
    const int64_t available = s.AvailableMemory ? s.AvailableMemory() : AvailableMemory();
    if (auto problem = MemoryProblem(first.Width, first.Height, first.AnalysisBin, d.StackFullResolution(), available)) {
        d.SetStackProblem(QString::fromStdString(*problem));
        co_return;
    }
    // 3. Scratch space, for the accelerator's row slabs.
    if (s.UseGpu) {
        const int64_t scratch = SolutionTexts::ScratchBytes(first, int(frames.size()));
        if (scratch > 0) {
            std::string folder = TemporaryFolder::Current().string();
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            const int64_t free = TemporaryFolder::FreeBytes(folder);
            if (free >= 0 && double(scratch) * 1.05 > double(free)) {
                d.SetStackProblem(QString::fromStdString("This stack needs about " + TemporaryFolder::Gigabytes(scratch) +
                                                    " of scratch space, and the temporary folder (" + folder + ") has " +
                                                    TemporaryFolder::Gigabytes(free) +
                                                    " free. Choose another temporary folder below (on a disk with room), "
                                                    "or switch the GPU off."));
                co_return;
            }
        }
    }
    // 4-8. Reference, masters, switches, key.
    const ReferencePick reference = PickReference(frames);
    const auto dark = d.SelectedMaster(MasterKind::Dark), bias = d.SelectedMaster(MasterKind::Bias),
               flat = d.SelectedMaster(MasterKind::Flat), darkFlat = d.SelectedMaster(MasterKind::DarkFlat);
    const std::optional<double> exposure = d.Light() ? d.Light()->Exposure : std::nullopt;
    std::optional<std::vector<MasterSet>> perNight;
    if (session->IsAllNights && session->NightCount > 1) {
        std::vector<NightFrame> nights;
        for (const auto& row : d.Frames()) {
            const auto own = row->Session();
            nights.push_back({own ? own->Key : std::string(), LightProfile::From(row->Result())});
        }
        perNight = MastersPerNight(Library(), NightMasters(), nights, exposure);
    }
    const bool reject = d.StackRejectOutliers(), useGpu = s.UseGpu, fullResolution = d.StackFullResolution();
    bool keep = d.StackKeep();
    const int set = std::clamp(d.StackFrameSet(), 0, StackSets::kChosen);
    const std::string key = StackKeyOf(*session, set);
    StackStore* store = Stacks();
    if (!store) {
        d.SetStackProblem(QStringLiteral("Stacks need the scan store, which could not be opened."));
        co_return;
    }
    // 9. Where the file goes: never over a file another stored stack owns.
    fs::path output;
    if (keep) {
        try {
            const fs::path folder = KeptDirectory(*session);
            fs::create_directories(folder);
            output = KeptStackPath(folder, FriendlyStackName(*session, set), PathsOfOtherStacks(*store, key));
        } catch (const std::exception& e) {
            keep = false;
            d.SetStackProblem(QStringLiteral("Could not write beside the frames (%1) - the stack is temporary.")
                             .arg(QString::fromUtf8(e.what())));
        }
    }
    if (!keep) {
        std::error_code ignored;
        fs::create_directories(store->TemporaryDirectory(), ignored);
        output = store->TemporaryPathFor(key);
    }

    // 10. Build-up.
    ClearBuildUp();
    const std::shared_ptr<BuildUpFocus> focus = s.Display.Focus();
    const bool buildUp = s.BuildUp;
    const std::shared_ptr<engine::solve::PlateSolution> referencePlate = frames[size_t(reference.Index)].Plate;
    if (buildUp) {
        d.SetShownStackDetail(QStringLiteral("Stacking: the frames are added one by one"));
        // The steps are drawn in the reference frame's pixels: the sky goes over them as that
        // frame's solution places it, and stays off when the frame was never solved.
        s.BuildUpSky = true;
        if (referencePlate && referencePlate->HasWcs()) s.BuildUpSolution = *referencePlate;
        else s.BuildUpSolution.reset();
        d.SetBuildUpVisible(true);
        d.SetBuildUpText(QStringLiteral("Preparing the first frame\u2026"));
        d.SetStackVisible(false);
        // The build-up floats over the frame viewer only: a run started from the sheet or the
        // table would otherwise promise it and show nothing until the user went back there.
        window_->ShowSingleView();
        window_->UpdateSkyOverlay();
    }
    // 11. Start. The cancellation is in place before the run is announced: whoever sees it may cancel.
    const std::stop_token token = d.StartCancellable();
    s.Running->store(true);
    d.SetIsStacking(true);
    d.SetStackProgress(0);
    d.SetStackPhase(QStringLiteral("Reading the masters\u2026"));

    QPointer<StackDialogViewModel> dialog(&d);
    QPointer<StackingViewModel> self(this);
    // Reports come from the stacking workers: each is taken to the UI thread before it touches
    // the dialog, and dropped there once the dialog is gone.
    auto progress = [dialog, reject, pace = s.AfterProgress](const StackProgress& p) {
        QMetaObject::invokeMethod(
            UiThreadObject(),
            GuardedByOwner(dialog, [dialog, p, reject] {
                dialog->SetStackPhase(QString::fromStdString(StackPhaseText(p)));
                dialog->SetStackProgress(StackProgressOf(p, reject));
                if (dialog->IsStacking()) dialog->SetPassText(QString::fromStdString(StackPassText(p)));
            }),
            Qt::QueuedConnection);
        if (pace) pace();
    };
    FrameStacker::StepSink onStep;
    FrameStacker::RejectionSink onRejection;
    if (buildUp) {
        // Whatever is picture-sized is made here on the stacking worker and only handed over: the
        // step once, shared from then on, and each report's running tally of outliers.
        auto tallying = std::make_shared<RunningRejectionTally>();
        onStep = [self, tallying, pace = Session().AfterBuildUpStep](const BuildUpStep& step) {
            tallying->NoteStep(step);
            auto shared = std::make_shared<const BuildUpStep>(step);
            QMetaObject::invokeMethod(
                UiThreadObject(),
                GuardedByOwner(self, [self, shared = std::move(shared)]() mutable { self->OnBuildUpStep(std::move(shared)); }),
                Qt::QueuedConnection);
            if (pace) pace();
        };
        if (reject)
            onRejection = [self, tallying, pace = Session().AfterRejection](const BuildUpRejection& r) {
                QMetaObject::invokeMethod(
                    UiThreadObject(),
                    GuardedByOwner(self, [self, tally = tallying->Add(r)]() mutable { self->OnRejectionTally(std::move(tally)); }),
                    Qt::QueuedConnection);
                if (pace) pace();
            };
    }

    // The whole stack on screen when the display is at full resolution, else at most 2400 px.
    const bool fullDisplay = window_->FullResolutionDisplay();
    StackJobInput job;
    job.Options = TemporaryFolder::ForStacking(StackOptions{});
    job.Options.ReferenceIndex = reference.Index;
    job.Options.AutoReference = !reference.CanPick;
    job.Options.LightExposure = exposure;
    job.Options.RejectOutliers = reject;
    job.Options.UseGpu = useGpu;
    job.Options.FullResolution = fullResolution;
    job.Options.PreviewSize = 2400;
    if (buildUp) job.Options.Focus = focus;
    const auto fileOf = [](const std::optional<MasterInfo>& m) { return m ? fs::path(m->Path) : fs::path(); };
    job.Masters = {fileOf(dark), fileOf(bias), fileOf(flat), fileOf(darkFlat)};
    if (perNight) job.LoadFrameMasters = [sets = *perNight] { return LoadMasterSets(sets); };
    job.Output = output;
    job.PreviewSide = fullDisplay ? std::numeric_limits<int>::max() : 2400;
    job.Frames = std::move(frames);
    const StackJobSinks sinks{progress, onStep, onRejection};
    auto work = [job = std::move(job), sinks, token, referenceIndex = reference.Index]() -> std::shared_ptr<RunOutcome> {
        StackJobOutcome ran = RunStackJob(job, sinks, token);
        const StackResult& result = ran.Result;
        auto made = std::make_shared<RunOutcome>();
        RunOutcome& outcome = *made;
        outcome.Masters = MastersText(ran.HasDark, ran.HasBias, ran.HasFlat, ran.HasDarkFlat, ran.PerNight);
        outcome.Bitmap = BgraImage(std::move(ran.Preview.Bgra), ran.Preview.Width, ran.Preview.Height);
        outcome.Notes = LeftOutNotes(result);
        outcome.Used = result.UsedFrames();
        outcome.LeftOut = int(result.Frames.size()) - outcome.Used;
        // What the close-ups are made again from when the focus moves after the run.
        for (const int32_t i : FrameStacker::ProcessingOrder(int32_t(result.Frames.size()), referenceIndex)) {
            const StackFrameInfo& info = result.Frames[size_t(i)];
            if (!info.Used || !info.Registration) continue;
            outcome.Region.Frames.push_back({info.Path, info.Registration->Transform,
                                             info.PlaneSky.empty() ? std::vector<double>{info.Sky} : info.PlaneSky,
                                             info.Scale, info.Weight, info.Noise});
        }
        outcome.Region.Skies = result.PlaneSky;
        outcome.Region.Layout = result.Layout;
        outcome.Region.FullResolution = result.FullResolution;
        outcome.Seconds = ran.Seconds;
        return made;
    };

    std::shared_ptr<RunOutcome> outcome;
    std::exception_ptr failure;
    try {
        outcome = co_await Await(this, QtConcurrent::run(std::move(work)));
    } catch (const QUnhandledException& e) {
        // The pool wraps what the worker threw.
        failure = e.exception() ? e.exception() : std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // The event loop may still hold progress posted before the worker ended: let it through first.
    co_await Yield(this);

    if (outcome) {
        // 14. Finish.
        const QImage bitmap = outcome->Bitmap;
        const std::string caption = StackCaption(outcome->Used, set, outcome->Masters, outcome->Seconds, keep,
                                                 output.filename().string(), outcome->Notes);
        bool stored = false;
        try {
            store->Put({key, output.string(), keep, outcome->Used, caption, DateTime::LocalNow()});
            stored = true;
        } catch (const std::exception& e) {
            // The file is whole, but no entry names it: the run has not given a stack, and says why.
            QString why = QString::fromUtf8(e.what());
            if (!why.endsWith(QLatin1Char('.'))) why += QLatin1Char('.');
            d.SetStackProblem(QStringLiteral("The stack was made but could not be stored: ") + why);
            ClearBuildUp();
            d.SetStackVisible(true);
        }
        if (stored) {
            // The rail's marks follow the store; pictures and solutions kept from the session's earlier
            // stacks are dropped, since this run may have replaced one of them.
            window_->StackStored(session, key, set, bitmap, fullDisplay, referencePlate);
            if (MasterLibrary* library = Library())
                for (const auto& m : {dark, flat, darkFlat, bias})
                    if (m) library->Touch(m->Path);
            const auto pathOf = [](const std::optional<MasterInfo>& m) { return m ? m->Path : std::string(); };
            s.Region = std::move(outcome->Region);
            s.Region.StackPath = output.string();
            s.Region.Dark = pathOf(dark);
            s.Region.Bias = pathOf(bias);
            s.Region.Flat = pathOf(flat);
            s.Region.DarkFlat = pathOf(darkFlat);
            s.Region.Exposure = exposure;
            d.SetStackPicture(bitmap);
            // The stack's own recorded solution takes over from the build-up's.
            s.BuildUpSky = false;
            s.BuildUpSolution.reset();
            DisplayStack(QString::fromStdString(caption), set, session->IsAllNights ? session : nullptr, key);
            d.SetShownStackDetail(s.ShownDetail);
            d.SetHasStack(true);
            d.SetStackProgress(1);
            d.SetStackVisible(false);
            FinishBuildUp();
            UpdateCanCompare(session);
            window_->UpdateSkyOverlay();
            window_->SetStatus(QString::fromStdString(StackedStatus(outcome->Used, outcome->Seconds, keep, output.parent_path().string())),
                      false);
        }
    } else {
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const engine::CancelledError&) {
            cancelled = true;
        } catch (...) {
        }
        d.SetStackProblem(cancelled ? QStringLiteral("Cancelled.") : SolutionTexts::ExplainStackError(failure));
        ClearBuildUp();
        d.SetStackVisible(true);
    }
    // The end steps that always run.
    d.SetIsStacking(false);
    d.SetPassText(QString());
    d.SetPassDetail(QString());
    d.SetBuildUpPassTip(QString());
    // Nothing is drawn live any more; the accumulated map stays for "Show rejected" on the stack.
    s.Running->store(false);
    MemoryTrim::Soon([running = s.Running] { return !running->load(); }, 1500);
    d.EndCancellable();
}

}  // namespace halvora::app
