#pragma once
// A stack a workflow has to make (WorkflowMastersRow, its lists made of the MasterOption entries the
// night rows use too), with the masters window's model that turns the rows into the map the stack
// planning reads.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/ObservableObject.h"
#include "app/stacking/ChosenMasters.h"
#include "app/stacking/NightMasters.h"

namespace halvora::app {

class FrameRow;

// One stack a workflow has to make, in the workflow masters window.
class WorkflowMastersRow : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Masters rows are made for a workflow's stacks.")
    ORVELLA_MASTER_CHOICES(WorkflowMastersRow)
    Q_PROPERTY(QString Name READ Name CONSTANT)
    Q_PROPERTY(QString Detail READ Detail CONSTANT)
    Q_PROPERTY(bool HasNights READ HasNights CONSTANT)
    Q_PROPERTY(bool HasTypeChoice READ HasTypeChoice CONSTANT)
    Q_PROPERTY(bool HasFrameChoice READ HasFrameChoice CONSTANT)
    Q_PROPERTY(QStringList FrameSetNames READ FrameSetNames CONSTANT)
    Q_PROPERTY(int FrameSetIndex READ FrameSetIndex WRITE SetFrameSetIndex NOTIFY FrameSetIndexChanged)
    Q_PROPERTY(QString FrameWarning READ FrameWarning NOTIFY FrameWarningChanged)
    Q_PROPERTY(bool HasFrameWarning READ HasFrameWarning NOTIFY FrameWarningChanged)
    Q_PROPERTY(QStringList TypeNames READ TypeNames CONSTANT)
    Q_PROPERTY(int TypeIndex READ TypeIndex WRITE SetTypeIndex NOTIFY TypeIndexChanged)

public:
    struct Facts {
        QString Name;
        QString Detail;
        char Role = 'L';             // the filter role its stack is for
        bool HasTypeChoice = false;  // a colour camera's stack
        bool HasNights = false;      // frames from more than one night
        int GoodFrames = 0;
        int GoodAndRejectedFrames = 0;
        int FrameSetIndex = 0;
        int TypeIndex = 0;          // a colour camera's filter type as the rows begin
        bool NeedsType = false;     // some filter has neither a name nor a remembered type
        std::string Key{};          // the remembered frame set's key
        std::vector<std::pair<std::string, std::string>> TargetFilters{};  // (base target, filter)
    };
    explicit WorkflowMastersRow(Facts facts, QObject* parent = nullptr);

    QString Name() const { return facts_.Name; }
    QString Detail() const { return facts_.Detail; }
    bool HasNights() const { return facts_.HasNights; }
    bool HasTypeChoice() const { return facts_.HasTypeChoice; }
    bool HasFrameChoice() const { return facts_.GoodAndRejectedFrames > facts_.GoodFrames; }
    QStringList FrameSetNames() const;
    int FrameSetIndex() const { return frameSetIndex_; }
    void SetFrameSetIndex(int value);
    QString FrameWarning() const;
    bool HasFrameWarning() const { return !FrameWarning().isEmpty(); }
    static QStringList TypeNames();
    int TypeIndex() const { return typeIndex_; }
    void SetTypeIndex(int value);

    // The role letter the stack is planned under: a colour camera's C, D or E by its type.
    char EffectiveRole() const;
    std::optional<ChosenMasters> Chosen() const;
    const Facts& Known() const { return facts_; }
    // The frames the row's stack would use (good and rejected); none for a row made by hand.
    const std::vector<std::shared_ptr<FrameRow>>& Frames() const { return frames_; }
    void SetFrames(std::vector<std::shared_ptr<FrameRow>> frames) { frames_ = std::move(frames); }

signals:
    void FrameSetIndexChanged();
    void FrameWarningChanged();
    void TypeIndexChanged();

private:
    void ChoiceStored(int) {}
    Facts facts_;
    int frameSetIndex_ = 0;
    int typeIndex_ = 0;
    std::vector<std::shared_ptr<FrameRow>> frames_;
};

