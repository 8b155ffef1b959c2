// Which kinds of problem may reject a frame, and the screening profiles: three built-in ones, the
// user's saved ones and the Custom entry that stands for thresholds changed by hand.
#include <algorithm>

#include <QCollator>

#include "base/AppSettings.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

namespace {

// A profile without a name counts as an empty string in sorting and in name checks.
QString NameOf(const ScreeningProfile& p) { return QString::fromStdString(p.Name.value_or("")); }

bool SameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

// The bits are added to or removed from the mask, and a change that would empty it is refused.
// With mask 5, clearing 4 leaves 1; clearing 1 after that would give 0, so the mask stays 1 and
// the status line says why.
void MainViewModel::SetRejectFor(int bits, bool on) {
    const int mask = on ? (rejectFor_ | bits) : (rejectFor_ & ~bits);
    if (mask == 0) SetStatus(QStringLiteral("At least one kind of problem has to stay ticked."), true);
    else rejectFor_ = mask;
    // Announced also when kept, so an unticked box springs back.
    Raise(Note<Self>{"RejectClouds", &Self::RejectForChanged});
    Raise(Note<Self>{"RejectBrightSky", &Self::RejectForChanged});
    Raise(Note<Self>{"RejectRoundness", &Self::RejectForChanged});
    Raise(Note<Self>{"RejectSoft", &Self::RejectForChanged});
    AppSettings::Current().RejectFor = rejectFor_;
    AppSettings::Current().Save();
    Rejudge();
}

// ---- the list ----

ProfileItem* MainViewModel::ItemOf(const ScreeningProfile* profile) const {
    // Matches the profile object itself, not its name, so a newly saved profile that replaces one
    // of the same name gets an item of its own.
    for (ProfileItem* item : profiles_)
        if (item->Profile().get() == profile) return item;
    return nullptr;
}

// Items of profiles that stay listed are kept, so a selection survives a refill.
void MainViewModel::LoadProfiles() {
    std::vector<std::shared_ptr<ScreeningProfile>> order = ScreeningProfile::BuiltIns();
    std::vector<std::shared_ptr<ScreeningProfile>> saved;
    // Empty entries in the settings are skipped here. The list is a copy, so sorting it leaves the
    // order in the settings alone.
    for (const auto& p : AppSettings::Current().Profiles)
        if (p) saved.push_back(p);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted as the locale does and without regard to case; names that compare equal keep their
    // order from the settings.
    std::stable_sort(saved.begin(), saved.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(NameOf(*a), NameOf(*b)) < 0; });
    order.insert(order.end(), saved.begin(), saved.end());
    order.push_back(customProfile_);
    QList<ProfileItem*> items;
    for (const auto& p : order) {
        // ItemOf searches profiles_, which must therefore still hold the old list here; it is
        // replaced only after the new one is complete.
        ProfileItem* item = ItemOf(p.get());
        items.append(item ? item : new ProfileItem(p, this));
    }
    // The selected item is spared even when its profile is no longer listed, because
    // selectedProfile_ still points at it until the caller selects another.
    for (ProfileItem* old : profiles_)
        if (!items.contains(old) && old != selectedProfile_) old->deleteLater();
    profiles_ = items;
    Raise(Note<Self>{"Profiles", &Self::ProfilesChanged});
}

// At start: the saved profile name, else "Balanced", copied in without a re-judge of its own.
void MainViewModel::StartProfiles() {
    // Has to come before LoadProfiles, which puts this profile at the end of the list.
    customProfile_ = ScreeningProfile::NewCustom();
    LoadProfiles();
    const auto& saved = AppSettings::Current().ProfileName;
    // The saved name must match exactly, case included. Custom is passed over, since it has no
    // thresholds of its own to restore.
    ProfileItem* pick = nullptr;
    for (ProfileItem* item : profiles_)
        if (!item->IsCustom() && saved && item->Profile()->Name == *saved) {
            pick = item;
            break;
        }
    if (!pick)
        for (ProfileItem* item : profiles_)
            if (item->Name() == QLatin1String("Balanced")) {
                pick = item;
                break;
            }
    // Assigned directly instead of through SetSelectedProfile, so OnSelectedProfileChanged does
    // not run and the settings are not saved again at start.
    selectedProfile_ = pick;
    if (pick) ApplyProfile(*pick->Profile());
}

void MainViewModel::SetSelectedProfile(ProfileItem* item) {
    SetProperty(selectedProfile_, item, Note<Self>{"SelectedProfile", &Self::SelectedProfileChanged},
                {.Changed = &Self::OnSelectedProfileChanged});
}

