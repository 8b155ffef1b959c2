#pragma once
// The drawn map of one workflow: the layout's cards as data for the window's card delegates, and
// the lanes and edges drawn underneath by a layer that takes no pointer input. Rebuilt whole by
// Show; between shows only the running card's progress changes. Clicks leave as NodeClicked and
// NodeToggled; the graph never changes the workflow itself.
#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "app/workflows/GraphLayout.h"
#include "app/workflows/WorkflowItem.h"

namespace halvora::app {


// Lanes and edges, under the cards.
class GraphEdgeLayer : public QQuickPaintedItem {
    Q_OBJECT

public:
    explicit GraphEdgeLayer(QQuickItem* parent = nullptr);
    void SetContent(std::vector<GraphLayout::Edge> edges, std::vector<GraphLayout::Rect> lanes);
    const std::vector<GraphLayout::Edge>& Edges() const { return edges_; }
    const std::vector<GraphLayout::Rect>& Lanes() const { return lanes_; }
    void paint(QPainter* painter) override;

private:
    std::vector<GraphLayout::Edge> edges_;
    std::vector<GraphLayout::Rect> lanes_;
};

// The cards as a list model with one role, "card" (the card's map). A show that keeps the same
// cards (by their first step) refreshes the rows in place, so the card items are kept and only
// their bindings change; another set of cards replaces the rows.
class GraphCardModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(cards_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole + 1, "card"}}; }
    void Set(QVariantList cards, QStringList keys);

private:
    QVariantList cards_;
    QStringList keys_;
};

class WorkflowGraph : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double AvailableWidth READ AvailableWidth WRITE SetAvailableWidth NOTIFY AreaChanged)
    Q_PROPERTY(double AvailableHeight READ AvailableHeight WRITE SetAvailableHeight NOTIFY AreaChanged)
    Q_PROPERTY(double Scale READ Scale NOTIFY Shown)
    Q_PROPERTY(QString CurrentId READ CurrentId NOTIFY Shown)
    Q_PROPERTY(double Progress READ Progress NOTIFY ProgressChanged)
    // One map per card: X, Y, Number, NumberTip, Title, StateText, StateColour, Accent, Selected,
    // Dimmed, Running, Why, PrimaryId, Chips (Id, Text, Colour, Primary, Dimmed, Tip), ShowUse,
    // UseChecked, UseEnabled, Note, ShowProgress, Thumb.
    Q_PROPERTY(QVariantList Cards READ Cards NOTIFY Shown)
    // The same cards as a model for the card items, which it keeps across shows where it can.
    Q_PROPERTY(QAbstractListModel* CardModel READ CardModel CONSTANT)

public:
    explicit WorkflowGraph(QQuickItem* parent = nullptr);

    double AvailableWidth() const { return availableWidth_; }
    double AvailableHeight() const { return availableHeight_; }
    void SetAvailableWidth(double value);
    void SetAvailableHeight(double value);
    double Scale() const { return scale_; }
    QString CurrentId() const { return currentId_; }
    double Progress() const { return progress_; }
    QVariantList Cards() const { return cards_; }
    QAbstractListModel* CardModel() const { return model_; }
    // The box of the current card, null without one.
    QRectF CurrentCard() const { return currentCard_; }
    const GraphEdgeLayer* EdgeLayer() const { return layer_; }

    // Lays the workflow out again; progress is the running step's fraction, negative when unknown.
    Q_INVOKABLE void Show(halvora::app::WorkflowItem* item, const QString& selectedId, double progress);
    Q_INVOKABLE void UpdateProgress(double progress);
    // The graph area's new size. True, and remembered, when it moved by 24 or more either way
    // since the last size that laid the graph out again; smaller moves keep the layout.
    Q_INVOKABLE bool Resized(double width, double height);

signals:
    void AreaChanged();
    void Shown();
    void ProgressChanged();
    void NodeClicked(const QString& id);
    void NodeToggled(const QString& id);
    // The current step moved to another card: the window brings this box into view, once.
    void CardToShow(double left, double top, double cardWidth, double cardHeight);

private:
    GraphEdgeLayer* layer_;
    GraphCardModel* model_;
    double availableWidth_ = 0;
    double availableHeight_ = 0;
    double scale_ = 1;
    double progress_ = -1;
    QString currentId_;
    QRectF currentCard_;
    QVariantList cards_;
    QSizeF lastArea_{0, 0};
};

}  // namespace halvora::app
