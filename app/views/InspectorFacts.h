#pragma once
// What the inspector beside the viewer shows of the main window: the selected frame's facts as
// ready texts ("-" where a value is missing), which of its groups show, and whether it is folded.
// Rebuilt when the selection, a verdict, the view or the stack on screen changes. It reads the
// window's model through its screening source, its rows and its features (vm.Stacking, vm.AiScore,
// vm.Moves); the column binds the view mode and the good and rejected counts.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "shell/Command.h"


namespace halvora::app {
class AiScoreViewModel;
class FrameMoves;
class FrameRow;
class FrameRowsModel;
class ScreeningSource;
class StackingViewModel;
}

namespace halvora::app::views {

class InspectorFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window's model (its screening source and features).
    Q_PROPERTY(QObject* viewModel READ ViewModel WRITE SetViewModel NOTIFY viewModelChanged)
    // The window's view mode (0: the single view) and its good and rejected frame counts, as the
    // column binds them.
    Q_PROPERTY(int viewMode READ ViewMode WRITE SetViewMode NOTIFY changed)
    Q_PROPERTY(int goodCount READ GoodCount WRITE SetGoodCount NOTIFY changed)
    Q_PROPERTY(int badCount READ BadCount WRITE SetBadCount NOTIFY changed)
    // The selected row's texts, colours and flags; empty without a selection.
    Q_PROPERTY(QVariantMap row READ Row NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ HasSelection NOTIFY changed)
    Q_PROPERTY(bool isSingleView READ IsSingleView NOTIFY changed)
    Q_PROPERTY(bool showStackInspector READ ShowStackInspector NOTIFY changed)
    Q_PROPERTY(bool showMoveActions READ ShowMoveActions NOTIFY changed)
    Q_PROPERTY(bool hasRejected READ HasRejected NOTIFY changed)
    Q_PROPERTY(bool hasGood READ HasGood NOTIFY changed)
    Q_PROPERTY(QString reasonsBrief READ ReasonsBrief NOTIFY changed)
    Q_PROPERTY(QString reasonsFull READ ReasonsFull NOTIFY changed)
    Q_PROPERTY(bool hasReasons READ HasReasons NOTIFY changed)
    Q_PROPERTY(QString warningsBrief READ WarningsBrief NOTIFY changed)
    Q_PROPERTY(QString warningsFull READ WarningsFull NOTIFY changed)
    // A scoring model the view model can run.
    Q_PROPERTY(bool isCnnAvailable READ IsCnnAvailable NOTIFY changed)
    // Unfolded (the dock) or folded (the strip); kept in the settings.
    Q_PROPERTY(bool inspectorVisible READ InspectorVisible WRITE SetInspectorVisible NOTIFY inspectorVisibleChanged)
    // Folds or unfolds it; the dock's and the strip's buttons and the key run it.
    Q_PROPERTY(halvora::app::Command* ToggleInspectorCommand READ ToggleInspectorCommand CONSTANT)

public:
    explicit InspectorFacts(QObject* parent = nullptr);
    QObject* ViewModel() const;
    void SetViewModel(QObject* model);
    int ViewMode() const { return viewMode_; }
    void SetViewMode(int mode);
    int GoodCount() const { return goodCount_; }
    void SetGoodCount(int count);
    int BadCount() const { return badCount_; }
    void SetBadCount(int count);

    const QVariantMap& Row() const { return row_; }
    bool HasSelection() const { return !row_.isEmpty(); }
    bool IsSingleView() const;
    bool ShowStackInspector() const;
    bool ShowMoveActions() const;
    bool HasRejected() const;
    bool HasGood() const;
    QString ReasonsBrief() const { return row_.value(QStringLiteral("reasonsBrief")).toString(); }
    QString ReasonsFull() const { return row_.value(QStringLiteral("reasonsFull")).toString(); }
    bool HasReasons() const { return !ReasonsBrief().isEmpty(); }
    QString WarningsBrief() const { return row_.value(QStringLiteral("warningsBrief")).toString(); }
    QString WarningsFull() const { return row_.value(QStringLiteral("warningsFull")).toString(); }
    bool IsCnnAvailable() const;
    bool InspectorVisible() const;
    void SetInspectorVisible(bool visible);
    Q_INVOKABLE void toggleInspector() { SetInspectorVisible(!InspectorVisible()); }
    Command* ToggleInspectorCommand();

    // The facts of one row as the inspector shows them.
    static QVariantMap Facts(const FrameRow& row);

signals:
    void viewModelChanged();
    void changed();
    void inspectorVisibleChanged();

private:
    void Rebuild();
    std::unique_ptr<Command> toggleInspector_;

    QPointer<QObject> vm_;
    const ScreeningSource* screening_ = nullptr;  // the window's model, while vm_ is set
    QPointer<StackingViewModel> stacking_;
    QPointer<AiScoreViewModel> aiScore_;
    QPointer<FrameMoves> moves_;
    int viewMode_ = 0, goodCount_ = 0, badCount_ = 0;
    std::vector<QMetaObject::Connection> hooks_;
    QVariantMap row_;
};

}  // namespace halvora::app::views