void MainViewModel::OnSelectedProfileChanged() {
    Raise(Note<Self>{"PresetDescription", &Self::SelectedProfileChanged});
    // The command is null until DeleteProfileCommand has been asked for.
    if (deleteProfile_) deleteProfile_->RaiseCanExecuteChanged();
    // For Custom the thresholds in use are the profile, so nothing is copied. The settings also
    // keep the name of the last real profile, and the next start picks that one.
    if (!selectedProfile_ || selectedProfile_->IsCustom()) return;
    ApplyProfile(*selectedProfile_->Profile());
    AppSettings::Current().ProfileName = selectedProfile_->Profile()->Name.value_or("");
    AppSettings::Current().Save();
    Rejudge();
}

QString MainViewModel::PresetDescription() const { return selectedProfile_ ? selectedProfile_->Description() : QString(); }

// Also tells SaveProfile whether the selected name is one the user may overwrite.
bool MainViewModel::CanDeleteProfile() const {
    return selectedProfile_ && !selectedProfile_->IsBuiltIn() && !selectedProfile_->IsCustom();
}

// Moves the selection to Custom once a threshold no longer matches the picked profile. A call made
// while applyingProfile_ is set is ignored, so copying a profile in does not unselect it.
void MainViewModel::MarkCustomPreset() {
    if (applyingProfile_) return;
    if (!selectedProfile_ || !selectedProfile_->IsCustom()) SetSelectedProfile(ItemOf(customProfile_.get()));
}

// Each setter that really changes a value asks for a re-judge; they coalesce.
void MainViewModel::ApplyProfile(const ScreeningProfile& p) {
    // The flag has to cover all the setters below. The values copied are the same nine that
    // CurrentAsProfile reads back, so a new threshold must be added in both places or saved
    // profiles will lose it.
    applyingProfile_ = true;
    SetTrailThreshold(p.Trail);
    SetCloudThreshold(p.GlowWarning);
    SetMinAltitude(p.MinAltitude);
    SetDimmerStarsPercent(p.DimmerStarsPercent);
    // This ratio and the next are written straight to their fields, so no setter runs for them.
    rigSoftRatio_ = p.RigSoftRatio;
    sessionFwhmRatio_ = p.SessionFwhmRatio;
    SetHaloRatio(p.HaloRatio);
    SetMaxFwhm(p.MaxFwhm);
    SetMaxFwhmInPixels(p.MaxFwhmInPixels);
    applyingProfile_ = false;
}

// The reverse of ApplyProfile: a new profile filled from the thresholds now in use, not yet stored
// or listed.
std::shared_ptr<ScreeningProfile> MainViewModel::CurrentAsProfile(const QString& name) const {
    auto p = std::make_shared<ScreeningProfile>();
    p->Name = name.toStdString();
    p->Trail = trailThreshold_;
    p->GlowWarning = cloudThreshold_;
    p->MinAltitude = minAltitude_;
    p->DimmerStarsPercent = dimmerStarsPercent_;
    p->RigSoftRatio = rigSoftRatio_;
    p->SessionFwhmRatio = sessionFwhmRatio_;
    p->HaloRatio = haloRatio_;
    p->MaxFwhm = maxFwhm_;
    p->MaxFwhmInPixels = maxFwhmInPixels_;
    return p;
}

// ---- the name box ----

void MainViewModel::SetProfileNameInput(const QString& value) {
    SetProperty(profileNameInput_, value, Note<Self>{"ProfileNameInput", &Self::ProfileNameChanged});
}

// Only opens the name box; ConfirmSaveProfile does the saving. A selected user profile offers its
// own name, so confirming overwrites it, while a built-in one or Custom starts with an empty box.
// All three fields are set before the one signal, so listeners read them together.
void MainViewModel::SaveProfile() {
    profileNameInput_ = CanDeleteProfile() ? selectedProfile_->Name() : QString();
    profileNameError_.clear();
    isProfileNameVisible_ = true;
    Raise(Note<Self>{"IsProfileNameVisible", &Self::ProfileNameChanged});
}

void MainViewModel::CancelSaveProfile() {
    isProfileNameVisible_ = false;
    Raise(Note<Self>{"IsProfileNameVisible", &Self::ProfileNameChanged});
}

