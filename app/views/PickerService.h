#pragma once
// The system's file and folder pickers behind one seam, so tests answer them. Every picker runs
// modeless over its window and answers once: the chosen local paths (empty when cancelled or when
// nothing chosen has a local path) and, for file pickers, which file type was chosen. The Qt Quick
// folder dialog takes one folder; several folders come through the folder-picker overlay.
#include <functional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

namespace halvora::app::views {

struct FileType {
    QString Label;
    QStringList Patterns;  // "*.fits", …
};

struct PickRequest {
    enum class Kind { Folders, OpenFiles, SaveFile };
    Kind What = Kind::Folders;
    QString Title;
    bool Multiple = false;
    std::vector<FileType> Types;  // "All" follows them in open pickers
    QString SuggestedName;        // save pickers
    QString DefaultSuffix;        // save pickers, without the dot
    QString StartFolder;          // where the picker opens; empty or missing: the toolkit's choice
};

struct PickAnswer {
    QStringList Paths;  // empty: cancelled
    int TypeIndex = 0;  // the file type chosen, an index into the request's Types
};

class PickerService {
public:
    virtual ~PickerService() = default;
    virtual void Pick(const PickRequest& request, std::function<void(PickAnswer)> done) = 0;

    // The name filters a Qt Quick file dialog shows: "Label (*.a *.b)", then "All (*.*)" for open pickers.
    static QStringList NameFilters(const PickRequest& request);
};

// The Qt Quick Dialogs pickers, made in the window's QML engine.
class QuickPickerService : public PickerService {
public:
    explicit QuickPickerService(QWindow* owner) : owner_(owner) {}
    void Pick(const PickRequest& request, std::function<void(PickAnswer)> done) override;

private:
    QPointer<QWindow> owner_;
};

}  // namespace halvora::app::views
