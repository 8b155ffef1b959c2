#pragma once
// Project folders under the projects root: one folder per project with its "project.json" (the
// format word "orvella-project"), "preview.jpg" and the picture files. The store has no state:
// every operation reads or writes the folders. "project.json" is written last, so a folder
// without it is not (yet) a project.
#include <cstdint>
#include <functional>
#include <limits>
#include <filesystem>
#include <stop_token>
#include <optional>
#include <string>
#include <vector>

#include "base/SettingsJson.h"
#include "engine/edit/LayerLook.h"
#include "frames/Stretch.h"

namespace halvora::app {

// Where the sky's stretch was anchored when the project was saved: the kept sky baseline (its
// floor, noise and channel scale, and what the stretch reads of its sample) and the pipeline's
// noise ratio. Without it a reopened project is fitted afresh to its edited pixels and comes out
// with another stretch.
struct ProjectSkyAnchor {
    double Floor = 0;
    double Noise = 0;
    double ChannelScale = 1;
    double NoiseRatio = 1;
    engine::Stretch::Statistics Sample;
    // The saved sky planes are the neutralised ones: they are not neutralised again.
    bool Neutralized = false;
    bool operator==(const ProjectSkyAnchor&) const = default;
};

struct ProjectData {
    std::string Name;
    std::string Kind = "picture";
    std::string Title;
    std::string Detail;
    std::string FileStem = "picture";
    DateTime Created = DateTime::LocalNow();
    DateTime Saved = DateTime::LocalNow();
    bool FitFullResolution = false;
    double SkyNoise = std::numeric_limits<double>::quiet_NaN();
    double SkyNoisePeak = std::numeric_limits<double>::quiet_NaN();
    bool HasStars = false;
    bool StarsFromThis = false;
    std::string StarsFrom;
    engine::edit::LayerLook SkyLook = engine::edit::LayerLook::Default(engine::edit::LayerKind::Sky);
    engine::edit::LayerLook StarsLook = engine::edit::LayerLook::Default(engine::edit::LayerKind::Stars);
    engine::edit::LayerLook BaseSkyLook = engine::edit::LayerLook::Default(engine::edit::LayerKind::Sky);
    engine::edit::LayerLook BaseStarsLook = engine::edit::LayerLook::Default(engine::edit::LayerKind::Stars);
    std::vector<std::string> Steps;
    bool FrameOn = false;
    int32_t FrameStyle = 0;
    std::string FrameTitle;
    std::string FrameSubtitle;
    std::vector<std::string> Inputs;
    std::optional<ProjectSkyAnchor> SkyAnchor;
    // Read only: the values the file held that could not be used and took their fallbacks
    // ("skyLook.brightness", "frame.on"); never written and not compared.
    std::vector<std::string> Unusable;

    // "starless.fits" with a stars layer, else "picture.fits".
    std::string PictureFile() const { return HasStars ? "starless.fits" : "picture.fits"; }
    // Every stored field; sky noise NaN equals NaN.
    bool operator==(const ProjectData& other) const;
};

struct ProjectInfo {
    std::filesystem::path Folder;
    ProjectData Data;
    std::optional<std::filesystem::path> Preview;
    int64_t Bytes = 0;

    bool operator==(const ProjectInfo&) const = default;
};

// One file of a project save: its name in the folder and the writer that puts the whole file at
// the path it is given.
struct ProjectFileWrite {
    std::string Name;
    std::function<void(const std::filesystem::path& path)> Write;
};

class ProjectStore {
public:
    static constexpr const char* kFormat = "orvella-project";
    static constexpr const char* kFileName = "project.json";

