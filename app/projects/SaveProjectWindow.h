#pragma once
// The small modal window the picture editor shows before it saves an edit as a project: a name
// and the folder it goes into for a new project, or the confirmation for the open one, with the
// offer to close without saving when the editor is closing. Its answer is a SaveProjectChoice, or
// none when the user cancels. It writes nothing itself.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace halvora::app {

struct SaveProjectChoice {
    bool Save = false;
    QString Name;  // trimmed; empty when Save is false
    bool operator==(const SaveProjectChoice&) const = default;
};

// The window's naming rules, for its QML.
class SaveProjectNaming : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit SaveProjectNaming(QObject* parent = nullptr) : QObject(parent) {}
    // The "Where" line for a typed name.
    Q_INVOKABLE static QString whereText(const QString& name);
    Q_INVOKABLE static bool canSave(const QString& name) { return !name.trimmed().isEmpty(); }
};

class SaveProjectWindow {
public:
    using Answer = std::function<void(const std::optional<SaveProjectChoice>&)>;
    // Builds and shows the window over `owner`; `answer` is called once when it closes.
    // `projectName` is the open project's name, or none for a picture that is not a project yet.
    static QQuickWindow* Show(QQmlEngine& engine, QWindow* owner, const std::optional<QString>& projectName,
                              const QString& suggestedName, bool offerDiscard, double uiScale, Answer answer);
};

}  // namespace halvora::app
