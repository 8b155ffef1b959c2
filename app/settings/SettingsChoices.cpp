/*
 * Backs the settings window with the shared AppSettings object. Simple setters go through Store,
 * which ignores an unchanged value and otherwise assigns, saves and then signals. The temporary
 * folder takes its own path: TemporaryFolder checks the choice first, and the display texts are
 * rebuilt afterwards. Save records the outcome of each write in one problem text.
 */
#include "settings/SettingsChoices.h"

#include <cstdio>

#include <QDir>

#include "shell/DesktopServices.h"
#include "shell/TemporaryFolder.h"
#include "engine/stacking/FrameStacker.h"

namespace halvora::app {

SettingsChoices::SettingsChoices(QObject* parent)
    : ObservableObject(parent), settings_(AppSettings::Current()), tools_(settings_, this) {
    // Asked once: both GPU properties are declared CONSTANT, so bindings would not notice a later
    // change.
    hasGpu_ = engine::stacking::FrameStacker::HasHardwareGpu();
    gpuLabel_ = GpuLabelOf(hasGpu_ ? engine::stacking::FrameStacker::GpuDeviceName() : std::nullopt);
    RefreshTemporaryFolder();
    // The stack dialog offers the folder too; the texts here follow a choice made there.
    temporaryFolderListener_ = TemporaryFolder::Listen([this] {
        // Cleared before the refresh, whose signal also announces the problem text.
        temporaryFolderProblem_.clear();
        RefreshTemporaryFolder();
    });
}

// The listener captures this object, so it must be gone before the members it writes to are.
SettingsChoices::~SettingsChoices() { TemporaryFolder::StopListening(temporaryFolderListener_); }

// App::ApplyAutoScale picks from the same five steps; keep both lists alike, or the automatic
// scale may be one not offered here.
QVariantList SettingsChoices::UiScaleOptions() { return {1.0, 1.25, 1.5, 1.75, 2.0}; }

void SettingsChoices::SetShowWelcomeOnStartup(bool value) {
    Store(settings_.ShowWelcome, value, &SettingsChoices::ShowWelcomeOnStartupChanged);
}

void SettingsChoices::SetShowNextStepsSetting(bool value) {
    Store(settings_.ShowNextSteps, value, &SettingsChoices::ShowNextStepsSettingChanged);
}

bool SettingsChoices::CanRegisterFitsViewer() const { return FileAssociation::CanRegister(); }

QString SettingsChoices::FitsViewerHelp() const { return QString::fromStdString(FileAssociation::Unavailable()); }

void SettingsChoices::ToggleFitsViewer() {
    if (!CanRegisterFitsViewer()) return;
    const FileAssociationResult result = FitsViewerDefault() ? FileAssociation::Unregister(std::string())
                                                             : FileAssociation::Register(std::string());
    SetProperty(fitsViewerNote_, QString::fromStdString(result.Message),
                Note<SettingsChoices>{"FitsViewerNote", &SettingsChoices::FitsViewerNoteChanged});
}

void SettingsChoices::SetTemporaryFolder(const std::optional<std::string>& folder) {
    // A returned text means the folder was refused. The signal is still sent so the window shows
    // the reason, and nothing is saved. No folder is passed on as the empty string.
    if (auto problem = TemporaryFolder::Choose(folder.value_or(std::string()), settings_.TemporaryFolder)) {
        temporaryFolderProblem_ = QString::fromStdString(*problem);
        emit TemporaryFolderChanged();
        return;
    }
    Save();
    temporaryFolderProblem_.clear();
    RefreshTemporaryFolder();
}

void SettingsChoices::ChooseTemporaryFolder(const QUrl& folder) {
    // Remote and empty URLs are ignored, leaving the folder and any shown problem as they were.
    if (!folder.isLocalFile() || folder.toLocalFile().isEmpty()) return;
    SetTemporaryFolder(QDir::cleanPath(folder.toLocalFile()).toStdString());
}

void SettingsChoices::RefreshTemporaryFolder() {
    // Trailing slashes are cut for display, "/scratch/" to "/scratch", but the root "/" keeps its
    // only one.
    QString folder = QString::fromStdString(TemporaryFolder::Current().string());
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    temporaryFolderText_ = TemporaryFolderIsCustom() ? folder : folder + QStringLiteral(" (the system's)");
    const int64_t free = TemporaryFolder::FreeBytes(folder.toStdString());
    // A negative count gives an empty note rather than a size.
    temporaryFolderNote_ = free < 0 ? QString()
                                    : QString::fromStdString(TemporaryFolder::Gigabytes(free)) + QStringLiteral(" free");
    emit TemporaryFolderChanged();
}

QVariantList SettingsChoices::KeptRecentStackChoices() { return {4, 8, 12, 20, 30}; }

void SettingsChoices::SetKeptRecentStacks(int value) {
    // A list without a selection hands back -1 or 0: that is no choice, not a count.
    if (value <= 0) return;
    // Store deduces a single type from field and value, so the value is converted to the field's
    // type first.
    Store(settings_.KeptRecentStacks, int32_t(value), &SettingsChoices::KeptRecentStacksChanged);
}

QString SettingsChoices::GpuLabelOf(const std::optional<std::string>& deviceName) {
    // A missing name and an empty one give the same plain label, without empty brackets.
    if (!deviceName || deviceName->empty()) return QStringLiteral("Use the GPU");
    return QStringLiteral("Use the GPU (") + QString::fromStdString(*deviceName) + QLatin1Char(')');
}

void SettingsChoices::SetLoadStoredScansAtStart(bool value) {
    Store(settings_.LoadStoredScansAtStart, value, &SettingsChoices::LoadStoredScansAtStartChanged);
}

void SettingsChoices::SetUseCnn(bool value) { Store(settings_.UseCnn, value, &SettingsChoices::UseCnnChanged); }

void SettingsChoices::SetSelectedCnnModel(const QString& value) {
    // An empty selection is no choice, so the stored model stays.
    if (value.isEmpty()) return;
    NullableString model = value.toStdString();
    Store(settings_.CnnModel, model, &SettingsChoices::SelectedCnnModelChanged);
}

QStringList SettingsChoices::StarRemovalChoices() {
    return {QStringLiteral("Automatic"), QStringLiteral("StarXTerminator (RC-Astro)"), QStringLiteral("StarNet2")};
}

QStringList SettingsChoices::NoiseReductionChoices() {
    return {QStringLiteral("Automatic"), QStringLiteral("NoiseXTerminator (RC-Astro)"), QStringLiteral("DeepSNR")};
}

QString SettingsChoices::Licensor() { return QStringLiteral("Nikita Misiura (starnetastro.com)"); }

// A failed write does not undo the change: the new value stays in memory and Store still signals
// it. The next good write empties the problem text again.
void SettingsChoices::Save() {
    const SettingsSaveReport report = settings_.Save();
    const QString problem = report.Written ? QString() : QString::fromStdString(report.Problem);
    if (!problem.isEmpty()) std::fprintf(stderr, "%s\n", report.Problem.c_str());
    SetProperty(saveProblem_, problem, Note<SettingsChoices>{"SaveProblem", &SettingsChoices::SaveProblemChanged});
}

}  // namespace halvora::app
