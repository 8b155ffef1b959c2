#pragma once
// The stack inspector's comparison: one group per measure ("Stars found", "Background noise"...),
// a row per stack with its name, a bar scaled to the group's largest value and the value's text;
// the best stack of a group gets a check mark.
#include <vector>

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace halvora::app::views {

struct StackBar {
    QString Label;
    double Value = 0;
    QString Text;
    QColor Brush;
    bool operator==(const StackBar&) const = default;
};

struct StackBarGroup {
    QString Name;
    bool LowerIsBetter = false;
    std::vector<StackBar> Bars;
    bool operator==(const StackBarGroup&) const = default;
};

// One bar row of a render: the track, the filled bar (empty when nothing is filled) and whether
// the value is marked best.
struct StackBarRow {
    double Y = 0;
    QRectF Track, Bar;
    bool Marked = false;
    QString ValueText;
};

class StackBars : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A list of {Name, LowerIsBetter, Bars: [{Label, Value, Text, Brush}]} maps, or nothing.
    Q_PROPERTY(QVariant groups READ GroupsVariant WRITE SetGroupsVariant NOTIFY groupsChanged)

public:
    explicit StackBars(QQuickItem* parent = nullptr);

    // The height the groups ask for: per group 14 + 7 + 13 per bar.
    static double MeasureHeight(const std::vector<StackBarGroup>& groups);
    static constexpr double kUnboundedWidth = 260;
    static double FindBest(const StackBarGroup& group);
    static double FindWorst(const StackBarGroup& group);
    static std::vector<StackBarRow> Layout(const std::vector<StackBarGroup>& groups, double width);
    static void Paint(QPainter& painter, const std::vector<StackBarGroup>& groups, double width);

    const std::vector<StackBarGroup>& Groups() const { return groups_; }
    void SetGroups(std::vector<StackBarGroup> groups);
    QVariant GroupsVariant() const { return groupsVariant_; }
    void SetGroupsVariant(const QVariant& value);

    void paint(QPainter* painter) override;

signals:
    void groupsChanged();

private:
    std::vector<StackBarGroup> groups_;
    QVariant groupsVariant_;
};

}  // namespace halvora::app::views
