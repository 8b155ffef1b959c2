#pragma once
// The lines of the contact sheet: each line holds a fixed group of consecutive shown rows. The
// main view model builds the lines; the sheet draws one line per entry.
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include "screening/FrameRow.h"

namespace halvora::app {

// One line of the contact sheet. Two lines are equal when they hold the same list.
struct SheetRow {
    std::shared_ptr<const std::vector<std::shared_ptr<FrameRow>>> Frames;

    int Count() const { return Frames ? int(Frames->size()) : 0; }
    bool operator==(const SheetRow& other) const { return Frames == other.Frames; }
};

class SheetRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Sheet lines come from the main view model.")
    Q_PROPERTY(int Count READ Count NOTIFY CountChanged)

public:
    enum Role { FrameCountRole = Qt::UserRole + 1 };

    explicit SheetRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return int(lines_.size()); }
    const std::vector<SheetRow>& Items() const { return lines_; }
    const SheetRow& At(int index) const { return lines_[size_t(index)]; }

    // Swaps the whole content: lines past the new end are removed, lines whose frames changed are
    // announced as changed in place, and new lines are added at the end; never a reset.
    void ReplaceAll(std::vector<SheetRow> lines);
    void Clear() { ReplaceAll({}); }

signals:
    void CountChanged();

private:
    std::vector<SheetRow> lines_;
};

}  // namespace halvora::app
