#pragma once
// What opens in the picture editor: the linear picture, an optional stars layer, the opening
// looks and where the picture came from. Built by whoever opens the editor (the main window's
// view model among them, hence its place below the view models); the editor only reads it and
// never changes it.
#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/edit/EditLayer.h"
#include "engine/edit/LayerLook.h"

namespace halvora::engine::solve {
class PlateSolution;
}

namespace halvora::app {

// A saved project's state (base looks, saved steps, frame settings); defined by the project
// opener. The editor compares it by identity only.
struct ProjectData;

// A linear picture as float planes: one (grey) or three (red, green, blue), rows as the layer
// stores them. Planes compare by identity: two pictures on the same arrays are equal.
struct LinearPicture {
    engine::edit::LayerPlanes Planes;
    int32_t Width = 0;
    int32_t Height = 0;

    bool operator==(const LinearPicture&) const = default;
};

// Another picture that can give the stars layer; made only when the user picks it.
struct StarsChoice {
    // Status texts of the making, from any thread.
    using StatusSink = std::function<void(const QString&)>;
    // Called on a worker; none when no picture came (the making said why on the main status line).
    using Maker = std::function<std::optional<LinearPicture>(const StatusSink& status, std::stop_token stop)>;

    QString Label;
    QString Detail;
    // Compared by identity: the same maker object shared between copies.
    std::shared_ptr<const Maker> Make;

    bool operator==(const StarsChoice&) const = default;
};

struct EditorSource {
    QString Title;
    QString Detail;
    QString FileStem;
    LinearPicture Picture;
    std::shared_ptr<const std::vector<StarsChoice>> StarsChoices;  // by identity; null = empty
    QString TemporaryDirectory;
    std::optional<engine::edit::LayerLook> InitialLook;
    bool FitFullResolution = false;
    std::optional<LinearPicture> Stars;
    QString StarsLabel;
    std::optional<engine::edit::LayerLook> InitialStarsLook;
    std::shared_ptr<const engine::solve::PlateSolution> Plate;  // by identity
    std::shared_ptr<const QStringList> Inputs;                   // by identity; null = empty
    QString Kind = QStringLiteral("picture");
    std::optional<QString> ProjectFolder;
    std::shared_ptr<const ProjectData> Project;  // by identity
    double SkyNoiseReference = std::numeric_limits<double>::quiet_NaN();
    double SkyNoiseReferencePeak = std::numeric_limits<double>::quiet_NaN();

    bool HasStarsChoices() const { return StarsChoices && !StarsChoices->empty(); }
    // Texts by value, pictures and looks by their own equality, the lists, the plate and the
    // project by identity, NaN equal to NaN.
    bool operator==(const EditorSource& other) const;
};

}  // namespace halvora::app
