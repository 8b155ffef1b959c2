#pragma once
// "Open with": the frame or stack on screen handed to an outside program (the colour picture on
// screen is written to a file first), and the row that would make this program the FITS opener,
// which this platform leaves to the desktop. It reads the selected row through ScreeningSource and
// what a stack on screen is through the stacking view model; the status line is the host's.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/Async.h"
#include "shell/DesktopServices.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class Command;
class ScreeningSource;
class StackingViewModel;

// What "Open with" asks of the window it lives in.
class OpenWithHost {
public:
    virtual ~OpenWithHost() = default;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;

protected:
    OpenWithHost() = default;
    OpenWithHost(const OpenWithHost&) = delete;
    OpenWithHost& operator=(const OpenWithHost&) = delete;
};

class OpenWithViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_PROPERTY(QString FitsViewerHelp READ FitsViewerHelp CONSTANT)
    Q_PROPERTY(bool FitsViewerDefault READ FitsViewerDefault NOTIFY FitsViewerChanged)
    Q_PROPERTY(QString FitsViewerNote READ FitsViewerNote NOTIFY FitsViewerChanged)
    Q_PROPERTY(halvora::app::Command* ToggleFitsViewerCommand READ ToggleFitsViewerCommand CONSTANT)

public:
    OpenWithViewModel(const ScreeningSource& screening, StackingViewModel& stacking, std::unique_ptr<OpenWithHost> host,
                      QObject* parent);
    ~OpenWithViewModel() override;

    // The programs "Open with" offers: those found on this computer unless a test set others.
    const std::vector<ExternalApp>& OutsidePrograms() const;
    void SetOutsidePrograms(std::vector<ExternalApp> programs);
    // The file to hand to an outside program, or none with `reason` set.
    std::optional<std::string> OpenWithPath(QString* reason);
    // Where the colour picture on screen is written for an outside program (none without a store).
    std::optional<std::string> ColourTempPath();
    bool ColourOnScreen() const;
    // Whether a stack (not a frame) is on screen: the menu words its entries after it.
    bool StackShown() const;
    Async OpenWithAsync(ExternalApp program);
    Q_INVOKABLE void OpenWith(int program);

    // ---- the FITS-viewer row ----
    QString FitsViewerHelp() const;
    bool FitsViewerDefault() const { return fitsViewerDefault_; }
    QString FitsViewerNote() const { return fitsViewerNote_; }
    Async RefreshFitsViewerAsync();
    Async ToggleFitsViewerAsync();
    Command* ToggleFitsViewerCommand();

signals:
    void FitsViewerChanged();

private:
    void SetFitsViewer(bool isDefault, const QString& note);

    const ScreeningSource& screening_;
    StackingViewModel& stacking_;
    std::unique_ptr<OpenWithHost> host_;
    // The programs a test set in place of those found.
    std::optional<std::vector<ExternalApp>> programs_;
    bool fitsViewerDefault_ = false, fitsViewerChanging_ = false;
    QString fitsViewerNote_;
    std::unique_ptr<Command> toggleFitsViewer_;
};

}  // namespace halvora::app
