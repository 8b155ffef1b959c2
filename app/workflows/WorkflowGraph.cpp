/*
 * Turns a workflow into a drawn map. WorkflowGraph::Show asks GraphLayout for boxes, lanes and
 * edges, packs each card into a variant map for the model, and hands lanes and edges to the layer
 * painted beneath. Cards, lanes and edges share the layout's coordinates, so graph and layer are
 * given the same size. Show stores its results before it emits Shown, because the QML properties
 * are read again on that signal.
 */
#include "app/workflows/WorkflowGraph.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "app/workflows/WorkflowItem.h"
#include "app/workflows/WorkflowStates.h"
#include "shell/NightVision.h"

namespace halvora::app {

using namespace engine::workflow;
namespace G = GraphLayout;

namespace {

// Takes 0xRRGGBB. The alpha is set afterwards because QColor::fromRgb ignores the alpha byte of a
// QRgb.
QColor MappedGraphColour(uint32_t rgb, int alpha = 255) {
    QColor colour = QColor::fromRgb(QRgb(0xFF000000u | rgb));
    colour.setAlpha(alpha);
    return NightVision::Map(colour);
}

QColor AccentOf(NodeKind kind) {
    switch (kind) {
    case NodeKind::Input: return MappedGraphColour(0x3A8FD6);
    case NodeKind::Tool: return MappedGraphColour(0x8E6FD0);
    case NodeKind::Process: return MappedGraphColour(0x2FA89A);
    default: return MappedGraphColour(0x3FB950);
    }
}

QPen PenOf(uint32_t rgb, double width) {
    QPen pen(MappedGraphColour(rgb), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Made once per process, the first time a layer is drawn.
struct Look {
    QColor LaneFill = MappedGraphColour(0x0D1118);
    QPen LaneOutline = PenOf(0x1C2431, 1);
    QColor LaneNumber = MappedGraphColour(0x5A6778);
    QPen Line = PenOf(0x4A5768, 1.8);
    QColor Arrow = MappedGraphColour(0x6B7A8F);
    QPen ReferenceLine = [] {
        QPen pen = PenOf(0x343E4B, 1.2);
        // Dividing by the width of 1.2 gives dashes of 4 and gaps of 3 in drawn units, so both
        // numbers must change along with the pen width.
        pen.setDashPattern({4 / 1.2, 3 / 1.2});  // Qt counts dashes in pen widths
        pen.setDashOffset(0);
        return pen;
    }();
    QColor ReferenceArrow = MappedGraphColour(0x44505E);
    QFont Font = [] {
        QFont font;
        font.setPixelSize(10);
        font.setWeight(QFont::Normal);
        return font;
    }();
};

// A function static is built on the first call, not while the program loads, when there is no
// QGuiApplication yet for QFont to rely on.
const Look& LookOnce() {
    static const Look look;
    return look;
}

QPointF P(const G::Point& point) { return {point.X, point.Y}; }

}  // namespace

GraphEdgeLayer::GraphEdgeLayer(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAntialiasing(true);
}

// The layer keeps its own copies, so a later paint does not depend on the layout that Show built.
// A painted item is redrawn only when asked, hence the update call.
void GraphEdgeLayer::SetContent(std::vector<G::Edge> edges, std::vector<G::Rect> lanes) {
    edges_ = std::move(edges);
    lanes_ = std::move(lanes);
    update();
}

// Paints in three depths: lanes at the bottom, then reference edges, then plain edges, each edge
// followed by its arrowhead and port label.
void GraphEdgeLayer::paint(QPainter* painter) {
    const Look& look = LookOnce();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(look.Font);
    const QFontMetricsF metrics(look.Font);
    for (size_t i = 0; i < lanes_.size(); ++i) {
        const G::Rect& lane = lanes_[i];
        const QRectF box(lane.X, lane.Y, lane.Width, lane.Height);
        painter->setPen(look.LaneOutline);
        painter->setBrush(look.LaneFill);
        painter->drawRoundedRect(box, 10, 10);
        const QString number = QString::number(i + 1);
        painter->setPen(look.LaneNumber);
        // drawText takes the baseline, so subtracting the descent leaves the number's lowest
        // strokes 1 above the lane's top edge, right-aligned 6 in from its right side.
        painter->drawText(QPointF(box.right() - metrics.horizontalAdvance(number) - 6, box.top() - 1 - metrics.descent()),
                          number);
    }
    // Reference edges first, so plain edges lie over them.
    for (const bool reference : {true, false}) {
        for (const G::Edge& edge : edges_) {
            if (edge.Reference != reference) continue;
            const QPointF start(edge.From.CentreX(), edge.From.Bottom());
            // The tip stops 2 above the target card so that the arrowhead does not touch its
            // border.
            const QPointF end(edge.To.CentreX(), edge.To.Y - 2);
            QPainterPath line(start);
            if (edge.Route) {
                // A route must hold at least six points. Point 0 is skipped because the path
                // already begins at the source card's bottom centre.
                for (size_t k = 1; k < 6; ++k) line.lineTo(P((*edge.Route)[k]));
            } else {
                // The control points lie straight below the start and straight above the end, so
                // the curve leaves and arrives vertically and the upright arrowhead fits it.
                const double k = G::CurveOffset({start.x(), start.y()}, {end.x(), end.y()});
                line.cubicTo(QPointF(start.x(), start.y() + k), QPointF(end.x(), end.y() - k), end);
            }
            painter->setBrush(Qt::NoBrush);
            painter->setPen(reference ? look.ReferenceLine : look.Line);
            painter->drawPath(line);
            QPainterPath arrow(end);
            arrow.lineTo(end.x() - 5, end.y() - 9);
            arrow.lineTo(end.x() + 5, end.y() - 9);
            arrow.closeSubpath();
            painter->fillPath(arrow, reference ? look.ReferenceArrow : look.Arrow);
            if (edge.Port.empty()) continue;
            const QString label = QString::fromStdString(edge.Port);
            painter->setPen(look.Arrow);
            const double height = metrics.height();
            // This is the label's top-left corner: on a routed edge just above the height of route
            // point 4, otherwise beside the midpoint between start and end. The ascent is added
            // below to turn it into a baseline.
            const QPointF at = edge.Route ? QPointF(end.x() + 4, (*edge.Route)[4].Y - height - 1)
                                          : QPointF((start.x() + end.x()) / 2 + 4, (start.y() + end.y()) / 2 - height / 2);
            painter->drawText(QPointF(at.x(), at.y() + metrics.ascent()), label);
        }
    }
}

QVariant GraphCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= cards_.size() || role != Qt::UserRole + 1) return {};
    return cards_[index.row()];
}

// Keys and cards run in parallel, one key per card in the same order. Equal keys therefore mean an
// equal row count, which is what allows a plain dataChanged in place of a reset.
void GraphCardModel::Set(QVariantList cards, QStringList keys) {
    if (keys != keys_) {
        beginResetModel();
        cards_ = std::move(cards);
        keys_ = std::move(keys);
        endResetModel();
        return;
    }
    cards_ = std::move(cards);
    // With no rows there is no valid index to report, so an empty list emits nothing.
    if (!cards_.isEmpty()) emit dataChanged(index(0), index(int(cards_.size()) - 1));
}

WorkflowGraph::WorkflowGraph(QQuickItem* parent)
    : QQuickItem(parent), layer_(new GraphEdgeLayer(this)), model_(new GraphCardModel(this)) {
    // A negative z puts the layer behind sibling items at the default z of 0, which keeps lanes
    // and edges under the cards.
    layer_->setZ(-1);
    setFlag(ItemHasContents, false);
}

// Only records the width and signals it; the new value takes effect at the next Show, which passes
// it to the layout.
void WorkflowGraph::SetAvailableWidth(double value) {
    if (value == availableWidth_) return;
    availableWidth_ = value;
    emit AreaChanged();
}

void WorkflowGraph::SetAvailableHeight(double value) {
    if (value == availableHeight_) return;
    availableHeight_ = value;
    emit AreaChanged();
}

void WorkflowGraph::UpdateProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    emit ProgressChanged();
}

