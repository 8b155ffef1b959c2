#pragma once
// The note a target node of the rail shows about the projects saved earlier for its target.
#include <QString>

#include <string>
#include <vector>

#include "base/SettingsJson.h"

namespace halvora::app {

// What the rail needs to know of one saved project.
struct ProjectSummary {
    std::string Name;
    std::string Title;
    DateTime Saved;
    bool operator==(const ProjectSummary&) const = default;
};

// Whether a project belongs to the target of key `key` (`TargetKey` of the node's label): the
// target of its title has that key, or its name's key begins with it without running on into more
// digits of a number ("M3" never claims "M31 Andromeda"; "NGC" claims "NGC7000 wide").
bool ProjectBelongsTo(const std::string& key, const ProjectSummary& project);

// "Edited before:" and up to four projects of the target, newest saved first, each
// "<name>, saved d MMM yyyy", then "and n more"; empty for "No target", a label without letters
// or digits, or a target without projects.
QString ProjectNoteFor(const QString& label, const std::vector<ProjectSummary>& projects);

}  // namespace halvora::app
