#pragma once
// Makes the combine window ("Color picture from stacks") with its own view model, for whoever
// opens windows for the main window. On a successful combination the hand-off runs with the
// result, the palette and the stack files in the palette's role order, and then the window closes.
#include <functional>

#include <QString>
#include <QStringList>

#include "engine/stacking/StackFiles.h"

class QQmlEngine;
class QWindow;

namespace halvora::app {

class CombineStacksViewModel;

using CombinedHandOff = std::function<void(const engine::stacking::StackFilesResult& result,
                                           engine::stacking::ColourPalette palette, const QStringList& files)>;

// The window over `files` (possibly none) at the main window's interface scale, or null with the
// reason in `error`. "Add stacks…" opens at `stacksFolder` (where the stacks are), or at the
// dialogs' usual start when it is empty. The view model lives as long as the window.
QWindow* MakeCombineWindow(QQmlEngine& engine, const QStringList& files, double uiScale, CombinedHandOff handOff,
                           QString* error = nullptr, const QString& stacksFolder = QString());
// Adds files to an open combine window (a second request from the main window).
void AddCombineFiles(QWindow* window, const QStringList& files);
CombineStacksViewModel* CombineViewModelOf(QWindow* window);

}  // namespace halvora::app
