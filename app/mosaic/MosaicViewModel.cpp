// The mosaic view model: properties, the job runner, panels and sources, the target picker, the
// sky layout with its notes, and the selection.
#include "app/mosaic/MosaicViewModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPromise>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <numbers>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/MosaicSkyFit.h"
#include "screening/FrameScan.h"
#include "shell/UiGuard.h"

namespace halvora::app {

namespace {

using engine::stacking::MosaicPanel;
using engine::stacking::MosaicStitcher;
using PanelPtr = std::shared_ptr<MosaicPanel>;

QString Formatted(double value, const char* pattern) {
    return QString::fromStdString(engine::core::NumberFormat::Format(value, pattern));
}

QString Plural(int n) { return n == 1 ? QString() : QStringLiteral("s"); }

// The caller supplies the words between the count and the size. Two panels with " · Canvas " on a
// 4000 × 3000 plan begin "2 panels · Canvas 4000×3000 px · ", followed by the field and scale or,
// for a provisional plan, by how the panels were placed.
QString SummaryOf(const engine::stacking::MosaicLayout& layout, int n, const QString& middle) {
    const QString canvas = QString::number(n) + QStringLiteral(" panel") + Plural(n) + middle +
                           QString::number(layout.Width) + QStringLiteral("×") + QString::number(layout.Height) +
                           QStringLiteral(" px · ");
    // A stand-in position's field and scale were never measured.
    if (layout.IsProvisional) return canvas + QStringLiteral("placed by their stars");
    const double arcsec = layout.ScaleRad * 180 / std::numbers::pi * 3600;
    return canvas + QStringLiteral("FOV ") + Formatted(layout.FovWidthDeg(), "0.00") + QStringLiteral("°×") +
           Formatted(layout.FovHeightDeg(), "0.00") + QStringLiteral("° (") + Formatted(arcsec, "0.00") +
           QStringLiteral("″/px)");
}

// A panel standing for a session source at its representative frame's sky position; no file is read.
PanelPtr PanelAtPreviewPosition(const MosaicSourceChoice& c, const std::string& path) {
    // Callers must have checked HasPreviewPosition, since the optional plate is dereferenced
    // without a test. A channel count of zero is raised to one.
    auto p = std::make_shared<MosaicPanel>();
    p->Name = c.Title;
    p->Path = path;
    p->Width = c.PreviewWidth;
    p->Height = c.PreviewHeight;
    p->Channels = std::max(1, c.PreviewChannels);
    p->Plate = *c.PreviewPlate;
    return p;
}

// The plate alone is not enough: the footprint also needs a frame size, so a choice with a width
// or height of zero counts as having no position.
bool HasPreviewPosition(const MosaicSourceChoice& c) {
    return c.PreviewPlate && c.PreviewPlate->HasWcs() && c.PreviewWidth >= 1 && c.PreviewHeight >= 1;
}

QList<QPointF> CornersOf(const MosaicPanel& panel) {
    QList<QPointF> out;
    for (const auto& c : panel.Footprint) out.push_back({c[0], c[1]});
    return out;
}

// A folder of that name does not count, nor does an empty path.
bool ExistingFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

// A layout whose panels are the UI's own panel objects (the worker planned copies of them).
std::shared_ptr<const engine::stacking::MosaicLayout> LayoutOver(const engine::stacking::MosaicLayout& planned,
                                                                 const std::vector<PanelPtr>& originals) {
    auto layout = std::make_shared<engine::stacking::MosaicLayout>(planned);
    // Planned copies and originals are matched by position, so they are swapped only when the
    // counts agree. With unequal counts the layout keeps the planner's own panels.
    if (layout->Panels.size() == originals.size()) layout->Panels = originals;
    return layout;
}

}  // namespace

void MosaicViewModel::JobContext::ThrowIfStopped() const {
    // Stopping is cooperative: a job ends where it calls this or where the work it calls looks at
    // the token. RunJobAsync turns the exception into the status "Cancelled.".
    if (Stop.stop_requested()) throw engine::CancelledError();
}

// ---------------------------------------------------------------------------------------------
// Construction

MosaicViewModel::MosaicViewModel(QString temporaryFolder, MosaicChoiceProvider provider, const QStringList& panelFiles,
                                 OpenWorkflowCallback openWorkflow, std::optional<MosaicRecipe> recipe, QObject* parent)
    : ObservableObject(parent),
      panels_(new MosaicItemList(this)),
      filtered_(new MosaicItemList(this)) {
    // The first call fills the cache of derived values without raising anything. It has to come
    // before the setters below, which compare against that cache.
    RefreshDerived();
    if (recipe) ApplyRecipeOptions(*recipe);
    temporaryFolder_ = std::move(temporaryFolder);
    // Connected before any panel can be added, so appending and resetting rows refresh the noise
    // notes and the derived properties from the start.
    connect(panels_, &MosaicItemList::changed, this, &MosaicViewModel::OnPanelsChanged);
    provider_ = std::move(provider);
    openWorkflow_ = std::move(openWorkflow);
    RefreshTargetChoices();
    // The picker opens by itself when there is something to pick and no files were handed over.
    if (!pickerItems_.isEmpty() && panelFiles.isEmpty()) SetTargetPickerOpen(true);
    // A recipe takes precedence: files passed along with one are not loaded. Of the files, missing
    // ones are dropped, and so are repeats that differ only in letter case.
    if (!recipe && !panelFiles.isEmpty()) {
        QStringList kept;
        QSet<QString> seen;
        for (const QString& f : panelFiles)
            if (ExistingFile(f) && !seen.contains(f.toCaseFolded())) {
                seen.insert(f.toCaseFolded());
                kept.push_back(f);
            }
        if (!kept.isEmpty()) AddFilesAsync(kept);
    }
    if (recipe) {
        // The picker may have been opened a few lines above, before the recipe was looked at.
        SetTargetPickerOpen(false);
        StitchRecipeAsync(*recipe);
    }
    RefreshDerived();
}

MosaicViewModel::MosaicViewModel(QString temporaryFolder, std::shared_ptr<Result> result,
                                 const engine::stacking::MosaicOptions& options, WorkflowCallback workflowCallback,
                                 QObject* parent)
    : ObservableObject(parent),
      panels_(new MosaicItemList(this)),
      filtered_(new MosaicItemList(this)) {
    RefreshDerived();
    temporaryFolder_ = std::move(temporaryFolder);
    workflowCallback_ = std::move(workflowCallback);
    MosaicRecipe asRecipe;
    asRecipe.Options = options;
    // The current limit is remembered across ApplyRecipeOptions and put back, so the recipe's
    // options do not decide it in this mode.
    const int maxDimension = MaxDimension_;
    ApplyRecipeOptions(asRecipe);
    SetMaxDimension(maxDimension);
    recipeId_.reset();
    pendingRecipeTrims_.reset();
    if (result && result->Layout) {
        const auto& layoutPanels = result->Layout->Panels;
        // Stored trims are brought in only when no panel has a manual trim yet, so trims already
        // on the panels are not overwritten.
        if (options.PanelTrims && !options.PanelTrims->empty() &&
            std::none_of(layoutPanels.begin(), layoutPanels.end(), [](const auto& p) { return p && p->HasManualTrim(); }))
            MosaicPanel::ImportPanelTrims(layoutPanels, options.PanelTrims);
        QList<QObject*> items;
        for (size_t i = 0; i < layoutPanels.size(); ++i) {
            const auto& p = layoutPanels[i];
            if (!p) continue;
            // The index counts the rows made so far, not the place in the plan, so a null panel
            // leaves no gap: of panel, null, panel, the last becomes row 1.
            items.push_back(new MosaicPanelItem(p, int(items.size()), QString::fromStdString(p->Path),
                                                QString::fromStdString(p->Name), std::nullopt, this));
        }
        panels_->Reset(items);
        SetPanelCount(int(items.size()));
        // Keeps one entry per warped panel, null included, so that positions here match those in
        // WarpedPanels.
        for (const auto& w : result->WarpedPanels) warpedOriginals_.push_back(w ? w->Panel : nullptr);
        SetLayout(MosaicLayoutValue(result->Layout));
        SetResult(result);
        // With a result set and the layout view off, ShowPreviewView becomes true and the stitched
        // picture is shown instead of the map.
        SetViewingLayout(false);
        SetLayoutSummary(QString::fromStdString(result->Summary));
        UpdatePanelSeparations();
        if (!items.isEmpty()) SetSelectedPanel(qobject_cast<MosaicPanelItem*>(items.front()));
        if (!result->WarpedPanels.empty()) {
            try {
                previewCache_ = std::make_shared<MosaicStitcher::BinnedMosaicPreviewCache>(
                    MosaicStitcher::BuildBinnedPreviewCache(result->WarpedPanels, result->Width, result->Height,
                                                            result->Planes, 1800, engine::edit::MosaicPreviewSkyFit));
                std::optional<engine::Stretch::Curve> stretch;
                if (!previewCache_->SkyFits.empty()) stretch = previewCache_->SkyFits.front();
                RenderedPreview preview = RenderPreviewBitmap(result->Planes, result->Width, result->Height, stretch);
                previewPipeline_ = preview.Pipeline;
                SetPreviewBitmap(preview.Picture);
            } catch (const std::exception& e) {
                SetStatus(QStringLiteral("No preview: ") + QString::fromUtf8(e.what()), true);
            }
        }
    }
    SetStatus(QStringLiteral("Click any panel on the mosaic (or in the left list) and use Selected Panel Fine-Tuning to "
                             "adjust its brightness, contrast, or sky floor in real time."),
              false);
    RefreshDerived();
}

MosaicViewModel::~MosaicViewModel() {
    // Must come before the waits. A worker inside OnUi is waiting for a step on this thread, which
    // is about to block in waitForFinished; seeing the flag go false, it gives up within about 25
    // ms. In the other order the two would wait for each other.
    alive_->store(false);
    if (jobStop_) jobStop_->request_stop();
    // Workers hold copies and wait for nothing on this thread once alive_ is false.
    jobWorker_.waitForFinished();
    for (auto& f : renders_) f.waitForFinished();
}

// ---------------------------------------------------------------------------------------------
// Properties

#define ORVELLA_MOSAIC_SETTER(type, name, initial, hook)                                                 \
    void MosaicViewModel::Set##name(const type& value) {                                                 \
        void (MosaicViewModel::*changed)() = hook;                                                       \
        if (SetProperty(name##_, value, Note<MosaicViewModel>{#name, &MosaicViewModel::name##Changed},   \
                        {.Changed = changed}))                                                           \
            RefreshDerived();                                                                            \
    }
