#pragma once
// The star database behind plate solving, the sky overlay and the target checks: opened once at
// start, downloaded from the address the environment gives or installed from a file the user
// picks, one operation at a time; a failed or cancelled one leaves the best database there is
// open. The prompt it drives (missing, busy, progress, its sentence) is shown by the window, so
// it reaches the prompt, the status line and the solving of the frames on screen through
// StarDatabaseHost.
#include <filesystem>
#include <memory>
#include <stop_token>

#include <QFuture>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/Async.h"
#include "shell/ObservableObject.h"

namespace halvora::engine::solve {
class SolverDatabaseStore;
}

namespace halvora::app {

class Command;

// What the star database asks of the window it lives in.
class StarDatabaseHost {
public:
    virtual ~StarDatabaseHost() = default;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    // The prompt: no database is open (it shows), and the sentence it says.
    virtual void SetMissing(bool missing) = 0;
    virtual void SetPromptText(const QString& text) = 0;
    // A download or install runs (the busy flag is the guard against a second start), and how far.
    virtual bool IsBusy() const = 0;
    virtual void SetBusy(bool busy) = 0;
    virtual void SetProgress(double fraction) = 0;
    // The frames on screen solved against the database just installed; done when the future is.
    virtual QFuture<void> SolveScannedFrames() = 0;

protected:
    StarDatabaseHost() = default;
    StarDatabaseHost(const StarDatabaseHost&) = delete;
    StarDatabaseHost& operator=(const StarDatabaseHost&) = delete;
};

class StarDatabaseViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_PROPERTY(halvora::app::Command* DownloadStarDatabaseCommand READ DownloadStarDatabaseCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CancelStarDatabaseCommand READ CancelStarDatabaseCommand CONSTANT)
    // Whether this installation was given an address to download the star database from.
    Q_PROPERTY(bool CanDownloadStarDatabase READ CanDownloadStarDatabase CONSTANT)

public:
    explicit StarDatabaseViewModel(std::unique_ptr<StarDatabaseHost> host, QObject* parent);
    ~StarDatabaseViewModel() override;

    // Opens the installed database (else a copy beside the program) and sets the prompt; with
    // none, installs the file HALVORA_STARDB_FILE names, if there is one.
    void LoadStarDatabase();
    static bool LoadAvailableStarDatabase(const engine::solve::SolverDatabaseStore& store);
    // The same with the program's folder given: the installed database, else its starsolve.ovdb.
    static bool LoadAvailableStarDatabase(const engine::solve::SolverDatabaseStore& store,
                                          const std::filesystem::path& programFolder);
    Async DownloadStarDatabaseAsync();
    Async InstallStarDatabaseFromFileAsync(QString path);
    // A path or a file address (as a file dialog gives it).
    Q_INVOKABLE void InstallStarDatabaseFromFile(const QString& path);
    void CancelStarDatabase();
    Command* DownloadStarDatabaseCommand();
    // Whether the environment gives a download address (read afresh each time).
    bool CanDownloadStarDatabase() const;
    Command* CancelStarDatabaseCommand();
    const engine::solve::SolverDatabaseStore& StarDatabaseStore() const { return *store_; }

private:
    std::unique_ptr<StarDatabaseHost> host_;
    std::unique_ptr<engine::solve::SolverDatabaseStore> store_;
    // Present only while a download or install runs.
    std::shared_ptr<std::stop_source> cancel_;
    std::unique_ptr<Command> download_, cancelCommand_;
};

}  // namespace halvora::app
