#pragma once
// The entries of a master list (MasterOption) and one night of the per-night masters table
// (NightMastersRow). The stack dialog's nights and the workflow masters window both offer their
// choices as MasterOption lists; the main view model makes and fills the night rows.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <utility>

#include "shell/ObservableObject.h"
#include "app/stacking/ChosenMasters.h"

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

// One kind of master of a row: its list and its pick. A pick equal by value to the current one is
// ignored; after storing a new pick the row's `ChoiceStored(kind)` runs, before the change is
// announced. A new list keeps the pick when an equal entry is in it, else takes its first entry.
#define ORVELLA_MASTER_CHOICE(Class, one, many, kind)                                                  \
    Q_PROPERTY(QVariantList many READ many NOTIFY many##Changed)                                       \
    Q_PROPERTY(halvora::app::MasterOption* one READ one WRITE Set##one NOTIFY one##Changed)            \
public:                                                                                                \
    QVariantList many() const { return MasterOption::ListOf(many##_); }                                \
    const QList<MasterOption*>& many##List() const { return many##_; }                                 \
    MasterOption* one() const { return one##_; }                                                       \
    void Set##one(MasterOption* value) {                                                               \
        if (MasterOption::Same(one##_, value)) return;                                                 \
        SetProperty(one##_, value, Note<Class>{#one, &Class::one##Changed},                            \
                    {.Changed = &Class::one##Stored});                                                 \
    }                                                                                                  \
    void Set##many(QList<MasterOption*> list) {                                                        \
        const QList<MasterOption*> old = std::exchange(many##_, std::move(list));                      \
        for (MasterOption* option : many##_) option->setParent(this);                                  \
        emit many##Changed();                                                                          \
        MasterOption* kept = nullptr;                                                                  \
        for (MasterOption* option : many##_)                                                           \
            if (!kept && MasterOption::Same(option, one##_)) kept = option;                            \
        if (kept) {                                                                                    \
            one##_ = kept;                                                                             \
            emit one##Changed();                                                                       \
        } else {                                                                                       \
            Set##one(many##_.isEmpty() ? nullptr : many##_.front());                                   \
        }                                                                                              \
        for (MasterOption* option : old)                                                               \
            if (!many##_.contains(option) && option->parent() == this) option->deleteLater();          \
    }                                                                                                  \
    Q_SIGNAL void many##Changed();                                                                     \
    Q_SIGNAL void one##Changed();                                                                      \
                                                                                                       \
private:                                                                                               \
    void one##Stored() { ChoiceStored(kind); }                                                         \
    QList<MasterOption*> many##_;                                                                      \
    MasterOption* one##_ = nullptr;

// The four kinds, in the order the rows show them (the numbers are the MasterKind codes).
#define ORVELLA_MASTER_CHOICES(Class)                   \
    ORVELLA_MASTER_CHOICE(Class, Dark, Darks, 0)         \
    ORVELLA_MASTER_CHOICE(Class, Flat, Flats, 1)         \
    ORVELLA_MASTER_CHOICE(Class, DarkFlat, DarkFlats, 2) \
    ORVELLA_MASTER_CHOICE(Class, Bias, Biases, 3)

// One night of the per-night masters table. Its owner fills the lists and choices with `Filling`
// set, so only the user's picks raise `Picked`.
class NightMastersRow : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Night rows are made by the stacking session.")
    ORVELLA_MASTER_CHOICES(NightMastersRow)
    Q_PROPERTY(QString NightKey READ NightKey CONSTANT)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    Q_PROPERTY(QString Detail READ Detail CONSTANT)
    Q_PROPERTY(QString Warning READ Warning WRITE SetWarning NOTIFY WarningChanged)
    Q_PROPERTY(bool HasWarning READ HasWarning NOTIFY HasWarningChanged)
    Q_PROPERTY(QString WarningShort READ WarningShort WRITE SetWarningShort NOTIFY WarningShortChanged)
    Q_PROPERTY(QString Note READ NoteText WRITE SetNote NOTIFY NoteChanged)
    Q_PROPERTY(bool HasNote READ HasNote NOTIFY HasNoteChanged)
    Q_PROPERTY(bool IsDone READ IsDone WRITE SetIsDone NOTIFY IsDoneChanged)
    Q_PROPERTY(bool IsFinding READ IsFinding WRITE SetIsFinding NOTIFY IsFindingChanged)
    Q_PROPERTY(bool CanCopyPrevious READ CanCopyPrevious NOTIFY ActionsChanged)
    Q_PROPERTY(bool CanFind READ CanFind NOTIFY ActionsChanged)
    Q_PROPERTY(QString StartFolder READ StartFolder NOTIFY ActionsChanged)

public:
    using FindAction = std::function<void(const QString& folder)>;

    NightMastersRow(QString nightKey, QString label, QString detail, QObject* parent = nullptr);

    QString NightKey() const { return nightKey_; }
    QString Label() const { return label_; }
    QString Detail() const { return detail_; }
    QString Warning() const { return warning_; }
    void SetWarning(const QString& value);
    bool HasWarning() const { return !warning_.isEmpty(); }
    QString WarningShort() const { return warningShort_; }
    void SetWarningShort(const QString& value);
    QString NoteText() const { return note_; }
    void SetNote(const QString& value);
    bool HasNote() const { return !note_.isEmpty(); }
    bool IsDone() const { return isDone_; }
    void SetIsDone(bool value);
    bool IsFinding() const { return isFinding_; }
    void SetIsFinding(bool value);

    // The owner's actions; set before the row is shown.
    bool CanCopyPrevious() const { return bool(copyPrevious_); }
    bool CanFind() const { return bool(findIn_); }
    void SetCopyPrevious(std::function<void()> action);
    void SetFindIn(FindAction action);
    QString StartFolder() const { return startFolder_; }
    void SetStartFolder(const QString& folder);
    bool Filling() const { return filling_; }
    void SetFilling(bool value) { filling_ = value; }

    // The table's two buttons. A find runs the row's action on the picked folder; without an
    // action nothing happens.
    Q_INVOKABLE void copyPrevious();
    Q_INVOKABLE void findIn(const QString& folder);

signals:
    // The user changed one choice (`kind` is the MasterKind code); never while filling.
    void Picked(halvora::app::NightMastersRow* row, int kind);
    void WarningChanged();
    void HasWarningChanged();
    void WarningShortChanged();
    void NoteChanged();
    void HasNoteChanged();
    void IsDoneChanged();
    void IsFindingChanged();
    void ActionsChanged();

private:
    void ChoiceStored(int kind) {
        if (!filling_) emit Picked(this, kind);
    }

    QString nightKey_, label_, detail_, warning_, warningShort_, note_;
    bool isDone_ = false, isFinding_ = false, filling_ = false;
    std::function<void()> copyPrevious_;
    FindAction findIn_;
    QString startFolder_;
};

}  // namespace halvora::app
