/*
 * Matches saved projects to a rail target and writes the note that lists them. ProjectNoteFor
 * turns the node's label into a key, gathers pointers to the projects ProjectBelongsTo accepts,
 * sorts them and formats the newest few. The pointers refer into the caller's vector and are not
 * kept.
 */
#include "viewmodels/RailProjectNotes.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <algorithm>

#include "app/stacking/ColourPlans.h"
#include "app/stacking/MosaicTargetNames.h"

namespace halvora::app {

namespace {

constexpr int kListed = 4;
constexpr int64_t kTicksPerDay = 864'000'000'000;

QString SavedDay(const DateTime& saved) {
    // Ticks count from 1 January of year 1. The integer division drops the time of day, so one and
    // a half days of ticks give 2 Jan 0001.
    const QDate day = QDate(1, 1, 1).addDays(saved.Ticks / kTicksPerDay);
    return QLocale::c().toString(day, QStringLiteral("d MMM yyyy"));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ProjectBelongsTo(const std::string& key, const ProjectSummary& project) {
    // An empty key would be a prefix of every name and claim every project.
    if (key.empty()) return false;
    if (TargetKey(TitleTarget(project.Title)) == key) return true;
    const std::string name = TargetKey(project.Name);
    if (!name.starts_with(key)) return false;
    // The size test comes first, so the index stays inside the name.
    return name.size() == key.size() || !IsDigit(name[key.size()]) || !IsDigit(key.back());
}

QString ProjectNoteFor(const QString& label, const std::vector<ProjectSummary>& projects) {
    if (label == QLatin1String("No target")) return {};
    const std::string key = TargetKey(label.toStdString());
    if (key.empty()) return {};
    std::vector<const ProjectSummary*> mine;
    for (const ProjectSummary& p : projects)
        if (ProjectBelongsTo(key, p)) mine.push_back(&p);
    if (mine.empty()) return {};
    std::stable_sort(mine.begin(), mine.end(),
                     [](const ProjectSummary* a, const ProjectSummary* b) { return a->Saved.Ticks > b->Saved.Ticks; });
    QStringList lines;
    for (size_t i = 0; i < mine.size() && i < size_t(kListed); ++i)
        lines << QString::fromStdString(mine[i]->Name) + QStringLiteral(", saved ") + SavedDay(mine[i]->Saved);
    QString note = QStringLiteral("Edited before:\n") + lines.join(QLatin1Char('\n'));
    // With six projects, four are listed and this adds "and 2 more".
    if (mine.size() > size_t(kListed))
        note += QStringLiteral("\nand ") + QString::number(mine.size() - kListed) + QStringLiteral(" more");
    return note;
}

}  // namespace halvora::app
