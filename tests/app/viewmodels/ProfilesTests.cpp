// Screening profiles and the kinds of problem that may reject a frame: the start-up choice, the
// Custom entry after a change by hand, saving and its refusals, deleting, and the reject-for mask.
// The rules are made on their own, on a host that keeps what the window would show.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "screening/ProfileItem.h"
#include "shell/Command.h"
#include "ScreeningRulesFakes.h"

namespace halvora::app {
namespace {

class ProfilesTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = AppSettings::Current();
        AppSettings& settings = AppSettings::Current();
        settings.Profiles.clear();
        settings.ProfileName.reset();
        settings.RejectFor = 15;
        Start();
    }
    // The profiles and reject-for mask changed here are the whole process's: later tests must
    // meet the settings they started with.
    void TearDown() override {
        rules_.reset();
        AppSettings::Current() = saved_;
    }
    // New rules, as at a start of the program.
    void Start() {
        rules_ = std::make_unique<rules_fakes::FakeRules>();
        vm_ = &rules_->Model;
        host_ = rules_->Host.get();
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> out;
        for (const ProfileItem* p : vm_->Profiles()) out.push_back(p->Label().toStdString());
        return out;
    }
    bool Save(const QString& name) {
        vm_->SaveProfileCommand()->execute();
        vm_->SetProfileNameInput(name);
        vm_->ConfirmSaveProfileCommand()->execute();
        return !vm_->IsProfileNameVisible();
    }
    std::unique_ptr<rules_fakes::FakeRules> rules_;
    AppSettings saved_;
    ScreeningRulesViewModel* vm_ = nullptr;
    rules_fakes::HostState* host_ = nullptr;
};

TEST_F(ProfilesTest, StartsOnBalancedAndChangesByHandSelectCustom) {
    ASSERT_NE(vm_->SelectedProfile(), nullptr);
    EXPECT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("Balanced"));
    EXPECT_FALSE(vm_->CanDeleteProfile());
    EXPECT_EQ(vm_->Profiles().size(), 4);
    EXPECT_TRUE(vm_->Profiles().back()->IsCustom());
    // The unit of an unset FWHM ceiling is no change by hand.
    vm_->SetMaxFwhmInPixels(true);
    EXPECT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("Balanced"));
    vm_->SetTrailPercentLimit(16.3);
    EXPECT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("Balanced"));
    vm_->SetTrailPercentLimit(17);
    EXPECT_DOUBLE_EQ(vm_->TrailThreshold(), 0.1557);
    EXPECT_TRUE(vm_->SelectedProfile()->IsCustom());
    EXPECT_EQ(vm_->PresetDescription(), QStringLiteral("Custom - thresholds changed by hand. Save them as a profile to keep them."));
    // Back to the defaults.
    vm_->ResetThresholdsCommand()->execute();
    EXPECT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("Balanced"));
    EXPECT_DOUBLE_EQ(vm_->TrailThreshold(), 0.15);
    EXPECT_EQ(AppSettings::Current().ProfileName.value_or(""), "Balanced");
}

// A new choice announces its description and whether it can be deleted, then the delete command
// asks again, before the choice's own notification.
TEST_F(ProfilesTest, PickingAProfileAnnouncesItsDescriptionAndDeleteFirst) {
    std::vector<std::string> events;
    const std::vector<std::string> watched = {"PresetDescription", "CanDeleteProfile", "notify DeleteProfileCommand",
                                              "SelectedProfile"};
    auto keep = [&](const QString& entry) {
        if (std::find(watched.begin(), watched.end(), entry.toStdString()) != watched.end())
            events.push_back(entry.toStdString());
    };
    QObject::connect(vm_, &ObservableObject::PropertyChanged, keep);
    QObject::connect(vm_->DeleteProfileCommand(), &Command::CanExecuteChanged,
                     [&] { keep(QStringLiteral("notify DeleteProfileCommand")); });
    for (const int index : {0, int(vm_->Profiles().size()) - 1}) {
        events.clear();
        vm_->SetSelectedProfileIndex(index);
        EXPECT_EQ(events, watched) << index;
    }
}

