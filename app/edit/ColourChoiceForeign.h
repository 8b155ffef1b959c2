#pragma once
// The named colours of the Frame tab as a QML value type of the editor's module, so that QML (and
// its linter) read a ColourChoice's Name, Hex and Brush.
#include <QtQml/qqml.h>

#include "annotate/ColourChoice.h"

namespace halvora::app {

struct ColourChoiceForeign {
    Q_GADGET
    QML_FOREIGN(halvora::app::annotate::ColourChoice)
    QML_VALUE_TYPE(colourChoice)
};

}  // namespace halvora::app
