#pragma once
// The stitcher as the main window's pages open and drive it: a new stitcher-mode view model, the
// panels dropped on its window, a stored recipe stitched again. Pages that only do that read this
// header, not the view model's (which reads the stitcher's, the canvas's and the editor's), so a
// change to the view model does not compile them again. Call from the UI thread.
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include "app/projects/MosaicRecipes.h"
#include "pictures/MosaicSourceChoice.h"

class QObject;
class QWindow;

namespace halvora::app {

// Hands the panels' target names to the workflows; the view model's OpenWorkflowCallback.
using StitcherWorkflowOpener = std::function<void(const QStringList& targetNames)>;

// A stitcher-mode view model with the application's temporary folder, the main window's panel
// sources and workflow opener and, to stitch a stored mosaic again, its recipe. The caller owns it.
QObject* NewStitcher(const QStringList& files, StitcherWorkflowOpener openWorkflow, std::optional<MosaicRecipe> recipe,
                     MosaicChoiceProvider provider);
// The value the stitcher window's `vm` property takes for a view model made by NewStitcher.
QVariant StitcherProperty(QObject* stitcher);
// Adds files as panels to the stitcher a window shows; false when the window shows none.
bool AddStitcherPanels(QWindow* window, const QStringList& files);
// Takes a stored recipe, settings first, then its panels, into a stitcher and stitches it; false
// when `stitcher` is not one.
bool StitchRecipeIn(QObject* stitcher, const MosaicRecipe& recipe);

}  // namespace halvora::app
