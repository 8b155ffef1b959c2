#pragma once
// The rows of the two masters choices: one entry of a master list (MasterOption), a night of the
// per-night table (NightMastersRow) and a stack a workflow has to make (WorkflowMastersRow), with
// the masters window's model that turns the rows into the map the stack planning reads.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "shell/ObservableObject.h"
#include "viewmodels/ChosenMasters.h"

namespace halvora::app {

// One entry of a master list. Equal entries are the same choice: the rows' setters compare values.
class MasterOption : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Master lists are made by the masters rows.")
    Q_PROPERTY(QString Path READ Path CONSTANT)
    Q_PROPERTY(QString Display READ Display CONSTANT)
    Q_PROPERTY(bool Automatic READ Automatic CONSTANT)
    Q_PROPERTY(QString ShortText READ ShortText CONSTANT)

public:
    // A null path is "no file"; a null short text falls back to the display text.
    MasterOption(QString path, QString display, bool automatic, QString shortText, QObject* parent = nullptr);
    // "None": no path, not automatic.
    static MasterOption* None(QObject* parent);
    // "Automatic: …": automatic, no path.
    static MasterOption* AutomaticEntry(const QString& what, QObject* parent);
    static MasterOption* File(const QString& path, const QString& display, const QString& shortText, QObject* parent);

    QString Path() const { return path_; }
    QString Display() const { return display_; }
    bool Automatic() const { return automatic_; }
    QString Short() const { return short_; }
    QString ShortText() const { return short_.isNull() ? display_ : short_; }
    // The pick the records are made from.
    MasterPick Pick() const;

    static bool Same(const MasterOption* a, const MasterOption* b);
    // A list for QML.
    static QVariantList ListOf(const QList<MasterOption*>& list);

private:
    QString path_;
    QString display_;
    bool automatic_ = false;
    QString short_;
};

