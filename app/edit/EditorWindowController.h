#pragma once
// What the editor window does that is not drawing: its key map (a pure function), Space to pan,
// the backslash peek, full-screen presentation with its hint, and the closing question that
// offers to keep unsaved work as a project. The dialogs come through IEditorDialogs, so tests
// answer them; the window's QML only forwards keys and shows what the properties say.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace halvora::app {

class EditorViewModel;

// The keys the map knows, whatever the keyboard layout.
enum class EditorKey { Other, F11, F, Esc, C, R, S, Y, Z, BracketOpen, BracketClose, Backslash };

// The bracket and backslash keys by Qt key, else by their XKB scancodes (34 "[", 35 "]", 51 the
// US backslash key, 94 the ISO key beside the left Shift), for layouts that type other characters.
EditorKey EditorKeyOf(int qtKey, quint32 nativeScanCode);

struct EditorKeyState {
    bool Presenting = false;
    bool PickingBackground = false;
    bool StampActive = false;
    bool IsCropping = false;
    bool RotateActive = false;
    bool Busy = false;
    bool CanCompare = false;
    bool Peeking = false;
};

enum class EditorKeyAction {
    Unhandled,
    ToggleFullScreen,
    LeaveFullScreen,
    StopPicking,
    StopStamp,
    StopCropping,
    StopRotating,
    ToggleCropping,
    ToggleRotating,
    GrowStamp,
    ShrinkStamp,
    ToggleStamp,
    StartPeek,
    Consumed,  // handled, nothing to do (a held peek key)
    Undo,
    Redo,
};

// The window's key map: the first rule that holds. Control is the Control key on every platform;
// Meta stands for macOS's Command, which only the rules asking for no modifiers refuse.
EditorKeyAction EditorKeyMap(EditorKey key, Qt::KeyboardModifiers modifiers, bool textFocus,
                             const EditorKeyState& state);

// The pixel read-out as rich text: the text escaped, lone channel letters R, G and B followed by
// a space in their colours and semibold.
QString ReadoutRichText(const QString& text, const QString& red, const QString& green, const QString& blue);

// The project the editor's closing question offers to save.
struct EditorCloseChoice {
    bool Save = false;
    QString Name;
};

// One entry of a picker's type list.
struct EditorFileType {
    QString Name;
    QStringList Patterns;
    QString Mime;
    bool operator==(const EditorFileType&) const = default;
};

// What a file or folder picker asks for.
struct EditorPick {
    enum class Kind { OpenFile, SaveFile, Folder };
    Kind What = Kind::OpenFile;
    QString Title;
    QString SuggestedName;
    QString DefaultExtension;
    std::vector<EditorFileType> Types;
    bool operator==(const EditorPick&) const = default;
};

class IEditorDialogs {
public:
    virtual ~IEditorDialogs() = default;
    // While a step runs: true to stop it (and go on to the usual question), false to keep editing.
    virtual QFuture<bool> AskStopStep(const QString& step) = 0;
    // Keep the picture as a project? None for "Cancel".
    virtual QFuture<std::optional<EditorCloseChoice>> AskSaveProject(const std::optional<QString>& projectName,
                                                                      const QString& suggestedName) = 0;
    // A new project's name ("Cancel" gives none), not while closing.
    virtual QFuture<std::optional<EditorCloseChoice>> AskNewProject(const QString& suggestedName) {
        Q_UNUSED(suggestedName);
        return QtFuture::makeReadyFuture(std::optional<EditorCloseChoice>());
    }
    // The files or folders chosen; empty when cancelled.
    virtual QFuture<QList<QUrl>> Pick(const EditorPick& pick) {
        Q_UNUSED(pick);
        return QtFuture::makeReadyFuture(QList<QUrl>());
    }
};

class EditorWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The editor window makes its controller.")
    Q_PROPERTY(bool HintVisible READ HintVisible NOTIFY HintVisibleChanged)
    Q_PROPERTY(bool Peeking READ Peeking NOTIFY PeekingChanged)
    Q_PROPERTY(bool PanHeld READ PanHeld NOTIFY PanHeldChanged)
    // The inspector's toggle buttons: set only by the navigation below, never bound to the editor.
    Q_PROPERTY(int TabShown READ TabShown NOTIFY NavigationChanged)
    Q_PROPERTY(bool PictureLayerChecked READ PictureLayerChecked NOTIFY NavigationChanged)
    Q_PROPERTY(bool StarsLayerChecked READ StarsLayerChecked NOTIFY NavigationChanged)
    Q_PROPERTY(int CurveShown READ CurveShown NOTIFY NavigationChanged)
    Q_PROPERTY(QStringList CurveTexts READ CurveTexts NOTIFY NavigationChanged)

