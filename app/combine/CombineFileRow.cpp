/*
 * Turns a described stack file into a list row with a name, a detail line, a filter role and a bar
 * colour. The role is held as an index into kRoles, with kNotUsed for none, and the letter, its
 * text and the colour are derived from that index on each read. A change of index therefore has to
 * notify for the role and the bar as well.
 */
#include "combine/CombineFileRow.h"

#include <cstring>

#include "shell/FilterColours.h"

namespace halvora::app {

CombineFileRow::CombineFileRow(engine::stacking::StackFile file, QObject* parent)
    : ObservableObject(parent), file_(std::move(file)) {
    // strchr also finds the terminating zero, so a zero role is ruled out separately. Role 'H'
    // gives index 4, "Ha" in RoleNames; an unknown letter leaves the row at kNotUsed.
    if (file_.Role)
        if (const char* at = std::strchr(kRoles, *file_.Role); at && *file_.Role != 0) roleIndex_ = int(at - kRoles);
    name_ = QString::fromStdString(file_.Path.filename().string());
    detail_ = DetailOf(file_);
}

QString CombineFileRow::DetailOf(const engine::stacking::StackFile& file) {
    QStringList parts{QString::number(file.Width) + QStringLiteral(" × ") + QString::number(file.Height)};
    if (!file.Target.empty()) parts << QString::fromStdString(file.Target);
    parts << (file.Filter.empty() ? QStringLiteral("no FILTER in the header")
                                  : QStringLiteral("FILTER ") + QString::fromStdString(file.Filter));
    if (file.IsColour) parts << QStringLiteral("color: its brightness is used");
    return parts.join(QStringLiteral(" · "));
}

QStringList CombineFileRow::RoleNames() {
    return {QStringLiteral("Luminance"), QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
            QStringLiteral("Ha"),        QStringLiteral("OIII"), QStringLiteral("SII"),  QStringLiteral("Not used")};
}

void CombineFileRow::SetRoleIndex(int value) {
    using Self = CombineFileRow;
    SetProperty(roleIndex_, value, Note<Self>{"RoleIndex", &Self::RoleIndexChanged},
                {.Dependents = {{"Role", &Self::RoleChanged}, {"Bar", &Self::BarChanged}}});
}

std::optional<char> CombineFileRow::Role() const {
    // The terminating zero of kRoles sits at index 7, so kNotUsed must not reach the lookup.
    if (roleIndex_ < 0 || roleIndex_ >= kNotUsed) return std::nullopt;
    return kRoles[roleIndex_];
}

QString CombineFileRow::RoleText() const {
    const auto role = Role();
    return role ? QString(QLatin1Char(*role)) : QString();
}

QString CombineFileRow::PathText() const { return QString::fromStdString(file_.Path.string()); }

QColor CombineFileRow::Bar() const {
    // Role() has a value only for indexes 0 to 6, which keeps at() in range; an unused row asks
    // for the brush of an empty name.
    const QByteArray name = Role() ? RoleNames().at(roleIndex_).toUtf8() : QByteArray();
    return FilterColours::Brush(std::string_view(name.constData(), size_t(name.size())));
}

}  // namespace halvora::app