TEST_F(ProfilesTest, PickingABuiltInStoresItsNameAndJudgesAgain) {
    // Each start makes new profile items: they are looked up again every time.
    const int count = int(vm_->Profiles().size());
    for (int index = 0; index < count; ++index) {
        const ProfileItem* profile = vm_->Profiles()[index];
        if (profile->IsCustom() || profile == vm_->SelectedProfile()) continue;
        const QString name = profile->Name();
        SCOPED_TRACE(name.toStdString());
        vm_->SetSelectedProfileIndex(index);
        // Picked again from Custom with its thresholds already in place, the pick alone judges again.
        vm_->SetSelectedProfileIndex(count - 1);
        ASSERT_TRUE(vm_->SelectedProfile()->IsCustom());
        const int rejudges = host_->Rejudges;
        vm_->SetSelectedProfileIndex(index);
        EXPECT_EQ(host_->Rejudges - rejudges, 1);
        // The stored file names it, and the next start picks it.
        const AppSettings stored = AppSettings::LoadFrom(AppSettings::FilePath());
        EXPECT_EQ(stored.ProfileName, std::optional<std::string>(name.toStdString()));
        Start();
        ASSERT_NE(vm_->SelectedProfile(), nullptr);
        EXPECT_EQ(vm_->SelectedProfile()->Name(), name);
    }
}

TEST_F(ProfilesTest, PickingCustomChangesNothing) {
    vm_->SetCloudThreshold(0.5);
    vm_->SetSelectedProfileIndex(0);  // a built-in
    const double trail = vm_->TrailThreshold(), cloud = vm_->CloudThreshold();
    const std::string saved = AppSettings::Current().ProfileName.value_or("");
    vm_->SetSelectedProfileIndex(int(vm_->Profiles().size()) - 1);
    EXPECT_TRUE(vm_->SelectedProfile()->IsCustom());
    EXPECT_EQ(vm_->TrailThreshold(), trail);
    EXPECT_EQ(vm_->CloudThreshold(), cloud);
    EXPECT_EQ(AppSettings::Current().ProfileName.value_or(""), saved);
}

TEST_F(ProfilesTest, SavingRefusesEmptyAndBuiltInNames) {
    const QString builtIn = QStringLiteral(" is a built-in profile - choose another name.");
    const std::pair<const char*, QString> refused[] = {
        {"   ", QStringLiteral("Give the profile a name.")},
        {"balanced (default)", QStringLiteral("\"balanced (default)\"") + builtIn},
        {"CUSTOM", QStringLiteral("\"CUSTOM\"") + builtIn},
        {" perfect ", QStringLiteral("\"perfect\"") + builtIn},
    };
    for (const auto& [name, error] : refused) {
        EXPECT_FALSE(Save(QString::fromUtf8(name))) << name;
        EXPECT_EQ(vm_->ProfileNameError(), error) << name;
        vm_->CancelSaveProfileCommand()->execute();
    }
    EXPECT_TRUE(AppSettings::Current().Profiles.empty());
}

TEST_F(ProfilesTest, SavingTwiceKeepsOneAndDeletingKeepsTheThresholds) {
    vm_->SetMinAltitude(33);
    ASSERT_TRUE(Save(QStringLiteral("Windy")));
    vm_->SetMinAltitude(35);
    ASSERT_TRUE(Save(QStringLiteral("windy")));
    ASSERT_EQ(AppSettings::Current().Profiles.size(), 1u);
    EXPECT_EQ(AppSettings::Current().Profiles[0]->MinAltitude, 35);
    EXPECT_EQ(host_->Status, QStringLiteral("Saved screening profile \"windy\"."));
    ASSERT_NE(vm_->SelectedProfile(), nullptr);
    EXPECT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("windy"));
    EXPECT_TRUE(vm_->CanDeleteProfile());
    EXPECT_TRUE(vm_->DeleteProfileCommand()->CanExecute());
    // Saved profiles sit between the built-ins and Custom.
    EXPECT_EQ(vm_->Profiles().size(), 5);
    EXPECT_EQ(vm_->Profiles()[3]->Name(), QStringLiteral("windy"));
    // Saving again starts from the selected profile's name.
    vm_->SaveProfile();
    EXPECT_EQ(vm_->ProfileNameInput(), QStringLiteral("windy"));
    vm_->CancelSaveProfile();

    vm_->DeleteProfileCommand()->execute();
    ASSERT_TRUE(host_->ConfirmVisible);
    EXPECT_EQ(host_->ConfirmTitle, QStringLiteral("Delete the profile \"windy\"?"));
    host_->Confirm();
    EXPECT_TRUE(AppSettings::Current().Profiles.empty());
    EXPECT_TRUE(vm_->SelectedProfile()->IsCustom());
    EXPECT_DOUBLE_EQ(vm_->MinAltitude(), 35);
    EXPECT_EQ(host_->Status, QStringLiteral("Deleted screening profile \"windy\"."));
    EXPECT_EQ(vm_->Profiles().size(), 4);
}

