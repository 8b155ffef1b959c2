/*
 * Holds row state for QML and announces changes to it; the work of loading, planning and stitching
 * happens elsewhere. The two item classes keep plain values plus one change signal per value or
 * derived text, and MosaicItemList hands them out as bare QObject pointers, so one list class
 * serves both. The list refers to its items weakly, so whoever creates an item must keep it alive
 * and delete it. A panel item's texts are computed on reading, which means that after a silent
 * change of its panel or index Refresh has to be called before QML shows the new text.
 */
#pragma once
// The entries of the mosaic window's two lists: a target choice of the picker and one panel of
// the panel list, and the list model that holds either.
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "pictures/MosaicSourceChoice.h"
#include "shell/ObservableObject.h"
#include "engine/stacking/mosaic/MosaicPanel.h"

namespace halvora::app {

// Keeps its own copy of the choice, so it does not depend on the list the choice came from. Title
// and Subtitle are declared constant because the choice has no setter here; the two flags are what
// changes, and Badge is announced with AlreadyAdded.
class MosaicTargetPickerItem : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the mosaic view model.")
    Q_PROPERTY(bool IsSelected READ IsSelected WRITE SetIsSelected NOTIFY IsSelectedChanged)
    Q_PROPERTY(bool AlreadyAdded READ AlreadyAdded WRITE SetAlreadyAdded NOTIFY AlreadyAddedChanged)
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Subtitle READ Subtitle CONSTANT)
    Q_PROPERTY(QString Badge READ Badge NOTIFY AlreadyAddedChanged)

public:
    MosaicTargetPickerItem(MosaicSourceChoice choice, bool alreadyAdded, QObject* parent = nullptr);

    const MosaicSourceChoice& Choice() const { return choice_; }
    bool IsSelected() const { return isSelected_; }
    void SetIsSelected(bool value);
    bool AlreadyAdded() const { return alreadyAdded_; }
    void SetAlreadyAdded(bool value);
    QString Title() const { return QString::fromStdString(choice_.Title); }
    QString Subtitle() const { return QString::fromStdString(choice_.Subtitle); }
    QString Badge() const;

signals:
    void IsSelectedChanged();
    void AlreadyAddedChanged();

private:
    MosaicSourceChoice choice_;
    bool isSelected_ = false;
    bool alreadyAdded_ = false;
};

// One row over a shared panel object. The panel carries the measured and planned data, while the
// row adds its position, where the panel came from and the two notes that depend on the
// neighbouring rows.
class MosaicPanelItem : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the mosaic view model.")
    Q_PROPERTY(QString Number READ Number NOTIFY NumberChanged)
    Q_PROPERTY(QString Title READ Title NOTIFY TitleChanged)
    Q_PROPERTY(QString FileName READ FileName NOTIFY FileNameChanged)
    Q_PROPERTY(QString SizeText READ SizeText NOTIFY SizeTextChanged)
    Q_PROPERTY(QString NoiseNote READ NoiseNote WRITE SetNoiseNote NOTIFY NoiseNoteChanged)
    Q_PROPERTY(bool HasNoiseNote READ HasNoiseNote NOTIFY HasNoiseNoteChanged)
    Q_PROPERTY(QString SolveBadge READ SolveBadge NOTIFY SolveBadgeChanged)
    Q_PROPERTY(QString DistanceNote READ DistanceNote WRITE SetDistanceNote NOTIFY DistanceNoteChanged)
    Q_PROPERTY(bool HasDistanceNote READ HasDistanceNote NOTIFY HasDistanceNoteChanged)
    Q_PROPERTY(bool IsHighlighted READ IsHighlighted WRITE SetIsHighlighted NOTIFY IsHighlightedChanged)
    Q_PROPERTY(int Index READ Index NOTIFY NumberChanged)

