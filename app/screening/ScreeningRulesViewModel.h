#pragma once
// The screening rules: the thresholds a frame is judged by, the kinds of problem that may reject
// it, and the screening profiles (three built-in ones, the user's saved ones and the Custom entry
// that stands for thresholds changed by hand), with the screening card's visibility. The window
// judges the frames by CurrentSettings(); every real change asks it through ScreeningRulesHost to
// judge them again, and while a threshold slider is held only once, when it is let go.
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "base/ScreeningProfile.h"
#include "measure/RuleSettings.h"
#include "shell/DefaultValues.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class Command;
class ProfileItem;
class ScreeningRulesHost;

class ScreeningRulesViewModel : public ObservableObject, public IDefaultValues {
    Q_OBJECT
    Q_INTERFACES(halvora::app::IDefaultValues)
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes the screening rules.")
    Q_MOC_INCLUDE("screening/ProfileItem.h")
    Q_MOC_INCLUDE("shell/Command.h")
    // Thresholds (ScreeningRulesThresholds.cpp).
    Q_PROPERTY(double TrailThreshold READ TrailThreshold WRITE SetTrailThreshold NOTIFY TrailThresholdChanged)
    Q_PROPERTY(double TrailPercentLimit READ TrailPercentLimit WRITE SetTrailPercentLimit NOTIFY TrailPercentLimitChanged)
    Q_PROPERTY(double CloudThreshold READ CloudThreshold WRITE SetCloudThreshold NOTIFY CloudThresholdChanged)
    Q_PROPERTY(double MinAltitude READ MinAltitude WRITE SetMinAltitude NOTIFY MinAltitudeChanged)
    Q_PROPERTY(double HaloRatio READ HaloRatio WRITE SetHaloRatio NOTIFY HaloRatioChanged)
    Q_PROPERTY(double DimmerStarsPercent READ DimmerStarsPercent WRITE SetDimmerStarsPercent NOTIFY DimmerStarsPercentChanged)
    Q_PROPERTY(double MaxFwhm READ MaxFwhm WRITE SetMaxFwhm NOTIFY MaxFwhmChanged)
    Q_PROPERTY(bool MaxFwhmInPixels READ MaxFwhmInPixels WRITE SetMaxFwhmInPixels NOTIFY MaxFwhmInPixelsChanged)
    Q_PROPERTY(bool MaxFwhmInArcsec READ MaxFwhmInArcsec WRITE SetMaxFwhmInArcsec NOTIFY MaxFwhmInArcsecChanged)
    Q_PROPERTY(QString MaxFwhmText READ MaxFwhmText NOTIFY MaxFwhmTextChanged)
    // Kinds of problem that may reject a frame, and screening profiles (ScreeningRulesViewModel.cpp).
    Q_PROPERTY(bool RejectRoundness READ RejectRoundness WRITE SetRejectRoundness NOTIFY RejectForChanged)
    Q_PROPERTY(bool RejectSoft READ RejectSoft WRITE SetRejectSoft NOTIFY RejectForChanged)
    Q_PROPERTY(bool RejectClouds READ RejectClouds WRITE SetRejectClouds NOTIFY RejectForChanged)
    Q_PROPERTY(bool RejectBrightSky READ RejectBrightSky WRITE SetRejectBrightSky NOTIFY RejectForChanged)
    Q_PROPERTY(QList<halvora::app::ProfileItem*> Profiles READ Profiles NOTIFY ProfilesChanged)
    Q_PROPERTY(halvora::app::ProfileItem* SelectedProfile READ SelectedProfile WRITE SetSelectedProfile NOTIFY SelectedProfileChanged)
    Q_PROPERTY(int SelectedProfileIndex READ SelectedProfileIndex WRITE SetSelectedProfileIndex NOTIFY SelectedProfileChanged)
    Q_PROPERTY(QString PresetDescription READ PresetDescription NOTIFY SelectedProfileChanged)
    Q_PROPERTY(bool CanDeleteProfile READ CanDeleteProfile NOTIFY SelectedProfileChanged)
    Q_PROPERTY(bool IsProfileNameVisible READ IsProfileNameVisible NOTIFY ProfileNameChanged)
    Q_PROPERTY(QString ProfileNameInput READ ProfileNameInput WRITE SetProfileNameInput NOTIFY ProfileNameChanged)
    Q_PROPERTY(QString ProfileNameError READ ProfileNameError NOTIFY ProfileNameChanged)
    Q_PROPERTY(bool IsScreeningVisible READ IsScreeningVisible WRITE SetIsScreeningVisible NOTIFY IsScreeningVisibleChanged)
    Q_PROPERTY(halvora::app::Command* SaveProfileCommand READ SaveProfileCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ConfirmSaveProfileCommand READ ConfirmSaveProfileCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CancelSaveProfileCommand READ CancelSaveProfileCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* DeleteProfileCommand READ DeleteProfileCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ResetThresholdsCommand READ ResetThresholdsCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* OpenScreeningCommand READ OpenScreeningCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CloseScreeningCommand READ CloseScreeningCommand CONSTANT)

public:
    // Starts on the saved kinds of problem and the saved profile (else "Balanced"); the host is
    // asked nothing while the rules are made.
    explicit ScreeningRulesViewModel(std::unique_ptr<ScreeningRulesHost> host, QObject* parent = nullptr);
    ~ScreeningRulesViewModel() override;