// Gives each listed property a setter. SetProperty stores the value, raises the signal and runs
// the hook, if there is one; the derived properties are compared again only when it reports a
// change.
ORVELLA_MOSAIC_PROPERTIES(ORVELLA_MOSAIC_SETTER)
#undef ORVELLA_MOSAIC_SETTER

void MosaicViewModel::RefreshDerived() {
    // Reads the derived getters in the fixed order of the list and compares each with the value
    // cached at the same position. Only those that differ are announced, so this can be called
    // after any change of state without flooding QML. The first call finds an empty cache and just
    // fills it.
    int k = 0;
    const bool first = derivedCache_.isEmpty();
#define ORVELLA_MOSAIC_REFRESH(type, name)                                                 \
    {                                                                                      \
        QVariant now = QVariant::fromValue<type>(name());                                  \
        if (first) derivedCache_.push_back(now);                                           \
        else if (derivedCache_[k] != now) {                                                \
            derivedCache_[k] = now;                                                        \
            emit PropertyChanging(PropertyNameObject(#name));                              \
            Raise(Note<MosaicViewModel>{#name, &MosaicViewModel::name##Changed});          \
        }                                                                                  \
        ++k;                                                                               \
    }
    ORVELLA_MOSAIC_DERIVED(ORVELLA_MOSAIC_REFRESH)
#undef ORVELLA_MOSAIC_REFRESH
}

bool MosaicViewModel::Idle() const { return !Busy_; }
bool MosaicViewModel::HasPanels() const { return PanelCount_ > 0; }
bool MosaicViewModel::HasTargetChoices() const { return !pickerItems_.isEmpty(); }
QString MosaicViewModel::AddSelectedTargetsText() const {
    if (SelectedTargetCount_ <= 0) return QStringLiteral("Select targets above");
    return QStringLiteral("Add ") + QString::number(SelectedTargetCount_) + QStringLiteral(" selected target") +
           Plural(SelectedTargetCount_);
}
bool MosaicViewModel::CanAddSelectedTargets() const { return !Busy_ && SelectedTargetCount_ > 0; }
// The exact opposite of ShowLayoutView, so one of the two views is shown at any time. Without a
// result that is the layout, whatever ViewingLayout_ says.
bool MosaicViewModel::ShowPreviewView() const { return !ViewingLayout_ && result_; }
bool MosaicViewModel::HasSelectedPanel() const { return selectedPanel_ != nullptr; }
bool MosaicViewModel::HasResult() const { return result_ != nullptr; }
// Hiding the outline does not deselect: this gives −1 while SelectedPanelIndex keeps its value and
// the panel can still be tuned.
int MosaicViewModel::OutlinedPanelIndex() const { return ShowPanelOutline_ ? SelectedPanelIndex() : -1; }
bool MosaicViewModel::ShowLayoutView() const { return ViewingLayout_ || !result_; }
int MosaicViewModel::PreviewWidth() const { return result_ ? result_->Width : 0; }
int MosaicViewModel::PreviewHeight() const { return result_ ? result_->Height : 0; }
QList<QPointF> MosaicViewModel::PanelOutline() const { return ShowPanelOutline_ ? SelectedPanelCorners() : QList<QPointF>(); }
QString MosaicViewModel::PanelOutlineLabel() const { return ShowPanelOutline_ ? SelectedPanelLabel() : QString(); }
bool MosaicViewModel::PanelGradientSettingsVisible() const { return FlattenPanelsFirst_; }
bool MosaicViewModel::PanelGradientShowDegree() const { return PanelGradientMethodIndex_ != 1; }
double MosaicViewModel::PanelGradientDegreeMax() const { return PanelGradientMethodIndex_ == 2 ? 6 : 4; }
bool MosaicViewModel::PanelGradientIsAi() const { return PanelGradientMethodIndex_ == 1; }
bool MosaicViewModel::PanelGradientIsBuiltIn() const { return PanelGradientMethodIndex_ == 0; }
bool MosaicViewModel::SelectedPanelHasTrim() const {
    return selectedPanel_ && selectedPanel_->Panel() && selectedPanel_->Panel()->HasManualTrim();
}
QString MosaicViewModel::SelectedPanelLabel() const {
    if (!selectedPanel_) return QString();
    return QStringLiteral("#") + QString::number(SelectedPanelIndex() + 1) + QStringLiteral("  ") + selectedPanel_->Title();
}
// Needs the warped panels as well as the finished picture. A result without them can be viewed,
// edited and saved, but its panels cannot be tuned.
bool MosaicViewModel::CanTweakSelectedPanel() const {
    return !Busy_ && selectedPanel_ && result_ && !result_->WarpedPanels.empty();
}
bool MosaicViewModel::IsSelectedPanelColour() const {
    return selectedPanel_ && selectedPanel_->Panel() && selectedPanel_->Panel()->Channels == 3;
}
bool MosaicViewModel::IsWorkflowReviewMode() const { return bool(workflowCallback_); }
bool MosaicViewModel::CanStitch() const { return !Busy_ && PanelCount_ > 1; }
bool MosaicViewModel::HasWorkflowSupport() const { return bool(openWorkflow_); }
// Two panels are enough, and so are two entries in the picker even if none is selected.
// OpenMosaicWorkflow then explains when no target name comes out of them.
bool MosaicViewModel::CanOpenWorkflow() const {
    return !Busy_ && openWorkflow_ && (panels_->Count() >= 2 || pickerItems_.size() > 1);
}
bool MosaicViewModel::CanEdit() const { return !Busy_ && result_; }
bool MosaicViewModel::CanSave() const { return !Busy_ && result_; }
int MosaicViewModel::SelectedPanelIndex() const { return selectedPanel_ ? panels_->IndexOf(selectedPanel_) : -1; }
QList<QPointF> MosaicViewModel::SelectedPanelCorners() const {
    if (!selectedPanel_ || !selectedPanel_->Panel() || selectedPanel_->Panel()->Footprint.size() != 4) return {};
    return CornersOf(*selectedPanel_->Panel());
}

QStringList MosaicViewModel::ProjectionChoices() {
    static const QStringList list{QStringLiteral("Gnomonic (TAN · standard sky projection)"),
                                  QStringLiteral("Stereographic (STG · wide Milky Way fields)")};
    return list;
}
QStringList MosaicViewModel::ScaleChoices() {
    static const QStringList list{QStringLiteral("100% (Native resolution)"), QStringLiteral("75% (Fast wide-field)"),
                                  QStringLiteral("50% (2×2 binned mosaic)")};
    return list;
}
QStringList MosaicViewModel::PanelGradientMethods() {
    // The order gives PanelGradientMethodIndex_ its meaning: 0 is the built-in fit, 1 the AI
    // model, 2 the fit with the higher degree limit. Moving an entry means changing the getters
    // that test for these numbers too.
    static const QStringList list{QStringLiteral("Orvella: fit the sky"), QStringLiteral("GraXpert: AI model"),
                                  QStringLiteral("GraXpert: fit")};
    return list;
}

void MosaicViewModel::SetSelectedPanel(MosaicPanelItem* item) {
    if (item == selectedPanel_) return;
    emit PropertyChanging(PropertyNameObject("SelectedPanel"));
    selectedPanel_ = item;
    // Runs after the pointer is stored and before the signal, so listeners of SelectedPanelChanged
    // find the highlight and the trim values already switched to the new panel.
    OnSelectedPanelChanged();
    Raise(Note<MosaicViewModel>{"SelectedPanel", &MosaicViewModel::SelectedPanelChanged});
    RefreshDerived();
}

void MosaicViewModel::SetLayout(const MosaicLayoutValue& layout) {
    if (SetProperty(layout_, layout, Note<MosaicViewModel>{"Layout", &MosaicViewModel::LayoutValueChanged}))
        RefreshDerived();
}

void MosaicViewModel::SetResult(std::shared_ptr<Result> result) {
    // The result has no signal of its own here. Its arrival or removal is noticed through the
    // derived properties that depend on it, such as HasResult and CanSave.
    if (result == result_) return;
    result_ = std::move(result);
    RefreshDerived();
}

std::optional<double> MosaicViewModel::DefaultOf(const QString& name) const {
    static const QStringList zeros{"PanelBrightness", "PanelContrast", "PanelBackground", "PanelTiltX",
                                   "PanelTiltY",      "PanelRedCyan",  "PanelBlueYellow"};
    if (zeros.contains(name)) return 0.0;
    if (name == QLatin1String("FeatherPercent")) return 18.0;
    if (name == QLatin1String("EdgeCropPercent")) return 2.5;
    if (name == QLatin1String("PanelSaturation")) return 100.0;
    if (name == QLatin1String("PanelGradientDegree")) return 2.0;
    if (name == QLatin1String("PanelGradientSmoothing")) return 0.3;
    // No value means the name has no default here. Names must match exactly, including case.
    return std::nullopt;
}

void MosaicViewModel::SetStatus(const QString& text, bool error) {
    SetStatus(text);
    SetStatusIsError(error);
}

void MosaicViewModel::OnPanelGradientMethodIndexChanged() {
    // The same limit as PanelGradientDegreeMax. Going from method 2 with degree 6 to method 0
    // lowers the degree to 4; going back does not raise it again.
    const double max = PanelGradientMethodIndex_ == 2 ? 6 : 4;
    if (PanelGradientDegree_ > max) SetPanelGradientDegree(max);
}

// ---------------------------------------------------------------------------------------------
// The job runner

QFuture<void> MosaicViewModel::RunJobAsync(const QString& title, Job job) {
    // One job at a time: a call made during a job gets a finished future and its work is dropped,
    // not queued. Busy_ is tested and set without a lock, so calls belong on the UI thread.
    if (Busy_) return QtFuture::makeReadyFuture();
    SetBusy(true);
    SetProgress(0);
    SetProgressKnown(false);
    SetStatus(title + QStringLiteral("…"), false);
    // A fresh stop source for each job, so a cancel of an earlier one cannot reach this one.
    jobStop_.emplace();

    // Shared because a QPromise cannot be copied, while both the worker and the final step on the
    // UI thread need to hold it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    QPointer<MosaicViewModel> self(this);

    JobContext ctx;
    ctx.Stop = jobStop_->get_token();
    ctx.Fraction = [self](double f) {
        // Posted to the application object, with the weak pointer tested on the UI thread, where
        // the view model is destroyed. A report that arrives after the window has closed is simply
        // dropped. The first report also switches the bar from unknown to known progress.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, f] {
                if (!self) return;
                self->SetProgressKnown(true);
                // A fraction that is not finite counts as 0, and the rest is held to 0–1, so 1.2
                // shows as full.
                self->SetProgress(std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0));
            },
            Qt::QueuedConnection);
    };
    ctx.Text = [self](const std::string& text) {
        const QString t = QString::fromStdString(text);
        // Blank messages are ignored, so the last meaningful line stays visible.
        if (t.trimmed().isEmpty()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, t] {
                if (self) self->SetStatus(t, false);
            },
            Qt::QueuedConnection);
    };
    ctx.OnUi = [self, alive](const std::function<void()>& fn) {
        // A step asked for on the UI thread runs at once. Posting it and then waiting would block
        // the very thread that has to run it.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) return fn();
        // Carries the outcome back to the worker. Steps often capture the worker's local variables
        // by reference, which works because the worker does not go on until the step has run. If
        // it gives up waiting because the window is closing, the posted step later finds the view
        // model gone and does not touch those variables.
        auto result = std::make_shared<std::promise<void>>();
        std::future<void> waiting = result->get_future();
        const bool posted = QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, fn, result] {
                if (!self) {
                    result->set_exception(std::make_exception_ptr(engine::CancelledError()));
                    return;
                }
                try {
                    fn();
                    result->set_value();
                } catch (...) {
                    result->set_exception(std::current_exception());
                }
            },
            Qt::QueuedConnection);
        if (!posted) throw engine::CancelledError();
        // The window may close while we wait: its view model then never runs the step.
        while (waiting.wait_for(std::chrono::milliseconds(25)) != std::future_status::ready)
            if (!alive->load()) throw engine::CancelledError();
        // Rethrows in the worker whatever the step threw, so a failing UI step ends the job like
        // any other failure.
        waiting.get();
    };

    // Nothing thrown by the job leaves this function: each outcome becomes a status line. The
    // cancel case is caught ahead of the general ones so that it reads as a cancel and not as a
    // failure.
    jobWorker_ = QtConcurrent::run([ctx, job = std::move(job), title, self, promise]() mutable {
        QString status;
        bool error = false;
        try {
            job(ctx);
            // Empty on success, which makes FinishJob leave the last line written by the job
            // itself.
            status = QString();
        } catch (const engine::CancelledError&) {
            status = QStringLiteral("Cancelled.");
        } catch (const std::exception& e) {
            status = title + QStringLiteral(" failed: ") + QString::fromUtf8(e.what());
            error = true;
        } catch (...) {
            status = title + QStringLiteral(" failed: an unknown error.");
            error = true;
        }
        // Posted to the same object as the progress and text reports, so those sent earlier are
        // handled first. The promise finishes after FinishJob, and it finishes even if the view
        // model is gone, so nobody waits on it for ever.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, status, error, promise] {
                if (self) self->FinishJob(status, error);
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return done;
}

void MosaicViewModel::FinishJob(const QString& status, bool error) {
    if (!status.isEmpty()) SetStatus(status, error);
    // Busy is off and the stop source is gone before JobFinished is emitted, so a listener can
    // start the next job from that signal.
    SetBusy(false);
    jobStop_.reset();
    RefreshDerived();
    emit JobFinished();
}

void MosaicViewModel::CancelJob() {
    // Only asks. Busy stays on until the worker notices the request and FinishJob has run.
    if (jobStop_) jobStop_->request_stop();
}

// ---------------------------------------------------------------------------------------------
// Panels

void MosaicViewModel::AppendPanel(PanelPtr panel, std::optional<QString> sourceId, std::optional<QString> targetName,
                                  std::optional<MosaicSourceChoice> source) {
    // The current count is the index of the new last row. The item gets this view model as its
    // parent because the list holds it weakly. PanelCount is not touched: callers set it once
    // after their last append.
    auto* item = new MosaicPanelItem(std::move(panel), panels_->Count(), std::move(sourceId), std::move(targetName),
                                     std::move(source), this);
    panels_->Append(item);
}

namespace {
// One panel file among several: a failure names the file it came from, unless its message
// already begins with that name (the raw reader's do). The reason is worded as the scan words it
// for the same file, so a file that is no FITS file at all is not reported as a cut-short one.
PanelPtr LoadNamedPanel(const QString& path, MosaicViewModel::JobContext& ctx) {
    try {
        return MosaicStitcher::LoadPanelFromFile(path.toStdString(), ctx.Text, std::string());
    } catch (const engine::CancelledError&) {
        // Passed on unchanged, so that stopping while a file is read is not reworded into a
        // failure of that file.
        throw;
    } catch (const engine::Error& e) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        const std::string message = FrameScan::PlainError(e.what(), path.toStdString());
        if (message.starts_with(name + ":")) throw;
        // For a.fits and the reason "no image data" the message becomes "a.fits: no image data".
        throw engine::Error(name + ": " + message);
    }
}
}  // namespace

