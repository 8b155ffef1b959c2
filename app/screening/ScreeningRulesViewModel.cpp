// Which kinds of problem may reject a frame, and the screening profiles: three built-in ones, the
// user's saved ones and the Custom entry that stands for thresholds changed by hand.
#include "screening/ScreeningRulesViewModel.h"

#include <algorithm>

#include <QCollator>

#include "base/AppSettings.h"
#include "screening/ProfileItem.h"
#include "screening/ScreeningRulesHost.h"
#include "shell/Command.h"

namespace halvora::app {

namespace {

// A profile without a name counts as having an empty one, so sorting and comparing need no
// separate check.
QString NameOf(const ScreeningProfile& p) { return QString::fromStdString(p.Name.value_or("")); }

bool SameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

// The listed items, the Custom entry, the guard while a profile is copied in, and the name box.
struct ScreeningRulesViewModel::ProfilesState {
    // In display order, as LoadProfiles builds it; the Custom entry is last.
    QList<ProfileItem*> Items;
    // May be null, when an index outside the list is set, so readers check it first.
    ProfileItem* Selected = nullptr;
    // One object for the life of the rules; its item is found by this address, not by its name.
    std::shared_ptr<ScreeningProfile> Custom;
    // While set, MarkCustomPreset leaves the selection alone.
    bool Applying = false;
    bool IsNameVisible = false, IsScreeningVisible = false;
    QString NameInput, NameError;
    // Each stays null until its property is first read, so code that touches one directly has to
    // check it.
    std::unique_ptr<Command> SaveCmd, ConfirmSaveCmd, CancelSaveCmd, DeleteCmd, ResetThresholdsCmd, OpenScreeningCmd,
        CloseScreeningCmd;
};

ScreeningRulesViewModel::ScreeningRulesViewModel(std::unique_ptr<ScreeningRulesHost> host, QObject* parent)
    : ObservableObject(parent), host_(std::move(host)), profiles_(std::make_unique<ProfilesState>()) {
    const int saved = AppSettings::Current().RejectFor;
    // Only the four known bits count. A saved 21 gives 5, which is roundness and clouds; a saved 0
    // or 16 has none of them, so the default of all four stays and at least one kind is always
    // ticked.
    if ((saved & 15) != 0) rejectFor_ = saved & 15;
    StartProfiles();
}

// Defined here because ProfilesState, Command and the host are only declared in the header, and
// unique_ptr needs the complete types to destroy them.
ScreeningRulesViewModel::~ScreeningRulesViewModel() = default;

Command* ScreeningRulesViewModel::MakeCommand(std::unique_ptr<Command>& slot, std::function<void(const QVariant&)> handler,
                                              std::function<bool(const QVariant&)> can) {
    // Made on the first request and returned again afterwards, so the pointer stays the same, as
    // the CONSTANT properties promise. Later handlers are ignored; the slot keeps ownership.
    if (!slot) slot = std::make_unique<Command>(std::move(handler), std::move(can));
    return slot.get();
}

QList<ProfileItem*> ScreeningRulesViewModel::Profiles() const { return profiles_->Items; }
ProfileItem* ScreeningRulesViewModel::SelectedProfile() const { return profiles_->Selected; }
// Gives -1 when nothing is selected.
int ScreeningRulesViewModel::SelectedProfileIndex() const { return int(profiles_->Items.indexOf(profiles_->Selected)); }
void ScreeningRulesViewModel::SetSelectedProfileIndex(int index) {
    // An index outside the list, such as the -1 of an empty combo box, clears the selection; the
    // thresholds then stay as they are.
    SetSelectedProfile(index >= 0 && index < profiles_->Items.size() ? profiles_->Items[index] : nullptr);
}
bool ScreeningRulesViewModel::IsProfileNameVisible() const { return profiles_->IsNameVisible; }
QString ScreeningRulesViewModel::ProfileNameInput() const { return profiles_->NameInput; }
QString ScreeningRulesViewModel::ProfileNameError() const { return profiles_->NameError; }
bool ScreeningRulesViewModel::IsScreeningVisible() const { return profiles_->IsScreeningVisible; }

void ScreeningRulesViewModel::SetRejectFor(int bits, bool on) {
    // From 15, unticking clouds (4) leaves 11. From 4 alone it would leave 0, which is refused
    // below.
    const int mask = on ? (rejectFor_ | bits) : (rejectFor_ & ~bits);
    // Worked out before rejectFor_ is overwritten, as the comparison needs the old mask.
    const bool changed = mask != 0 && mask != rejectFor_;
    if (mask == 0) host_->SetStatus(QStringLiteral("At least one kind of problem has to stay ticked."), true);
    else rejectFor_ = mask;
    // Announced also when kept, so an unticked box springs back.
    Raise(Note<Self>{"RejectClouds", &Self::RejectForChanged});
    Raise(Note<Self>{"RejectBrightSky", &Self::RejectForChanged});
    Raise(Note<Self>{"RejectRoundness", &Self::RejectForChanged});
    Raise(Note<Self>{"RejectSoft", &Self::RejectForChanged});
    AppSettings::Current().RejectFor = rejectFor_;
    AppSettings::Current().Save();
    // Judging an unchanged mask again would only replace the refusal above with its own status.
    if (changed) host_->Rejudge();
}

// ---- the list ----

ProfileItem* ScreeningRulesViewModel::ItemOf(const ScreeningProfile* profile) const {
    // Compared by address, so two profiles with equal names or values are still told apart.
    for (ProfileItem* item : profiles_->Items)
        if (item->Profile().get() == profile) return item;
    return nullptr;
}

// Items of profiles that stay listed are kept, so a selection survives a refill.
void ScreeningRulesViewModel::LoadProfiles() {
    // A copy of the built-in list, so adding the saved profiles and Custom does not alter the
    // original.
    std::vector<std::shared_ptr<ScreeningProfile>> order = ScreeningProfile::BuiltIns();
    std::vector<std::shared_ptr<ScreeningProfile>> saved;
    for (const auto& p : AppSettings::Current().Profiles)
        if (p) saved.push_back(p);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted by the collator's language rules without regard to case; names that compare equal
    // keep their order from the settings.
    std::stable_sort(saved.begin(), saved.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(NameOf(*a), NameOf(*b)) < 0; });
    order.insert(order.end(), saved.begin(), saved.end());
    order.push_back(profiles_->Custom);
    QList<ProfileItem*> items;
    for (const auto& p : order) {
        ProfileItem* item = ItemOf(p.get());
        items.append(item ? item : new ProfileItem(p, this));
    }
    // Deletion waits for the event loop, as views may still hold the old items during this call.
    // The selected item is spared even when it is no longer listed, because Selected points to it
    // until the caller picks another.
    for (ProfileItem* old : profiles_->Items)
        if (!items.contains(old) && old != profiles_->Selected) old->deleteLater();
    profiles_->Items = items;
    Raise(Note<Self>{"Profiles", &Self::ProfilesChanged});
}

// At start: the saved profile name, else "Balanced", copied in without a re-judge of its own.
void ScreeningRulesViewModel::StartProfiles() {
    // Has to exist before LoadProfiles, which puts it at the end of the list.
    profiles_->Custom = ScreeningProfile::NewCustom();
    LoadProfiles();
    const auto& saved = AppSettings::Current().ProfileName;
    ProfileItem* pick = nullptr;
    // The saved name has to match exactly, including case; the first match in list order wins.
    for (ProfileItem* item : profiles_->Items)
        if (!item->IsCustom() && saved && item->Profile()->Name == *saved) {
            pick = item;
            break;
        }
    // Reached when no name was saved or when that profile is no longer listed.
    if (!pick)
        for (ProfileItem* item : profiles_->Items)
            if (item->Name() == QLatin1String("Balanced")) {
                pick = item;
                break;
            }
    // Set directly, so OnSelectedProfileChanged does not run and the settings are not written back
    // at start.
    profiles_->Selected = pick;
    if (pick) ApplyProfile(*pick->Profile());
}

void ScreeningRulesViewModel::SetSelectedProfile(ProfileItem* item) {
    SetProperty(profiles_->Selected, item, Note<Self>{"SelectedProfile", &Self::SelectedProfileChanged},
                {.Changed = &Self::OnSelectedProfileChanged});
}

void ScreeningRulesViewModel::OnSelectedProfileChanged() {
    Raise(Note<Self>{"PresetDescription", &Self::SelectedProfileChanged});
    Raise(Note<Self>{"CanDeleteProfile", &Self::SelectedProfileChanged});
    if (profiles_->DeleteCmd) profiles_->DeleteCmd->RaiseCanExecuteChanged();
    // With Custom or nothing selected the current thresholds stay, and the saved name is not
    // touched, so the next start looks for the last named profile.
    if (!profiles_->Selected || profiles_->Selected->IsCustom()) return;
    ApplyProfile(*profiles_->Selected->Profile());
    AppSettings::Current().ProfileName = profiles_->Selected->Profile()->Name.value_or("");
    AppSettings::Current().Save();
    // Asked for even if no setter saw a change, since two profiles may differ only in the two
    // ratios that ApplyProfile copies without a setter.
    host_->Rejudge();
}

QString ScreeningRulesViewModel::PresetDescription() const {
    return profiles_->Selected ? profiles_->Selected->Description() : QString();
}

bool ScreeningRulesViewModel::CanDeleteProfile() const {
    return profiles_->Selected && !profiles_->Selected->IsBuiltIn() && !profiles_->Selected->IsCustom();
}

// Selecting Custom copies nothing in, so the value just changed by hand survives the switch.
void ScreeningRulesViewModel::MarkCustomPreset() {
    if (profiles_->Applying) return;
    if (!profiles_->Selected || !profiles_->Selected->IsCustom()) SetSelectedProfile(ItemOf(profiles_->Custom.get()));
}

// Each setter that really changes a value asks for a re-judge; they coalesce.
void ScreeningRulesViewModel::ApplyProfile(const ScreeningProfile& p) {
    // Without this guard the first setter that changes a value would move the selection from the
    // picked profile to Custom.
    profiles_->Applying = true;
    SetTrailThreshold(p.Trail);
    SetCloudThreshold(p.GlowWarning);
    SetMinAltitude(p.MinAltitude);
    SetDimmerStarsPercent(p.DimmerStarsPercent);
    // These two ratios have no property and no signal, so they are written straight to their
    // fields.
    rigSoftRatio_ = p.RigSoftRatio;
    sessionFwhmRatio_ = p.SessionFwhmRatio;
    SetHaloRatio(p.HaloRatio);
    SetMaxFwhm(p.MaxFwhm);
    SetMaxFwhmInPixels(p.MaxFwhmInPixels);
    profiles_->Applying = false;
}

// The counterpart of ApplyProfile: what is copied here has to be copied back there, or a saved
// profile would not restore it. The kinds of problem that may reject a frame are not part of a
// profile.
std::shared_ptr<ScreeningProfile> ScreeningRulesViewModel::CurrentAsProfile(const QString& name) const {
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

void ScreeningRulesViewModel::SetProfileNameInput(const QString& value) {
    SetProperty(profiles_->NameInput, value, Note<Self>{"ProfileNameInput", &Self::ProfileNameChanged});
}

void ScreeningRulesViewModel::SaveProfile() {
    // A selected saved profile offers its own name, so confirming unchanged overwrites it;
    // otherwise the box starts empty.
    profiles_->NameInput = CanDeleteProfile() ? profiles_->Selected->Name() : QString();
    profiles_->NameError.clear();
    profiles_->IsNameVisible = true;
    // The box's visibility, text and error share one notify signal, so this single announcement
    // refreshes all three.
    Raise(Note<Self>{"IsProfileNameVisible", &Self::ProfileNameChanged});
}

void ScreeningRulesViewModel::CancelSaveProfile() {
    profiles_->IsNameVisible = false;
    Raise(Note<Self>{"IsProfileNameVisible", &Self::ProfileNameChanged});
}

void ScreeningRulesViewModel::ConfirmSaveProfile() {
    const QString name = profiles_->NameInput.trimmed();
    // A refusal leaves the box open with the typed name, and nothing has been saved yet.
    auto refuse = [this](const QString& error) {
        profiles_->NameError = error;
        Raise(Note<Self>{"ProfileNameError", &Self::ProfileNameChanged});
    };
    if (name.isEmpty()) return refuse(QStringLiteral("Give the profile a name."));
    bool builtIn = SameIgnoringCase(name, NameOf(*profiles_->Custom));
    // Both the stored name and the shown label are reserved, whatever their case, so "balanced" is
    // refused.
    for (const auto& p : ScreeningProfile::BuiltIns())
        builtIn = builtIn || SameIgnoringCase(name, NameOf(*p)) || SameIgnoringCase(name, QString::fromStdString(p->Label()));
    if (builtIn) return refuse(QStringLiteral("\"") + name + QStringLiteral("\" is a built-in profile - choose another name."));
    auto& saved = AppSettings::Current().Profiles;
    // Saving under an existing name replaces that profile: " m31 " is trimmed and takes the place
    // of "M31". Empty entries are dropped on the way.
    std::erase_if(saved, [&](const auto& p) { return !p || SameIgnoringCase(NameOf(*p), name); });
    const std::shared_ptr<ScreeningProfile> profile = CurrentAsProfile(name);
    saved.push_back(profile);
    AppSettings::Current().Save();
    profiles_->IsNameVisible = false;
    Raise(Note<Self>{"IsProfileNameVisible", &Self::ProfileNameChanged});
    // The list has to be refilled first, as ItemOf finds the new profile only once it has an item.
    // Selecting it then also saves its name for the next start.
    LoadProfiles();
    SetSelectedProfile(ItemOf(profile.get()));
    host_->SetStatus(QStringLiteral("Saved screening profile \"") + name + QStringLiteral("\"."), false);
}

void ScreeningRulesViewModel::DeleteProfile() {
    if (!CanDeleteProfile()) return;
    // The action may run after the selection has changed, so it keeps the profile itself instead
    // of reading Selected again.
    const std::shared_ptr<ScreeningProfile> profile = profiles_->Selected->Profile();
    const QString name = NameOf(*profile);
    host_->RequestConfirm(QStringLiteral("Delete the profile \"") + name + QStringLiteral("\"?"),
                          QStringLiteral("Its thresholds stay in use until you pick another profile."),
                          [this, profile, name] {
                              // Removes by address, so nothing happens if the profile has been
                              // replaced in the meantime.
                              std::erase(AppSettings::Current().Profiles, profile);
                              AppSettings::Current().Save();
                              LoadProfiles();
                              // The thresholds stay as they are.
                              profiles_->Applying = true;
                              // Custom's selection handler returns before ApplyProfile, which is
                              // what leaves the thresholds in use.
                              SetSelectedProfile(ItemOf(profiles_->Custom.get()));
                              profiles_->Applying = false;
                              host_->SetStatus(QStringLiteral("Deleted screening profile \"") + name + QStringLiteral("\"."), false);
                          },
                          QStringLiteral("Delete"), true);
}

// Goes through the profile, so every threshold is reset at once; the ticked kinds of problem stay
// as they are.
void ScreeningRulesViewModel::ResetThresholds() {
    for (ProfileItem* item : profiles_->Items)
        if (item->Name() == QLatin1String("Balanced")) {
            // Picked again after a change by hand, so its thresholds are copied in anew.
            if (item == profiles_->Selected) OnSelectedProfileChanged();
            else SetSelectedProfile(item);
            return;
        }
}

void ScreeningRulesViewModel::SetIsScreeningVisible(bool value) {
    SetProperty(profiles_->IsScreeningVisible, value, Note<Self>{"IsScreeningVisible", &Self::IsScreeningVisibleChanged});
}

Command* ScreeningRulesViewModel::SaveProfileCommand() { return MakeCommand(profiles_->SaveCmd, [this](const QVariant&) { SaveProfile(); }); }
Command* ScreeningRulesViewModel::ConfirmSaveProfileCommand() {
    return MakeCommand(profiles_->ConfirmSaveCmd, [this](const QVariant&) { ConfirmSaveProfile(); });
}
Command* ScreeningRulesViewModel::CancelSaveProfileCommand() {
    return MakeCommand(profiles_->CancelSaveCmd, [this](const QVariant&) { CancelSaveProfile(); });
}
Command* ScreeningRulesViewModel::DeleteProfileCommand() {
    // The only command here with a condition; OnSelectedProfileChanged has it checked again
    // whenever the selection changes.
    return MakeCommand(profiles_->DeleteCmd, [this](const QVariant&) { DeleteProfile(); },
                       [this](const QVariant&) { return CanDeleteProfile(); });
}
Command* ScreeningRulesViewModel::ResetThresholdsCommand() {
    return MakeCommand(profiles_->ResetThresholdsCmd, [this](const QVariant&) { ResetThresholds(); });
}
Command* ScreeningRulesViewModel::OpenScreeningCommand() {
    return MakeCommand(profiles_->OpenScreeningCmd, [this](const QVariant&) { SetIsScreeningVisible(true); });
}
Command* ScreeningRulesViewModel::CloseScreeningCommand() {
    return MakeCommand(profiles_->CloseScreeningCmd, [this](const QVariant&) { SetIsScreeningVisible(false); });
}

}  // namespace halvora::app
