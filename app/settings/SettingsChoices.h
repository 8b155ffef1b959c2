#pragma once
// What the settings window edits besides the main view model's own members: the start-up and
// next-step switches, the FITS viewer choice, the temporary folder, the stored-stack count, the
// accelerator, scanning options, the AI model and the outside programs' rows. Every change is
// written to app.json at once; nothing waits for the window to close.
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "base/AppSettings.h"
#include "shell/ObservableObject.h"
#include "viewmodels/StarNetAstroSetting.h"

namespace halvora::app {

class SettingsChoices : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList UiScaleOptions READ UiScaleOptions CONSTANT)
    Q_PROPERTY(bool ShowWelcomeOnStartup READ ShowWelcomeOnStartup WRITE SetShowWelcomeOnStartup NOTIFY ShowWelcomeOnStartupChanged)
    Q_PROPERTY(bool ShowNextStepsSetting READ ShowNextStepsSetting WRITE SetShowNextStepsSetting NOTIFY ShowNextStepsSettingChanged)
    Q_PROPERTY(bool FitsViewerDefault READ FitsViewerDefault CONSTANT)
    Q_PROPERTY(bool CanRegisterFitsViewer READ CanRegisterFitsViewer CONSTANT)
    Q_PROPERTY(QString FitsViewerHelp READ FitsViewerHelp CONSTANT)
    Q_PROPERTY(QString FitsViewerNote READ FitsViewerNote NOTIFY FitsViewerNoteChanged)
    Q_PROPERTY(QString TemporaryFolderText READ TemporaryFolderText NOTIFY TemporaryFolderChanged)
    Q_PROPERTY(QString TemporaryFolderNote READ TemporaryFolderNote NOTIFY TemporaryFolderChanged)
    Q_PROPERTY(bool TemporaryFolderIsCustom READ TemporaryFolderIsCustom NOTIFY TemporaryFolderChanged)
    Q_PROPERTY(QString TemporaryFolderProblem READ TemporaryFolderProblem NOTIFY TemporaryFolderChanged)
    Q_PROPERTY(QVariantList KeptRecentStackChoices READ KeptRecentStackChoices CONSTANT)
    Q_PROPERTY(int KeptRecentStacks READ KeptRecentStacks WRITE SetKeptRecentStacks NOTIFY KeptRecentStacksChanged)
    Q_PROPERTY(bool HasGpuAccelerator READ HasGpuAccelerator CONSTANT)
    Q_PROPERTY(QString StackGpuLabel READ StackGpuLabel CONSTANT)
    Q_PROPERTY(bool LoadStoredScansAtStart READ LoadStoredScansAtStart WRITE SetLoadStoredScansAtStart NOTIFY LoadStoredScansAtStartChanged)
    Q_PROPERTY(bool AiFeatures READ AiFeatures CONSTANT)
    Q_PROPERTY(bool UseCnn READ UseCnn WRITE SetUseCnn NOTIFY UseCnnChanged)
    Q_PROPERTY(QStringList CnnModels READ CnnModels CONSTANT)
    Q_PROPERTY(bool HasSeveralCnnModels READ HasSeveralCnnModels CONSTANT)
    Q_PROPERTY(QString SelectedCnnModel READ SelectedCnnModel WRITE SetSelectedCnnModel NOTIFY SelectedCnnModelChanged)
    Q_PROPERTY(QStringList StarRemovalChoices READ StarRemovalChoices CONSTANT)
    Q_PROPERTY(QStringList NoiseReductionChoices READ NoiseReductionChoices CONSTANT)
    Q_PROPERTY(halvora::app::OutsideToolSettings* Tools READ Tools CONSTANT)
    Q_PROPERTY(QString Licensor READ Licensor CONSTANT)
    Q_PROPERTY(QString SaveProblem READ SaveProblem NOTIFY SaveProblemChanged)