QFuture<void> MosaicViewModel::AddFilesAsync(const QStringList& paths) {
    // Paths are compared as text with letter case folded, so M31.fits and m31.FITS count as the
    // same file.
    QSet<QString> known;
    for (const auto* item : PanelItems())
        if (item->Panel()) known.insert(QString::fromStdString(item->Panel()->Path).toCaseFolded());
    QStringList kept;
    for (const QString& p : paths) {
        // Repeats inside one list count as known too: one file is one panel.
        if (!ExistingFile(p) || known.contains(p.toCaseFolded())) continue;
        known.insert(p.toCaseFolded());
        kept.push_back(p);
    }
    // With nothing new to load no job starts, and the status line and the present plan stay as
    // they are.
    if (kept.isEmpty()) return QtFuture::makeReadyFuture();
    return RunJobAsync(QStringLiteral("Loading mosaic panels"), [this, kept](JobContext& ctx) {
        std::vector<PanelPtr> loaded;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            ctx.ThrowIfStopped();
            loaded.push_back(LoadNamedPanel(kept[i], ctx));
            ctx.Fraction(double(i + 1) / double(kept.size()));
        }
        // The rows are added in one step after the last file has loaded. A failure or a cancel at
        // the third of five files therefore leaves the list as it was.
        ctx.OnUi([&] {
            for (auto& p : loaded) AppendPanel(p, std::nullopt, std::nullopt, std::nullopt);
            SetPanelCount(panels_->Count());
            RefreshTargetChoices();
        });
        // Planned inside the running job: PlanLayoutAsync would find Busy_ set and do nothing.
        PlanLayoutInternal(ctx);
    });
}