// A refused name leaves the box open with the error shown and changes no profile. Spaces around
// the name are dropped and case is ignored, so " Night " replaces a saved "night" and is stored as
// "Night".
void MainViewModel::ConfirmSaveProfile() {
    const QString name = profileNameInput_.trimmed();
    auto refuse = [this](const QString& error) {
        profileNameError_ = error;
        Raise(Note<Self>{"ProfileNameError", &Self::ProfileNameChanged});
    };
    if (name.isEmpty()) return refuse(QStringLiteral("Give the profile a name."));
    // The name of Custom is reserved as well, and built-in profiles are checked by both name and
    // label, since either could be mistaken for the user's own.
    bool builtIn = SameIgnoringCase(name, NameOf(*customProfile_));
    for (const auto& p : ScreeningProfile::BuiltIns())
        builtIn = builtIn || SameIgnoringCase(name, NameOf(*p)) || SameIgnoringCase(name, QString::fromStdString(p->Label()));
    if (builtIn) return refuse(QStringLiteral("\"") + name + QStringLiteral("\" is a built-in profile - choose another name."));
    auto& saved = AppSettings::Current().Profiles;
    // Removing the old entry before adding the new one keeps a single profile per name; empty
    // entries go at the same time.
    std::erase_if(saved, [&](const auto& p) { return !p || SameIgnoringCase(NameOf(*p), name); });
    const std::shared_ptr<ScreeningProfile> profile = CurrentAsProfile(name);
    saved.push_back(profile);
    AppSettings::Current().Save();
    isProfileNameVisible_ = false;
    Raise(Note<Self>{"IsProfileNameVisible", &Self::ProfileNameChanged});
    // The new profile has no item until the list is refilled, so this must come before ItemOf
    // looks for it. Selecting it then stores its name as the one to restore at start.
    LoadProfiles();
    SetSelectedProfile(ItemOf(profile.get()));
    SetStatus(QStringLiteral("Saved screening profile \"") + name + QStringLiteral("\"."), false);
}

void MainViewModel::DeleteProfile() {
    if (!CanDeleteProfile()) return;
    const std::shared_ptr<ScreeningProfile> profile = selectedProfile_->Profile();
    const QString name = NameOf(*profile);
    // The answer arrives later, when another profile may be selected, so the callback holds the
    // profile and its name instead of reading the selection again.
    RequestConfirm(QStringLiteral("Delete the profile \"") + name + QStringLiteral("\"?"),
                   QStringLiteral("Its thresholds stay in use until you pick another profile."),
                   [this, profile, name] {
                       std::erase(AppSettings::Current().Profiles, profile);
                       AppSettings::Current().Save();
                       LoadProfiles();
                       // The thresholds stay as they are.
                       applyingProfile_ = true;
                       // OnSelectedProfileChanged returns early for Custom, so no thresholds are
                       // copied and no re-judge is asked for.
                       SetSelectedProfile(ItemOf(customProfile_.get()));
                       applyingProfile_ = false;
                       SetStatus(QStringLiteral("Deleted screening profile \"") + name + QStringLiteral("\"."), false);
                   },
                   QStringLiteral("Delete"), true);
}

void MainViewModel::ResetThresholds() {
    for (ProfileItem* item : profiles_)
        if (item->Name() == QLatin1String("Balanced")) {
            // Picked again after a change by hand, so its thresholds are copied in anew.
            if (item == selectedProfile_) OnSelectedProfileChanged();
            else SetSelectedProfile(item);
            return;
        }
}

void MainViewModel::SetIsScreeningVisible(bool value) {
    SetProperty(isScreeningVisible_, value, Note<Self>{"IsScreeningVisible", &Self::IsScreeningVisibleChanged});
}

Command* MainViewModel::SaveProfileCommand() { return MakeCommand(saveProfile_, [this](const QVariant&) { SaveProfile(); }); }
Command* MainViewModel::ConfirmSaveProfileCommand() {
    return MakeCommand(confirmSaveProfile_, [this](const QVariant&) { ConfirmSaveProfile(); });
}
Command* MainViewModel::CancelSaveProfileCommand() {
    return MakeCommand(cancelSaveProfile_, [this](const QVariant&) { CancelSaveProfile(); });
}
// The condition is asked again when OnSelectedProfileChanged calls RaiseCanExecuteChanged, so the
// command follows the selection.
Command* MainViewModel::DeleteProfileCommand() {
    return MakeCommand(deleteProfile_, [this](const QVariant&) { DeleteProfile(); },
                       [this](const QVariant&) { return CanDeleteProfile(); });
}
Command* MainViewModel::ResetThresholdsCommand() {
    return MakeCommand(resetThresholds_, [this](const QVariant&) { ResetThresholds(); });
}
Command* MainViewModel::OpenScreeningCommand() {
    return MakeCommand(openScreening_, [this](const QVariant&) { SetIsScreeningVisible(true); });
}
Command* MainViewModel::CloseScreeningCommand() {
    return MakeCommand(closeScreening_, [this](const QVariant&) { SetIsScreeningVisible(false); });
}

}  // namespace halvora::app
