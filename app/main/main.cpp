/*
 * Wires the program's modules together and then starts it. Before Program::Main runs, main
 * installs the report builders, the annotate tool and the picture writers, registers how three
 * kinds of window are made, and sets the factory for the main view model. The window factories get
 * their input as a variant map and report failure through a null window and an error text;
 * callbacks that may run later hold the view model through a QPointer.
 */
#include <QtQml/QQmlExtensionPlugin>

#include <QFileInfo>
#include <QUrl>

#include <QPointer>

#include "annotate/AnnotateViewModel.h"
#include "app/edit/EditorLauncher.h"
#include "app/workflows/WorkflowLauncher.h"
#include "app/workflows/WorkflowMastersOpener.h"
#include "combine/CombineWindow.h"
#include "export/StackImageWriter.h"
#include "reports/NightReports.h"
#include "reports/TargetPlans.h"
#include "shell/App.h"
#include "shell/Program.h"
#include "viewmodels/EditorHandOff.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/ColourPictures.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StoredStackPictures.h"
#include "views/WindowFactory.h"

// The QML modules are linked in as static plugins. Without its import here, the linker can drop a
// plugin that no code refers to, and its QML types would then not be found at run time.
Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_StackingPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ProjectsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ReportsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_AnnotatePlugin)
Q_IMPORT_QML_PLUGIN(Orvella_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_WorkflowsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_CombinePlugin)