QFuture<void> MosaicViewModel::AddSelectedTargetsAsync() {
    // The choices are copied here on the UI thread. The worker must not walk the picker items,
    // which RefreshTargetChoices deletes and replaces.
    std::vector<MosaicSourceChoice> chosen;
    for (const auto* item : pickerItems_)
        if (item->IsSelected() && !item->AlreadyAdded()) chosen.push_back(item->Choice());
    if (chosen.empty()) return QtFuture::makeReadyFuture();
    return RunJobAsync(QStringLiteral("Placing selected targets on the sky map"), [this, chosen](JobContext& ctx) {
        struct Entry {
            PanelPtr Panel;
            QString Id;
            QString Target;
            std::optional<MosaicSourceChoice> Source;
        };
        std::vector<Entry> entries;
        const size_t n = chosen.size();
        for (size_t i = 0; i < n; ++i) {
            ctx.ThrowIfStopped();
            const MosaicSourceChoice& c = chosen[i];
            const std::string counter = " (" + std::to_string(i + 1) + " of " + std::to_string(n) + ")…";
            Entry e{nullptr, QString::fromStdString(c.Id), QString::fromStdString(c.TargetName), std::nullopt};
            const bool hasPreview = HasPreviewPosition(c);
            // The cheapest way that gives a position is used. A stacked file is read; else a known
            // preview position places the panel without reading a file; else a sample frame is
            // solved; and only when there is none is the target stacked now through
            // ResolvePathAsync.
            if (c.IsReady && c.ExistingPath && ExistingFile(QString::fromStdString(*c.ExistingPath))) {
                ctx.Text("Reading " + c.Title + counter);
                e.Panel = MosaicStitcher::LoadPanelFromFile(*c.ExistingPath, ctx.Text, c.Title);
            } else if (!hasPreview) {
                if (ExistingFile(QString::fromStdString(c.SampleFramePath))) {
                    ctx.Text("Solving sky position of " + c.Title + counter);
                    e.Panel = MosaicStitcher::LoadPanelFromFile(c.SampleFramePath, ctx.Text, c.Title);
                    // Marks the panel as standing in for a source that is still to be stacked.
                    // Panels read from a finished stack leave Source empty.
                    e.Source = c;
                } else {
                    ctx.Text("Preparing " + c.Title + counter);
                    if (!c.ResolvePathAsync || !*c.ResolvePathAsync)
                        throw engine::InvalidDataError("There is no way to stack " + c.Title + ".");
                    const std::string path = (*c.ResolvePathAsync)(ctx.Text, ctx.Stop, std::nullopt);
                    e.Panel = MosaicStitcher::LoadPanelFromFile(path, ctx.Text, c.Title);
                }
            } else {
                e.Panel = PanelAtPreviewPosition(c, c.SampleFramePath.empty() ? c.Id : c.SampleFramePath);
                e.Source = c;
            }
            entries.push_back(std::move(e));
            ctx.Fraction(double(i + 1) / double(n));
        }
        ctx.OnUi([&] {
            for (auto& e : entries) {
                bool skip = false;
                for (const auto* item : PanelItems()) {
                    if (item->SourceId() && item->SourceId()->compare(e.Id, Qt::CaseInsensitive) == 0) skip = true;
                    if (!e.Source && item->Panel() &&
                        QString::fromStdString(item->Panel()->Path)
                                .compare(QString::fromStdString(e.Panel->Path), Qt::CaseInsensitive) == 0)
                        skip = true;
                }
                if (!skip) AppendPanel(e.Panel, e.Id, e.Target, e.Source);
            }
            SetPanelCount(panels_->Count());
            SetTargetPickerOpen(false);
            RefreshTargetChoices();
        });
        PlanLayoutInternal(ctx);
    });
}

