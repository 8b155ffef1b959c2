#pragma once
// The editor hand-off: what the main window has in hand (the stack on show, the viewer's file, a
// file opened with the program, the combine window's result) made into the editor's source. It
// reads the selected row through ScreeningSource and what is on show through the stacking view
// model; the status line, the viewer page and the colour pictures are the host's.
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "shell/ObservableObject.h"

namespace halvora::engine::stacking {
struct StackFilesResult;
enum class ColourPalette;
}  // namespace halvora::engine::stacking

namespace halvora::engine::solve {
class PlateSolution;
}

namespace halvora::app {

class ScreeningSource;
class StackingViewModel;
struct StackEntry;
struct ColourPicture;
struct ColourPictureOption;
struct FilterTypeRules;
struct EditorSource;
struct LinearPicture;

// What the editor hand-off asks of the window it lives in.
class EditorHandOffHost {
public:
    virtual ~EditorHandOffHost() = default;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    virtual QString Status() const = 0;
    virtual bool StatusIsError() const = 0;
    // The viewer page is on show: its selected file is what would be edited.
    virtual bool ViewerMode() const = 0;
    // The colour pictures the selected frame's target allows.
    virtual std::vector<ColourPictureOption> ColourOptionsForSelected() = 0;
    // The plate solution of what is on screen, if any.
    virtual std::optional<engine::solve::PlateSolution> ShownSolution() const = 0;
    // The rules that give a session its colour role.
    virtual FilterTypeRules WorkflowRules() = 0;
    // Makes the option's colour picture without showing it; it lands in `made` (null when not made).
    virtual QFuture<void> BuildColourPicture(ColourPictureOption option, std::stop_token token,
                                             std::function<void(const QString&)> progress,
                                             std::shared_ptr<std::shared_ptr<const ColourPicture>> made) = 0;

protected:
    EditorHandOffHost() = default;
    EditorHandOffHost(const EditorHandOffHost&) = delete;
    EditorHandOffHost& operator=(const EditorHandOffHost&) = delete;
};

class EditorHandOff : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_PROPERTY(bool CanEdit READ CanEdit NOTIFY CanEditChanged)

public:
    EditorHandOff(const ScreeningSource& screening, StackingViewModel& stacking, std::unique_ptr<EditorHandOffHost> host,
                  QObject* parent);
    ~EditorHandOff() override;

    bool CanEdit() const;
    // The stack on show, or the viewer's selected file, read for the editor; none (with the
    // reason in the status line) when there is nothing to edit or it cannot be read.
    QFuture<std::optional<EditorSource>> PrepareEditorAsync();
    // Reads a file (and its stars companion) and hands its source to EditorRequested.
    QFuture<void> OpenTiffInEditorAsync(const QString& path);
    // Whoever shows the editor; a file's source is made only when it is set.
    std::function<void(const EditorSource&)> EditorRequested;
    // Whoever shows the editor a colour picture the combiner made (it refuses it in its own words
    // while the editor is open); EditorRequested when not set.
    std::function<void(const EditorSource&)> CombinedPictureRequested;
    EditorSource EditorSourceFromFiles(const engine::stacking::StackFilesResult& result,
                                       engine::stacking::ColourPalette palette, const QStringList& files);
    static LinearPicture BalancedStackPlanes(const QString& path);
    struct PictureAndStars;
    static PictureAndStars ReadFileWithCompanionStars(const QString& path);
    // The colour picture on show as the editor's source, the target's other colour pictures as its
    // stars choices.
    EditorSource ColourEditorSource(const std::shared_ptr<const ColourPicture>& picture);
    // The option's colour picture made without showing it, as linear planes; none when it was not made.
    QFuture<std::optional<LinearPicture>> MakeLinearForEditorAsync(ColourPictureOption option,
                                                                   std::function<void(const QString&)> progress,
                                                                   std::stop_token token);
    // The stored filter stacks a colour picture was combined from, in role order.
    QStringList ColourStackFiles(const ColourPicture& picture);
    // The stack store's temporary folder, or "Orvella" in the system's one without a store.
    QString EditorTemporaryDirectory();

signals:
    void CanEditChanged();

private:
    // The stored entry under the shown stack's key; none when no stack is shown or it is not stored.
    std::optional<StackEntry> ShownEditorEntry();
    // The status line while a picture is read for the editor, and the line it stood in for.
    struct ReadingLine {
        QString Line, Before;
        bool BeforeIsError = false;
    };
    ReadingLine SayReading(const QString& line);
    // The picture was read: the line from before comes back (an earlier failure is cleared),
    // unless something else has spoken meanwhile.
    void EndReading(const ReadingLine& reading);

    const ScreeningSource& screening_;
    StackingViewModel& stacking_;
    std::unique_ptr<EditorHandOffHost> host_;
};

}  // namespace halvora::app