TEST_F(ProfilesTest, TheLastKindOfProblemStaysTicked) {
    vm_->SetRejectSoft(false);
    vm_->SetRejectClouds(false);
    vm_->SetRejectBrightSky(false);
    EXPECT_EQ(AppSettings::Current().RejectFor, 1);
    EXPECT_FALSE(host_->StatusIsError);
    vm_->SetRejectRoundness(false);
    EXPECT_TRUE(vm_->RejectRoundness());
    EXPECT_TRUE(host_->StatusIsError);
    EXPECT_EQ(host_->Status, QStringLiteral("At least one kind of problem has to stay ticked."));
    EXPECT_EQ(AppSettings::Current().RejectFor, 1);
    vm_->SetRejectClouds(true);
    EXPECT_EQ(AppSettings::Current().RejectFor, 5);
    EXPECT_EQ(int(vm_->CurrentSettings().RejectFor), 5);
}

TEST_F(ProfilesTest, ASavedNameIsPickedAtStart) {
    vm_->SetMinAltitude(12);
    ASSERT_TRUE(Save(QStringLiteral("Low")));
    Start();
    ASSERT_NE(vm_->SelectedProfile(), nullptr);
    EXPECT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("Low"));
    EXPECT_DOUBLE_EQ(vm_->MinAltitude(), 12);
}

// The rules' settings carry the ten choices of the window and the profile; every other threshold
// keeps its default.
TEST_F(ProfilesTest, TheRulesSettingsCarryTheTenChoices) {
    struct Field {
        const char* Name;
        double (*Of)(const engine::RuleSettings&);
        double Balanced, Changed;
    };
    const Field fields[] = {
        {"TrailThreshold", [](const engine::RuleSettings& s) { return s.TrailThreshold; }, 0.15, 0.2},
        {"CloudThreshold", [](const engine::RuleSettings& s) { return s.CloudThreshold; }, 0.2, 0.3},
        {"MinAltitude", [](const engine::RuleSettings& s) { return s.MinAltitude; }, 20, 12},
        {"HaloRatioLimit", [](const engine::RuleSettings& s) { return s.HaloRatioLimit; }, 1.2, 1.5},
        {"DimmerStarsFraction", [](const engine::RuleSettings& s) { return s.DimmerStarsFraction; }, 0.2, 0.35},
        {"MaxFwhm", [](const engine::RuleSettings& s) { return s.MaxFwhm; }, 0, 4.5},
        {"MaxFwhmInPixels", [](const engine::RuleSettings& s) { return double(s.MaxFwhmInPixels); }, 0, 1},
        {"RejectFor", [](const engine::RuleSettings& s) { return double(int(s.RejectFor)); }, 15, 6},
        // From the profile: Balanced's, then Perfect's.
        {"RigSoftRatio", [](const engine::RuleSettings& s) { return s.RigSoftRatio; }, 1.6, 1.25},
        {"SessionFwhmRatio", [](const engine::RuleSettings& s) { return s.SessionFwhmRatio; }, 1.3, 1.2},
    };
    const engine::RuleSettings balanced = vm_->CurrentSettings();
    for (const Field& f : fields) EXPECT_DOUBLE_EQ(f.Of(balanced), f.Balanced) << f.Name;

    vm_->SetSelectedProfileIndex(0);  // Perfect only
    ASSERT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("Perfect"));
    EXPECT_DOUBLE_EQ(vm_->CurrentSettings().RigSoftRatio, 1.25);
    EXPECT_DOUBLE_EQ(vm_->CurrentSettings().SessionFwhmRatio, 1.2);
    vm_->SetTrailThreshold(0.2);
    vm_->SetCloudThreshold(0.3);
    vm_->SetMinAltitude(12);
    vm_->SetHaloRatio(1.5);
    vm_->SetDimmerStarsPercent(35);
    vm_->SetMaxFwhm(4.5);
    vm_->SetMaxFwhmInPixels(true);
    vm_->SetRejectRoundness(false);
    vm_->SetRejectBrightSky(false);
    const engine::RuleSettings changed = vm_->CurrentSettings();
    for (const Field& f : fields) EXPECT_DOUBLE_EQ(f.Of(changed), f.Changed) << f.Name;

    // Every other field keeps its default.
    const engine::RuleSettings defaults;
    EXPECT_EQ(changed.SharpTrailFactor, defaults.SharpTrailFactor);
    EXPECT_EQ(changed.MinGhostStrength, defaults.MinGhostStrength);
    EXPECT_EQ(changed.MaxShapeDeviation, defaults.MaxShapeDeviation);
    EXPECT_EQ(changed.MinSessionFrames, defaults.MinSessionFrames);
    EXPECT_EQ(changed.MinRigFrames, defaults.MinRigFrames);
    EXPECT_EQ(changed.FocusDriftRatio, defaults.FocusDriftRatio);
    EXPECT_EQ(changed.SoftFwhmArcsec, defaults.SoftFwhmArcsec);
}