// The workflow masters window's side: its rows, and Start, which remembers the filter types and
// makes the map, or refuses with a sentence while two rows of one role disagree.
class WorkflowMastersModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The masters window is opened for a workflow.")
    Q_PROPERTY(QVariantList Rows READ RowObjects CONSTANT)
    Q_PROPERTY(QString Error READ Error NOTIFY ErrorChanged)
    Q_PROPERTY(QString Intro READ Intro CONSTANT)
    Q_PROPERTY(QString Note READ Note NOTIFY NoteChanged)
    Q_PROPERTY(bool CanAdd READ CanAdd NOTIFY CanAddChanged)

public:
    // Hands the rows' filter types to whoever remembers them.
    using RememberTypes = std::function<void(const std::vector<int>& typeIndices)>;
    // What the window asks of the master library: the masters near the light frames, and the
    // masters in a folder (empty: none) or in files. Each refills the rows and answers with a line
    // for the note.
    struct Library {
        std::function<QFuture<QString>()> FindNear;
        std::function<QFuture<QString>(const QString& folder, const QStringList& files)> Add;
        // The nights behind a row (owned by `parent`), and the row's lists made again after the
        // nights' choices changed.
        std::function<QList<NightMastersRow*>(WorkflowMastersRow& row, QObject* parent)> Nights;
        std::function<void(WorkflowMastersRow& row)> Refill;
    };
    static QString LookingNear() { return QStringLiteral("Looking for masters near the lights…"); }

    WorkflowMastersModel(QList<WorkflowMastersRow*> rows, RememberTypes remember, QObject* parent = nullptr);

    const QList<WorkflowMastersRow*>& Rows() const { return rows_; }
    QVariantList RowObjects() const;
    QString Error() const { return error_; }
    const std::optional<MastersByRole>& Result() const { return result_; }
    // The window's introduction: one filter or several, and the colour camera's filter sentence
    // when a row asks for it.
    QString Intro() const;
    // The kinds a row sets to one file for every night ("flat", "dark", "dark flat", "bias", in
    // that order): those chosen and not automatic (a library master or "None").
    static QStringList PerNightKinds(const WorkflowMastersRow& row);
    Q_INVOKABLE QStringList perNightKinds(halvora::app::WorkflowMastersRow* row) const {
        return row ? PerNightKinds(*row) : QStringList();
    }

    // True when the map is made (the window closes with it).
    Q_INVOKABLE bool start();

    void SetLibrary(Library library) { library_ = std::move(library); }
    QString Note() const { return note_; }
    bool CanAdd() const { return !adding_; }
    // The window opened: the search near the lights, whose line replaces the note only while the
    // note still says it is looking.
    Q_INVOKABLE void opened();
    // "Add files…" and "Find in folder…": picks without a local path are dropped; one add at a time.
    Q_INVOKABLE void addFiles(const QList<QUrl>& files);
    Q_INVOKABLE void findInFolder(const QUrl& folder);
    // Completes once the note shows the outcome.
    QFuture<void> AddAsync(const QString& folder, const QStringList& files);
    // "Per night…": the row's night rows, kept until `nightsClosed`; empty when there is nothing
    // to show (no main view model, or a row without frames).
    Q_INVOKABLE QVariantList nightRows(halvora::app::WorkflowMastersRow* row);
    // The per-night window closed: its rows go, and the row's automatic entries follow the
    // choices made there.
    Q_INVOKABLE void nightsClosed(halvora::app::WorkflowMastersRow* row, const QVariantList& nights);
    // A night's "Find…" picked a folder: without a local path nothing happens.
    Q_INVOKABLE void findNightIn(halvora::app::NightMastersRow* night, const QUrl& folder);
    Q_INVOKABLE QUrl folderUrl(const QString& path) const { return QUrl::fromLocalFile(path); }
    // The window has closed: answers arriving later change nothing.
    Q_INVOKABLE void closed() { closed_ = true; }

signals:
    void ErrorChanged();
    void NoteChanged();
    void CanAddChanged();

private:
    void SetNote(const QString& text);
    void SetAdding(bool value);

    QList<WorkflowMastersRow*> rows_;
    RememberTypes remember_;
    QString error_;
    std::optional<MastersByRole> result_;
    Library library_;
    QString note_;
    bool adding_ = false;
    bool closed_ = false;
};

}  // namespace halvora::app
