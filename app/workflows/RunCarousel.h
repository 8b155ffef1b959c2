#pragma once
// The run strip's cards as a list model: one row per shown step, kept by step id across updates,
// so a card's delegate lives on and slides to its new place. A card gets its transitions the first
// time its offset from the running step changes; before that it is placed at once. A one-second
// clock refreshes the running card's elapsed time (tests drive it with Tick and their own clock).
#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/workflows/WorkflowItem.h"
#include "workflow/Workflow.h"

namespace halvora::app {


class RunCarousel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString CurrentId READ CurrentId NOTIFY CurrentIdChanged)
    Q_PROPERTY(bool ClockRunning READ ClockRunning NOTIFY ClockRunningChanged)

public:
    enum Role {
        StepIdRole = Qt::UserRole + 1,
        StepLineRole,
        TitleRole,
        StateTextRole,
        StateColourRole,
        BorderColourRole,
        BackgroundRole,
        IsCurrentRole,
        ShowProgressRole,
        IndeterminateRole,
        ProgressValueRole,
        DetailRole,
        ThumbRole,
        ImageOpacityRole,
        TranslationRole,
        CardScaleRole,
        CardOpacityRole,
        StackingRole,
        AnimatedRole,
        TransformRole,
    };

    // Milliseconds since some fixed moment; the clock the elapsed times are read from.
    using Clock = std::function<qint64()>;

    explicit RunCarousel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString CurrentId() const { return currentId_; }
    bool ClockRunning() const { return timer_.isActive(); }
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // Refreshes the strip from the workflow's steps and the run's progress and status.
    Q_INVOKABLE void Update(halvora::app::WorkflowItem* item, bool known, const QString& status, double progress);
    void Update(const std::shared_ptr<engine::workflow::Workflow>& workflow, bool known, const QString& status,
                double progress);
    // Places every card again, animated where its offset changed.
    Q_INVOKABLE void Layout();
    // The run ended: the clock stops and no card is running any more.
    Q_INVOKABLE void Stop();
    // One tick of the clock: the running card's elapsed time.
    Q_INVOKABLE void Tick();
    // The row of a step's card, -1 without one.
    int RowOf(const QString& id) const;

signals:
    void CurrentIdChanged();
    void ClockRunningChanged();

private:
    struct Card {
        QString Id;
        QString StepLine;
        QString Title;
        QString StateText;
        QColor StateColour;
        bool IsCurrent = false;
        QString RunLabel;
        bool ShowProgress = false;
        bool Indeterminate = false;
        double ProgressValue = 0;
        QString Detail;
        QVariant Thumb;
        double ImageOpacity = 1;
        // Placement.
        bool Placed = false;
        int Offset = 0;
        bool Animated = false;
        double Translation = 0;
        double Scale = 1;
        double Opacity = 1;
        int Stacking = 100;
        QString Transform;
    };

    void Place(Card& card, int index, bool animate);
    void Show(Card& card, const engine::workflow::WorkNode& step, int number, int count, qint64 elapsedMs);
    void SetCurrentId(const QString& id);
    void StartClock();
    void StopClock();

    std::vector<Card> cards_;
    std::shared_ptr<engine::workflow::Workflow> workflow_;
    QString currentId_;
    qint64 started_ = 0;
    int currentIndex_ = 0;
    bool known_ = false;
    double progress_ = 0;
    QString status_;
    QTimer timer_;
    Clock clock_;
};

}  // namespace halvora::app
