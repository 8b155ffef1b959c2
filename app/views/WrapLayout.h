#pragma once
// Lays its visible children out in rows, left to right, starting a new row when the next child
// would pass the width. Unlike Flow it keeps a spacing between items and another between rows,
// can pack each row against the right edge, and can hold itself to a maximum width; its implicit
// size is what the rows take.
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class WrapLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double itemSpacing READ ItemSpacing WRITE SetItemSpacing NOTIFY layoutChanged)
    Q_PROPERTY(double lineSpacing READ LineSpacing WRITE SetLineSpacing NOTIFY layoutChanged)
    // Rows end at the right edge instead of starting at the left.
    Q_PROPERTY(bool packEnd READ PackEnd WRITE SetPackEnd NOTIFY layoutChanged)
    // The widest the rows may be; 0 or less: no limit besides the available width.
    Q_PROPERTY(double maximumWidth READ MaximumWidth WRITE SetMaximumWidth NOTIFY layoutChanged)
    // The width to wrap in (the parent's room); 0 or less: never wrap (short of maximumWidth).
    Q_PROPERTY(double availableWidth READ AvailableWidth WRITE SetAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(int rowCount READ RowCount NOTIFY laidOut)
    // The width the visible children would take in one row, however they wrap (known after a pass).
    Q_PROPERTY(double oneRowWidth READ OneRowWidth NOTIFY laidOut)

public:
    explicit WrapLayout(QQuickItem* parent = nullptr);
    ~WrapLayout() override;

    double ItemSpacing() const { return itemSpacing_; }
    void SetItemSpacing(double value);
    double LineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(double value);
    bool PackEnd() const { return packEnd_; }
    void SetPackEnd(bool value);
    double MaximumWidth() const { return maximumWidth_; }
    void SetMaximumWidth(double value);
    double AvailableWidth() const { return availableWidth_; }
    void SetAvailableWidth(double value);
    int RowCount() const { return rowCount_; }
    double OneRowWidth() const { return oneRowWidth_; }

    // The width rows wrap at: the smaller of the available and the maximum width that are set.
    double WrapWidth() const;
    Q_INVOKABLE void relayout();

signals:
    void layoutChanged();
    void laidOut();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    void Watch(QQuickItem* child);
    void Schedule();

    double itemSpacing_ = 0;
    double lineSpacing_ = 0;
    bool packEnd_ = false;
    double maximumWidth_ = 0;
    double availableWidth_ = 0;
    int rowCount_ = 0;
    double oneRowWidth_ = 0;
    bool scheduled_ = false;
    bool laying_ = false;
};

}  // namespace halvora::app::views