public:
    explicit SettingsChoices(QObject* parent = nullptr);
    ~SettingsChoices() override;

    static QVariantList UiScaleOptions();
    bool ShowWelcomeOnStartup() const { return settings_.ShowWelcome; }
    void SetShowWelcomeOnStartup(bool value);
    bool ShowNextStepsSetting() const { return settings_.ShowNextSteps; }
    void SetShowNextStepsSetting(bool value);

    // Registering as the FITS handler is not something this desktop lets a program do for itself.
    bool FitsViewerDefault() const { return false; }
    bool CanRegisterFitsViewer() const;
    QString FitsViewerHelp() const;
    QString FitsViewerNote() const { return fitsViewerNote_; }
    Q_INVOKABLE void ToggleFitsViewer();

    QString TemporaryFolderText() const { return temporaryFolderText_; }
    QString TemporaryFolderNote() const { return temporaryFolderNote_; }
    bool TemporaryFolderIsCustom() const { return !settings_.TemporaryFolder.value_or(std::string()).empty(); }
    QString TemporaryFolderProblem() const { return temporaryFolderProblem_; }
    // None: back to the system's folder. A folder that fails its write test is reported and the
    // folder in force stays.
    void SetTemporaryFolder(const std::optional<std::string>& folder);
    Q_INVOKABLE void ChooseTemporaryFolder(const QUrl& folder);
    Q_INVOKABLE void ResetTemporaryFolder() { SetTemporaryFolder(std::nullopt); }
    Q_INVOKABLE void RefreshTemporaryFolder();

    static QVariantList KeptRecentStackChoices();
    int KeptRecentStacks() const { return settings_.KeptRecentStacks; }
    void SetKeptRecentStacks(int value);

    bool HasGpuAccelerator() const { return hasGpu_; }
    QString StackGpuLabel() const { return gpuLabel_; }
    static QString GpuLabelOf(const std::optional<std::string>& deviceName);

    bool LoadStoredScansAtStart() const { return settings_.LoadStoredScansAtStart; }
    void SetLoadStoredScansAtStart(bool value);
    // No network model ships with the program yet.
    bool AiFeatures() const { return false; }
    bool UseCnn() const { return settings_.UseCnn; }
    void SetUseCnn(bool value);
    QStringList CnnModels() const { return {}; }
    bool HasSeveralCnnModels() const { return CnnModels().size() > 1; }
    QString SelectedCnnModel() const { return QString::fromStdString(settings_.CnnModel.value_or(std::string())); }
    void SetSelectedCnnModel(const QString& value);

    static QStringList StarRemovalChoices();
    static QStringList NoiseReductionChoices();
    OutsideToolSettings* Tools() { return &tools_; }
    // Who makes StarNet2 and DeepSNR, for the licence window.
    static QString Licensor();
    // Why the last change could not be written to app.json; empty after a good write.
    QString SaveProblem() const { return saveProblem_; }

signals:
    void ShowWelcomeOnStartupChanged();
    void ShowNextStepsSettingChanged();
    void FitsViewerNoteChanged();
    void TemporaryFolderChanged();
    void KeptRecentStacksChanged();
    void LoadStoredScansAtStartChanged();
    void UseCnnChanged();
    void SelectedCnnModelChanged();
    void SaveProblemChanged();

private:
    int temporaryFolderListener_ = 0;
    // Writes app.json; a failed write is shown in the window, so a lost setting is never silent.
    void Save();
    template <typename T, typename Signal>
    void Store(T& member, const T& value, Signal changed) {
        if (member == value) return;
        member = value;
        Save();
        emit(this->*changed)();
    }

    AppSettings& settings_;
    QString fitsViewerNote_, saveProblem_;
    QString temporaryFolderText_, temporaryFolderNote_, temporaryFolderProblem_;
    bool hasGpu_ = false;
    QString gpuLabel_;
    OutsideToolSettings tools_;
};

}  // namespace halvora::app
