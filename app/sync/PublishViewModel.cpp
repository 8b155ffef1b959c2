/*
 * Drives the account from four ways in: a browser attempt, a callback address from the router, a
 * pasted callback address and a pasted API token. Their results set the status and, on success,
 * settle the sign-in and load the lists. Blocking calls run as background tasks that hold the
 * connection and the sign-in object, and continuations then update the members and emit the
 * signals. The signed-in state is not stored here: the sign-in object's Changed callback makes the
 * pane announce the properties derived from it.
 */
#include "sync/PublishViewModel.h"

#include <atomic>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QLocale>
#include <QProcess>
#include <QWindow>

#include "shell/AuthCallbackRouter.h"
#include "shell/BackgroundTasks.h"
#include "shell/UiGuard.h"
#include "sync/SyncLog.h"
#include "sync/SyncSettingsFile.h"

namespace halvora::app {

namespace {
// Atomic, so the setting may be written on one thread while a finished list load reads it on
// another.
std::atomic<bool> gDetailedAccountStatus{false};
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The sign-in page's address carries the attempt's state and challenge, so nothing that prints it
// (the toolkit's "no browser" warning, the opener's own complaints) may reach the program's output.
void OpenInBrowser(const QString& url) {
#if defined(Q_OS_LINUX)
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    // The address goes as one argument with no shell in between, so an "&" in its query needs no
    // quoting.
    opener.setArguments({url});
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so the opener keeps running after this local QProcess is destroyed.
    opener.startDetached();
#else
    QDesktopServices::openUrl(QUrl(url));
#endif
}
}  // namespace

void SetDetailedAccountStatus(bool value) { gDetailedAccountStatus = value; }
bool DetailedAccountStatus() { return gDetailedAccountStatus; }

// The order matters: the sign-in object is built on the connection and the client on both, and the
// server address and install id are set before Load. The callbacks are in place before the first
// validation can start.
PublishViewModel::PublishViewModel(QObject* parent) : ObservableObject(parent) {
    http_ = std::make_shared<sync::ServiceHttp>();
    settings_ = sync::SyncSettingsFile::Load();
    auth_ = std::make_shared<sync::TavirelAuth>(*http_);
    auth_->SetBaseUrl(settings_.BaseUrl.value_or(""));
    auth_->SetInstallId(settings_.InstallId.value_or(""));
    auth_->RequireMatchingServer = !sync::PreviewServerBuild();
    auth_->OpenBrowser = [](const std::string& url) {
        // Opened from a worker; the desktop's handler is asked on the UI thread.
        QMetaObject::invokeMethod(qApp, [url] { OpenInBrowser(QString::fromStdString(url)); });
    };
    // Runs before Changed is assigned, so loading the stored sign-in announces nothing; the status
    // below reads the result directly.
    auth_->Load();
    // The sign-in may change on a worker (the loopback wait): announce it on the UI thread.
    QPointer<PublishViewModel> self(this);
    // Background tasks share ownership of the sign-in object, so it can outlive the pane and still
    // call this. The QPointer is therefore tested inside the posted closure, at the moment it
    // runs.
    auth_->Changed = [self] {
        UiGuard::Post(QCoreApplication::instance(), [self] {
            if (self) self->OnAuthChanged();
        });
    };
    client_ = std::make_shared<sync::TavirelClient>(*http_, *auth_);
    accountStatus_ = IsSignedIn() ? "Signed in as " + Q(auth_->Username()) + "." : "Not signed in.";
    stallWatch_ = new QTimer(this);
    stallWatch_->setSingleShot(true);
    connect(stallWatch_, &QTimer::timeout, this, [this] {
        // A sign-in completed by another route needs no hint, even if the timer still fires.
        if (IsSignedIn()) return;
        SetIsManualSignInVisible(true);
        SetAccountStatus("The browser has not come back yet. If it showed you a link to copy, paste it below - or "
                         "use an API token.");
    });
    // A stored sign-in is validated before the lists are requested.
    if (IsSignedIn()) ValidateAndLoad();
    AuthCallbackRouter::Subscribe([self](const std::string& address) {
        // The address is captured by value because the posted closure runs after the router's call
        // may have returned.
        UiGuard::Post(QCoreApplication::instance(), [self, address] {
            if (self) self->OnAuthCallbackUrl(address);
        });
    });
}

// Replaces the handler set in the constructor with an empty one; a closure already posted finds
// its QPointer null and does nothing.
PublishViewModel::~PublishViewModel() { AuthCallbackRouter::Subscribe({}); }

// Does not test for the "default" source, which would get the last sentence too, so show this text
// only while IsCustomServer is true.
QString PublishViewModel::ServerNote() const {
    const std::string source = settings_.ServerSource.value_or("");
    QString note = "Using " + Q(settings_.BaseUrl.value_or(""));
    if (source == "--server") return note + ", from the --server option.";
    if (source == "settings") return note + ", from the settings.";
    return note + ", not Tavirel's standard server.";
}

// Built on first use and the same pointer from then on, which the CONSTANT property relies on. The
// other command getters follow this pattern.
Command* PublishViewModel::ToggleManualSignInCommand() {
    if (!toggleCommand_) toggleCommand_ = new Command([this](const QVariant&) { ToggleManualSignIn(); }, {}, this);
    return toggleCommand_;
}
Command* PublishViewModel::SignInCommand() {
    if (!signInCommand_) signInCommand_ = new Command([this](const QVariant&) { SignIn(); }, {}, this);
    return signInCommand_;
}
Command* PublishViewModel::CompleteSignInCommand() {
    // The lambda returns the method's future, so the command receives the running work, not just a
    // started call.
    if (!completeCommand_)
        completeCommand_ = new Command([this](const QVariant&) { return CompleteSignInAsync(); }, {}, this);
    return completeCommand_;
}
Command* PublishViewModel::UseTokenCommand() {
    if (!useTokenCommand_) useTokenCommand_ = new Command([this](const QVariant&) { return UseTokenAsync(); }, {}, this);
    return useTokenCommand_;
}
Command* PublishViewModel::SignOutCommand() {
    if (!signOutCommand_) signOutCommand_ = new Command([this](const QVariant&) { SignOut(); }, {}, this);
    return signOutCommand_;
}

// These four are computed from the sign-in object and have no field whose change could be noticed,
// so they are raised together by hand. A new property derived from IsSignedIn must be added here.
void PublishViewModel::OnAuthChanged() {
    Raise(Note<Self>{"IsSignedIn", &Self::IsSignedInChanged});
    Raise(Note<Self>{"CanSignIn", &Self::CanSignInChanged});
    Raise(Note<Self>{"CanSignOut", &Self::CanSignOutChanged});
    Raise(Note<Self>{"SignInButtonText", &Self::SignInButtonTextChanged});
}

// Starting a running QTimer restarts it, so a second attempt gets the full wait again.
void PublishViewModel::WatchForStalledSignIn() { stallWatch_->start(StallMilliseconds); }

// Ends the waiting state after a success: without stopping the timer, the manual entry could
// reappear if the user signed out before it fired.
void PublishViewModel::SignInSettled() {
    stallWatch_->stop();
    SetIsManualSignInVisible(false);
    SetSignInUrl(QString());
}

// Starts a browser attempt and returns at once. The outcome arrives through the attempt's
// Completion, when it has one, or through OnAuthCallbackUrl.
void PublishViewModel::SignIn() {
    const auto attempt = auth_->StartBrowserLogin();
    SetAccountStatus(Q(attempt.Message));
    // A failed start leaves its message as the status, with no link shown and no timer started.
    if (!attempt.Ok) return;
    SetSignInUrl(Q(attempt.Url));
    WatchForStalledSignIn();
    if (attempt.Completion.valid()) {
        // get() blocks until the browser returns or the attempt ends, so it has to wait on a
        // worker.
        ThenOnUi(BackgroundTasks::Run([completion = attempt.Completion] { return completion.get(); }),
            this, [this](sync::SignInResult result) {
                // A late failure of this attempt must not overwrite the status of a sign-in made
                // by token or pasted address.
                if (IsSignedIn() && !result.Ok) return;  // signed in another way meanwhile
                SetAccountStatus(Q(result.Message));
                if (result.Ok) AfterSignIn();
            });
    }
}

void PublishViewModel::AfterSignIn() {
    SignInSettled();
    // Bring the window back to the front after the user finished in the browser.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QWindow* w : app->topLevelWindows()) {
            // Skips hidden windows but accepts minimized ones; the first match is raised and the
            // loop ends.
            if (!w->isVisible() && w->windowState() != Qt::WindowMinimized) continue;
            // The minimized state is cleared first, since show alone may leave the window
            // minimized.
            if (w->windowState() == Qt::WindowMinimized) w->setWindowState(Qt::WindowNoState);
            w->show();
            w->requestActivate();
            break;
        }
    }
    LoadListsAsync();
}

