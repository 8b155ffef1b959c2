#pragma once
// A list of frame rows for the views: `ReplaceAll` swaps the whole content with one reset, so a
// bound table rebuilds once however many rows change; single rows are inserted in place.
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include "screening/FrameRow.h"

namespace halvora::app {

class FrameRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows come from the main view model.")
    Q_PROPERTY(int Count READ Count NOTIFY CountChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        ShortNameRole,
        FullPathRole,
        NameTipRole,
        VerdictTextRole,
        VerdictMarkRole,
        VerdictTipRole,
        VerdictForegroundRole,
        VerdictBackgroundRole,
        RowTintRole,
        ReasonTagTextRole,
        ReasonsBriefRole,
        WarningTagTextRole,
        ReasonsRole,
        TrailPercentRole,
        TrailAngleRole,
        FwhmCellRole,
        StarsCellRole,
        CloudRole,
        CloudGlowRole,
        AltitudeRole,
        FilterRole,
        ExposureTextRole,
        SessionSizeRole,
        TargetNameRole,
        // The row's pictures (QImage, null while not loaded); reading the thumbnail asks for them.
        ThumbnailRole,
        ProfileRole,
    };

    explicit FrameRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return int(rows_.size()); }
    const std::vector<std::shared_ptr<FrameRow>>& Items() const { return rows_; }
    const std::shared_ptr<FrameRow>& At(int index) const { return rows_[size_t(index)]; }

    void ReplaceAll(std::vector<std::shared_ptr<FrameRow>> rows);
    void Insert(int index, std::shared_ptr<FrameRow> row);
    void RemoveAt(int index);
    void Clear() { ReplaceAll({}); }
    // The row at `index` shows new values.
    void RowChanged(int index);
    // The row's pictures changed.
    void ImagesChanged(const FrameRow* row);
    int IndexOf(const FrameRow* row) const;

signals:
    void CountChanged();

private:
    std::vector<std::shared_ptr<FrameRow>> rows_;
};

}  // namespace halvora::app