TEST_F(ProfilesTest, AnUnknownSavedNameStartsOnBalanced) {
    AppSettings::Current().ProfileName = std::string("Gone");
    Start();
    ASSERT_NE(vm_->SelectedProfile(), nullptr);
    EXPECT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("Balanced"));
    EXPECT_DOUBLE_EQ(vm_->TrailThreshold(), 0.15);
    AppSettings::Current().ProfileName.reset();
}

TEST_F(ProfilesTest, TheSavedKindsOfProblemAreItsLowFourBits) {
    struct Case {
        int saved;
        bool roundness, soft, clouds, brightSky;
    };
    const Case cases[] = {
        {0, true, true, true, true},     // none ticked is no choice: the default stays
        {16, true, true, true, true},    // nothing in the low four bits
        {3, true, true, false, false},
        {4 | 32, false, false, true, false},
        {8, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        AppSettings::Current().RejectFor = c.saved;
        Start();
        EXPECT_EQ(vm_->RejectRoundness(), c.roundness);
        EXPECT_EQ(vm_->RejectSoft(), c.soft);
        EXPECT_EQ(vm_->RejectClouds(), c.clouds);
        EXPECT_EQ(vm_->RejectBrightSky(), c.brightSky);
    }
    // The suites after this one judge with every kind of problem.
    AppSettings::Current().RejectFor = 15;
}

}  // namespace
}  // namespace halvora::app

namespace halvora::app {
namespace {

// A profile saved from the screen comes back, after a restart that reads app.json afresh, with
// all ten thresholds it holds: the eight of the window and the two it took from the profile
// chosen before.
TEST_F(ProfilesTest, ASavedProfileBringsBackAllTenThresholdsAfterARestart) {
    vm_->SetSelectedProfileIndex(0);  // Perfect only: its own rig and session softness limits
    vm_->SetTrailThreshold(0.22);
    vm_->SetCloudThreshold(0.31);
    vm_->SetMinAltitude(27);
    vm_->SetDimmerStarsPercent(13.5);
    vm_->SetHaloRatio(1.45);
    vm_->SetMaxFwhm(3.25);
    vm_->SetMaxFwhmInPixels(true);
    const engine::RuleSettings before = vm_->CurrentSettings();
    ASSERT_TRUE(Save(QStringLiteral("Mine \u00e9")));

    // A new start: the settings as the file holds them, nothing of the objects that saved them.
    AppSettings& settings = AppSettings::Current();
    settings = AppSettings::LoadFrom(AppSettings::FilePath());
    ASSERT_EQ(settings.Profiles.size(), 1u);
    const ScreeningProfile& stored = *settings.Profiles[0];
    EXPECT_EQ(stored.Name, std::string("Mine \xC3\xA9"));
    EXPECT_EQ(stored.Trail, 0.22);
    EXPECT_EQ(stored.GlowWarning, 0.31);
    EXPECT_EQ(stored.MinAltitude, 27);
    EXPECT_EQ(stored.DimmerStarsPercent, 13.5);
    EXPECT_EQ(stored.RigSoftRatio, 1.25);
    EXPECT_EQ(stored.SessionFwhmRatio, 1.2);
    EXPECT_EQ(stored.HaloRatio, 1.45);
    EXPECT_EQ(stored.MaxFwhm, 3.25);
    EXPECT_TRUE(stored.MaxFwhmInPixels);
    EXPECT_FALSE(stored.IsBuiltIn || stored.IsCustom || stored.BuiltInLabel || stored.BuiltInDescription);
    EXPECT_EQ(settings.ProfileName, std::string("Mine \xC3\xA9"));
    Start();
    ASSERT_NE(vm_->SelectedProfile(), nullptr);
    EXPECT_EQ(vm_->SelectedProfile()->Name(), QStringLiteral("Mine \u00e9"));
    const engine::RuleSettings after = vm_->CurrentSettings();
    EXPECT_EQ(after.TrailThreshold, before.TrailThreshold);
    EXPECT_EQ(after.CloudThreshold, before.CloudThreshold);
    EXPECT_EQ(after.MinAltitude, before.MinAltitude);
    EXPECT_EQ(after.DimmerStarsFraction, before.DimmerStarsFraction);
    EXPECT_EQ(after.RigSoftRatio, before.RigSoftRatio);
    EXPECT_EQ(after.SessionFwhmRatio, before.SessionFwhmRatio);
    EXPECT_EQ(after.HaloRatioLimit, before.HaloRatioLimit);
    EXPECT_EQ(after.MaxFwhm, before.MaxFwhm);
    EXPECT_EQ(after.MaxFwhmInPixels, before.MaxFwhmInPixels);
}

}  // namespace
}  // namespace halvora::app
