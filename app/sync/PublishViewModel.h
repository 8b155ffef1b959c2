/*
 * Exposes the account state as Qt properties and commands for the interface to bind to. Stored
 * texts and flags change through setters that name their notify signal, while the signed-in
 * properties are computed from the sign-in object on each read. Commands and callbacks lead to the
 * methods that start background work, whose results come back into the private fields. The lists
 * are kept as full records, with string lists derived from them for display.
 */
#pragma once
// The account pane: signs in to Tavirel (browser, pasted callback address or pasted API token),
// signs out, and after a sign-in reads the user's lists and plan. Network work runs on workers
// and resumes on the UI thread; the sign-in object's own events are handed to the UI thread too.
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>
#include <QTimer>

#include "base/ServiceRecords.h"
#include "shell/Command.h"
#include "shell/ObservableObject.h"
#include "sync/ListRecords.h"
#include "sync/ServiceHttp.h"
#include "sync/TavirelAuth.h"
#include "sync/TavirelClient.h"

namespace halvora::app {

// Build setting: the status names the list counts and the plan. Start-up leaves it false.
void SetDetailedAccountStatus(bool value);
// Read when a list load finishes, so a change shows in the status from the next load on.
bool DetailedAccountStatus();

// Lives on the UI thread: its fields have no lock, and workers receive copies or shared pointers
// instead of reading them. Create it after the application object, which its callbacks use to
// reach that thread.
class PublishViewModel : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString AccountStatus READ AccountStatus NOTIFY AccountStatusChanged)
    Q_PROPERTY(QString CallbackUrl READ CallbackUrl WRITE SetCallbackUrl NOTIFY CallbackUrlChanged)
    Q_PROPERTY(QString ApiTokenInput READ ApiTokenInput WRITE SetApiTokenInput NOTIFY ApiTokenInputChanged)
    Q_PROPERTY(QString SignInUrl READ SignInUrl NOTIFY SignInUrlChanged)
    Q_PROPERTY(bool IsManualSignInVisible READ IsManualSignInVisible WRITE SetIsManualSignInVisible NOTIFY
                   IsManualSignInVisibleChanged)
    Q_PROPERTY(bool IsSignedIn READ IsSignedIn NOTIFY IsSignedInChanged)
    Q_PROPERTY(bool CanSignIn READ CanSignIn NOTIFY CanSignInChanged)
    Q_PROPERTY(bool CanSignOut READ CanSignOut NOTIFY CanSignOutChanged)
    Q_PROPERTY(QString SignInButtonText READ SignInButtonText NOTIFY SignInButtonTextChanged)
    Q_PROPERTY(bool IsCustomServer READ IsCustomServer CONSTANT)
    Q_PROPERTY(QString ServerNote READ ServerNote CONSTANT)
    // The user's lists as last loaded, by their text forms.
    Q_PROPERTY(QStringList LocationNames READ LocationNames NOTIFY LocationsChanged)
    Q_PROPERTY(QStringList EquipmentNames READ EquipmentNames NOTIFY EquipmentsChanged)
    Q_PROPERTY(QStringList ProjectNames READ ProjectNames NOTIFY ProjectsChanged)
    Q_PROPERTY(halvora::app::Command* ToggleManualSignInCommand READ ToggleManualSignInCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SignInCommand READ SignInCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CompleteSignInCommand READ CompleteSignInCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* UseTokenCommand READ UseTokenCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SignOutCommand READ SignOutCommand CONSTANT)

