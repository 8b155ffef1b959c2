#pragma once
// The move dialog of the main window: which frames go where, and the move itself on a worker.
// Nothing is ever deleted or replaced; moved frames leave the results and the scan cache learns
// their new paths. It reads the rows through ScreeningSource and asks the rest of the window
// through FrameMovesWindow; the window raises `LabelsChanged` when the counts or the rail's line
// change.
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "core/FrameMove.h"
#include "shell/Async.h"
#include "shell/Command.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class FrameMovesWindow;
class FrameRow;
class ScreeningSource;

class FrameMoves : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_PROPERTY(bool IsMoveVisible READ IsMoveVisible NOTIFY Changed)
    Q_PROPERTY(bool IsMoving READ IsMoving NOTIFY Changed)
    Q_PROPERTY(QString MoveTitle READ MoveTitle NOTIFY Changed)
    Q_PROPERTY(halvora::app::Command* ConfirmMoveCommand READ ConfirmMoveCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CancelMoveCommand READ CancelMoveCommand CONSTANT)
    Q_PROPERTY(QString MoveError READ MoveError NOTIFY Changed)
    Q_PROPERTY(QString MovePreview READ MovePreview NOTIFY Changed)
    Q_PROPERTY(QString MoveSubfolder READ MoveSubfolder WRITE SetMoveSubfolder NOTIFY Changed)
    Q_PROPERTY(QString MoveRoot READ MoveRoot WRITE SetMoveRoot NOTIFY Changed)
    Q_PROPERTY(bool MoveToSubfolder READ MoveToSubfolder WRITE SetMoveToSubfolder NOTIFY Changed)
    Q_PROPERTY(bool MoveToTree READ MoveToTree WRITE SetMoveToTree NOTIFY Changed)
    Q_PROPERTY(bool MoveToFlat READ MoveToFlat WRITE SetMoveToFlat NOTIFY Changed)
    Q_PROPERTY(QString MoveRejectedLabel READ MoveRejectedLabel NOTIFY LabelsChanged)
    Q_PROPERTY(QString MoveGoodLabel READ MoveGoodLabel NOTIFY LabelsChanged)
    Q_PROPERTY(bool ShowMoveActions READ ShowMoveActions NOTIFY LabelsChanged)
    // The move menu: every frame scanned, and the frames of the line selected in the rail.
    Q_PROPERTY(bool HasRejected READ HasRejected NOTIFY LabelsChanged)
    Q_PROPERTY(bool HasGood READ HasGood NOTIFY LabelsChanged)
    Q_PROPERTY(bool HasSessionMove READ HasSessionMove NOTIFY LabelsChanged)
    Q_PROPERTY(QString SessionMoveRejectedLabel READ SessionMoveRejectedLabel NOTIFY LabelsChanged)
    Q_PROPERTY(QString SessionMoveGoodLabel READ SessionMoveGoodLabel NOTIFY LabelsChanged)
    Q_PROPERTY(bool HasSessionRejected READ HasSessionRejected NOTIFY LabelsChanged)
    Q_PROPERTY(bool HasSessionGood READ HasSessionGood NOTIFY LabelsChanged)

public:
    FrameMoves(const ScreeningSource& screening, std::unique_ptr<FrameMovesWindow> window, QObject* parent);
    ~FrameMoves() override;

    bool IsMoveVisible() const { return visible_; }
    bool IsMoving() const { return moving_; }
    QString MoveTitle() const { return title_; }
    void SetMoveTitle(const QString& value) {
        title_ = value;
        emit Changed();
    }
    QString MoveError() const { return error_; }
    QString MovePreview() const { return preview_; }
    QString MoveSubfolder() const { return subfolder_; }
    void SetMoveSubfolder(const QString& value);
    QString MoveRoot() const { return root_; }
    void SetMoveRoot(const QString& value);
    bool MoveToSubfolder() const { return mode_ == engine::core::MoveMode::Subfolder; }
    bool MoveToTree() const { return mode_ == engine::core::MoveMode::Tree; }
    bool MoveToFlat() const { return mode_ == engine::core::MoveMode::Flat; }
    void SetMoveToSubfolder(bool value) { Choose(engine::core::MoveMode::Subfolder, value); }
    void SetMoveToTree(bool value) { Choose(engine::core::MoveMode::Tree, value); }
    void SetMoveToFlat(bool value) { Choose(engine::core::MoveMode::Flat, value); }
    QString MoveRejectedLabel() const;
    QString MoveGoodLabel() const;
    bool ShowMoveActions() const;
    // The window's results or viewer mode changed (the window's change hooks call it).
    void AnnounceMoveActions() { Raise(Note<FrameMoves>{"ShowMoveActions", &FrameMoves::LabelsChanged}); }

    // Rows of the results without a read failure whose verdict is the given word.
    std::vector<std::shared_ptr<FrameRow>> FramesFor(const std::string& verdict) const;
    void OpenMove(std::vector<std::shared_ptr<FrameRow>> frames, const QString& word);
    Q_INVOKABLE void OpenMoveRejected();
    Q_INVOKABLE void OpenMoveGood();
    bool HasRejected() const;
    bool HasGood() const;
    // The selected rail line's readable frames of a verdict; none without a selected line
    // (FrameMovesSession.cpp).
    std::vector<std::shared_ptr<FrameRow>> SessionFramesFor(const std::string& verdict) const;
    int SessionCount(const std::string& verdict) const { return int(SessionFramesFor(verdict).size()); }
    bool HasSessionMove() const;
    bool HasSessionRejected() const { return SessionCount("bad") > 0; }
    bool HasSessionGood() const { return SessionCount("good") > 0; }
    // "Move 3 rejected frames from M 31…".
    QString SessionMoveLabel(int n, const QString& word) const;
    QString SessionMoveRejectedLabel() const { return SessionMoveLabel(SessionCount("bad"), QStringLiteral("rejected")); }
    QString SessionMoveGoodLabel() const { return SessionMoveLabel(SessionCount("good"), QStringLiteral("good")); }
    Q_INVOKABLE void OpenSessionMoveRejected();
    Q_INVOKABLE void OpenSessionMoveGood();
    Q_INVOKABLE void CancelMove();
    Q_INVOKABLE void ConfirmMove() { ConfirmMoveAsync(); }
    Async ConfirmMoveAsync();
    // The dialog's two buttons; a second press while the move runs is refused.
    Command* ConfirmMoveCommand();
    Command* CancelMoveCommand();
    std::vector<std::string> MoveRoots() const;
    engine::core::MoveTargetResult MoveTarget(const std::string& path, const std::vector<std::string>& roots) const;
    void RefreshMovePreview();

signals:
    void Changed();
    void LabelsChanged();

private:
    void Choose(engine::core::MoveMode mode, bool value);
    engine::core::MoveChoice Choice() const;
    // A move may not start while files are being read or stacked.
    bool RefuseWhileBusy();

    const ScreeningSource& screening_;
    std::unique_ptr<FrameMovesWindow> window_;
    std::unique_ptr<Command> confirmMove_, cancelMove_;
    std::vector<std::shared_ptr<FrameRow>> frames_;
    QString word_;
    bool visible_ = false, moving_ = false;
    QString title_, error_, preview_, subfolder_, root_;
    engine::core::MoveMode mode_ = engine::core::MoveMode::Subfolder;
};

}  // namespace halvora::app
