/*
 * Builds the workflow window in two steps. SetupFromFiles sorts stack files by filter role from
 * their headers and wraps them in input callbacks that load pixels only when a workflow asks for
 * them. MakeWindow takes such a setup, creates the view model, controller and helper windows,
 * loads the QML and ties their lifetimes to the window. Bad input is reported by exception in the
 * first step, a failed QML load by a null result and an error text in the second.
 */
#include "app/workflows/WorkflowLauncher.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

#include <map>
#include <memory>

#include "app/workflows/WorkflowViewModel.h"
#include "app/workflows/WorkflowWindowController.h"
#include "app/workflows/WorkflowWindowServices.h"
#include "core/Error.h"
#include "frames/FitsReader.h"
#include "engine/stacking/StackFiles.h"
#include "engine/stacking/colour/ColourCombine.h"
#include "workflow/WorkflowRecipes.h"

namespace halvora::app {

using namespace engine;
using namespace engine::workflow;
namespace fs = std::filesystem;

namespace {

// A file with several planes yields them all; otherwise its single pixel array becomes the only
// plane. The picture is named after the file without its extension.
PictureRef ReadStack(const fs::path& path) {
    FitsImage image = FitsReader::Read(path);
    PlaneList planes;
    if (image.Planes)
        for (auto& plane : *image.Planes) planes.push_back(std::move(plane));
    else
        planes.push_back(std::move(image.Pixels));
    return WorkPicture::Of(path.stem().string(), std::move(planes), image.Width, image.Height, false);
}

}  // namespace

WorkflowSetup WorkflowLauncher::SetupFromFiles(const std::vector<fs::path>& files, const fs::path& workFolder) {
    // Shared because the callbacks below capture it and run after this function has returned.
    auto byRole = std::make_shared<std::map<char, fs::path>>();
    std::optional<fs::path> colourCamera;
    for (const auto& file : files) {
        const FitsImage header = FitsReader::ReadHeaderOnly(file);
        const std::string* axes = header.Header.Find("NAXIS3");
        // Three planes along the third axis mark a colour camera's stack. It is kept out of the
        // filter roles, and the first such file is used if there are several.
        if (axes && std::atoi(axes->c_str()) == 3) {
            if (!colourCamera) colourCamera = file;
            continue;
        }
        const std::string* filter = header.Header.Find("FILTER");
        // A missing FILTER entry is passed on as an empty string together with the path. A file
        // for which no role is found is left out.
        if (const auto role = stacking::StackFiles::RoleOf(filter ? *filter : std::string(), file))
            byRole->emplace(*role, file);
    }
    // Map order makes this string sorted by role character, whatever the order of the files.
    std::string roles;
    for (const auto& [role, file] : *byRole) roles += role;

    auto inputs = std::make_shared<WorkflowInputs>();
    inputs->FilterStack = [byRole](char role, const TextProgress&, std::stop_token) {
        const auto found = byRole->find(role);
        if (found == byRole->end()) throw InvalidDataError(std::string("There is no stack for ") + role + ".");
        return ReadStack(found->second);
    };
    // Loads one stack for each role the palette needs, checks that they match in size, then
    // combines them into three linear planes.
    inputs->ColourPicture = [byRole](const ColourInputOptions& options, const TextProgress&, std::stop_token) {
        std::map<char, PictureRef> read;
        stacking::ColourCombine::Planes planes;
        int32_t width = 0, height = 0;
        for (const char role : stacking::ColourCombine::Roles(options.Palette)) {
            const auto found = byRole->find(role);
            if (found == byRole->end()) throw InvalidDataError(std::string("There is no stack for ") + role + ".");
            PictureRef picture = ReadStack(found->second);
            // The width is still 0 for the first stack, so that one sets the size the others must
            // match.
            if (width && (picture->Width != width || picture->Height != height))
                throw InvalidDataError("The stacks differ in size: line them up before combining them.");
            width = picture->Width;
            height = picture->Height;
            // The span only points into the picture's memory. Storing the picture in the read map
            // keeps that memory alive until Combine has finished.
            planes[role] = std::span<const float>(picture->PlanesInMemory->front());
            read[role] = picture;
        }
        auto combined = stacking::ColourCombine::Combine(options.Palette, planes, width, height, {}, nullptr, nullptr);
        PlaneList rgb(std::make_move_iterator(combined.Linear.begin()), std::make_move_iterator(combined.Linear.end()));
        return WorkPicture::Of("colour", std::move(rgb), width, height, false);
    };
    // The callback is set only when such a stack was found, and it captures a copy of the path,
    // not the local optional.
    if (colourCamera)
        inputs->ColourCameraStack = [file = *colourCamera](const TextProgress&, std::stop_token) {
            return ReadStack(file);
        };
    std::vector<Workflow> suggested = WorkflowRecipes::Suggest(roles, inputs, workFolder);
    if (suggested.empty())
        throw InvalidDataError("No workflow fits these stacks: it needs R, G and B, Ha and OIII, or a color camera's stack.");
    WorkflowSetup setup;
    // Named after the folder of the first file, so the list must not be empty: M31/R.fits gives
    // "M31", while a bare R.fits has no folder and gives "R".
    setup.Target = files.front().parent_path().filename().string();
    if (setup.Target.empty()) setup.Target = files.front().stem().string();
    setup.TemporaryDirectory = workFolder;
    for (auto& workflow : suggested) setup.Workflows.push_back(std::make_shared<Workflow>(std::move(workflow)));
    setup.StackFiles = [files] { return files; };
    return setup;
}

// Returns the new window, which the caller owns, or null with the reason in error when that is
// given. Until the window exists, smart pointers hold every helper, so the early return frees them
// all.
QWindow* WorkflowLauncher::MakeWindow(QQmlEngine& qml, WorkflowSetup setup, double scale, QString* error) {
    if (scale <= 0) scale = 1.0;
    auto vm = std::make_unique<WorkflowViewModel>(std::move(setup));
    auto dialogs = std::make_unique<WorkflowFileDialogs>();
    auto editors = std::make_shared<QmlEditorWindows>(&qml, scale);
    // The controller receives plain pointers to the dialogs and editors and does not own them, so
    // they have to be kept alive separately, as done at the end.
    auto controller = std::make_unique<WorkflowWindowController>(WorkflowSurfaceOf(vm.get()), dialogs.get(),
                                                                 editors.get());
    auto fineTunes = std::make_shared<QmlFineTuneWindows>(&qml, scale);
    controller->SetFineTuneWindows(fineTunes.get());
    QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/Orvella/Workflows/WorkflowWindow.qml")));
    // Qt 6.4 crashes creating a component that failed to load with initial properties.
    QObject* made = component.isReady() ? component.createWithInitialProperties(
                                              {{QStringLiteral("vm"), QVariant::fromValue(vm.get())},
                                               {QStringLiteral("controller"), QVariant::fromValue(controller.get())},
                                               {QStringLiteral("dialogs"), QVariant::fromValue(dialogs.get())},
                                               {QStringLiteral("uiScale"), scale}})
                                        : nullptr;
    auto* window = qobject_cast<QWindow*>(made);
    // Also reached when the QML root was created but is not a window; that object is deleted here,
    // and deleting null does nothing.
    if (!window) {
        delete made;
        if (error) *error = component.errorString().trimmed();
        return nullptr;
    }
    editors->SetOwner(window);
    fineTunes->SetOwner(window);
    // Plain pointers are taken before the release calls below empty the unique pointers. The
    // controller is the context of both connections, so they end when it is destroyed.
    WorkflowViewModel* model = vm.get();
    WorkflowWindowController* commands = controller.get();
    QObject::connect(model, &WorkflowViewModel::ReviewFullSizeChanged, commands,
                     [model, commands] { commands->ReviewFullSizeChanged(model->ReviewFullSize()); });
    QObject::connect(model, &WorkflowViewModel::MosaicFineTuneRequested, commands,
                     [commands](std::shared_ptr<MosaicFineTuneModel> fineTune) {
                         commands->OpenMosaicFineTuneWindow(std::move(fineTune));
                     });
    // The view model, the commands and their services live as long as the window.
    vm.release()->setParent(window);
    controller.release()->setParent(window);
    dialogs.release()->setParent(window);
    // The empty slot exists for its captures: the connection holds both shared pointers, which
    // would otherwise be destroyed on return while the controller still points to their objects.
    QObject::connect(window, &QObject::destroyed, [editors, fineTunes] {});
    return window;
}

}  // namespace halvora::app
