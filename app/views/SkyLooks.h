#pragma once
// The sky overlay's look made from the user's style as the frame viewer keeps it: font ("Default"
// for the built-in faces), the custom colours by layer key, the text scale and label background.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class SkyLooks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // A SkyLook for the overlay's `look`.
    Q_INVOKABLE static QVariant make(const QString& font, const QVariantMap& colours, double textScale,
                                     double labelBackground);
};

}  // namespace halvora::app::views
