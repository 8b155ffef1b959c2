/*
 * Creates secondary windows from QML in the owner window's engine and places them over that owner.
 * For each kind a registered maker is preferred, then a built-in one, and a kind with neither gets
 * a placeholder. Failures come back as a null window, with the text in the caller's error string
 * if one was passed. Registration goes into one table for the whole program, so it has to happen
 * before the first window of that kind is requested.
 */
#include "views/WindowFactory.h"

#include <map>
#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "app/mosaic/StitcherOpener.h"
#include "views/LibraryCards.h"
#include "views/OtherWindows.h"

namespace halvora::app::views {

namespace {

// Window managers put a transient window where they like, often in a corner of the screen. Its
// own size is known once made; laying it out before it shows would loop its layouts.
void CentreOver(QWindow& window, const QWindow& owner) {
    // Half the window's size is taken from the owner's centre: a 400 x 300 window over a centre at
    // (960, 540) goes to (760, 390).
    window.setPosition(owner.geometry().center() - QPoint(window.width() / 2, window.height() / 2));
}

std::map<WindowKind, WindowMaker>& Makers() {
    // Created on first use, so registering works no matter in which order other static objects are
    // set up.
    static std::map<WindowKind, WindowMaker> makers;
    return makers;
}

QWindow* FromQml(QQmlEngine& engine, const char* url, const QVariantMap& properties, QString* error) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    // Qt 6.4 crashes creating a component that failed to load with initial properties.
    if (!component.isReady()) {
        if (error) *error = component.errorString().trimmed();
        return nullptr;
    }
    // The properties are set before creation completes, so the window's bindings can use them from
    // the start. The caller owns the result.
    QObject* made = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QWindow*>(made);
    if (!window) {
        // A root object that is not a window would have no owner left, so it is deleted here;
        // deleting null does nothing.
        delete made;
        if (error) *error = component.errorString().trimmed();
    }
    return window;
}

double ScaleOf(const QVariantMap& properties) {
    // A missing or non-numeric value converts to 0, so it ends as a scale of 1 and not as an
    // invisible window.
    const double scale = properties.value(QStringLiteral("uiScale")).toDouble();
    return scale > 0 ? scale : 1.0;
}

// The windows whose modules are in the program.
WindowMaker BuiltIn(WindowKind kind) {
    switch (kind) {
    case WindowKind::Settings:
        return {[](QQmlEngine& engine, const QVariantMap& p, QString* error) {
                    // Only the property this window takes is handed on, not the whole map.
                    return FromQml(engine, "qrc:/Orvella/Settings/SettingsWindow.qml", {{QStringLiteral("vm"), p.value(QStringLiteral("vm"))}}, error);
                },
                {}};
    case WindowKind::TargetPlan:
        return {[](QQmlEngine& engine, const QVariantMap& p, QString* error) {
                    return FromQml(engine, "qrc:/Orvella/Reports/TargetPlanWindow.qml",
                                   {{QStringLiteral("plan"), p.value(QStringLiteral("plan"))}, {QStringLiteral("uiScale"), ScaleOf(p)}},
                                   error);
                },
                {}};
    case WindowKind::Projects:
        return {[](QQmlEngine& engine, const QVariantMap& p, QString* error) {
                    return FromQml(engine, "qrc:/Orvella/Projects/ProjectsWindow.qml", {{QStringLiteral("uiScale"), ScaleOf(p)}}, error);
                },
                {}};
    case WindowKind::Mosaic:
        return {[](QQmlEngine& engine, const QVariantMap& p, QString* error) -> QWindow* {
                    // The stitcher hands its panels' targets to the main window's workflows.
                    QPointer<OtherWindows> windows(qobject_cast<OtherWindows*>(p.value(QStringLiteral("windows")).value<QObject*>()));
                    // Stays empty when no OtherWindows object was passed in, and the stitcher
                    // receives it that way.
                    StitcherWorkflowOpener openWorkflow;
                    if (windows)
                        openWorkflow = [windows](const QStringList& targets) {
                            // The guarded pointer is tested again at each call, since the main
                            // window's side may be gone by then. The first target leads, so an
                            // empty list has to be ignored.
                            if (windows && !targets.isEmpty()) windows->openWorkflowsWithoutJoin(targets.first(), targets);
                        };
                    // Stays without a value unless the caller passed a card to start from.
                    std::optional<MosaicRecipe> recipe;
                    if (auto* card = qobject_cast<MosaicCard*>(p.value(QStringLiteral("recipe")).value<QObject*>()))
                        recipe = card->Recipe();
                    // The picker offers the scan's targets and stored stacks as panels.
                    MosaicChoiceProvider provider;
                    if (windows)
                        provider = [windows]() -> std::vector<MosaicSourceChoice> {
                            // Asked at call time, so the picker gets the choices as they are then,
                            // or an empty list once the source is gone.
                            return windows ? windows->MosaicSourceChoices() : std::vector<MosaicSourceChoice>{};
                        };
                    // The view model must exist before the window, which takes it as an initial
                    // property. Until a window is there, the unique_ptr owns it and deletes it if
                    // loading fails.
                    std::unique_ptr<QObject> vm(NewStitcher(p.value(QStringLiteral("files")).toStringList(),
                                                            std::move(openWorkflow), std::move(recipe), std::move(provider)));
                    QWindow* window = FromQml(engine, "qrc:/Orvella/Mosaic/MosaicWindow.qml",
                                              {{QStringLiteral("vm"), StitcherProperty(vm.get())}, {QStringLiteral("uiScale"), ScaleOf(p)}},
                                              error);
                    // Ownership moves to the window, so the view model is destroyed along with it.
                    if (window) vm.release()->setParent(window);
                    return window;
                },
                [](QWindow* window, const QStringList& files) {
                    AddStitcherPanels(window, files);
                }};
    default:
        // A maker with both functions empty: Make then shows the placeholder and AddFiles does
        // nothing.
        return {};
    }
}

}  // namespace

