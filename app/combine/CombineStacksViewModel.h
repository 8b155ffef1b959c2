#pragma once
// The combine window's logic: stack files from anywhere, one per filter, each with its role; the
// palettes those roles allow; and the combination on a worker, lined up on the palette's anchor
// stack by its stars, that can be stopped.
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QAbstractListModel>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "combine/CombineFileRow.h"
#include "shell/ObservableObject.h"
#include "engine/stacking/StackFiles.h"

namespace halvora::app {

// The listed files, in the order added; the one role gives the row object.
class CombineFileList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The combine window's view model owns its list.")
public:
    enum Roles { RowRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{RowRole, "row"}}; }

    const std::vector<CombineFileRow*>& Rows() const { return rows_; }
    int Count() const { return int(rows_.size()); }
    CombineFileRow* At(int index) const { return rows_.at(size_t(index)); }
    void Append(CombineFileRow* row);
    // Takes the row off the list; the row object is deleted later.
    bool Remove(CombineFileRow* row);

private:
    std::vector<CombineFileRow*> rows_;
};

class CombineStacksViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The combine window is opened by the main window.")
    Q_PROPERTY(halvora::app::CombineFileList* Files READ Files CONSTANT)
    Q_PROPERTY(QStringList PaletteNames READ PaletteNames NOTIFY PalettesChanged)
    Q_PROPERTY(int PaletteIndex READ PaletteIndex WRITE SetPaletteIndex NOTIFY PaletteIndexChanged)
    Q_PROPERTY(QString Duplicates READ Duplicates NOTIFY DuplicatesChanged)
    Q_PROPERTY(QString PaletteNote READ PaletteNote NOTIFY PaletteNoteChanged)
    Q_PROPERTY(QString Status READ Status NOTIFY StatusChanged)
    Q_PROPERTY(bool HasStatus READ HasStatus NOTIFY HasStatusChanged)
    Q_PROPERTY(bool StatusIsError READ StatusIsError NOTIFY StatusIsErrorChanged)
    Q_PROPERTY(bool Busy READ Busy NOTIFY BusyChanged)
    Q_PROPERTY(bool Idle READ Idle NOTIFY IdleChanged)
    Q_PROPERTY(bool HasFiles READ HasFiles NOTIFY HasFilesChanged)
    Q_PROPERTY(bool CanCombine READ CanCombine NOTIFY CanCombineChanged)

public:
    using ColourPalette = engine::stacking::ColourPalette;
    struct Outcome {
        bool Success = false;
        std::optional<engine::stacking::StackFilesResult> Result;
        QStringList Paths;
        std::optional<ColourPalette> Palette;
    };

    // Starts adding `paths` (none: an empty window) without waiting for it.
    explicit CombineStacksViewModel(const QStringList& paths = {}, QObject* parent = nullptr);
    ~CombineStacksViewModel() override;

    CombineFileList* Files() { return &files_; }
    const std::vector<ColourPalette>& Palettes() const { return palettes_; }
    QStringList PaletteNames() const;
    int PaletteIndex() const { return paletteIndex_; }
    void SetPaletteIndex(int value);
    std::optional<ColourPalette> Palette() const;
    QString Duplicates() const;
    QString PaletteNote() const;
    QString Status() const { return status_; }
    bool HasStatus() const { return !status_.isEmpty(); }
    bool StatusIsError() const { return statusIsError_; }
    bool Busy() const { return busy_; }
    bool Idle() const { return !busy_; }
    bool HasFiles() const { return files_.Count() > 0; }
    bool CanCombine() const { return !busy_ && Palette() && Duplicates().isEmpty(); }
    // The running combination's source; null when none runs.
    std::stop_source* Cancellation() const { return cancellation_.get(); }

    // Adds the files not listed yet (paths compared ignoring case), each described on a worker.
    QFuture<void> AddFilesAsync(const QStringList& paths);
    // The palettes the rows' roles allow; the chosen one is kept when still offered.
    void Refresh();
    QFuture<Outcome> CombineAsync();
    void SetStatus(const QString& text, bool isError);

    // The window's entry points: local paths or file URLs; a row to take off; Stop.
    Q_INVOKABLE void AddFiles(const QVariantList& pathsOrUrls);
    Q_INVOKABLE void RemoveRow(halvora::app::CombineFileRow* row);
    Q_INVOKABLE void Cancel();
    // Combines; a success is announced with Combined and kept for LastOutcome.
    Q_INVOKABLE void Combine();
    const Outcome& LastOutcome() const { return lastOutcome_; }

signals:
    void PalettesChanged();
    void PaletteIndexChanged();
    void DuplicatesChanged();
    void PaletteNoteChanged();
    void StatusChanged();
    void HasStatusChanged();
    void StatusIsErrorChanged();
    void BusyChanged();
    void IdleChanged();
    void HasFilesChanged();
    void CanCombineChanged();
    // A combination succeeded: LastOutcome holds the result, palette and paths.
    void Combined();

private:
    void SetPalettes(std::vector<ColourPalette> value);
    void SetBusy(bool value);
    void SetStatusText(const QString& value);
    void SetStatusIsError(bool value);
    void AddRows(std::vector<engine::stacking::StackFile> files);

    CombineFileList files_;
    std::vector<ColourPalette> palettes_;
    int paletteIndex_ = -1;
    QString status_;
    bool statusIsError_ = false;
    bool busy_ = false;
    std::unique_ptr<std::stop_source> cancellation_;
    Outcome lastOutcome_;
};

}  // namespace halvora::app
