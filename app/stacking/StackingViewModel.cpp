// The stacking view model: its session and stores, the dialog's switches and the dialog itself,
// with the host through which the dialog reaches the masters and build-up here and the window's
// runs.
#include "app/stacking/StackingViewModel.h"

#include <filesystem>

#include "base/AppSettings.h"
#include "engine/stacking/FrameStacker.h"
#include "screening/ScreeningSource.h"
#include "shell/Command.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingHost.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StackingWindow.h"
#include "app/stacking/StackViews.h"
#include "app/stacking/StoredStackState.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace fs = std::filesystem;

// The dialog's host: the run, masters, nights and build-up are this view model's, the scan and
// the stack on screen the window's.
class StackingViewModel::DialogHost final : public StackingHost {
public:
    // Holds references only: the view model owns this host and the window, and the host is
    // destroyed before the window.
    DialogHost(StackingViewModel& stacking, StackingWindow& window) : stacking_(stacking), window_(window) {}

    StackingSession& Stacking() override { return stacking_.Session(); }
    bool IsScanRunning() const override { return window_.IsScanRunning(); }
    bool HasSelectedFrame() const override { return stacking_.screening_.SelectedRow() != nullptr; }
    std::shared_ptr<SessionGroup> SelectedSession() const override {
        const auto selected = stacking_.screening_.SelectedRow();
        return selected ? selected->Session() : nullptr;
    }
    std::optional<engine::stacking::CropMarkerRect> CropMarker() const override { return stacking_.CropMarker(); }
    bool ShowingStandaloneStack() const override { return stacking_.ShowingStandaloneStack(); }
    // The null group makes the dialog work on the selected row's session.
    void OpenStackDialog(std::optional<int> set) override { stacking_.OpenStackDialog(set, nullptr); }
    void SelectStackFrames() override { stacking_.SelectStackFrames(); }
    void RefreshMasterChoices(bool autoPick) override { stacking_.RefreshMasterChoices(autoPick); }
    void RefreshDarkFlatChoices() override { stacking_.RefreshDarkFlatChoices(); }
    void RefreshStackNights() override { stacking_.RefreshStackNights(); }
    void RunStack() override { stacking_.RunStackAsync(); }
    void CancelStack() override { stacking_.CancelStack(); }
    void FindMastersNear() override { stacking_.FindMastersForStackAsync(); }
    void FindMastersIn(const QString& folder) override { stacking_.FindMastersAsync(folder); }
    void AutoAssignMasters() override { stacking_.AutoAssignMasters(); }
    MasterLibrary* Library() override { return stacking_.Library(); }
    void ShowStep(int index) override { stacking_.ShowStep(index); }
    void SetBuildUpFocus(double u, double v) override { stacking_.SetBuildUpFocus(u, v); }
    void ShowFrame() override { stacking_.ShowFrame(); }

private:
    StackingViewModel& stacking_;
    StackingWindow& window_;
};

namespace {

// Puts tab i at index i for set i. RefreshStackTabs relies on that order when it indexes Tabs by
// set number.
std::shared_ptr<StackingSession> NewSession() {
    auto s = std::make_shared<StackingSession>();
    s->SaveSettings = [] { AppSettings::Current().Save(); };
    const AppSettings& settings = AppSettings::Current();
    // The saved choice holds only when the hardware is there.
    const bool hardware = engine::stacking::FrameStacker::HasHardwareGpu();
    // With no saved choice the hardware decides. A saved true without a GPU gives false, and a
    // saved false stays false either way.
    s->UseGpu = settings.UseGpu ? *settings.UseGpu && hardware : hardware;
    s->Tabs.resize(StackSets::kTabs);
    for (int set = 0; set < StackSets::kTabs; ++set) {
        s->Tabs[size_t(set)].Set = set;
        s->Tabs[size_t(set)].Text = QString::fromUtf8(StackSets::Of(set).Tab) + QStringLiteral(" \u00B7 none");
    }
    return s;
}

}  // namespace

// The last initializer dereferences window_, which works because the header declares window_
// before dialogHost_. Members are built in the order of their declaration, so swapping those two
// would read a pointer that isn't set yet.
StackingViewModel::StackingViewModel(const ScreeningSource& screening, std::unique_ptr<StackingWindow> window,
                                     QObject* parent)
    : ObservableObject(parent), screening_(screening), window_(std::move(window)), session_(NewSession()),
      dialogHost_(std::make_unique<DialogHost>(*this, *window_)) {}

// As a child object the dialog would otherwise be deleted by the QObject base destructor, when
// dialogHost_ and the other members are already gone. Deleting it here also takes it off the
// parent's list, so it isn't deleted twice.
StackingViewModel::~StackingViewModel() {
    // The dialog reaches its host until it goes, so it goes first.
    delete dialog_;
}

