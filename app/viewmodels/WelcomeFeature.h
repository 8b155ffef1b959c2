#pragma once
// One feature of the welcome card: its title, tint, outline icon (path data on a 24-unit grid),
// one line about it, where to find it and a few lines of details. Two features are equal when
// all their fields are.
#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class WelcomeFeature : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The view model makes the welcome features.")
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Brief READ Brief CONSTANT)
    Q_PROPERTY(QString Icon READ Icon CONSTANT)
    Q_PROPERTY(QColor Tint READ Tint CONSTANT)
    Q_PROPERTY(QStringList Details READ Details CONSTANT)
    Q_PROPERTY(QString Where READ Where CONSTANT)

public:
    struct Fields {
        QString Title, Brief, Icon;
        QColor Tint;
        QStringList Details;
        QString Where;
        bool operator==(const Fields&) const = default;
    };

    WelcomeFeature(Fields fields, QObject* parent) : QObject(parent), fields_(std::move(fields)) {}

    // The feature's tint is the colour text through the night-vision palette.
    static Fields Feature(const QString& title, const QString& colour, const QString& pathData, const QString& brief,
                          const QString& where, const QStringList& details);
    // The eight features in their order.
    static const std::vector<Fields>& All();

    QString Title() const { return fields_.Title; }
    QString Brief() const { return fields_.Brief; }
    QString Icon() const { return fields_.Icon; }
    QColor Tint() const { return fields_.Tint; }
    QStringList Details() const { return fields_.Details; }
    QString Where() const { return fields_.Where; }
    const Fields& Values() const { return fields_; }
    bool operator==(const WelcomeFeature& other) const { return fields_ == other.fields_; }

private:
    Fields fields_;
};

}  // namespace halvora::app