// Takes the address delivered by the router and completes the login with the same call as a pasted
// one, but ends in AfterSignIn, which also raises the window.
void PublishViewModel::OnAuthCallbackUrl(const std::string& address) {
    SetAccountStatus("Completing sign-in\u2026");
    ThenOnUi(BackgroundTasks::Run([http = http_, auth = auth_, address] { return auth->CompleteLogin(address); }),
        this, [this](sync::SignInResult result) {
            SetAccountStatus(Q(result.Message));
            if (result.Ok) AfterSignIn();
        });
}

QFuture<void> PublishViewModel::CompleteSignInAsync() {
    // QPromise cannot be copied, so a shared pointer lets the continuation finish the promise
    // after this method has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The text is converted in the capture, on the calling thread, so the worker never reads
    // callbackUrl_.
    ThenOnUi(
        BackgroundTasks::Run([http = http_, auth = auth_, text = callbackUrl_.toStdString()] { return auth->CompleteLogin(text); }),
        this, [this, promise](sync::SignInResult result) {
            SetAccountStatus(Q(result.Message));
            // Cleared on failure too, so another try needs a newly pasted address.
            SetCallbackUrl(QString());
            if (result.Ok) {
                SignInSettled();
                ValidateAndLoad();
            }
            // Finishes once the result is shown; the validation and list load started above may
            // still be running.
            promise->finish();
        });
    return promise->future();
}

