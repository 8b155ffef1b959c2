#pragma once
// The editor window's own style rules, on top of the application theme: history rows, cards,
// badges and the "apply" buttons look the same wherever the window's layout uses them. The QML
// asks EditorStyle for a resolved look by kind and classes, as it asks the theme.
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "shell/StyleResolver.h"

namespace halvora::app {

// The window's rules in their order; a later rule of equal standing wins.
const std::vector<StyleRule>& EditorWindowRules();

class EditorStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The resolved look: colours (background, borderColour) as colours mapped for night vision;
    // borderThickness, cornerRadius, opacity, fontSize and minHeight as numbers; padding as
    // {left, top, right, bottom}. Values no rule sets are absent, except opacity (1).
    Q_INVOKABLE static QVariantMap look(const QString& kind, const QStringList& classes = {});
};

}  // namespace halvora::app
