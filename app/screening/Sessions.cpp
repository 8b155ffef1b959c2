/*
 * Turns free target text into one spelling per object and builds the display title of a session.
 * Canonical tries a table of known names first, then two number patterns, and otherwise returns
 * the tidied text. Label joins whichever of target, filter and night are set.
 */
#include "screening/Sessions.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include "measure/SessionRules.h"

namespace halvora::app {

// The rows' night is the session rules' night, so the rail and the verdicts group frames alike.
std::string NightOf(const std::optional<std::string>& dateObs) { return engine::SessionRules::Night(dateObs); }

QString TargetCleanser::Canonical(const QString& text) {
    static const QHash<QString, QString> known = [] {
        QHash<QString, QString> map;
        const std::pair<QStringList, QString> table[] = {
            {{"M 042", "M 42", "M42", "NGC 1976", "NGC1976"}, "M42"},
            {{"M 031", "M 31", "M31", "NGC 224", "NGC224"}, "M31"},
            {{"M 045", "M 45", "M45"}, "M45"},
            {{"M 051", "M 51", "M51", "NGC 5194", "NGC5194"}, "M51"},
            {{"M 101", "M101", "NGC 5457"}, "M101"},
            {{"M 008", "M 8", "M8"}, "M8"},
        };
        // Keys are upper-cased here and at lookup, so "ngc 1976" and "NGC 1976" both give "M42".
        for (const auto& [keys, name] : table)
            for (const QString& key : keys) map.insert(key.toUpper(), name);
        return map;
    }();
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    // Needs two or more letters, so a lone M falls through to the next pattern. "ic0434" becomes
    // "IC 434", while "NGC 7000" keeps its inner and trailing zeros.
    static const QRegularExpression catalogue(QStringLiteral("^([A-Za-z]{2,})\\s*0*(\\d+)$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression messier(QStringLiteral("^[Mm]\\s*0*(\\d+)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (text.trimmed().isEmpty()) return QString();
    QString t = text.trimmed();
    // Must run before the lookup: "M   42" matches a key only once its blanks are collapsed.
    t.replace(blanks, QStringLiteral(" "));
    // Ordinal ignoring case: upper-case both sides the invariant way.
    if (const auto it = known.constFind(t.toUpper()); it != known.constEnd()) return *it;
    if (const auto m = catalogue.match(t); m.hasMatch()) {
        QString digits = m.captured(2);
        if (digits.isEmpty()) digits = QStringLiteral("0");
        return m.captured(1).toUpper() + QLatin1Char(' ') + digits;
    }
    // Covers numbers the table lacks: "m 013" gives "M13".
    if (const auto m = messier.match(t); m.hasMatch()) return QStringLiteral("M") + m.captured(1);
    return t;
}

QString SessionGroup::Label() const {
    QStringList parts;
    if (!Target.isEmpty()) parts << Target;
    if (!Filter.empty()) parts << QString::fromStdString(Filter);
    if (!Night.empty()) parts << QString::fromStdString(Night);
    // Empty parts leave no stray separator; with none set the title is still readable.
    return parts.isEmpty() ? QStringLiteral("Session") : parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace halvora::app
