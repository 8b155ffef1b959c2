#pragma once
// How the workflow window words and pictures a step: its state text and colour, and its
// thumbnail as a bitmap (made once per picture and kept while the picture lives).
#include <memory>

#include <QColor>
#include <QString>

#include "app/edit/Bitmap.h"
#include "frames/FitsImage.h"
#include "workflow/Workflow.h"

namespace halvora::app::WorkflowStates {

struct StateLook {
    QString Text;
    QColor Colour;  // through night vision
};

StateLook StateOf(const engine::workflow::Workflow& workflow, const engine::workflow::WorkNode& step);
// "Done · 12.3 s": the seconds with at most one decimal, in the current culture.
QString DoneText(double seconds);
// The step's main (else first) output's thumbnail; a null bitmap when there is none.
Bitmap ThumbnailOf(const engine::workflow::WorkNode& step);
// The preview as a bitmap after night vision, sharing the preview's own pixels in day mode.
Bitmap BitmapOf(std::shared_ptr<const engine::PreviewImage> preview);

}  // namespace halvora::app::WorkflowStates
