#pragma once
// The editor's view of an opened project: ProjectOpener's reading turned into the EditorSource the
// picture editor opens.
#include <QString>
#include <QStringList>

#include <filesystem>
#include <limits>
#include <memory>

#include "pictures/EditorSource.h"
#include "projects/ProjectOpener.h"

namespace halvora::app {

inline LinearPicture ToLinearPicture(OpenedPicture picture) {
    return LinearPicture{std::move(picture.Planes), picture.Width, picture.Height};
}

// Builds the source of a read project; the editor takes the stored sky noise, sky anchor, base
// looks, steps and frame settings from `Project`, so the source's own sky noise pair stays unknown.
inline EditorSource ToEditorSource(OpenedProject opened, const QString& temporaryDirectory) {
    auto text = [](const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); };
    auto data = std::make_shared<const ProjectData>(opened.Data);
    auto inputs = std::make_shared<QStringList>();
    for (const auto& p : opened.Inputs) inputs->push_back(text(p.string()));
    EditorSource s;
    s.Title = text(data->Title);
    s.Detail = text(data->Detail);
    s.FileStem = text(data->FileStem);
    s.Picture = ToLinearPicture(std::move(opened.Picture));
    s.TemporaryDirectory = temporaryDirectory;
    s.InitialLook = data->SkyLook;
    s.FitFullResolution = data->FitFullResolution;
    if (opened.Stars) s.Stars = ToLinearPicture(std::move(*opened.Stars));
    s.StarsLabel = text(data->StarsFrom);
    s.InitialStarsLook = data->StarsLook;
    if (opened.Plate) s.Plate = std::make_shared<const engine::solve::PlateSolution>(*opened.Plate);
    s.Inputs = std::move(inputs);
    s.Kind = text(data->Kind);
    s.ProjectFolder = text(opened.Folder.string());
    s.Project = std::move(data);
    s.SkyNoiseReference = std::numeric_limits<double>::quiet_NaN();
    s.SkyNoiseReferencePeak = std::numeric_limits<double>::quiet_NaN();
    return s;
}

// Opening a project for the editor: blocking, run on a worker.
inline EditorSource OpenProjectForEditor(const std::filesystem::path& folder, const QString& temporaryDirectory) {
    return ToEditorSource(ProjectOpener::Read(folder), temporaryDirectory);
}

}  // namespace halvora::app