void MosaicViewModel::RemovePanel(QObject* object) {
    auto* item = qobject_cast<MosaicPanelItem*>(object);
    if (Busy_ || !item) return;
    const int index = panels_->IndexOf(item);
    if (index < 0) return;
    // Deselected while the row still exists, so that the highlight and the trim values are cleared
    // before the item goes away.
    if (item == selectedPanel_) SetSelectedPanel(nullptr);
    panels_->RemoveAt(index);
    // Deleted later from the event loop, since QML or a signal handler further up may still be
    // using the item.
    item->deleteLater();
    const auto items = PanelItems();
    // The rows behind the removed one move up: after #2 of four is taken out, the old #3 must read
    // 2. SetIndex is silent, so Refresh announces the new number.
    for (int i = 0; i < items.size(); ++i) {
        items[i]->SetIndex(i);
        items[i]->Refresh();
    }
    SetPanelCount(panels_->Count());
    // The stitched picture still contains the removed panel, so the result and its preview are
    // dropped along with it.
    SetResult(nullptr);
    SetPreviewBitmap(Bitmap());
    EndStitchedLine(QString());
    RefreshTargetChoices();
    if (panels_->Count() > 0) {
        PlanLayoutAsync();
    } else {
        SetLayout(MosaicLayoutValue());
        SetLayoutSummary(QStringLiteral("No panels loaded yet."));
        // As after Clear: the panels added next make another mosaic with a recipe of its own.
        recipeId_.reset();
        pendingRecipeTrims_.reset();
        emit LayoutChanged();
    }
    RefreshDerived();
}

