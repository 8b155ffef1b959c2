// The selected frame's reason texts, the thumbnails' stretch and content switches, and the panels
// over the main window: guide, crash notice, account box and the night-vision tip.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include "base/AppSettings.h"
#include "screening/FrameImages.h"
#include "shell/CrashReports.h"
#include "shell/NightVision.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/UserNumbers.h"
#include "viewmodels/WelcomeFeature.h"

namespace halvora::app {

namespace {

QString Lines(const std::vector<std::string>& items) {
    QStringList lines;
    for (const std::string& item : items) lines << QString::fromStdString(item);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The panels over the window and the welcome card.
struct MainViewModel::PanelState {
    bool GuideVisible = false, AccountVisible = false;
    struct CrashNotice {
        bool Visible = false;
        QString Title, Message, Path;
    };
    CrashNotice Crash;
    bool WelcomeVisible = false, ShowWelcomeOnStartup = false;
    halvora::app::WelcomeFeature* ShownFeature = nullptr;
    QList<halvora::app::WelcomeFeature*> Features;
    std::unique_ptr<Command> SetStretchCmd, SetSheetContentCmd, OpenGuideCmd, CloseGuideCmd, CloseCrashCmd,
        OpenCrashFolderCmd, OpenAccountCmd, CloseAccountCmd, DismissWelcomeCmd, ShowWelcomeFeatureCmd,
        CloseWelcomeFeatureCmd;
};

std::shared_ptr<MainViewModel::PanelState> MainViewModel::NewPanelState() { return std::make_shared<PanelState>(); }

bool MainViewModel::GuideVisible() const { return panelState_->GuideVisible; }
bool MainViewModel::CrashVisible() const { return panelState_->Crash.Visible; }
QString MainViewModel::CrashTitle() const { return panelState_->Crash.Title; }
QString MainViewModel::CrashMessage() const { return panelState_->Crash.Message; }
QString MainViewModel::CrashReportPath() const { return panelState_->Crash.Path; }
bool MainViewModel::AccountVisible() const { return panelState_->AccountVisible; }
bool MainViewModel::WelcomeVisible() const { return panelState_->WelcomeVisible; }
bool MainViewModel::ShowWelcomeOnStartup() const { return panelState_->ShowWelcomeOnStartup; }
halvora::app::WelcomeFeature* MainViewModel::CurrentWelcomeFeature() const { return panelState_->ShownFeature; }
bool MainViewModel::HasWelcomeFeature() const { return panelState_->ShownFeature != nullptr; }

// Hooks the panels up while the view model is made: the welcome card from the saved choice, the
// crash report the last run left and every later one, and the texts that follow other state.
std::shared_ptr<void> MainViewModel::StartPanels() {
    panelState_->ShowWelcomeOnStartup = panelState_->WelcomeVisible = AppSettings::Current().ShowWelcome;
    // The shell took the pending report of a crashed run as it was made.
    if (const QString pending = ShellViewModel::CrashReportPath(); !pending.isEmpty())
        ShowCrash(pending, QStringLiteral("The app closed unexpectedly last time"),
                  QStringLiteral("It hit an error it could not recover from. Your frames were not touched and results "
                                 "already scanned are kept. A report was saved; sending it helps get this fixed."));
    QPointer<MainViewModel> self(this);
    const int id = CrashReports::Subscribe([self](const std::filesystem::path& path) {
        const QString report = QString::fromStdString(path.string());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, report] {
                if (self)
                    self->ShowCrash(report, QStringLiteral("Something went wrong"),
                                    QStringLiteral("The app hit an error it did not expect and kept running, but what "
                                                   "you were doing may not have finished. A report was saved; sending "
                                                   "it helps get this fixed."));
            },
            Qt::AutoConnection);
    });
    // About dismisses the welcome card first, as the guide does.
    connect(this, &ShellViewModel::AboutVisibleChanged, this, [this] {
        if (AboutVisible() && panelState_->WelcomeVisible) DismissWelcome();
    });
    connect(this, &ShellViewModel::NightVisionSavedChanged, this,
            [this] { Raise(Note<Self>{"NightVisionTip", &Self::NightVisionTipChanged}); });
    connect(this, &Self::SelectedRowChanged, this, &Self::UpdateSelectedReasons);
    return std::shared_ptr<void>(nullptr, [id](void*) { CrashReports::Unsubscribe(id); });
}

// ---- the selected frame's reasons ----

QString MainViewModel::SelectedReasons() const {
    if (!selectedRow_) return {};
    if (selectedRow_->HasError()) return selectedRow_->ErrorText();
    return selectedRow_->ReasonsText();
}

QString MainViewModel::SelectedReasonsBrief() const {
    if (!selectedRow_) return {};
    return selectedRow_->HasError() ? selectedRow_->ErrorText() : selectedRow_->ReasonTagText();
}

QString MainViewModel::SelectedReasonsFull() const {
    return selectedRow_ ? Lines(selectedRow_->Verdicts().Reasons) : QString();
}

QString MainViewModel::SelectedWarningsBrief() const { return selectedRow_ ? selectedRow_->WarningTagText() : QString(); }

QString MainViewModel::SelectedWarningsFull() const {
    return selectedRow_ ? Lines(selectedRow_->Verdicts().Warnings) : QString();
}

void MainViewModel::UpdateSelectedReasons() {
    Raise(Note<Self>{"SelectedReasons", &Self::SelectedReasonsChanged});
}

// ---- thumbnails ----

bool MainViewModel::SessionStretch() const { return AppSettings::Current().SessionStretch; }

void MainViewModel::SetSessionStretch(bool value) {
    AppSettings& settings = AppSettings::Current();
    if (settings.SessionStretch == value) return;
    settings.SessionStretch = value;
    settings.Save();
    Raise(Note<Self>{"SessionStretch", &Self::SessionStretchChanged});
    Viewer()->UpdateStretchReferences();
}

bool MainViewModel::SheetDetail() const { return AppSettings::Current().SheetDetail; }

void MainViewModel::SetSheetDetail(bool value) {
    AppSettings& settings = AppSettings::Current();
    if (settings.SheetDetail == value) return;
    settings.SheetDetail = value;
    settings.Save();
    Raise(Note<Self>{"SheetDetail", &Self::SheetDetailChanged});
    // The loader lets go of the thumbnails made the other way; shown tiles ask again.
    if (FrameRow::Images) FrameRow::Images->SetDetail(value);
}

// ---- guide, crash notice, account box, night vision ----

void MainViewModel::SetGuideVisible(bool value) {
    SetProperty(panelState_->GuideVisible, value, Note<Self>{"GuideVisible", &Self::GuideVisibleChanged});
}

void MainViewModel::OpenGuide() {
    if (panelState_->WelcomeVisible) DismissWelcome();
    SetGuideVisible(true);
}

void MainViewModel::ShowCrash(const QString& path, const QString& title, const QString& message) {
    panelState_->Crash = {true, title, message, path};
    Raise(Note<Self>{"CrashVisible", &Self::CrashChanged});
}

void MainViewModel::CloseCrash() {
    panelState_->Crash.Visible = false;
    Raise(Note<Self>{"CrashVisible", &Self::CrashChanged});
}

QString MainViewModel::CrashReportText() const {
    QFile file(panelState_->Crash.Path);
    if (panelState_->Crash.Path.isEmpty() || !file.open(QIODevice::ReadOnly)) return panelState_->Crash.Path;
    return QString::fromUtf8(file.readAll());
}

void MainViewModel::OpenCrashFolder() {
    const QString folder = QString::fromStdString(CrashReports::Folder().string());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        SetStatus(QStringLiteral("Could not open ") + folder + QStringLiteral(": no program on this computer shows folders."),
                  true);
}

QString MainViewModel::NightVisionTip() const {
    const bool now = NightVision::Enabled(), saved = AppSettings::Current().NightVision;
    if (now && saved) return QStringLiteral("Night vision is on. Click to switch it off (takes effect at the next start).");
    if (now) return QStringLiteral("Night vision will be off at the next start.");
    if (saved) return QStringLiteral("Night vision will be on at the next start.");
    return QStringLiteral(
        "Night vision: show the whole app in red only, to keep your eyes dark-adapted (takes effect at the next start).");
}

void MainViewModel::SetAccountVisible(bool value) {
    SetProperty(panelState_->AccountVisible, value, Note<Self>{"AccountVisible", &Self::AccountVisibleChanged});
}

Command* MainViewModel::SetStretchCommand() {
    return MakeCommand(panelState_->SetStretchCmd, [this](const QVariant& p) { SetStretch(p.toString()); });
}
Command* MainViewModel::SetSheetContentCommand() {
    return MakeCommand(panelState_->SetSheetContentCmd, [this](const QVariant& p) { SetSheetContent(p.toString()); });
}
Command* MainViewModel::OpenGuideCommand() {
    return MakeCommand(panelState_->OpenGuideCmd, [this](const QVariant&) { OpenGuide(); });
}
Command* MainViewModel::CloseGuideCommand() {
    return MakeCommand(panelState_->CloseGuideCmd, [this](const QVariant&) { SetGuideVisible(false); });
}
Command* MainViewModel::CloseCrashCommand() {
    return MakeCommand(panelState_->CloseCrashCmd, [this](const QVariant&) { CloseCrash(); });
}
Command* MainViewModel::OpenCrashFolderCommand() {
    return MakeCommand(panelState_->OpenCrashFolderCmd, [this](const QVariant&) { OpenCrashFolder(); });
}
Command* MainViewModel::OpenAccountCommand() {
    return MakeCommand(panelState_->OpenAccountCmd, [this](const QVariant&) { SetAccountVisible(true); });
}
Command* MainViewModel::CloseAccountCommand() {
    return MakeCommand(panelState_->CloseAccountCmd, [this](const QVariant&) { SetAccountVisible(false); });
}

// ---- the welcome card ----

QList<WelcomeFeature*> MainViewModel::WelcomeFeatures() {
    if (panelState_->Features.isEmpty())
        for (const WelcomeFeature::Fields& fields : WelcomeFeature::All())
            panelState_->Features << new WelcomeFeature(fields, this);
    return panelState_->Features;
}

void MainViewModel::SetShowWelcomeOnStartup(bool value) {
    SetProperty(panelState_->ShowWelcomeOnStartup, value, Note<Self>{"ShowWelcomeOnStartup", &Self::WelcomeChanged});
}

void MainViewModel::DismissWelcome() {
    AppSettings& settings = AppSettings::Current();
    settings.ShowWelcome = panelState_->ShowWelcomeOnStartup;
    settings.Save();
    panelState_->WelcomeVisible = false;
    panelState_->ShownFeature = nullptr;
    Raise(Note<Self>{"WelcomeVisible", &Self::WelcomeChanged});
}

void MainViewModel::ShowWelcomeFeature(WelcomeFeature* feature) {
    if (panelState_->ShownFeature == feature) return;
    panelState_->ShownFeature = feature;
    Raise(Note<Self>{"WelcomeFeature", &Self::WelcomeChanged});
}

Command* MainViewModel::DismissWelcomeCommand() {
    return MakeCommand(panelState_->DismissWelcomeCmd, [this](const QVariant&) { DismissWelcome(); });
}
Command* MainViewModel::ShowWelcomeFeatureCommand() {
    return MakeCommand(panelState_->ShowWelcomeFeatureCmd, [this](const QVariant& p) {
        if (auto* feature = qobject_cast<WelcomeFeature*>(p.value<QObject*>())) ShowWelcomeFeature(feature);
    });
}
Command* MainViewModel::CloseWelcomeFeatureCommand() {
    return MakeCommand(panelState_->CloseWelcomeFeatureCmd, [this](const QVariant&) { CloseWelcomeFeature(); });
}

}  // namespace halvora::app
