// The panels over the main window: guide, crash notice, account box, the night-vision tip and the
// welcome card.
#include "viewmodels/PanelsViewModel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include "base/AppSettings.h"
#include "shell/CrashReports.h"
#include "shell/NightVision.h"
#include "shell/ShellViewModel.h"
#include "viewmodels/WelcomeFeature.h"

namespace halvora::app {

PanelsViewModel::PanelsViewModel(ShellViewModel& shell, std::unique_ptr<PanelsWindow> window, QObject* parent)
    : ObservableObject(parent),
      shell_(shell),
      window_(std::move(window)),
      openGuide_([this](const QVariant&) { OpenGuide(); }, {}, this),
      closeGuide_([this](const QVariant&) { SetGuideVisible(false); }, {}, this),
      closeCrash_([this](const QVariant&) { CloseCrash(); }, {}, this),
      openCrashFolder_([this](const QVariant&) { OpenCrashFolder(); }, {}, this),
      openAccount_([this](const QVariant&) { SetAccountVisible(true); }, {}, this),
      closeAccount_([this](const QVariant&) { SetAccountVisible(false); }, {}, this),
      dismissWelcome_([this](const QVariant&) { DismissWelcome(); }, {}, this),
      showWelcomeFeature_(
          [this](const QVariant& p) {
              // The command's parameter reaches here as a QObject pointer inside a variant.
              // Anything that is not a WelcomeFeature, an empty variant included, casts to null
              // and is ignored, so this command can open a feature but not close one.
              if (auto* feature = qobject_cast<WelcomeFeature*>(p.value<QObject*>())) ShowWelcomeFeature(feature);
          },
          {}, this),
      closeWelcomeFeature_([this](const QVariant&) { CloseWelcomeFeature(); }, {}, this) {
    // Both flags start from the one saved choice and then part: the tick changes only
    // showWelcomeOnStartup_, while the card stays up until DismissWelcome.
    showWelcomeOnStartup_ = welcomeVisible_ = AppSettings::Current().ShowWelcome;
    // The shell took the pending report of a crashed run as it was made.
    if (const QString pending = shell_.CrashReportPath(); !pending.isEmpty())
        ShowCrash(pending, QStringLiteral("The app closed unexpectedly last time"),
                  QStringLiteral("It hit an error it could not recover from. Your frames were not touched and results "
                                 "already scanned are kept. A report was saved; sending it helps get this fixed."));
    // Unsubscribing does not take back a call already queued, so the callback holds a guarded
    // pointer, which turns null once this object is gone, and tests it only when the queued part
    // runs.
    QPointer<PanelsViewModel> self(this);
    crashSubscription_ = CrashReports::Subscribe([self](const std::filesystem::path& path) {
        const QString report = QString::fromStdString(path.string());
        // The application object is the context, so the work lands on its thread: a crash reported
        // there is shown at once, one from a worker is queued.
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
    connect(&shell_, &ShellViewModel::AboutVisibleChanged, this, [this] {
        // The signal also comes when About closes, hence the first test. The second avoids saving
        // the settings again when the card is already gone.
        if (shell_.AboutVisible() && welcomeVisible_) DismissWelcome();
    });
    // The tip is worked out from the settings at each read, so there is nothing to update here,
    // only bindings to wake.
    connect(&shell_, &ShellViewModel::NightVisionSavedChanged, this,
            [this] { Raise(Note<Self>{"NightVisionTip", &Self::NightVisionTipChanged}); });
}

PanelsViewModel::~PanelsViewModel() { CrashReports::Unsubscribe(crashSubscription_); }

// ---- guide, crash notice, account box, night vision ----

void PanelsViewModel::SetGuideVisible(bool value) {
    SetProperty(guideVisible_, value, Note<Self>{"GuideVisible", &Self::GuideVisibleChanged});
}

void PanelsViewModel::OpenGuide() {
    // Dismissing also writes the settings, so it is skipped when the card is not up.
    if (welcomeVisible_) DismissWelcome();
    SetGuideVisible(true);
}

void PanelsViewModel::ShowCrash(const QString& path, const QString& title, const QString& message) {
    // There is one notice, so a later crash replaces an earlier one. The signal is raised even if
    // the notice was already visible, because title, message and path share it.
    crash_ = {true, title, message, path};
    Raise(Note<Self>{"CrashVisible", &Self::CrashChanged});
}

void PanelsViewModel::CloseCrash() {
    // Only the flag is cleared; title, message and path stay until the next crash.
    crash_.Visible = false;
    Raise(Note<Self>{"CrashVisible", &Self::CrashChanged});
}

QString PanelsViewModel::CrashReportText() const {
    QFile file(crash_.Path);
    // The report is read afresh at each call and nothing is cached. With no path at all the result
    // is an empty text.
    if (crash_.Path.isEmpty() || !file.open(QIODevice::ReadOnly)) return crash_.Path;
    return QString::fromUtf8(file.readAll());
}

void PanelsViewModel::OpenCrashFolder() {
    const QString folder = QString::fromStdString(CrashReports::Folder().string());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        window_->SetStatus(
            QStringLiteral("Could not open ") + folder + QStringLiteral(": no program on this computer shows folders."),
            true);
}

QString PanelsViewModel::NightVisionTip() const {
    // The first value is the mode this run is in, the second the one the next start will use. Off
    // now but saved as on, for example, gives "will be on at the next start".
    const bool now = NightVision::Enabled(), saved = AppSettings::Current().NightVision;
    if (now && saved) return QStringLiteral("Night vision is on. Click to switch it off (takes effect at the next start).");
    if (now) return QStringLiteral("Night vision will be off at the next start.");
    if (saved) return QStringLiteral("Night vision will be on at the next start.");
    return QStringLiteral(
        "Night vision: show the whole app in red only, to keep your eyes dark-adapted (takes effect at the next start).");
}

void PanelsViewModel::SetAccountVisible(bool value) {
    SetProperty(accountVisible_, value, Note<Self>{"AccountVisible", &Self::AccountVisibleChanged});
}

// ---- the welcome card ----

QList<WelcomeFeature*> PanelsViewModel::WelcomeFeatures() {
    // The features are made with this object as parent, which deletes them. Later reads return the
    // same pointers, which shownFeature_ may be holding.
    if (features_.isEmpty())
        for (const WelcomeFeature::Fields& fields : WelcomeFeature::All()) features_ << new WelcomeFeature(fields, this);
    return features_;
}

void PanelsViewModel::SetShowWelcomeOnStartup(bool value) {
    SetProperty(showWelcomeOnStartup_, value, Note<Self>{"ShowWelcomeOnStartup", &Self::WelcomeChanged});
}

void PanelsViewModel::DismissWelcome() {
    AppSettings& settings = AppSettings::Current();
    settings.ShowWelcome = showWelcomeOnStartup_;
    settings.Save();
    welcomeVisible_ = false;
    shownFeature_ = nullptr;
    // One signal covers the card, its tick and its feature, so it is raised after all the fields
    // are set; bindings that read them then see one consistent state.
    Raise(Note<Self>{"WelcomeVisible", &Self::WelcomeChanged});
}

void PanelsViewModel::ShowWelcomeFeature(WelcomeFeature* feature) {
    // Null is a valid value here and closes the open feature. Asking for the feature already shown
    // changes nothing and raises no signal.
    if (shownFeature_ == feature) return;
    shownFeature_ = feature;
    Raise(Note<Self>{"WelcomeFeature", &Self::WelcomeChanged});
}

}  // namespace halvora::app
