#pragma once
// What the inspector beside the viewer shows of the view model: the selected frame's facts as
// ready texts ("-" where a value is missing), which of its groups show, and whether it is folded.
// Rebuilt when the selection, a verdict, the view or the stack on screen changes.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>


namespace halvora::app {
class FrameRow;
class MainViewModel;
}

namespace halvora::app::views {

class InspectorFacts : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel READ ViewModel WRITE SetViewModel NOTIFY viewModelChanged)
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

public:
    explicit InspectorFacts(QObject* parent = nullptr);
    MainViewModel* ViewModel() const;
    void SetViewModel(MainViewModel* vm);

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

    // The facts of one row as the inspector shows them.
    static QVariantMap Facts(const FrameRow& row);

signals:
    void viewModelChanged();
    void changed();
    void inspectorVisibleChanged();

private:
    void Rebuild();

    QPointer<MainViewModel> vm_;
    std::vector<QMetaObject::Connection> hooks_;
    QVariantMap row_;
};

}  // namespace halvora::app::views
