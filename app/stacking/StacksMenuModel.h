#pragma once
// The stacks popup's state and list: the stacks of the target on screen or of every target, a
// search over them, one row per session with a toggle per stored frame set, removal with a
// confirmation for a stack saved to a file, and the colour pictures ready from stored stacks.
// The popup stays open while Refill rebuilds only the list (on the toggle, every search change,
// a removal, Delete or Keep).
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace halvora::app::views {

// One stored stack as the list knows it.
struct StackMenuItem {
    const void* Session = nullptr;  // the session object: items of one session share a row
    int Set = 0;                    // 0 good … 4 matched
    QString Key;
    bool Kept = false;  // a saved file exists
    QString Target;
    QString Title;
    QString Detail;
    bool Shown = false;
    QString Integration;  // may be empty
    std::optional<double> RotationDeg;
};

struct ReadyColourPicture {
    QString Target;
    QString PaletteName;
    QString Detail;
    bool AllFrames = false;
    bool Shown = false;
};

struct StacksMenuActions {
    std::function<void(const StackMenuItem&)> Show;
    std::function<void(const StackMenuItem&)> Remove;
    std::function<void(int colourIndex)> MakeColour;
};

// One line of the rebuilt list.
struct StacksMenuLine {
    enum class Kind { Note, TargetHeader, Row, Confirm, ColourHeading, ColourEntry };
    struct Toggle {
        QString Label;  // "★ Good" for a kept stack
        QString Tip;
        bool Checked = false;
        QString RemoveLabel;  // its own context menu's one entry
        int Item = -1;        // index into the items
    };
    Kind Type = Kind::Note;
    QString Text;    // note, header target, row title, confirmation question, colour label
    QString Detail;  // header count, row details, colour hint
    double LeftMargin = 10;
    std::vector<Toggle> Toggles;    // rows
    std::vector<QString> Removals;  // rows: the "✕" menu, one per toggle
    int Item = -1;                  // confirmation: the stack waiting
    int Colour = -1;                // colour entries
};

class StacksMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view builds the stacks menu.")
    Q_PROPERTY(QString HeaderText READ HeaderText NOTIFY Refilled)
    Q_PROPERTY(QString ToggleText READ ToggleText NOTIFY Refilled)
    Q_PROPERTY(bool ToggleVisible READ ToggleVisible NOTIFY Refilled)
    Q_PROPERTY(bool SearchVisible READ SearchVisible NOTIFY Refilled)
    Q_PROPERTY(QString Search READ Search WRITE SetSearch NOTIFY Refilled)
    Q_PROPERTY(QVariantList Lines READ LinesValue NOTIFY Refilled)

public:
    static constexpr const char* kSetNames[5] = {"Good", "All", "Rejected", "Chosen", "Matched"};

    // `hereTarget`: the target of the selected frame's session (trimmed here); empty for none.
    StacksMenuModel(std::vector<StackMenuItem> items, std::vector<ReadyColourPicture> colours, const QString& hereTarget,
                    StacksMenuActions actions, QObject* parent = nullptr);

    QString HeaderText() const { return header_; }
    QString ToggleText() const { return showAll_ ? QStringLiteral("This target") : QStringLiteral("All stacks…"); }
    bool ToggleVisible() const { return hasHereStacks_; }
    bool SearchVisible() const { return showAll_ && !items_.empty(); }
    QString Search() const { return search_; }
    void SetSearch(const QString& text);
    bool ShowAll() const { return showAll_; }
    const std::optional<QString>& PendingDeleteKey() const { return pendingDelete_; }
    const std::vector<StacksMenuLine>& Lines() const { return lines_; }
    QVariantList LinesValue() const;
    const std::vector<StackMenuItem>& Items() const { return items_; }

    Q_INVOKABLE void FlipShowAll();
    // A toggle: the popup closes (QML), then the stack shows.
    Q_INVOKABLE void ShowItem(int item);
    // Removes at once, or for a saved stack first asks (the confirmation row).
    Q_INVOKABLE void RemoveItem(int item);
    Q_INVOKABLE void ConfirmDelete();
    Q_INVOKABLE void KeepFile();
    Q_INVOKABLE void MakeColour(int colour);
    // Rebuilds the list from scratch.
    void Refill();

signals:
    void Refilled();

private:
    bool Here(const StackMenuItem& item) const;

    std::vector<StackMenuItem> items_;
    std::vector<ReadyColourPicture> colours_;
    QString here_;
    bool hasHereStacks_ = false;
    bool showAll_ = false;
    std::optional<QString> pendingDelete_;
    QString search_;
    StacksMenuActions actions_;
    QString header_;
    std::vector<StacksMenuLine> lines_;
};

}  // namespace halvora::app::views
