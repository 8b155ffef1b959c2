#include "views/WrapLayout.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QTimer>

namespace halvora::app::views {

WrapLayout::WrapLayout(QQuickItem* parent) : QQuickItem(parent) {
    connect(this, &WrapLayout::layoutChanged, this, &WrapLayout::Schedule);
    connect(this, &QQuickItem::widthChanged, this, &WrapLayout::Schedule);
}

// QQuickItem's destructor still moves and hides the children, whose signals would reach
// Schedule on what is no longer a WrapLayout: they are let go first.
WrapLayout::~WrapLayout() {
    for (QQuickItem* child : childItems()) disconnect(child, nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
}

void WrapLayout::SetItemSpacing(double value) {
    if (value == itemSpacing_) return;
    itemSpacing_ = value;
    emit layoutChanged();
}

void WrapLayout::SetLineSpacing(double value) {
    if (value == lineSpacing_) return;
    lineSpacing_ = value;
    emit layoutChanged();
}

void WrapLayout::SetPackEnd(bool value) {
    if (value == packEnd_) return;
    packEnd_ = value;
    emit layoutChanged();
}

void WrapLayout::SetMaximumWidth(double value) {
    if (value == maximumWidth_) return;
    maximumWidth_ = value;
    emit layoutChanged();
}

void WrapLayout::SetAvailableWidth(double value) {
    if (value == availableWidth_) return;
    availableWidth_ = value;
    emit layoutChanged();
}

double WrapLayout::WrapWidth() const {
    double limit = std::numeric_limits<double>::infinity();
    if (availableWidth_ > 0) limit = availableWidth_;
    if (maximumWidth_ > 0) limit = std::min(limit, maximumWidth_);
    return limit;
}

void WrapLayout::Watch(QQuickItem* child) {
    connect(child, &QQuickItem::implicitWidthChanged, this, &WrapLayout::Schedule);
    connect(child, &QQuickItem::implicitHeightChanged, this, &WrapLayout::Schedule);
    connect(child, &QQuickItem::widthChanged, this, &WrapLayout::Schedule);
    connect(child, &QQuickItem::heightChanged, this, &WrapLayout::Schedule);
    connect(child, &QQuickItem::visibleChanged, this, &WrapLayout::Schedule);
}

void WrapLayout::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemChildAddedChange) {
        Watch(value.item);
        Schedule();
    } else if (change == ItemChildRemovedChange) {
        disconnect(value.item, nullptr, this, nullptr);
        Schedule();
    }
}

void WrapLayout::componentComplete() {
    QQuickItem::componentComplete();
    relayout();
}

// Changes come in bursts (a binding moves several children); one pass after them is enough.
void WrapLayout::Schedule() {
    if (scheduled_ || laying_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        relayout();
    });
}

void WrapLayout::relayout() {
    laying_ = true;
    struct Row {
        std::vector<QQuickItem*> Items;
        double Width = 0, Height = 0;
    };
    const double wrap = WrapWidth();
    std::vector<Row> rows;
    double oneRow = 0;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible()) continue;
        // Children with an implicit size take it (it changes as their content does); others keep theirs.
        if (child->implicitWidth() > 0) child->setWidth(child->implicitWidth());
        if (child->implicitHeight() > 0) child->setHeight(child->implicitHeight());
        const double w = child->width();
        // A child without size (a Repeater among its delegates) takes no room and no spacing.
        if (w <= 0 && child->height() <= 0) continue;
        oneRow += (oneRow > 0 ? itemSpacing_ : 0) + w;
        if (rows.empty() || (!rows.back().Items.empty() && rows.back().Width + itemSpacing_ + w > wrap)) rows.emplace_back();
        Row& row = rows.back();
        row.Width += (row.Items.empty() ? 0 : itemSpacing_) + w;
        row.Height = std::max(row.Height, child->height());
        row.Items.push_back(child);
    }
    double widest = 0, height = 0;
    for (const Row& row : rows) {
        widest = std::max(widest, row.Width);
        height += row.Height;
    }
    if (!rows.empty()) height += lineSpacing_ * double(rows.size() - 1);
    // The size first: a width that follows the implicit one is then current for packing right.
    setImplicitSize(widest, height);
    const double span = std::max(widest, width());
    double y = 0;
    for (const Row& row : rows) {
        double x = packEnd_ ? span - row.Width : 0;
        for (QQuickItem* item : row.Items) {
            // Items in a row share its top; shorter ones sit centred on the row.
            item->setPosition({x, y + (row.Height - item->height()) / 2});
            x += item->width() + itemSpacing_;
        }
        y += row.Height + lineSpacing_;
    }
    rowCount_ = int(rows.size());
    oneRowWidth_ = oneRow;
    laying_ = false;
    emit laidOut();
}

}  // namespace halvora::app::views
