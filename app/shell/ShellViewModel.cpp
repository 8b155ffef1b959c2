#include "shell/ShellViewModel.h"

#include <QPointer>

#include "base/AppSettings.h"
#include "shell/CrashReports.h"
#include "shell/TemporaryFolder.h"
#include "stores/ScanCache.h"

namespace halvora::app {

namespace {

// The status line that a failed settings save is told to: the newest window's view model.
const ShellViewModel* settingsTeller = nullptr;

}  // namespace

ShellViewModel::ShellViewModel(QObject* parent)
    : ObservableObject(parent),
      openAbout_([this](const QVariant&) { OpenAbout(); }, {}, this),
      closeAbout_([this](const QVariant&) { SetAboutVisible(false); }, {}, this),
      toggleNightVision_([this](const QVariant&) { ToggleNightVision(); }, {}, this) {
    uiScale_ = AppSettings::Current().UiScale > 0 ? AppSettings::Current().UiScale : 1.0;
    if (const auto pending = CrashReports::TakePending()) crashReportPath_ = QString::fromStdString(pending->string());
    // Every setting is saved as it changes; without this a full or read-only settings folder would
    // lose each change silently and the user would only find out at the next start.
    settingsTeller = this;
    AppSettings::SetSaveProblemListener([self = QPointer<ShellViewModel>(this)](const std::string& problem) {
        static const QString warning = QStringLiteral("Settings are not being saved and changes will be lost when Orvella closes: ");
        const QString text = problem.empty() ? QString() : warning + QString::fromStdString(problem);
        if (!self) return;
        QMetaObject::invokeMethod(self.data(), [self, text] {
            if (!self) return;
            // Saving works again: the warning goes, unless something else has taken the line since.
            if (text.isEmpty()) {
                if (self->Status().startsWith(warning)) self->SetStatus(QString(), false);
                return;
            }
            self->SetStatus(text, true);
        }, Qt::AutoConnection);
    });
}

ShellViewModel::~ShellViewModel() {
    if (settingsTeller != this) return;
    settingsTeller = nullptr;
    AppSettings::SetSaveProblemListener({});
}

void ShellViewModel::SetCache(std::unique_ptr<ScanCache> cache) { scanCache_ = std::move(cache); }

void ShellViewModel::Closing() {
    // Dispose waits for the writer at most 5 s; what it could not store by then is measured again
    // at the next scan.
    if (scanCache_) scanCache_->Dispose();
    MemoryTrim::Cancel();  // a trim still waiting would hold the closing process in the thread pool
}

std::optional<double> ShellViewModel::DefaultOf(const QString&) const { return std::nullopt; }

void ShellViewModel::SetStatus(const QString& text, bool) { SetStatus(text); }

void ShellViewModel::SetStatus(const QString& value) {
    const bool had = HasStatus();
    if (!SetProperty(status_, value, Note<ShellViewModel>{"Status", &ShellViewModel::StatusChanged})) return;
    CrashReports::Note(value.toStdString());
    if (had != HasStatus()) Raise(Note<ShellViewModel>{"HasStatus", &ShellViewModel::HasStatusChanged});
}

void ShellViewModel::SetUiScale(double value) {
    if (!SetProperty(uiScale_, value, Note<ShellViewModel>{"UiScale", &ShellViewModel::UiScaleChanged})) return;
    AppSettings::Current().UiScale = value;
    AppSettings::Current().UiScalePicked = true;
    AppSettings::Current().Save();
}

void ShellViewModel::ApplyAutoUiScale(double value) {
    SetProperty(uiScale_, value, Note<ShellViewModel>{"UiScale", &ShellViewModel::UiScaleChanged});
}

bool ShellViewModel::NightVisionSaved() const { return AppSettings::Current().NightVision; }

QString ShellViewModel::Version() const { return QString::fromStdString(CrashReports::Version()); }

void ShellViewModel::OpenAbout() { SetAboutVisible(true); }

void ShellViewModel::ToggleNightVision() {
    AppSettings& settings = AppSettings::Current();
    settings.NightVision = !settings.NightVision;
    settings.Save();
    Raise(Note<ShellViewModel>{"NightVisionSaved", &ShellViewModel::NightVisionSavedChanged});
    SetStatus(settings.NightVision
                  ? QStringLiteral("Night vision is saved: restart Orvella and the whole app will be red.")
                  : QStringLiteral("Night vision is off from the next start: restart Orvella for the normal colors."));
}

void ShellViewModel::OpenFilesAsync(const QStringList& paths) {
    openedFiles_ += paths;
    emit OpenedFilesChanged();
    emit PropertyChanged(QStringLiteral("OpenedFiles"));
    SetStatus(paths.size() == 1 ? QStringLiteral("1 file received.") : QStringLiteral("%1 files received.").arg(paths.size()));
}

}  // namespace halvora::app
