#pragma once
// The size a text is drawn at, in pixels at 96 dpi, whether it was set in pixels or in points
// (sizes between whole pixels are set in points); of a button, the size of the text it draws.
#include <QFont>
#include <QQuickItem>

#include "support/QuickClicks.h"

namespace orvella::testsupport {

inline double TextPixels(QQuickItem* item) {
    if (!item) return -1;
    if (auto* content = item->property("contentItem").value<QQuickItem*>())
        item = FindItem(content, [](QQuickItem* i) { return i->inherits("QQuickText"); });
    if (!item) return -1;
    const QFont font = item->property("font").value<QFont>();
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
}

}  // namespace orvella::testsupport
