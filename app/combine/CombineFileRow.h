#pragma once
// One stack file listed in the combine window: the file as described when it was added, and the
// filter role the user gives it (its header's or name's by default).
#include <optional>

#include <QColor>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "shell/ObservableObject.h"
#include "engine/stacking/StackFiles.h"

namespace halvora::app {

class CombineFileRow : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows are made by the combine window's view model.")
    Q_PROPERTY(int RoleIndex READ RoleIndex WRITE SetRoleIndex NOTIFY RoleIndexChanged)
    Q_PROPERTY(QString Role READ RoleText NOTIFY RoleChanged)
    Q_PROPERTY(QString Name READ Name CONSTANT)
    Q_PROPERTY(QString Path READ PathText CONSTANT)
    Q_PROPERTY(QString Detail READ Detail CONSTANT)
    Q_PROPERTY(QColor Bar READ Bar NOTIFY BarChanged)
    Q_PROPERTY(QStringList RoleNames READ RoleNames CONSTANT)

public:
    // "LRGBHOS": the role letters in the order of RoleNames.
    static constexpr char kRoles[] = "LRGBHOS";
    static constexpr int kNotUsed = 7;

    explicit CombineFileRow(engine::stacking::StackFile file, QObject* parent = nullptr);

    const engine::stacking::StackFile& File() const { return file_; }
    int RoleIndex() const { return roleIndex_; }
    void SetRoleIndex(int value);
    std::optional<char> Role() const;
    QString RoleText() const;
    QString Name() const { return name_; }
    QString PathText() const;
    QString Detail() const { return detail_; }
    QColor Bar() const;
    static QStringList RoleNames();
    // The detail line of a described file: size, target, filter, colour.
    static QString DetailOf(const engine::stacking::StackFile& file);

signals:
    void RoleIndexChanged();
    void RoleChanged();
    void BarChanged();

private:
    engine::stacking::StackFile file_;
    int roleIndex_ = kNotUsed;
    QString name_;
    QString detail_;
};

}  // namespace halvora::app