// One kind of master of a row: its list, filled once when the row is made, and its pick, which
// starts on the list's first entry and ignores an equal entry.
#define ORVELLA_MASTER_CHOICE(Class, one, many)                                                        \
    Q_PROPERTY(QVariantList many READ many CONSTANT)                                                   \
    Q_PROPERTY(halvora::app::MasterOption* one READ one WRITE Set##one NOTIFY one##Changed)            \
public:                                                                                                \
    QVariantList many() const { return MasterOption::ListOf(many##_); }                                \
    MasterOption* one() const { return one##_; }                                                       \
    void Set##one(MasterOption* value) {                                                               \
        if (MasterOption::Same(one##_, value)) return;                                                 \
        SetProperty(one##_, value, Note<Class>{#one, &Class::one##Changed});                           \
    }                                                                                                  \
    void Set##many(QList<MasterOption*> list) {                                                        \
        many##_ = std::move(list);                                                                     \
        for (MasterOption* option : many##_) option->setParent(this);                                  \
        one##_ = many##_.isEmpty() ? nullptr : many##_.front();                                        \
    }                                                                                                  \
    Q_SIGNAL void one##Changed();                                                                      \
                                                                                                       \
private:                                                                                               \
    QList<MasterOption*> many##_;                                                                      \
    MasterOption* one##_ = nullptr;

// The four kinds, in the order the rows show them.
#define ORVELLA_MASTER_CHOICES(Class)                \
    ORVELLA_MASTER_CHOICE(Class, Dark, Darks)         \
    ORVELLA_MASTER_CHOICE(Class, Flat, Flats)         \
    ORVELLA_MASTER_CHOICE(Class, DarkFlat, DarkFlats) \
    ORVELLA_MASTER_CHOICE(Class, Bias, Biases)

// One night of the per-night masters table.
class NightMastersRow : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Night rows are made by the masters table.")
    ORVELLA_MASTER_CHOICES(NightMastersRow)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    Q_PROPERTY(QString Detail READ Detail CONSTANT)
    Q_PROPERTY(QString Warning READ Warning WRITE SetWarning NOTIFY WarningChanged)
    Q_PROPERTY(bool HasWarning READ HasWarning NOTIFY WarningChanged)
    Q_PROPERTY(QString WarningShort READ WarningShort WRITE SetWarningShort NOTIFY WarningShortChanged)
    Q_PROPERTY(QString Note READ NoteText WRITE SetNote NOTIFY NoteChanged)
    Q_PROPERTY(bool HasNote READ HasNote NOTIFY NoteChanged)
    Q_PROPERTY(bool IsDone READ IsDone WRITE SetIsDone NOTIFY IsDoneChanged)
    Q_PROPERTY(bool IsFinding READ IsFinding WRITE SetIsFinding NOTIFY IsFindingChanged)
    Q_PROPERTY(bool CanCopyPrevious READ CanCopyPrevious CONSTANT)

public:
    // `copyPrevious` copies the masters of the night above; the first night has none.
    NightMastersRow(QString label, QString detail, std::function<void()> copyPrevious, QObject* parent = nullptr);

    QString Label() const { return label_; }
    QString Detail() const { return detail_; }
    QString Warning() const { return warning_; }
    void SetWarning(const QString& value) { SetProperty(warning_, value, Note<NightMastersRow>{"Warning", &NightMastersRow::WarningChanged}); }
    bool HasWarning() const { return !warning_.isEmpty(); }
    QString WarningShort() const { return warningShort_; }
    void SetWarningShort(const QString& value) {
        SetProperty(warningShort_, value, Note<NightMastersRow>{"WarningShort", &NightMastersRow::WarningShortChanged});
    }
    QString NoteText() const { return note_; }
    void SetNote(const QString& value) { SetProperty(note_, value, Note<NightMastersRow>{"Note", &NightMastersRow::NoteChanged}); }
    bool HasNote() const { return !note_.isEmpty(); }
    bool IsDone() const { return isDone_; }
    void SetIsDone(bool value) { SetProperty(isDone_, value, Note<NightMastersRow>{"IsDone", &NightMastersRow::IsDoneChanged}); }
    bool IsFinding() const { return isFinding_; }
    void SetIsFinding(bool value) {
        SetProperty(isFinding_, value, Note<NightMastersRow>{"IsFinding", &NightMastersRow::IsFindingChanged});
    }
    bool CanCopyPrevious() const { return bool(copyPrevious_); }
    Q_INVOKABLE void copyPrevious() {
        if (copyPrevious_) copyPrevious_();
    }

signals:
    void WarningChanged();
    void WarningShortChanged();
    void NoteChanged();
    void IsDoneChanged();
    void IsFindingChanged();

private:
    QString label_, detail_, warning_, warningShort_, note_;
    bool isDone_ = false;
    bool isFinding_ = false;
    std::function<void()> copyPrevious_;
};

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

signals:
    void FrameSetIndexChanged();
    void FrameWarningChanged();
    void TypeIndexChanged();

private:
    Facts facts_;
    int frameSetIndex_ = 0;
    int typeIndex_ = 0;
};

// The workflow masters window's side: its rows, and Start, which remembers the filter types and
// makes the map, or refuses with a sentence while two rows of one role disagree.
class WorkflowMastersModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The masters window is opened for a workflow.")
    Q_PROPERTY(QVariantList Rows READ RowObjects CONSTANT)
    Q_PROPERTY(QString Error READ Error NOTIFY ErrorChanged)

public:
    // Hands the rows' filter types to whoever remembers them.
    using RememberTypes = std::function<void(const std::vector<int>& typeIndices)>;

    WorkflowMastersModel(QList<WorkflowMastersRow*> rows, RememberTypes remember, QObject* parent = nullptr);

    const QList<WorkflowMastersRow*>& Rows() const { return rows_; }
    QVariantList RowObjects() const;
    QString Error() const { return error_; }
    const std::optional<MastersByRole>& Result() const { return result_; }

    // True when the map is made (the window closes with it).
    Q_INVOKABLE bool start();

signals:
    void ErrorChanged();

private:
    QList<WorkflowMastersRow*> rows_;
    RememberTypes remember_;
    QString error_;
    std::optional<MastersByRole> result_;
};

}  // namespace halvora::app