public:
    enum class CloseReason { ThisWindow, Owner, Quit };
    // Saves the project under the name (none: into the open project); the future tells success.
    using ProjectSaver = std::function<QFuture<bool>(const std::optional<QString>& name)>;
    // Runs `then` after `ms` on the UI thread; tests pass a fake one.
    using Delay = std::function<void(int ms, std::function<void()> then)>;

    EditorWindowController(EditorViewModel* editor, IEditorDialogs* dialogs, ProjectSaver saver,
                           QObject* parent = nullptr);

    bool HintVisible() const { return hintVisible_; }
    bool Peeking() const { return peeking_; }
    bool PanHeld() const { return panHeld_; }
    void SetDelay(Delay delay) { delay_ = std::move(delay); }
    int TabShown() const { return tabShown_; }
    bool PictureLayerChecked() const { return !starsChecked_; }
    bool StarsLayerChecked() const { return starsChecked_; }
    int CurveShown() const { return curveShown_; }
    QStringList CurveTexts() const { return curveTexts_; }

    // Inspector navigation: the tab (clamped to 0..2), the layer (the stars only when there are
    // some), the layer again after the layers or the step changed, the curve channel buttons with
    // " •" on each other channel whose curve is bent.
    Q_INVOKABLE void showInspectorTab(int tab);
    Q_INVOKABLE void showLayer(int layer);
    Q_INVOKABLE void afterStarsChanged();
    Q_INVOKABLE void showCurveChannel(int channel);
    Q_INVOKABLE void resetCurve();
    Q_INVOKABLE void updateCurveTabs();
    Q_INVOKABLE void toggleFold(const QString& card);
    // History navigation: the layer is shown again only when the step on screen changed.
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void goTo(int index);
    // The window's commands: the crop inset from a button's tag (a number in the invariant
    // culture, else nothing), the stars commands (the layer buttons follow the active layer after
    // each), the outputs and their pickers. A cancelled pick or one without a local path does
    // nothing.
    Q_INVOKABLE void cropInset(const QString& tag);
    Q_INVOKABLE void rotateCropBy90(double degrees);
    Q_INVOKABLE void mergeStars();
    Q_INVOKABLE void removeStars();
    Q_INVOKABLE void dropStars();
    // The "STARS FROM" menu's entries: {label, detail} per choice of the source, in order.
    Q_INVOKABLE QVariantList starsChoices() const;
    Q_INVOKABLE void starsFrom(int index);
    Q_INVOKABLE void starsFromFile();
    Q_INVOKABLE void savePicture();
    Q_INVOKABLE void copyPicture();
    Q_INVOKABLE void saveProject();
    Q_INVOKABLE void saveLayers();
    Q_INVOKABLE void saveStacks();
    Q_INVOKABLE void chooseLogo();
    // The pickers the commands open, for the window's tests.
    static EditorPick PicturePick(const QString& fileStem);
    static EditorPick LayersPick(const QString& layersFileName);
    static EditorPick StacksPick();
    static EditorPick StarsFilePick();
    static EditorPick LogoPick();
    // The first picked item's local path when exactly `one` is asked and one came back (or, for
    // several, the first); none for a cancelled or non-local pick.
    static std::optional<QString> LocalPath(const QList<QUrl>& picked, bool exactlyOne);

    // The open project's name when the picture is one, and the name suggested for a new one.
    void SetProjectNames(std::optional<QString> projectName, QString suggested);

    // Watches the window's keys before its focused control (Space pans, a backslash release ends
    // the peek) and its activation (leaving it ends the pan and the peek).
    Q_INVOKABLE void watchWindow(QWindow* window);
    // Whether the keyboard focus of the watched window is in a text box.
    Q_INVOKABLE bool textFocus() const;

    // The pixel read-out as rich text, the channel letters in their night-vision-mapped colours.
    Q_INVOKABLE static QString readout(const QString& text);

    // Key down after the focused control; true when handled.
    Q_INVOKABLE bool keyPressed(int key, quint32 scanCode, int modifiers, bool textFocus);
    Q_INVOKABLE bool keyReleased(int key, quint32 scanCode);
    // Before the focused control: Space pans in stamp mode.
    Q_INVOKABLE bool spacePressed(bool textFocus);
    Q_INVOKABLE bool spaceReleased();
    Q_INVOKABLE void deactivated();
    Q_INVOKABLE void setFullScreen(bool on);

    // A close request: true when the window may close now. Otherwise the question runs and
    // CloseNow is raised when it ends in a close.
    Q_INVOKABLE bool requestClose() { return RequestClose(CloseReason::ThisWindow); }
    bool RequestClose(CloseReason reason);
    // Quitting: each changed editor's question runs first, one after the other; the future is
    // false when one of them was cancelled (the quit stops).
    static QFuture<bool> ConfirmQuit(std::vector<EditorWindowController*> editors);
    // The editors whose windows are open, oldest first.
    static const std::vector<EditorWindowController*>& Open();
    // Quitting the application asks every open editor first, one after the other (the quit waits;
    // a cancelled question stops it). Installed with the first editor.
    static void GuardQuit();
    ~EditorWindowController() override;

signals:
    void HintVisibleChanged();
    void PeekingChanged();
    void PanHeldChanged();
    void NavigationChanged();
    // Presentation changed: the window goes full screen or back, then fits the picture.
    void FullScreenChanged(bool on);
    void ProjectSaved();
    // The history changed and its newest row is the step on screen: the list goes to its top.
    void HistoryAtTop();
    void CloseNow();
    // The question ended without a close (used by quitting).
    void CloseRefused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::vector<EditorWindowController*>& OpenList();
    void Ask();
    void AskSave();
    void SetPeeking(bool on);
    void Later(int ms, std::function<void()> then);
    void AfterSave(QFuture<bool> saved);
    void WithPick(const EditorPick& pick, bool exactlyOne, std::function<void(const QString&)> then);

    EditorViewModel* editor_;
    QPointer<QWindow> window_;
    IEditorDialogs* dialogs_;
    ProjectSaver saver_;
    Delay delay_;
    std::optional<QString> projectName_;
    QString suggestedName_;
    int tabShown_ = 0;
    bool starsChecked_ = false;
    int curveShown_ = 0;
    QStringList curveTexts_{QStringLiteral("RGB"), QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    bool hintVisible_ = false;
    int hintGeneration_ = 0;
    bool peeking_ = false;
    bool panHeld_ = false;
    bool closeConfirmed_ = false;
    bool asking_ = false;
};

}  // namespace halvora::app
