#pragma once
// The panels over the main window: the guide, the crash notice, the account box's visibility, the
// night-vision tip and the welcome card with its features. It follows the shell's About card and
// saved night-vision switch, shows the crash report the last run left and every later one, and
// tells the window's status line through PanelsWindow.
// Everything here lives on the UI thread (a crash reported on a worker arrives queued).
#include <memory>

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/Command.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class ShellViewModel;
class WelcomeFeature;

// What the panels ask of the window they live in.
class PanelsWindow {
public:
    virtual ~PanelsWindow() = default;

    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;

protected:
    PanelsWindow() = default;
    PanelsWindow(const PanelsWindow&) = delete;
    PanelsWindow& operator=(const PanelsWindow&) = delete;
};

class PanelsViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("viewmodels/WelcomeFeature.h")
    Q_PROPERTY(bool GuideVisible READ GuideVisible WRITE SetGuideVisible NOTIFY GuideVisibleChanged)
    Q_PROPERTY(halvora::app::Command* OpenGuideCommand READ OpenGuideCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CloseGuideCommand READ CloseGuideCommand CONSTANT)
    Q_PROPERTY(bool CrashVisible READ CrashVisible NOTIFY CrashChanged)
    Q_PROPERTY(QString CrashTitle READ CrashTitle NOTIFY CrashChanged)
    Q_PROPERTY(QString CrashMessage READ CrashMessage NOTIFY CrashChanged)
    Q_PROPERTY(QString CrashReportPath READ CrashReportPath NOTIFY CrashChanged)
    Q_PROPERTY(halvora::app::Command* CloseCrashCommand READ CloseCrashCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* OpenCrashFolderCommand READ OpenCrashFolderCommand CONSTANT)
    Q_PROPERTY(QString NightVisionTip READ NightVisionTip NOTIFY NightVisionTipChanged)
    Q_PROPERTY(bool AccountVisible READ AccountVisible WRITE SetAccountVisible NOTIFY AccountVisibleChanged)
    Q_PROPERTY(halvora::app::Command* OpenAccountCommand READ OpenAccountCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CloseAccountCommand READ CloseAccountCommand CONSTANT)
    Q_PROPERTY(bool WelcomeVisible READ WelcomeVisible NOTIFY WelcomeChanged)
    Q_PROPERTY(bool ShowWelcomeOnStartup READ ShowWelcomeOnStartup WRITE SetShowWelcomeOnStartup NOTIFY WelcomeChanged)
    Q_PROPERTY(halvora::app::WelcomeFeature* WelcomeFeature READ CurrentWelcomeFeature NOTIFY WelcomeChanged)
    Q_PROPERTY(bool HasWelcomeFeature READ HasWelcomeFeature NOTIFY WelcomeChanged)
    Q_PROPERTY(QList<halvora::app::WelcomeFeature*> WelcomeFeatures READ WelcomeFeatures CONSTANT)
    Q_PROPERTY(halvora::app::Command* DismissWelcomeCommand READ DismissWelcomeCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ShowWelcomeFeatureCommand READ ShowWelcomeFeatureCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CloseWelcomeFeatureCommand READ CloseWelcomeFeatureCommand CONSTANT)

public:
    // The welcome card shows as the saved choice says; the shell's pending crash report shows at once.
    PanelsViewModel(ShellViewModel& shell, std::unique_ptr<PanelsWindow> window, QObject* parent = nullptr);
    ~PanelsViewModel() override;

    // ---- guide, crash notice, account box, night vision ----
    bool GuideVisible() const { return guideVisible_; }
    void SetGuideVisible(bool value);
    // Opens the guide, dismissing the welcome card first.
    void OpenGuide();
    bool CrashVisible() const { return crash_.Visible; }
    QString CrashTitle() const { return crash_.Title; }
    QString CrashMessage() const { return crash_.Message; }
    QString CrashReportPath() const { return crash_.Path; }
    void ShowCrash(const QString& path, const QString& title, const QString& message);
    void CloseCrash();
    // The whole report for copying; its path when it cannot be read.
    Q_INVOKABLE QString CrashReportText() const;
    void OpenCrashFolder();
    QString NightVisionTip() const;
    bool AccountVisible() const { return accountVisible_; }
    void SetAccountVisible(bool value);
    Command* OpenGuideCommand() { return &openGuide_; }
    Command* CloseGuideCommand() { return &closeGuide_; }
    Command* CloseCrashCommand() { return &closeCrash_; }
    Command* OpenCrashFolderCommand() { return &openCrashFolder_; }
    Command* OpenAccountCommand() { return &openAccount_; }
    Command* CloseAccountCommand() { return &closeAccount_; }

    // ---- the welcome card ----
    bool WelcomeVisible() const { return welcomeVisible_; }
    bool ShowWelcomeOnStartup() const { return showWelcomeOnStartup_; }
    // Saved only as the card goes.
    void SetShowWelcomeOnStartup(bool value);
    halvora::app::WelcomeFeature* CurrentWelcomeFeature() const { return shownFeature_; }
    bool HasWelcomeFeature() const { return shownFeature_ != nullptr; }
    // The eight features, made on first read and kept.
    QList<halvora::app::WelcomeFeature*> WelcomeFeatures();
    // Saves the start-up choice and hides the card.
    void DismissWelcome();
    void ShowWelcomeFeature(halvora::app::WelcomeFeature* feature);
    void CloseWelcomeFeature() { ShowWelcomeFeature(nullptr); }
    Command* DismissWelcomeCommand() { return &dismissWelcome_; }
    Command* ShowWelcomeFeatureCommand() { return &showWelcomeFeature_; }
    Command* CloseWelcomeFeatureCommand() { return &closeWelcomeFeature_; }

signals:
    void GuideVisibleChanged();
    void CrashChanged();
    void AccountVisibleChanged();
    void NightVisionTipChanged();
    void WelcomeChanged();

private:
    using Self = PanelsViewModel;
    struct CrashNotice {
        bool Visible = false;
        QString Title, Message, Path;
    };

    ShellViewModel& shell_;
    std::unique_ptr<PanelsWindow> window_;
    bool guideVisible_ = false, accountVisible_ = false;
    CrashNotice crash_;
    bool welcomeVisible_ = false, showWelcomeOnStartup_ = false;
    halvora::app::WelcomeFeature* shownFeature_ = nullptr;
    QList<halvora::app::WelcomeFeature*> features_;  // children of this object
    int crashSubscription_ = 0;  // the crash service's, ended with this object
    Command openGuide_, closeGuide_, closeCrash_, openCrashFolder_, openAccount_, closeAccount_, dismissWelcome_,
        showWelcomeFeature_, closeWelcomeFeature_;
};

}  // namespace halvora::app