std::shared_ptr<StackingSession> StackingViewModel::SharedSession() const { return session_; }

// Brings the three stores in line with the window's present database. Stacks, Library and
// NightMasters call it on each access, so a changed database is noticed at the next use.
void StackingViewModel::OpenStores() {
    StackingSession& s = *session_;
    const std::string database = window_->StoresDatabase();
    // Returns early when the path is unchanged and the stores are open, or when there is no
    // database at all. The same path with no open stack store goes on, so an opening that failed
    // is tried again at the next access.
    if (database == s.StoresDatabase && (s.Stacks || database.empty())) return;
    // Pointers handed out earlier by Stacks, Library or NightMasters dangle from here on; callers
    // should fetch them anew rather than keep them.
    s.Stacks.reset();
    s.Library.reset();
    s.NightMasters.reset();
    s.StoresDatabase = database;
    if (database.empty()) return;
    try {
        // A database at /data/scan.db keeps its stack files in /data/stacks.
        s.Stacks = std::make_unique<StackStore>(database, (fs::path(database).parent_path() / "stacks").string());
        s.Library = std::make_unique<MasterLibrary>(database);
        s.NightMasters = std::make_unique<NightMastersStore>(database);
    } catch (const std::exception& e) {
        // The stores are there together or not at all: if the library fails to open, the stack
        // store made just before it is dropped too.
        s.Stacks.reset();
        s.Library.reset();
        s.NightMasters.reset();
        window_->SetStatus(QStringLiteral("The stacks could not be opened: %1").arg(QString::fromUtf8(e.what())), true);
    }
}

StackStore* StackingViewModel::Stacks() {
    OpenStores();
    return session_->Stacks.get();
}

QString StackingViewModel::NewestStackFolder() {
    StackStore* stacks = Stacks();
    if (!stacks) return {};
    // Looks no further than the eight entries asked for. One whose file is gone or can't be
    // examined is passed over, since the error code form doesn't throw.
    for (const StackEntry& entry : stacks->Recent(8)) {
        std::error_code ec;
        if (fs::is_regular_file(entry.Path, ec)) return QString::fromStdString(fs::path(entry.Path).parent_path().string());
    }
    return {};
}

MasterLibrary* StackingViewModel::Library() {
    OpenStores();
    return session_->Library.get();
}

NightMastersStore* StackingViewModel::NightMasters() {
    OpenStores();
    return session_->NightMasters.get();
}

bool StackingViewModel::StackUseGpu() const { return session_->UseGpu; }

// The same value again neither writes the settings nor sends a signal. A saved choice that
// NewSession overrode for lack of hardware therefore stays in the settings until the switch is
// really changed.
void StackingViewModel::SetStackUseGpu(bool value) {
    if (session_->UseGpu == value) return;
    session_->UseGpu = value;
    AppSettings::Current().UseGpu = value;
    session_->SaveSettings();
    emit StackUseGpuChanged();
}

bool StackingViewModel::StackBuildUp() const { return session_->BuildUp; }

void StackingViewModel::SetStackBuildUp(bool value) {
    if (session_->BuildUp == value) return;
    session_->BuildUp = value;
    // Under the guard the value has just come from the settings, so it isn't written back. The
    // signal is still sent, so bindings follow.
    if (!session_->BuildUpGuard) {
        AppSettings::Current().ShowBuildUp = value;
        session_->SaveSettings();
    }
    emit StackBuildUpChanged();
}

void StackingViewModel::LoadStackDialogOptions() {
    StackingSession& s = *session_;
    s.BuildUpGuard = true;
    // Lowers the guard on every way out, an exception included. Were it left up, later changes of
    // the build-up switch would no longer be saved.
    struct Unguard {
        StackingSession& s;
        ~Unguard() { s.BuildUpGuard = false; }
    } unguard{s};
    SetStackBuildUp(AppSettings::Current().ShowBuildUp);
    s.Keep = AppSettings::Current().KeepStacks;
}

void StackingViewModel::LoadSavedStackChoices() {
    // A run in progress keeps the options it was started with on show. Asking through StackDialog
    // makes the dialog if it isn't there yet.
    if (StackDialog()->IsStacking()) return;
    LoadStackDialogOptions();
    StackDialog()->PutStackKeep(Session().Keep);
}