QString WindowTitle(WindowKind kind) {
    switch (kind) {
    case WindowKind::Settings: return QStringLiteral("Settings");
    case WindowKind::TargetPlan: return QStringLiteral("Target plan");
    case WindowKind::Combine: return QStringLiteral("Color picture from stacks");
    case WindowKind::Mosaic: return QStringLiteral("Mosaic Stitcher");
    case WindowKind::WorkflowMasters: return QStringLiteral("Calibration masters");
    case WindowKind::Workflow: return QStringLiteral("Workflows");
    case WindowKind::Editor: return QStringLiteral("Editor");
    case WindowKind::Projects: return QStringLiteral("Projects");
    }
    // Reached only for a value outside the enum. With no default above, the compiler can warn when
    // a new kind has no title.
    return QString();
}

// A second registration for the same kind replaces the first.
void WindowFactory::Register(WindowKind kind, WindowMaker maker) { Makers()[kind] = std::move(maker); }

QWindow* QmlWindowFactory::Make(WindowKind kind, const QVariantMap& properties, QWindow* owner, QString* error) {
    // The engine comes from the owner, so an owner that was not created by QML fails in the same
    // way as a null one.
    QQmlEngine* engine = owner ? qmlEngine(owner) : nullptr;
    if (!engine) {
        if (error) *error = QStringLiteral("there is no main window to open it from");
        return nullptr;
    }
    // count() is asked first because operator[] would insert an empty maker for an unregistered
    // kind, and that entry would hide the built-in one from then on.
    WindowMaker maker = Makers().count(kind) ? Makers()[kind] : BuiltIn(kind);
    QWindow* window = nullptr;
    if (maker.Make) {
        window = maker.Make(*engine, properties, error);
    } else {
        window = FromQml(*engine, "qrc:/Orvella/Views/PlaceholderWindow.qml",
                         {{QStringLiteral("heading"), WindowTitle(kind)}, {QStringLiteral("uiScale"), ScaleOf(properties)}},
                         error);
    }
    if (window) {
        // The transient parent keeps the window above its owner but does not own it; whoever
        // receives the window is responsible for its lifetime.
        window->setTransientParent(owner);
        CentreOver(*window, *owner);
    }
    return window;
}

QWindow* QmlWindowFactory::MakeEditor(const EditorSource& source, double uiScale, QWindow* owner, QString* error) {
    QQmlEngine* engine = owner ? qmlEngine(owner) : nullptr;
    if (!engine) {
        if (error) *error = QStringLiteral("there is no main window to open it from");
        return nullptr;
    }
    // The launcher is needed for this one call only. Its status is read before deleteLater, which
    // puts the deletion off until control returns to the event loop; the owner is its parent in
    // the meantime.
    auto* launcher = new EditorLauncher(owner);
    QWindow* window = launcher->ShowSource(*engine, source, uiScale);
    if (!window && error) *error = launcher->Status();
    launcher->deleteLater();
    if (window) {
        window->setTransientParent(owner);
        CentreOver(*window, *owner);
    }
    return window;
}

void QmlWindowFactory::AddFiles(WindowKind kind, QWindow* window, const QStringList& files) {
    if (!window) return;
    // The same lookup as in Make, so the files reach the maker that serves this kind.
    const WindowMaker maker = Makers().count(kind) ? Makers()[kind] : BuiltIn(kind);
    // Among the built-in makers only the mosaic one takes files; for the others the call has no
    // effect.
    if (maker.AddFiles) maker.AddFiles(window, files);
}

}  // namespace halvora::app::views
