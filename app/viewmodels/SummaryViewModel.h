#pragma once
// The summary view: the storage summary of the results with its sorted groups and their move
// policy, the focus on one group's frames in the contact sheet, moving groups out, and the
// next-steps offer after a scan. It reads the rows through ScreeningSource and asks the rest of the
// window through SummaryWindow; the main window's rows admit only the focused frames (`InFocus`).
// Everything here lives on the UI thread.
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/ObservableObject.h"

namespace halvora::app {

class Command;
class FrameRow;
class ScreeningSource;
class StorageSummary;
class SummaryGroup;
class SummaryPick;
class SummaryWindow;

class SummaryViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_MOC_INCLUDE("viewmodels/StorageSummary.h")
    Q_PROPERTY(halvora::app::StorageSummary* Storage READ Storage NOTIFY SummaryChanged)
    Q_PROPERTY(QList<halvora::app::SummaryGroup*> SummaryGroups READ SummaryGroups NOTIFY SummaryChanged)
    Q_PROPERTY(QString SummarySortKey READ SummarySortKey NOTIFY SummaryChanged)
    Q_PROPERTY(bool SummaryDescending READ SummaryDescending NOTIFY SummaryChanged)
    Q_PROPERTY(QString SummaryTargetHeader READ SummaryTargetHeader NOTIFY SummaryChanged)
    Q_PROPERTY(QString SummaryFramesHeader READ SummaryFramesHeader NOTIFY SummaryChanged)
    Q_PROPERTY(QString SummaryTimeHeader READ SummaryTimeHeader NOTIFY SummaryChanged)
    Q_PROPERTY(QString SummaryFreesHeader READ SummaryFreesHeader NOTIFY SummaryChanged)
    Q_PROPERTY(QString SummaryActionHeader READ SummaryActionHeader NOTIFY SummaryChanged)
    Q_PROPERTY(bool HasFramesToMove READ HasFramesToMove NOTIFY SummaryChanged)
    Q_PROPERTY(bool MovesUnusableOnly READ MovesUnusableOnly NOTIFY SummaryPolicyChanged)
    Q_PROPERTY(bool MovesWeakerAndUnusable READ MovesWeakerAndUnusable NOTIFY SummaryPolicyChanged)
    Q_PROPERTY(QString FocusTitle READ FocusTitle NOTIFY FocusChanged)
    Q_PROPERTY(bool HasFocus READ HasFocus NOTIFY FocusChanged)
    Q_PROPERTY(bool NextStepsVisible READ NextStepsVisible NOTIFY NextStepsChanged)
    Q_PROPERTY(QString NextStepsText READ NextStepsText NOTIFY NextStepsChanged)
    Q_PROPERTY(bool ViewsPulse READ ViewsPulse NOTIFY NextStepsChanged)
    Q_PROPERTY(halvora::app::Command* SetSummaryMoveCommand READ SetSummaryMoveCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* OpenSummaryPickCommand READ OpenSummaryPickCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* SortSummaryCommand READ SortSummaryCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* MoveOutCommand READ MoveOutCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* MoveGroupCommand READ MoveGroupCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* OpenNextStepCommand READ OpenNextStepCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ClearFocusCommand READ ClearFocusCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* BackToSummaryCommand READ BackToSummaryCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CloseNextStepsCommand READ CloseNextStepsCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* HideNextStepsForGoodCommand READ HideNextStepsForGoodCommand CONSTANT)

public:
    SummaryViewModel(const ScreeningSource& screening, std::unique_ptr<SummaryWindow> window, QObject* parent);
    ~SummaryViewModel() override;

    // ---- the table, its sort and the move policy ----
    StorageSummary* Storage() const;
    int SummaryPolicy() const;
    bool MovesUnusableOnly() const { return SummaryPolicy() == 0; }
    bool MovesWeakerAndUnusable() const { return SummaryPolicy() == 1; }
    void SetSummaryMove(const QString& word);
    // Rebuilt from the rows, and only while the page is shown.
    void RefreshStorage();
    // A scan started or ended: moving the rejected frames out waits for its end.
    void ScanRunningChanged();
    QList<SummaryGroup*> SummaryGroups() const;
    QString SummarySortKey() const { return sortKey_; }
    bool SummaryDescending() const { return descending_; }
    QString SortHeader(const QString& key, const QString& caption) const;
    QString SummaryTargetHeader() const;
    QString SummaryFramesHeader() const;
    QString SummaryTimeHeader() const;
    QString SummaryFreesHeader() const;
    QString SummaryActionHeader() const;
    void SortSummary(const QString& key);
    bool HasFramesToMove() const;
    void MoveOut();
    void MoveGroup(SummaryGroup* group);

    // ---- the focus on a pick's frames ----
    void OpenSummaryPick(SummaryPick* pick);
    void ClearFocus();
    void BackToSummary();
    // Ends the focus without filtering the rows again (the caller does; a rail line was chosen).
    void DropFocus();
    QString FocusTitle() const { return focusTitle_; }
    bool HasFocus() const { return focus_.has_value(); }
    // Whether a row passes the focus (every row does without one).
    bool InFocus(const FrameRow& row) const { return !focus_ || focus_->contains(&row); }

    // ---- the next-steps offer ----
    void OfferNextSteps();
    // Leaving or opening a view ends the offer.
    void EndNextStepsOffer();
    void OpenNextStep(const QString& view);
    void CloseNextSteps();
    void HideNextStepsForGood();
    bool NextStepsVisible() const { return nextStepsVisible_; }
    QString NextStepsText() const { return nextStepsText_; }
    bool ViewsPulse() const { return viewsPulse_; }

    Command* SetSummaryMoveCommand();
    Command* OpenSummaryPickCommand();
    Command* SortSummaryCommand();
    Command* MoveOutCommand();
    Command* MoveGroupCommand();
    Command* OpenNextStepCommand();
    Command* ClearFocusCommand();
    Command* BackToSummaryCommand();
    Command* CloseNextStepsCommand();
    Command* HideNextStepsForGoodCommand();

signals:
    void SummaryChanged();
    void SummaryPolicyChanged();
    void FocusChanged();
    void NextStepsChanged();

private:
    friend struct SummaryViewModelTestAccess;
    using Self = SummaryViewModel;
    struct Commands;
    struct QObjectLater {
        void operator()(QObject* o) const;
    };

    const ScreeningSource& screening_;
    std::unique_ptr<SummaryWindow> window_;
    std::unique_ptr<StorageSummary, QObjectLater> storage_;
    QString sortKey_ = QStringLiteral("frees");
    bool descending_ = true;
    std::unique_ptr<Commands> commands_;
    std::optional<std::unordered_set<const FrameRow*>> focus_;
    std::vector<std::shared_ptr<FrameRow>> focusRows_;  // keeps the focused rows alive
    QString focusTitle_, nextStepsText_;
    bool nextStepsVisible_ = false, viewsPulse_ = false;
};

}  // namespace halvora::app
