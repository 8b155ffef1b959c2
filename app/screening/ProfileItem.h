#pragma once
// One choice of the screening-profile list: a built-in, a saved profile or the Custom entry. The
// item stands for its profile object; two items are the same choice only when they hold the same
// profile.
#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "base/ScreeningProfile.h"

namespace halvora::app {

class ProfileItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screening rules list the profiles.")
    Q_PROPERTY(QString Name READ Name CONSTANT)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    Q_PROPERTY(QString Description READ Description CONSTANT)
    Q_PROPERTY(bool IsBuiltIn READ IsBuiltIn CONSTANT)
    Q_PROPERTY(bool IsCustom READ IsCustom CONSTANT)

public:
    ProfileItem(std::shared_ptr<ScreeningProfile> profile, QObject* parent)
        : QObject(parent), profile_(std::move(profile)) {}

    const std::shared_ptr<ScreeningProfile>& Profile() const { return profile_; }
    QString Name() const { return QString::fromStdString(profile_->Name.value_or("")); }
    QString Label() const { return QString::fromStdString(profile_->Label()); }
    QString Description() const { return QString::fromStdString(profile_->Description()); }
    bool IsBuiltIn() const { return profile_->IsBuiltIn; }
    bool IsCustom() const { return profile_->IsCustom; }

private:
    std::shared_ptr<ScreeningProfile> profile_;
};

}  // namespace halvora::app