    // The documents folder plus "Orvella"; computed on every use, never created here.
    static std::filesystem::path Root();
    static std::string SafeName(const std::string& name);
    // An unused folder for the name under the root ("M31", "M31 (2)", ...); nothing is created.
    static std::filesystem::path NewFolder(const std::string& name);
    static bool Exists(const std::string& name);
    // Every readable project under the root, newest saved first (stable). Folders whose
    // project.json is damaged or not a project are left out; `damaged` gets one sentence for
    // each, naming the file.
    static std::vector<ProjectInfo> List(std::vector<std::string>* damaged = nullptr);
    static ProjectData Load(const std::filesystem::path& folder);
    static void SaveJson(const std::filesystem::path& folder, const ProjectData& data);
    static std::vector<std::filesystem::path> InputPaths(const std::filesystem::path& folder, const ProjectData& data);
    // The layer files of the other case, deleted only after "project.json" names the new layout,
    // so a failed save never leaves a project naming a deleted file. Missing files are no error.
    static void RemoveStaleLayers(const std::filesystem::path& folder, const ProjectData& data);

    // Saves a project as one commit: every file (then "project.json") is first written complete
    // under "<name>.saving"; the list of moves, "project.commit", is then written atomically, and
    // only after that are the files moved over their names and the other layout's layers deleted.
    // A save cut off before the list exists leaves the old save; one cut off after it is finished
    // by Recover. Either way the folder holds one whole save.
    static void SaveFolder(const std::filesystem::path& folder, const ProjectData& data,
                           const std::vector<ProjectFileWrite>& files, std::stop_token stop = {});
    // Called, on the saving thread, after every save that SaveFolder finished, so that whatever
    // lists the projects can read them again. The number removes the listener again.
    static int AddSavedListener(std::function<void()> listener);
    static void RemoveSavedListener(int id);
    // Finishes a save whose move list was written, or discards the "*.saving" files of one that
    // was cut off before it. Folders this process is saving into are left alone. Load calls it.
    static void Recover(const std::filesystem::path& folder);
    static constexpr const char* kCommitFile = "project.commit";
    static constexpr const char* kStagedSuffix = ".saving";

    // The text of "project.json" and its reader.
    static std::string ToJson(const ProjectData& data);
    static ProjectData FromJson(std::string_view text, const std::string& folderName);
    static ProjectData FromJsonValue(const JsonValue& root, const std::string& folderName);

    // Format pieces.
    static void LookToJson(JsonWriter& w, const engine::edit::LayerLook& look);
    static engine::edit::LayerLook LookFrom(const JsonValue* node, engine::edit::LayerKind layer);
    static void CurveToJson(JsonWriter& w, const engine::edit::CurvePtr& curve);
    static engine::edit::CurvePtr CurveFrom(const JsonValue* node);
    static std::string Str(const JsonValue& object, std::string_view key, const std::string& fallback);
    static DateTime Date(const JsonValue& object, std::string_view key);
};

// Shared by the program's own JSON documents (projects, mosaic recipes).
namespace documents {
// The round-trip form: "yyyy-MM-ddTHH:mm:ss.fffffff" and the offset of a local time ("Z" for UTC).
std::string RoundTrip(const DateTime& t);
// A parsed date with an offset becomes the machine's local time; nullopt when it is no date.
std::optional<DateTime> ParseRoundTrip(std::string_view text);
// The machine's local time of a file's last write.
DateTime LocalTimeOf(std::filesystem::file_time_type time);
const JsonValue* Member(const JsonValue& object, std::string_view key);
// One member of the object being written.
void PutText(JsonWriter& w, std::string_view key, std::string_view text);
void PutFlag(JsonWriter& w, std::string_view key, bool value);
void PutNumber(JsonWriter& w, std::string_view key, double value);
void PutInt(JsonWriter& w, std::string_view key, int64_t value);
// A finite JSON number, else nullopt.
std::optional<double> Number(const JsonValue* node);
std::optional<bool> Flag(const JsonValue* node);
// Reads a document: UTF-8 with an optional byte-order mark, strict JSON. Text that is not JSON is
// an InvalidDataError naming the file: "The file <path> is damaged (not valid JSON: …)."
JsonValue ParseFile(const std::filesystem::path& path);
// A sentence naming the file for a document that could not be read.
std::string DamagedSentence(const std::filesystem::path& file, const std::exception& e);
}  // namespace documents

}  // namespace halvora::app