int main(int argc, char** argv) {
    // The night report page is built by the reports module, above the view model.
    halvora::app::report::NightReports::Install();
    halvora::app::report::TargetPlans::Install();
    // The annotate page's view model is made with the main view model and lives as long as it.
    halvora::app::UseAnnotateTool([](QObject* owner) { return new halvora::app::annotate::AnnotateViewModel(owner); });
    // Stacks and colour pictures save as JPEG and JPEG XL through the export module's writers.
    halvora::app::PictureWriters() = {
        [](const std::filesystem::path& p) {
            // This test has to accept exactly the formats the writer below can tell apart, because
            // the writer treats whatever is not JPEG as JPEG XL.
            return halvora::app::StackImageWriter::IsJpeg(p) || halvora::app::StackImageWriter::IsJxl(p);
        },
        [](const halvora::engine::stacking::StretchedImage& picture, const std::filesystem::path& format,
           const std::filesystem::path& file) {
            // The first path decides the format and the second receives the data, so the file
            // being written need not carry the final extension.
            if (halvora::app::StackImageWriter::IsJpeg(format)) halvora::app::StackImageWriter::WriteJpeg(picture, file);
            else halvora::app::StackImageWriter::WriteJxl(picture, file);
        }};
    // The colour combiner hands its picture to the editor through the main view model.
    halvora::app::views::WindowFactory::Register(
        halvora::app::views::WindowKind::Combine,
        {[](QQmlEngine& engine, const QVariantMap& p, QString* error) -> QWindow* {
             // A missing or foreign "vm" value ends up as null here, and the window is still made.
             // The QPointer also turns null if the view model is destroyed while the window is
             // open.
             QPointer<halvora::app::MainViewModel> vm =
                 qobject_cast<halvora::app::MainViewModel*>(p.value(QStringLiteral("vm")).value<QObject*>());
             const double scale = p.value(QStringLiteral("uiScale")).toDouble();
             const QStringList given = p.value(QStringLiteral("files")).toStringList();
             // A missing scale converts to 0, which is replaced by 1.0 here.
             return halvora::app::MakeCombineWindow(
                 engine, p.value(QStringLiteral("files")).toStringList(), scale > 0 ? scale : 1.0,
                 [vm](const halvora::engine::stacking::StackFilesResult& result,
                      halvora::engine::stacking::ColourPalette palette, const QStringList& files) {
                     // The finished picture is dropped when the main view model is gone, as there
                     // is no editor left to take it.
                     if (!vm) return;
                     vm->RailModel()->ClearTickedStacks();
                     halvora::app::EditorHandOff& handOff = *vm->EditorHandOffModel();
                     // The handler for combined pictures comes first and the general editor
                     // handler is the fallback. With neither set, no editor source is built,
                     // though the ticked stacks have already been cleared.
                     const auto& show = handOff.CombinedPictureRequested ? handOff.CombinedPictureRequested : handOff.EditorRequested;
                     if (show) show(handOff.EditorSourceFromFiles(result, palette, files));
                 },
                 error,
                 // "Add stacks…" opens where the stacks are: those handed over, else the newest made.
                 !given.isEmpty() ? QFileInfo(given.front()).absolutePath()
                 : vm             ? vm->StackingModel()->NewestStackFolder()
                                  : QString());
         },
         halvora::app::AddCombineFiles});
    // The workflow window opens on the setup the main view model prepared for a target.
    halvora::app::views::WindowFactory::Register(
        halvora::app::views::WindowKind::Workflow,
        {[](QQmlEngine& engine, const QVariantMap& p, QString* error) -> QWindow* {
             // The setup travels inside the variant as a shared pointer. A missing key or another
             // type gives a null pointer, which is caught before the dereference below.
             const auto setup = p.value(QStringLiteral("setup")).value<std::shared_ptr<halvora::engine::workflow::WorkflowSetup>>();
             if (!setup) {
                 // Callers may pass no error text, so the pointer is tested before it is written.
                 if (error) *error = QStringLiteral("there is no workflow to open");
                 return nullptr;
             }
             return halvora::app::WorkflowLauncher::MakeWindow(engine, *setup, p.value(QStringLiteral("uiScale")).toDouble(), error);
         },
         {}});
    // The masters of the stacks a target's workflows still have to make.
    halvora::app::views::WindowFactory::Register(
        halvora::app::views::WindowKind::WorkflowMasters,
        {[](QQmlEngine& engine, const QVariantMap& p, QString* error) -> QWindow* {
             auto* vm = qobject_cast<halvora::app::MainViewModel*>(p.value(QStringLiteral("vm")).value<QObject*>());
             // The main view model is required here, unlike for the combine window, because the
             // rows to show come from it.
             if (!vm) {
                 if (error) *error = QStringLiteral("there is no main window");
                 return nullptr;
             }
             // The rows are worked out once, as the window is made. Missing values mean an empty
             // target, "again" off and no panels.
             const auto rows = vm->WorkflowStacksToMake(p.value(QStringLiteral("target")).toString(),
                                                        p.value(QStringLiteral("again")).toBool(),
                                                        p.value(QStringLiteral("panels")).toStringList());
             // The plain pointer serves the calls made right now; the callback below may run much
             // later and needs one that notices the view model's end.
             QPointer<halvora::app::MainViewModel> owner(vm);
             const auto remember = [owner](const std::vector<halvora::app::FilterTypeChoice>& choices) {
                 // The joined target names are read when the choices are saved, not when the
                 // window opens, so rule changes made in between count.
                 if (owner) owner->RememberFilterTypes(choices, owner->WorkflowRules().JoinedTargetNames);
             };
             return halvora::app::MakeWorkflowMastersWindow(engine, vm->StackingModel(), rows, remember,
                                                            p.value(QStringLiteral("uiScale")).toDouble(), error,
                                                            p.value(QStringLiteral("over")).toRect());
         },
         {}});
    // Only the factory and the address of the main QML page are handed over here; the model is
    // made when the factory is called with its parent.
    halvora::app::App::SetMainModel(
        [](QObject* parent) {
            auto* model = new halvora::app::MainViewModel(parent);
            // A TIFF handed to the program opens in an editor window of its own.
            auto* editor = new halvora::app::EditorLauncher(model);
            // The opener captures a plain pointer, so the launcher has to live as long as the
            // model can call it. fromLocalFile keeps characters such as "#" part of the file name,
            // where parsing the path as a URL would start a fragment. The second opener stays
            // empty.
            model->SetFileOpeners([editor](const QString& tiff) { editor->OpenFile(QUrl::fromLocalFile(tiff)); }, {});
            return model;
        },
        QStringLiteral("qrc:/Orvella/Views/MainView.qml"));
    // Everything above must be in place by now, since this call runs the program and its result
    // becomes the exit code.
    return halvora::app::Program::Main(argc, argv);
}