public:
    using Self = PublishViewModel;
    // 25 seconds, the starting value of StallMilliseconds below.
    static constexpr int kStallMilliseconds = 25000;

    explicit PublishViewModel(QObject* parent = nullptr);
    ~PublishViewModel() override;

    QString AccountStatus() const { return accountStatus_; }
    QString CallbackUrl() const { return callbackUrl_; }
    void SetCallbackUrl(const QString& v) { SetProperty(callbackUrl_, v, Note<Self>{"CallbackUrl", &Self::CallbackUrlChanged}); }
    QString ApiTokenInput() const { return apiTokenInput_; }
    void SetApiTokenInput(const QString& v) {
        SetProperty(apiTokenInput_, v, Note<Self>{"ApiTokenInput", &Self::ApiTokenInputChanged});
    }
    QString SignInUrl() const { return signInUrl_; }
    bool IsManualSignInVisible() const { return manualVisible_; }
    void SetIsManualSignInVisible(bool v) {
        SetProperty(manualVisible_, v, Note<Self>{"IsManualSignInVisible", &Self::IsManualSignInVisibleChanged});
    }
    // Asks the sign-in object every time, so there is no second copy to keep in step; the bindings
    // depend on OnAuthChanged to learn of a change.
    bool IsSignedIn() const { return auth_->IsSignedIn(); }
    bool CanSignIn() const { return !IsSignedIn(); }
    bool CanSignOut() const { return IsSignedIn(); }
    QString SignInButtonText() const { return IsSignedIn() ? "Re-sign in" : "Sign in"; }
    // A missing source counts as custom, because the empty fallback differs from "default".
    bool IsCustomServer() const { return settings_.ServerSource.value_or("") != "default"; }
    QString ServerNote() const;

    Command* ToggleManualSignInCommand();
    Command* SignInCommand();
    Command* CompleteSignInCommand();
    Command* UseTokenCommand();
    Command* SignOutCommand();

    void ToggleManualSignIn() { SetIsManualSignInVisible(!manualVisible_); }
    void SignIn();
    // The future finishes when the sign-in result has been handled, not when the lists have
    // arrived. The same holds for UseTokenAsync.
    QFuture<void> CompleteSignInAsync();
    QFuture<void> UseTokenAsync();
    void SignOut();
    // The future finishes after the lists and the status are updated; it reports no error itself,
    // so read AccountStatus for the outcome.
    QFuture<void> LoadListsAsync();
    // Must be called on the UI thread, since it sets the status directly.
    void OnAuthCallbackUrl(const std::string& address);

    // Static and free of pane state: the result depends on the quota and the default locale alone.
    static QString PlanText(const std::shared_ptr<sync::QuotaResponse>& quota);

    QStringList LocationNames() const;
    QStringList EquipmentNames() const;
    QStringList ProjectNames() const;
    // These references show the current contents, which a load or a sign-out replaces; do not keep
    // iterators or element pointers across either.
    const std::vector<sync::Location>& Locations() const { return locations_; }
    const std::vector<sync::Equipment>& Equipments() const { return equipments_; }
    const std::vector<sync::Project>& Projects() const { return projects_; }
    // The reference is valid while the pane lives; longer work needs a shared pointer, as the
    // background tasks hold.
    sync::TavirelAuth& Auth() { return *auth_; }
    // How long a browser sign-in may stay away before the manual ways in are offered.
    int StallMilliseconds = kStallMilliseconds;

signals:
    void AccountStatusChanged();
    void CallbackUrlChanged();
    void ApiTokenInputChanged();
    void SignInUrlChanged();
    void IsManualSignInVisibleChanged();
    void IsSignedInChanged();
    void CanSignInChanged();
    void CanSignOutChanged();
    void SignInButtonTextChanged();
    // The lists are collections, not properties: a refill signals without a property notification.
    void LocationsChanged();
    void EquipmentsChanged();
    void ProjectsChanged();

private:
    void SetAccountStatus(const QString& v) {
        SetProperty(accountStatus_, v, Note<Self>{"AccountStatus", &Self::AccountStatusChanged});
    }
    void SetSignInUrl(const QString& v) { SetProperty(signInUrl_, v, Note<Self>{"SignInUrl", &Self::SignInUrlChanged}); }
    void WatchForStalledSignIn();
    void SignInSettled();
    // SignInSettled plus raising a window and loading the lists; used where the user returns from
    // the browser.
    void AfterSignIn();
    void ValidateAndLoad();
    // Call on the UI thread; the constructor's Changed callback posts it there.
    void OnAuthChanged();

    // Shared, not owned alone, so a running task can keep the connection and the sign-in object
    // alive after the pane is gone. Declared ahead of its users, it is also released after them,
    // as members are destroyed in reverse order.
    std::shared_ptr<sync::ServiceHttp> http_;
    SyncSettings settings_;
    std::shared_ptr<sync::TavirelAuth> auth_;
    std::shared_ptr<sync::TavirelClient> client_;
    // Assigned whole on the UI thread; any new code that changes one must emit its signal
    // afterwards, or the names shown go stale.
    std::vector<sync::Location> locations_;
    std::vector<sync::Equipment> equipments_;
    std::vector<sync::Project> projects_;
    QString accountStatus_, callbackUrl_, apiTokenInput_, signInUrl_;
    bool manualVisible_ = false;
    // A child of the pane, so Qt deletes it; do not delete it by hand.
    QTimer* stallWatch_ = nullptr;
    // The command pointers stay null until their getter is first called, so go through the
    // getters.
    Command* toggleCommand_ = nullptr;
    Command* signInCommand_ = nullptr;
    Command* completeCommand_ = nullptr;
    Command* useTokenCommand_ = nullptr;
    Command* signOutCommand_ = nullptr;
};

}  // namespace halvora::app
