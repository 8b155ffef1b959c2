#pragma once
// The view model the main window binds to while the full main view model is not there yet: the
// menu commands (About, the saved night-vision switch), files handed to the window, the status line
// and the interface scale. The later main view model takes these members over.
#include <memory>

#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "shell/Command.h"
#include "shell/DefaultValues.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class ScanCache;

class ShellViewModel : public ObservableObject, public IDefaultValues {
    Q_OBJECT
    Q_INTERFACES(halvora::app::IDefaultValues)
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the view model.")
    Q_PROPERTY(bool AboutVisible READ AboutVisible WRITE SetAboutVisible NOTIFY AboutVisibleChanged)
    Q_PROPERTY(QString Status READ Status WRITE SetStatus NOTIFY StatusChanged)
    Q_PROPERTY(bool HasStatus READ HasStatus NOTIFY HasStatusChanged)
    Q_PROPERTY(double UiScale READ UiScale WRITE SetUiScale NOTIFY UiScaleChanged)
    Q_PROPERTY(QStringList OpenedFiles READ OpenedFiles NOTIFY OpenedFilesChanged)
    Q_PROPERTY(QString CrashReportPath READ CrashReportPath NOTIFY CrashReportPathChanged)
    Q_PROPERTY(bool NightVisionSaved READ NightVisionSaved NOTIFY NightVisionSavedChanged)
    Q_PROPERTY(QString Version READ Version CONSTANT)
    Q_PROPERTY(halvora::app::Command* OpenAboutCommand READ OpenAboutCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CloseAboutCommand READ CloseAboutCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ToggleNightVisionCommand READ ToggleNightVisionCommand CONSTANT)

public:
    explicit ShellViewModel(QObject* parent = nullptr);
    ~ShellViewModel() override;

    bool AboutVisible() const { return aboutVisible_; }
    void SetAboutVisible(bool value) { SetProperty(aboutVisible_, value, Note<ShellViewModel>{"AboutVisible", &ShellViewModel::AboutVisibleChanged}); }
    QString Status() const { return status_; }
    void SetStatus(const QString& value);
    // The status line and whether it tells of an error. The pages' helpers report through this;
    // the main view model marks errors, this stand-in only shows the text.
    virtual void SetStatus(const QString& text, bool isError);
    bool HasStatus() const { return !status_.isEmpty(); }
    double UiScale() const { return uiScale_; }
    void SetUiScale(double value);
    // A scale proposed for the screen: applied, but not recorded as the user's choice.
    void ApplyAutoUiScale(double value);
    QStringList OpenedFiles() const { return openedFiles_; }
    QString CrashReportPath() const { return crashReportPath_; }
    bool NightVisionSaved() const;
    QString Version() const;

    Command* OpenAboutCommand() { return &openAbout_; }
    Command* CloseAboutCommand() { return &closeAbout_; }
    Command* ToggleNightVisionCommand() { return &toggleNightVision_; }

    // Opens frame and picture files in the main window.
    virtual void OpenFilesAsync(const QStringList& paths);
    // The window is closing: queued scan results are written (waiting at most 5 s).
    virtual void Closing();
    // The main window became the active window: what may have changed outside the program
    // meanwhile is read again. This stand-in only counts the activations.
    virtual void WindowActivated() { ++activations_; }
    int Activations() const { return activations_; }

    // The scan cache of the main window's frames; none when scans.db could not be opened.
    ScanCache* Cache() const { return scanCache_.get(); }
    // The main view model does its start's housekeeping of the stores beside scans.db here.
    virtual void SetCache(std::unique_ptr<ScanCache> cache);

    // Slider defaults by property name. This stand-in has no resettable slider yet: none for
    // every name.
    std::optional<double> DefaultOf(const QString& name) const override;

signals:
    void AboutVisibleChanged();
    void StatusChanged();
    void HasStatusChanged();
    void UiScaleChanged();
    void OpenedFilesChanged();
    void CrashReportPathChanged();
    void NightVisionSavedChanged();

private:
    void OpenAbout();
    void ToggleNightVision();

    bool aboutVisible_ = false;
    QString status_;
    double uiScale_ = 1.0;
    QStringList openedFiles_;
    int activations_ = 0;
    QString crashReportPath_;
    Command openAbout_;
    Command closeAbout_;
    Command toggleNightVision_;
    std::unique_ptr<ScanCache> scanCache_;
};

}  // namespace halvora::app