QFuture<void> PublishViewModel::UseTokenAsync() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ThenOnUi(
        BackgroundTasks::Run([http = http_, auth = auth_, text = apiTokenInput_.toStdString()] { return auth->UseApiToken(text); }),
        this, [this, promise](sync::SignInResult result) {
            SetAccountStatus(Q(result.Message));
            if (result.Ok) {
                // Cleared only on success; a rejected token stays in the field for correction.
                SetApiTokenInput(QString());
                SignInSettled();
                LoadListsAsync();
            }
            promise->finish();
        });
    return promise->future();
}

void PublishViewModel::SignOut() {
    auth_->SignOut();
    SetAccountStatus("Signed out.");
    // Each list is emptied before its signal, so a slot reading the names sees the empty list.
    locations_.clear();
    emit LocationsChanged();
    equipments_.clear();
    emit EquipmentsChanged();
    projects_.clear();
    emit ProjectsChanged();
}

namespace {
// A record without text yields an empty string instead of being skipped, so index i in the names
// still matches index i in the records.
template <class R>
QStringList TextsOf(const std::vector<R>& records) {
    QStringList texts;
    texts.reserve(qsizetype(records.size()));
    for (const R& r : records) texts << QString::fromStdString(r.ToString().value_or(""));
    return texts;
}
}  // namespace

QStringList PublishViewModel::LocationNames() const { return TextsOf(locations_); }
QStringList PublishViewModel::EquipmentNames() const { return TextsOf(equipments_); }
QStringList PublishViewModel::ProjectNames() const { return TextsOf(projects_); }

// The sign-in object sends through the pane's connection, so work that may outlive the pane holds both.
void PublishViewModel::ValidateAndLoad() {
    // The lists are requested after Validate returns, whatever it found; LoadListsAsync itself
    // stops if the user is no longer signed in.
    ThenOnUi(BackgroundTasks::Run([http = http_, auth = auth_] { auth->Validate(); }), this, [this] { LoadListsAsync(); });
}