void MosaicViewModel::ClearPanels() {
    if (Busy_) return;
    SetSelectedPanel(nullptr);
    // The items are taken before the reset, because the list is empty afterwards and could no
    // longer name the objects to delete.
    const auto items = PanelItems();
    panels_->Reset({});
    for (auto* item : items) item->deleteLater();
    SetPanelCount(0);
    SetLayout(MosaicLayoutValue());
    SetResult(nullptr);
    SetPreviewBitmap(Bitmap());
    SetLayoutSummary(QStringLiteral("No panels loaded yet."));
    // The panels added next make another mosaic: its stitch is stored as a recipe of its own
    // instead of over the one these panels were saved or opened under.
    recipeId_.reset();
    pendingRecipeTrims_.reset();
    EndStitchedLine(QStringLiteral("Select targets from your session list or add FITS/XISF panel files to stitch a mosaic."));
    RefreshTargetChoices();
    emit LayoutChanged();
    RefreshDerived();
}

// The line that tells of a stitch says nothing once its mosaic is gone; any other line stays.
void MosaicViewModel::EndStitchedLine(const QString& next) {
    // Recognised by its opening words, so the text written after a stitch must keep beginning with
    // them.
    if (Status().startsWith(QStringLiteral("Mosaic complete: "))) SetStatus(next, false);
}

void MosaicViewModel::OnPanelsChanged() {
    if (!workflowCallback_) UpdatePanelNoise();
    RefreshDerived();
}

// ---------------------------------------------------------------------------------------------
// Target picker

void MosaicViewModel::RefreshTargetChoices() {
    std::vector<MosaicSourceChoice> choices;
    if (provider_) {
        try {
            // If the provider throws, the list of choices stays empty and the picker is rebuilt
            // without entries, with the reason in the status line.
            choices = provider_();
        } catch (const std::exception& e) {
            SetStatus(QStringLiteral("The session's targets could not be listed: ") + QString::fromUtf8(e.what()), true);
        }
    }
    // What the panels already cover, by source id and by file path, both with case folded. A
    // target whose stack was added as a plain file is thus marked as added too.
    QSet<QString> keys, files;
    for (const auto* item : PanelItems()) {
        if (item->SourceId()) keys.insert(item->SourceId()->toCaseFolded());
        if (item->Panel()) files.insert(QString::fromStdString(item->Panel()->Path).toCaseFolded());
    }
    const auto old = pickerItems_;
    // The visible list is emptied before its items are deleted, so the view holds no row for an
    // object on its way out.
    filtered_->Reset({});
    pickerItems_.clear();
    for (auto* item : old) item->deleteLater();
    for (auto& c : choices) {
        // Worked out before the choice is moved into its item on the next statement, after which
        // its strings can no longer be relied on.
        const bool added = keys.contains(QString::fromStdString(c.Id).toCaseFolded()) ||
                           (c.ExistingPath && files.contains(QString::fromStdString(*c.ExistingPath).toCaseFolded()));
        auto* item = new MosaicTargetPickerItem(std::move(c), added, this);
        connect(item, &MosaicTargetPickerItem::IsSelectedChanged, this, [this] {
            // Counted afresh on each change instead of adding or subtracting one, so the number
            // cannot drift from the items. Targets already added do not count.
            int n = 0;
            for (const auto* i : pickerItems_) n += i->IsSelected() && !i->AlreadyAdded();
            SetSelectedTargetCount(n);
            PreviewSelectedTargetsFootprint();
        });
        pickerItems_.push_back(item);
    }
    // The new items start unselected: rebuilding the picker drops any selection made before.
    SetSelectedTargetCount(0);
    ApplyTargetFilter();
    RefreshDerived();
}

void MosaicViewModel::ApplyTargetFilter() {
    QStringList parts;
    for (const QString& p : TargetSearchText_.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) parts.push_back(p.trimmed());
    QList<QObject*> kept;
    for (auto* item : pickerItems_) {
        const auto& c = item->Choice();
        const QString fields[3] = {QString::fromStdString(c.Title), QString::fromStdString(c.Subtitle),
                                   QString::fromStdString(c.Group)};
        // Each word must occur in at least one of the three fields, in any of them. "m31 ha" keeps
        // an entry titled M31 with Ha in its subtitle. With no words the test holds for
        // everything, so an empty search shows the whole list.
        const bool all = std::all_of(parts.begin(), parts.end(), [&](const QString& part) {
            return std::any_of(std::begin(fields), std::end(fields),
                               [&](const QString& f) { return f.contains(part, Qt::CaseInsensitive); });
        });
        if (all) kept.push_back(item);
    }
    filtered_->Reset(kept);
}

void MosaicViewModel::SelectAllVisibleTargets() {
    // Goes over the filtered list, so targets hidden by the search keep their state.
    for (auto* item : filtered_->Items<MosaicTargetPickerItem>())
        if (!item->AlreadyAdded() && !item->IsSelected()) item->SetIsSelected(true);
}