// Compares with the last accepted size, not the last reported one, so small moves add up: from a
// width of 800, 815 is refused, and 830 then passes because it is 30 away from 800.
bool WorkflowGraph::Resized(double width, double height) {
    if (std::abs(width - lastArea_.width()) < 24 && std::abs(height - lastArea_.height()) < 24) return false;
    lastArea_ = QSizeF(width, height);
    return true;
}

// Rebuilds everything in one pass: layout, card maps, model rows, sizes, layer content, then
// signals. Without an item, a workflow or any nodes it returns early and the previous map stays on
// screen.
void WorkflowGraph::Show(WorkflowItem* item, const QString& selectedId, double progress) {
    if (!item || !item->Workflow() || item->Workflow()->Nodes.empty()) return;
    const Workflow& workflow = *item->Workflow();
    // Kept to tell at the end whether the current step has changed, since currentId_ is
    // overwritten below.
    const QString before = currentId_;
    const G::Layout layout = G::Arrange(workflow, selectedId.toStdString(), availableWidth_, availableHeight_);
    UpdateProgress(progress);
    scale_ = layout.Choice.Scale;
    currentId_ = QString::fromStdString(layout.CurrentId);
    // Cleared first, so a layout without a current card leaves a null box and CardToShow is not
    // emitted.
    currentCard_ = {};

    const auto& steps = workflow.Nodes;
    QVariantList cards;
    QStringList keys;
    cards.reserve(qsizetype(layout.Cards.size()));
    for (size_t c = 0; c < layout.Cards.size(); ++c) {
        const G::Card& card = layout.Cards[c];
        // The layout refers to nodes by their index in workflow.Nodes, so cards and members are
        // looked up in that same list.
        const WorkNode& primary = steps[card.Primary];
        const WorkflowStates::StateLook state = WorkflowStates::StateOf(workflow, primary);
        const bool running = primary.State.Load() == NodeState::Running;
        const bool grouped = card.Grouped();
        const QString number = QString::fromStdString(card.Number);
        QVariantMap map;
        map[QStringLiteral("X")] = card.Box.X;
        map[QStringLiteral("Y")] = card.Box.Y;
        map[QStringLiteral("Number")] = number;
        map[QStringLiteral("NumberTip")] =
            grouped ? QStringLiteral("Run as steps ") + number : QStringLiteral("Runs as step ") + number;
        map[QStringLiteral("Title")] = QString::fromStdString(primary.Title);
        map[QStringLiteral("StateText")] = state.Text;
        map[QStringLiteral("StateColour")] = state.Colour;
        map[QStringLiteral("Accent")] = AccentOf(primary.Kind);
        map[QStringLiteral("Selected")] = card.Selected;
        map[QStringLiteral("Dimmed")] = primary.Optional && !primary.Enabled;
        map[QStringLiteral("Running")] = running;
        map[QStringLiteral("Why")] = QString::fromStdString(primary.Description);
        map[QStringLiteral("PrimaryId")] = QString::fromStdString(primary.Id);
        QVariantList chips;
        if (grouped)
            for (const size_t m : card.Members) {
                const WorkNode& member = steps[m];
                const WorkflowStates::StateLook look = WorkflowStates::StateOf(workflow, member);
                QVariantMap chip;
                chip[QStringLiteral("Id")] = QString::fromStdString(member.Id);
                // Inside a group the short variant name tells members apart; a member without one
                // falls back to its full title, which the tip shows in either case.
                chip[QStringLiteral("Text")] =
                    QString::fromStdString(layout.Variants[m] ? layout.Variants[m]->Variant : member.Title);
                chip[QStringLiteral("Colour")] = look.Colour;
                chip[QStringLiteral("Primary")] = m == card.Primary;
                chip[QStringLiteral("Dimmed")] = member.Optional && !member.Enabled;
                chip[QStringLiteral("Tip")] = QString::fromStdString(member.Title) + QStringLiteral(": ") + look.Text;
                chips.append(chip);
            }
        map[QStringLiteral("Chips")] = chips;
        // Only a single optional step gets the use switch, and it is locked while that step runs.
        // The note below requires a step that is not optional, so a card never has both.
        map[QStringLiteral("ShowUse")] = !grouped && primary.Optional;
        map[QStringLiteral("UseChecked")] = primary.Enabled;
        map[QStringLiteral("UseEnabled")] = !running;
        map[QStringLiteral("Note")] = !grouped && !primary.Optional && primary.State.Load() == NodeState::Done
                                          ? QString::fromStdString(primary.Note)
                                          : QString();
        map[QStringLiteral("ShowProgress")] = running && !grouped;
        const Bitmap thumb = WorkflowStates::ThumbnailOf(primary);
        // An invalid variant, not an empty image, marks a card without a picture.
        map[QStringLiteral("Thumb")] = thumb.IsNull() ? QVariant() : QVariant::fromValue(thumb.Image());
        if (layout.CurrentCard && *layout.CurrentCard == c) currentCard_ = QRectF(card.Box.X, card.Box.Y, card.Box.Width, card.Box.Height);
        // The key is the first member, not the primary, so a group keeps its card item when
        // another of its members becomes the primary.
        keys.append(QString::fromStdString(steps[card.Members.front()].Id));
        cards.append(map);
    }
    // Must come before the move into the model, which empties the local list. QVariantList shares
    // its data, so this copy is cheap.
    cards_ = cards;
    model_->Set(std::move(cards), std::move(keys));
    setImplicitSize(layout.Width, layout.Height);
    setSize(QSizeF(layout.Width, layout.Height));
    layer_->setSize(QSizeF(layout.Width, layout.Height));
    layer_->SetContent(layout.Edges, layout.Lanes);
    emit Shown();
    // Sent after Shown, and only when the current step differs from the one before this call, so
    // repeated shows of the same step do not pull the view back to it.
    if (currentId_ != before && !currentCard_.isNull())
        emit CardToShow(currentCard_.x(), currentCard_.y(), currentCard_.width(), currentCard_.height());
}

}  // namespace halvora::app