namespace {
// Carries the four replies from the worker to the UI thread in one piece.
struct Lists {
    sync::Reply<std::vector<sync::Location>> Locations;
    sync::Reply<std::vector<sync::Equipment>> Equipments;
    sync::Reply<std::vector<sync::Project>> Projects;
    sync::Reply<std::shared_ptr<sync::QuotaResponse>> Quota;
};
}  // namespace

// Reads the lists and the plan one after another on a single worker, then publishes them together
// on the UI thread. When signed out, it returns a future that is already finished and leaves the
// lists alone.
QFuture<void> PublishViewModel::LoadListsAsync() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (!IsSignedIn()) {
        promise->finish();
        return promise->future();
    }
    ThenOnUi(BackgroundTasks::Run([client = client_, http = http_, auth = auth_] {
        Lists lists;
        // Each reply carries its own error, so a failed read does not keep the next ones from
        // being tried.
        lists.Locations = client->GetLocations();
        lists.Equipments = client->GetEquipments();
        lists.Projects = client->GetProjects();
        lists.Quota = client->GetQuota();
        return lists;
    }), this, [this, promise](Lists lists) {
        // The new values replace the old even when a reply holds an error, and the field is set
        // before its signal because slots read the getters.
        locations_ = std::move(lists.Locations.Value);
        emit LocationsChanged();
        equipments_ = std::move(lists.Equipments.Value);
        emit EquipmentsChanged();
        projects_ = std::move(lists.Projects.Value);
        emit ProjectsChanged();
        // Locations take precedence if both failed. A projects error goes to the log line alone,
        // and the quota's error is not reported.
        const auto error = lists.Locations.Error ? lists.Locations.Error : lists.Equipments.Error;
        std::string line = "lists loaded: " + std::to_string(locations_.size()) + " locations, " +
                           std::to_string(equipments_.size()) + " equipment, " + std::to_string(projects_.size()) +
                           " projects";
        if (error) line += " - error: " + *error;
        if (lists.Projects.Error) line += " - projects: " + *lists.Projects.Error;
        sync::SyncLog::Write(line);
        const QString user = Q(auth_->Username());
        if (error) SetAccountStatus("Signed in as " + user + ", but the lists failed: " + Q(*error));
        else if (DetailedAccountStatus())
            SetAccountStatus("Signed in as " + user + ". " + QString::number(locations_.size()) + " locations, " +
                             QString::number(equipments_.size()) + " equipment sets." + PlanText(lists.Quota.Value));
        else SetAccountStatus("Signed in as " + user + ".");
        promise->finish();
    });
    return promise->future();
}

// Returns an empty string when the quota is missing, unsuccessful or lacks Projects or Frames, and
// for a project limit of 1000 or more: 999 is printed, 1000 is not. Otherwise the text starts with
// a space, ready to follow the status sentence. With tier "Basic", 3 of 10 projects and 1200 of
// 5000 frames, an English locale gives " Basic plan: 3 of 10 projects, 1,200 of 5,000 frames."
QString PublishViewModel::PlanText(const std::shared_ptr<sync::QuotaResponse>& quota) {
    if (!quota || !quota->Success || !quota->Projects || !quota->Frames || quota->Projects->Limit >= 1000) return {};
    const QLocale locale;
    auto n = [&](int64_t v) { return locale.toString(static_cast<qlonglong>(v)); };
    // The tier's plain name is used when the display name is null; an empty display name is taken
    // as it is.
    QString text = " " + Q(quota->TierDisplayName ? *quota->TierDisplayName : quota->Tier.value_or("")) + " plan: " +
                   n(quota->Projects->Used) + " of " + n(quota->Projects->Limit) + " projects, " +
                   n(quota->Frames->Used) + " of " + n(quota->Frames->Limit) + " frames";
    if (quota->FramesPerProject) text += ", " + n(quota->FramesPerProject->Limit) + " per project";
    return text + ".";
}

}  // namespace halvora::app