public:
    using PanelPtr = std::shared_ptr<engine::stacking::MosaicPanel>;

    MosaicPanelItem(PanelPtr panel, int index, std::optional<QString> sourceId, std::optional<QString> targetName,
                    std::optional<MosaicSourceChoice> source, QObject* parent = nullptr);

    // The panel shown; written on the UI thread only (workers get copies).
    const PanelPtr& Panel() const { return panel_; }
    // Swaps the pointer without emitting anything, so Title, FileName and the other computed texts
    // stay stale in QML until Refresh is called.
    void SetPanel(PanelPtr panel) { panel_ = std::move(panel); }
    int Index() const { return index_; }
    // Silent as well: after a removal the view model sets the index of the rows and calls Refresh
    // on them.
    void SetIndex(int index) { index_ = index; }
    const std::optional<QString>& SourceId() const { return sourceId_; }
    const std::optional<QString>& TargetName() const { return targetName_; }
    // A session source still to be stacked when the mosaic is stitched.
    const std::optional<MosaicSourceChoice>& Source() const { return source_; }
    void SetSource(std::optional<MosaicSourceChoice> source) { source_ = std::move(source); }

    bool IsHighlighted() const { return isHighlighted_; }
    void SetIsHighlighted(bool value);
    QString DistanceNote() const { return distanceNote_; }
    void SetDistanceNote(const QString& value);
    QString NoiseNote() const { return noiseNote_; }
    void SetNoiseNote(const QString& value);
    // An empty note stands for no note, so setting an empty string is how a note is taken away.
    bool HasDistanceNote() const { return !distanceNote_.isEmpty(); }
    bool HasNoiseNote() const { return !noiseNote_.isEmpty(); }

    // The stored index counts from zero and the shown number from one: index 0 reads "1.".
    QString Number() const { return QString::number(index_ + 1) + QStringLiteral("."); }
    QString Title() const;
    QString FileName() const;
    QString SizeText() const;
    QString FramesText() const;
    QString SolveBadge() const;

    // Announces the computed texts again (after a removal renumbers, after planning).
    void Refresh();

    static QString FramesTextOf(int32_t frames, double exposureSeconds);

signals:
    void NumberChanged();
    void TitleChanged();
    void FileNameChanged();
    void SizeTextChanged();
    void SolveBadgeChanged();
    void NoiseNoteChanged();
    void HasNoiseNoteChanged();
    void DistanceNoteChanged();
    void HasDistanceNoteChanged();
    void IsHighlightedChanged();

private:
    PanelPtr panel_;
    int index_ = 0;
    std::optional<QString> sourceId_;
    std::optional<QString> targetName_;
    std::optional<MosaicSourceChoice> source_;
    bool isHighlighted_ = false;
    QString distanceNote_;
    QString noiseNote_;
};

// A list of item objects for QML: one role, "item". Bulk replacement is one reset.
class MosaicItemList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the mosaic view model.")
    Q_PROPERTY(int count READ Count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list: a valid parent means a row is being asked for children, and it has none.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return int(items_.size()); }
    // Gives null for an index out of range and also for a row whose object has been deleted, so
    // callers must check the result.
    QObject* At(int i) const { return i >= 0 && i < items_.size() ? items_[i].data() : nullptr; }
    int IndexOf(const QObject* item) const;
    // Rows that are gone or of another type are left out, so a position in the returned list
    // equals the row number only while the rows are all live objects of type T.
    template <typename T>
    QList<T*> Items() const {
        QList<T*> out;
        for (const auto& p : items_)
            if (auto* t = qobject_cast<T*>(p.data())) out.push_back(t);
        return out;
    }
    void Append(QObject* item);
    void RemoveAt(int i);
    void Reset(const QList<QObject*>& items);
    Q_INVOKABLE QObject* get(int i) const { return At(i); }

signals:
    void countChanged();
    void changed();  // after every change of the items

private:
    // Weak pointers: a deleted object turns into null here, but its row stays and is still counted
    // until it is removed.
    QList<QPointer<QObject>> items_;
};

}  // namespace halvora::app