StackDialogViewModel* StackingViewModel::StackDialog() {
    // The connections sit inside this branch so that they are made once; repeated on each read,
    // one signal would call the dialog's slots several times.
    if (!dialog_) {
        dialog_ = new StackDialogViewModel(*dialogHost_, this);
        connect(this, &StackingViewModel::CropMarkerChanged, dialog_, &StackDialogViewModel::CropMarkerMoved);
        // Whether the dialog can open follows the selection and the scan.
        connect(this, &StackingViewModel::SelectionOrScanChanged, dialog_, &StackDialogViewModel::SelectionOrScanChanged);
    }
    return dialog_;
}

// The state and its handler are made together, so the handler can use stored_ without a check, and
// it is connected only once.
StoredStackState& StackingViewModel::StoredState() {
    if (stored_) return *stored_;
    stored_ = std::make_shared<StoredStackState>();
    // Back on a frame: no blinking, split view or difference is left behind.
    connect(this, &StackingViewModel::StackShownChanged, this, [this] {
        // DisplayStack sends the same signal with Shown set; only the return to a frame goes on
        // from here.
        if (session_->Shown) return;
        StopStackBlink();
        StoredStackState& st = *stored_;
        // Remembered before it is cleared, as it decides on the second signal at the end. That
        // signal runs this handler again, which then finds Standalone false and sends no third.
        const bool wasStandalone = st.Standalone;
        st.Standalone = false;
        st.DiffShown = false;
        st.StackUnderDifference = QImage();
        st.CurrentColour.reset();
        // The split signal is sent only if there was a split picture to drop.
        if (!st.SplitSource.isNull()) {
            st.SplitSource = QImage();
            emit StackSplitChanged();
        }
        // Bindings told of the change before this handler ran read the stack as still standalone.
        if (wasStandalone) emit StackShownChanged();
    });
    return *stored_;
}

// The slot is filled at the first call and a handler passed later is ignored, so the pointer
// behind the CONSTANT command properties stays the same.
Command* StackingViewModel::MakeCommand(std::unique_ptr<Command>& slot, std::function<void(const QVariant&)> handler) {
    if (!slot) slot = std::make_unique<Command>(std::move(handler));
    return slot.get();
}

Command* StackingViewModel::RunStackCommand() {
    return MakeAsyncCommand(runStack_, [this] { return RunStackAsync(); });
}
Command* StackingViewModel::CancelStackCommand() {
    return MakeCommand(cancelStack_, [this](const QVariant&) { CancelStack(); });
}
Command* StackingViewModel::CropToMiddleCommand() {
    return MakeCommand(cropToMiddle_, [this](const QVariant&) { CropToMiddle(); });
}
Command* StackingViewModel::ShowFrameCommand() {
    return MakeCommand(showFrame_, [this](const QVariant&) { ShowFrame(); });
}

// Like MakeCommand, but the handler's future is handed to the Command. The handler is moved into
// the lambda because it has to outlive this call.
Command* StackingViewModel::MakeAsyncCommand(std::unique_ptr<Command>& slot, std::function<Async()> handler) {
    if (!slot) {
        slot = std::make_unique<Command>([handler = std::move(handler)](const QVariant&) { return handler().Future; });
    }
    return slot.get();
}

// Reads the cache without making the stored state. A null image means nothing is cached under the
// key.
QImage StackingViewModel::CachedStackPicture(const std::string& key) const {
    if (!stored_) return {};
    const QImage* picture = stored_->Pictures.Find(key);
    // Returned by value, so the caller's picture stays valid after the cache forgets the key;
    // QImage shares its pixels, which keeps the copy cheap.
    return picture ? *picture : QImage();
}

std::optional<engine::solve::PlateSolution> StackingViewModel::CachedStackSolution(const std::string& key) const {
    if (!stored_) return std::nullopt;
    const auto it = stored_->Solutions.find(key);
    // The cached value is itself optional, so a key that isn't cached and a stack cached without a
    // solution look the same to the caller.
    return it == stored_->Solutions.end() ? std::nullopt : it->second;
}

// Goes through all kCount sets, not just the kTabs that have a tab. The alignment notes live in
// the session and are dropped even when the stored state was never made.
void StackingViewModel::ForgetStackPictures(const SessionGroup& session) {
    for (int set = 0; set < StackSets::kCount; ++set) {
        const std::string key = StackKeyOf(session, set);
        if (stored_) {
            stored_->Pictures.Forget(key);
            stored_->Solutions.erase(key);
        }
        session_->AlignNotes.erase(key);
    }
}

// Tests dialog_ directly, because going through StackDialog would make the dialog just to answer
// no.
bool StackingViewModel::IsStacking() const { return dialog_ && dialog_->IsStacking(); }

bool StackingViewModel::HasStack() const { return dialog_ && dialog_->HasStack(); }

}  // namespace halvora::app