void MosaicViewModel::PreviewSelectedTargetsFootprint() {
    // Not during a job, and not over a finished mosaic: a preview would switch the window from the
    // stitched picture back to the map.
    if (Busy_ || result_) return;
    std::vector<MosaicSourceChoice> chosen;
    for (const auto* item : pickerItems_)
        if (item->IsSelected() && !item->AlreadyAdded()) chosen.push_back(item->Choice());
    if (chosen.empty() && panels_->Count() == 0) {
        SetLayout(MosaicLayoutValue());
        SetLayoutSummary(QStringLiteral("No panels loaded yet."));
        emit LayoutChanged();
        return;
    }
    try {
        // Copies: planning writes corners, and the canvas paints the current plan meanwhile.
        std::vector<PanelPtr> list;
        for (const auto* item : PanelItems()) list.push_back(std::make_shared<MosaicPanel>(*item->Panel()));
        // Choices without a preview position are left out of the map. They get their place when
        // they are added and read or solved.
        for (const auto& c : chosen)
            if (HasPreviewPosition(c))
                list.push_back(PanelAtPreviewPosition(
                    c, c.ExistingPath ? *c.ExistingPath : !c.SampleFramePath.empty() ? c.SampleFramePath : c.Id));
        // None of the chosen targets has a position and there are no panels, so there is nothing
        // to plan and the map stays as it is.
        if (list.empty()) return;
        auto layout = MosaicStitcher::PlanLayout(list, BuildOptions());
        SetLayout(MosaicLayoutValue(std::shared_ptr<const engine::stacking::MosaicLayout>(layout)));
        SetViewingLayout(true);
        SetLayoutSummary(SummaryOf(*layout, int(list.size()), QStringLiteral(" on sky · Canvas ")));
        emit LayoutChanged();
    } catch (const std::exception&) {
        // A preview that cannot be planned leaves the earlier one.
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

QFuture<void> MosaicViewModel::PlanLayoutAsync() {
    return RunJobAsync(QStringLiteral("Planning mosaic layout"), [this](JobContext& ctx) { PlanLayoutInternal(ctx); });
}

void MosaicViewModel::ReplanIfReady() {
    // Dropped, not put off, while a job runs.
    if (!Busy_ && panels_->Count() > 0) PlanLayoutAsync();
}

void MosaicViewModel::PlanLayoutInternal(JobContext& ctx) {
    std::vector<PanelPtr> originals, copies;
    engine::stacking::MosaicOptions options;
    // Originals, copies and options are taken in one step on the UI thread, so they belong to the
    // same moment. Both lists have the same order, and the write-back below relies on it.
    ctx.OnUi([&] {
        for (const auto* item : PanelItems()) {
            originals.push_back(item->Panel());
            copies.push_back(std::make_shared<MosaicPanel>(*item->Panel()));
        }
        options = BuildOptions();
    });
    if (copies.empty()) return;
    ctx.Text("Solving celestial footprint and overlap star alignment…");
    ctx.ThrowIfStopped();
    // Works on the copies in the worker, so the canvas can go on painting the originals meanwhile.
    const auto planned = MosaicStitcher::PlanLayout(copies, options);
    ctx.ThrowIfStopped();
    ctx.OnUi([&] {
        // The plan goes into the UI's own panels; trims set meanwhile stay as they are.
        for (size_t i = 0; i < originals.size(); ++i) {
            auto& o = *originals[i];
            const auto& c = *copies[i];
            // Copies over the planner's results field by field. Assigning the whole panel would
            // also replace what the user changed while the plan was being made.
            o.Footprint = c.Footprint;
            o.Plate = c.Plate;
            o.PlateIsProvisional = c.PlateIsProvisional;
            o.CanvasRefinement = c.CanvasRefinement;
            o.Warp = c.Warp;
            o.CanvasX0 = c.CanvasX0;
            o.CanvasY0 = c.CanvasY0;
            o.CanvasX1 = c.CanvasX1;
            o.CanvasY1 = c.CanvasY1;
        }
        const auto layout = LayoutOver(*planned, originals);
        // Needs the plates and canvas bounds just written, so it cannot move above the loop.
        UpdatePanelSeparations();
        for (auto* item : PanelItems()) item->Refresh();
        SetLayout(MosaicLayoutValue(layout));
        SetViewingLayout(true);
        RefreshDerived();
        SetLayoutSummary(SummaryOf(*layout, int(originals.size()), QStringLiteral(" · Canvas ")));
        emit LayoutChanged();
        // Reads the summary set two statements earlier, so that order matters.
        SetStatus(QStringLiteral("Ready to stitch: ") + LayoutSummary_, false);
    });
}

// ---------------------------------------------------------------------------------------------
// Notes

double MosaicViewModel::AngularSeparationDeg(double ra1, double dec1, double ra2, double dec2) {
    const double d = std::numbers::pi / 180;
    double c = std::sin(dec1 * d) * std::sin(dec2 * d) + std::cos(dec1 * d) * std::cos(dec2 * d) * std::cos((ra1 - ra2) * d);
    // Rounding can push the cosine of two nearly equal positions slightly past 1, for which acos
    // gives NaN. On the sky a difference in RA shrinks towards the poles: 2° apart in RA is 2° at
    // Dec 0 but about 1° at Dec 60.
    c = std::clamp(c, -1.0, 1.0);
    return std::acos(c) / d;
}

bool MosaicViewModel::PointInPolygon(const QList<QPointF>& points, double x, double y) {
    return MosaicLayoutCanvas::PointInQuad(points, x, y);
}

void MosaicViewModel::UpdatePanelSeparations() {
    UpdatePanelNoise();
    const auto items = PanelItems();
    for (int i = 0; i < items.size(); ++i) {
        const auto& pi = items[i]->Panel();
        // Stand-in positions give no true distances.
        if (items.size() < 2 || !pi || !pi->HasSkyPosition()) {
            items[i]->SetDistanceNote(QString());
            continue;
        }
        double nearest = std::numeric_limits<double>::infinity();
        QString label;
        bool overlaps = false;
        for (int j = 0; j < items.size(); ++j) {
            const auto& pj = items[j]->Panel();
            if (j == i || !pj || !pj->HasSkyPosition()) continue;
            const double d = AngularSeparationDeg(pi->Plate->RaDeg, pi->Plate->DecDeg, pj->Plate->RaDeg, pj->Plate->DecDeg);
            // Compares the upright boxes the panels occupy on the canvas, and boxes that just
            // touch count. Overlap with any placed panel is enough to avoid the warning, not just
            // with the nearest one.
            if (pj->CanvasX1 >= pi->CanvasX0 && pi->CanvasX1 >= pj->CanvasX0 && pj->CanvasY1 >= pi->CanvasY0 &&
                pi->CanvasY1 >= pj->CanvasY0)
                overlaps = true;
            if (d < nearest) {
                nearest = d;
                label = QStringLiteral("#") + QString::number(j + 1);
            }
        }
        // No other panel has a true sky position, so there is no distance to tell.
        if (!std::isfinite(nearest)) {
            items[i]->SetDistanceNote(QString());
            continue;
        }
        // Reads "0.85° from #2" for a panel that meets another, and "⚠ No overlap · 0.85° from #2"
        // for one that stands alone.
        QString note = Formatted(nearest, "0.00") + QStringLiteral("° from ") + label;
        if (!overlaps) note = QStringLiteral("⚠ No overlap · ") + note;
        items[i]->SetDistanceNote(note);
    }
}

void MosaicViewModel::UpdatePanelNoise() {
    const auto items = PanelItems();
    std::vector<double> exposures;
    for (const auto* item : items)
        if (item->Panel() && item->Panel()->ExposurePerFrame() > 0) exposures.push_back(item->Panel()->ExposurePerFrame());
    std::sort(exposures.begin(), exposures.end());
    // The middle exposure, taking the upper one of an even count: of 60, 60, 120 and 180 s it is
    // 120. With fewer than two known exposures it is 0, which turns the scaling below off.
    const double E = exposures.size() >= 2 ? exposures[exposures.size() / 2] : 0;
    struct Entry {
        MosaicPanelItem* Item;
        double Noise;
    };
    std::vector<Entry> entries;
    for (auto* item : items) {
        const auto& p = item->Panel();
        if (!p) continue;
        const double x = p->ExposurePerFrame();
        // Brings the noise to a common exposure so panels can be compared. A noise of 2 in 10 s
        // frames, against a middle exposure of 120 s, counts as 2 × 12 = 24.
        const double noise = E > 0 && x > 0 ? p->SkyNoise * (E / x) : p->SkyNoise;
        if (noise > 0) entries.push_back({item, noise});
    }
    // All notes are cleared first, so a panel that drops out of the comparison does not keep an
    // old one.
    for (auto* item : items) item->SetNoiseNote(QString());
    if (entries.empty()) return;
    size_t best = 0;
    // The lowest scaled noise is the yardstick; on a tie the earlier panel stays. Its row number
    // is looked up for the text, since panels without a noise value are not in the entries.
    for (size_t k = 1; k < entries.size(); ++k)
        if (entries[k].Noise < entries[best].Noise) best = k;
    const double A = entries[best].Noise;
    const int B = items.indexOf(entries[best].Item);
    for (const auto& e : entries) {
        QString note = QStringLiteral("sky noise ") + Formatted(e.Noise, "0.#");
        if (entries.size() >= 2) {
            const double ratio = e.Noise / A;
            const double x = e.Item->Panel()->ExposurePerFrame();
            // Frames of a third of the middle exposure or less are taken as short on purpose.
            // Their high scaled noise is explained instead of flagged with a warning.
            if (ratio >= 1.25 && E > 0 && x > 0 && x <= E / 3) {
                note += QStringLiteral(" · short frames (") + Formatted(x, "0.#") + QStringLiteral(" s, scaled ×") +
                        Formatted(E / x, "0.#") + QStringLiteral(" to match): for a bright core");
            } else if (ratio >= 1.25) {
                note = QStringLiteral("⚠ ") + note + QStringLiteral(" · ") + Formatted(ratio, "0.0") +
                       QStringLiteral("× panel #") + QString::number(B + 1);
                // Noise falls with the square root of the frame count, so matching takes the ratio
                // squared: 40 frames at 1.5 times the noise need about 40 × 2.25 = 90. Without a
                // known frame count the hint is left out.
                const int frames = e.Item->Panel()->FrameCount;
                if (frames > 0)
                    note += QStringLiteral(" · about ") + Formatted(std::ceil(frames * ratio * ratio), "0") +
                            QStringLiteral(" frames to match");
            }
        }
        e.Item->SetNoiseNote(note);
    }
}

// ---------------------------------------------------------------------------------------------
// Selection

void MosaicViewModel::OnSelectedPanelChanged() {
    // With no selection the comparison fails for every row, so this also clears the highlight. The
    // outline is switched on for a new selection but is not touched when the selection is cleared.
    for (auto* item : PanelItems()) item->SetIsHighlighted(item == selectedPanel_);
    if (selectedPanel_) SetShowPanelOutline(true);
    LoadSelectedPanelTrim(selectedPanel_);
    emit LayoutChanged();
}

void MosaicViewModel::PanelClicked(int index) {
    const auto items = PanelItems();
    // The same panel again toggles its outline. Any other index, such as the −1 the canvas sends
    // for a click beside the panels or on its selected one, hides the outline but keeps the
    // selection, so the fine-tuning stays on that panel.
    if (index >= 0 && index < items.size()) {
        if (items[index] != selectedPanel_) {
            SetSelectedPanel(items[index]);
            SetShowPanelOutline(true);
        } else {
            SetShowPanelOutline(!ShowPanelOutline_);
        }
    } else {
        SetShowPanelOutline(false);
    }
}

void MosaicViewModel::SelectPanelAtImagePoint(double x, double y) {
    if (layout_.IsNull()) return;
    engine::stacking::PanelList panels;
    // Takes each row's panel, empty ones included, so the index found is also the row number. The
    // point is in mosaic pixels, so no scale or offset is involved.
    for (const auto* item : PanelItems()) panels.push_back(item->Panel());
    PanelClicked(MosaicLayoutCanvas::NearestPanelAt(panels, x, y));
}

void MosaicViewModel::OpenMosaicWorkflow() {
    if (!openWorkflow_) return;
    QStringList names;
    QSet<QString> seen;
    // Collects target names without repeats, ignoring case and blank names. Panels come first and
    // the picker's selection after them, and that order is handed on.
    auto add = [&](const QString& name) {
        if (name.trimmed().isEmpty() || seen.contains(name.toCaseFolded())) return;
        seen.insert(name.toCaseFolded());
        names.push_back(name);
    };
    for (const auto* item : PanelItems())
        if (item->TargetName()) add(*item->TargetName());
    for (const auto* item : pickerItems_)
        if (item->IsSelected()) add(QString::fromStdString(item->Choice().TargetName));
    // Panels added as files name no scanned target: the workflows have nothing to stack.
    if (names.isEmpty()) {
        // Reached when no row has a target name and no selected choice supplies one. The callback
        // is not called with an empty list.
        SetStatus(QStringLiteral("Panels added as files name no scanned target, and the workflows stack a scanned "
                                 "target's frames: add the panels with Select targets… to open a workflow."),
                  true);
        return;
    }
    openWorkflow_(names);
}

}  // namespace halvora::app