    // The rules a verdict pass judges by.
    engine::RuleSettings CurrentSettings() const;
    // The "Balanced" value of a threshold slider by property name, for its double-click reset.
    std::optional<double> DefaultOf(const QString& name) const override;
    // The same from `balanced`, or from a new profile when it is none; none for other names.
    static std::optional<double> ThresholdDefault(const QString& name, const ScreeningProfile* balanced);

    // ---- thresholds (ScreeningRulesThresholds.cpp) ----
    double TrailThreshold() const { return trailThreshold_; }
    void SetTrailThreshold(double value);
    double TrailPercentLimit() const;
    void SetTrailPercentLimit(double value);
    double CloudThreshold() const { return cloudThreshold_; }
    void SetCloudThreshold(double value);
    double MinAltitude() const { return minAltitude_; }
    void SetMinAltitude(double value);
    double HaloRatio() const { return haloRatio_; }
    void SetHaloRatio(double value);
    double DimmerStarsPercent() const { return dimmerStarsPercent_; }
    void SetDimmerStarsPercent(double value);
    double MaxFwhm() const { return maxFwhm_; }
    void SetMaxFwhm(double value);
    bool MaxFwhmInPixels() const { return maxFwhmInPixels_; }
    void SetMaxFwhmInPixels(bool value);
    bool MaxFwhmInArcsec() const { return !maxFwhmInPixels_; }
    void SetMaxFwhmInArcsec(bool value) { SetMaxFwhmInPixels(!value); }
    QString MaxFwhmText() const;

    // While a threshold slider is held, changes only mark a re-judge as due; the release runs it
    // once (ScreeningRulesThresholdDrag.cpp).
    Q_INVOKABLE void BeginThresholdDrag();
    Q_INVOKABLE void EndThresholdDrag();
    bool ThresholdDragging() const { return thresholdDrag_; }

    // ---- kinds of problem and screening profiles (ScreeningRulesViewModel.cpp) ----
    bool RejectRoundness() const { return (rejectFor_ & 1) != 0; }
    bool RejectSoft() const { return (rejectFor_ & 2) != 0; }
    bool RejectClouds() const { return (rejectFor_ & 4) != 0; }
    bool RejectBrightSky() const { return (rejectFor_ & 8) != 0; }
    void SetRejectRoundness(bool on) { SetRejectFor(1, on); }
    void SetRejectSoft(bool on) { SetRejectFor(2, on); }
    void SetRejectClouds(bool on) { SetRejectFor(4, on); }
    void SetRejectBrightSky(bool on) { SetRejectFor(8, on); }
    void SetRejectFor(int bits, bool on);
    QList<ProfileItem*> Profiles() const;
    ProfileItem* SelectedProfile() const;
    void SetSelectedProfile(ProfileItem* item);
    int SelectedProfileIndex() const;
    void SetSelectedProfileIndex(int index);
    QString PresetDescription() const;
    bool CanDeleteProfile() const;
    bool IsProfileNameVisible() const;
    QString ProfileNameInput() const;
    void SetProfileNameInput(const QString& value);
    QString ProfileNameError() const;
    bool IsScreeningVisible() const;
    void SetIsScreeningVisible(bool value);
    void ApplyProfile(const ScreeningProfile& profile);
    std::shared_ptr<ScreeningProfile> CurrentAsProfile(const QString& name) const;
    void LoadProfiles();
    void MarkCustomPreset();
    void SaveProfile();
    void ConfirmSaveProfile();
    void CancelSaveProfile();
    void DeleteProfile();
    void ResetThresholds();
    // The item of a profile object in `Profiles`, or none.
    ProfileItem* ItemOf(const ScreeningProfile* profile) const;
    Command* SaveProfileCommand();
    Command* ConfirmSaveProfileCommand();
    Command* CancelSaveProfileCommand();
    Command* DeleteProfileCommand();
    Command* ResetThresholdsCommand();
    Command* OpenScreeningCommand();
    Command* CloseScreeningCommand();

signals:
    void TrailThresholdChanged();
    void TrailPercentLimitChanged();
    void CloudThresholdChanged();
    void MinAltitudeChanged();
    void HaloRatioChanged();
    void DimmerStarsPercentChanged();
    void MaxFwhmChanged();
    void MaxFwhmInPixelsChanged();
    void MaxFwhmInArcsecChanged();
    void MaxFwhmTextChanged();
    void RejectForChanged();
    void ProfilesChanged();
    void SelectedProfileChanged();
    void ProfileNameChanged();
    void IsScreeningVisibleChanged();

private:
    using Self = ScreeningRulesViewModel;
    struct ProfilesState;

    void StartProfiles();
    void OnSelectedProfileChanged();
    void OnThresholdChanged();
    void OnTrailThresholdChanged();
    void OnMaxFwhmInPixelsChanged();
    Command* MakeCommand(std::unique_ptr<Command>& slot, std::function<void(const QVariant&)> handler,
                         std::function<bool(const QVariant&)> can = {});

    std::unique_ptr<ScreeningRulesHost> host_;
    double trailThreshold_ = 0.15, cloudThreshold_ = 0.2, minAltitude_ = 20, haloRatio_ = 1.2;
    double dimmerStarsPercent_ = 20, maxFwhm_ = 0;
    bool maxFwhmInPixels_ = false;
    double rigSoftRatio_ = 1.6, sessionFwhmRatio_ = 1.3;
    int rejectFor_ = 15;
    bool thresholdDrag_ = false, rejudgeDue_ = false;
    // Made with the rules and kept by them (ScreeningRulesViewModel.cpp).
    std::unique_ptr<ProfilesState> profiles_;
};

}  // namespace halvora::app
