#pragma once
// The annotate page's view model is built by the annotate module, above the view models: it hands
// its maker over at start-up, and every main view model makes its one annotate tool with it.
#include <functional>

class QObject;

namespace halvora::app {

// Makes the annotate tool as a child of `owner`.
using AnnotateToolMaker = std::function<QObject*(QObject* owner)>;

void UseAnnotateTool(AnnotateToolMaker maker);
// The tool `owner` gets; none while no maker was handed over.
QObject* MakeAnnotateTool(QObject* owner);

}  // namespace halvora::app
