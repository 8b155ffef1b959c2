/*
 * Lists the calibration masters that can be picked, explains the picks in words, and carries them
 * from frames and nights to loaded masters. Candidates come scored from the MasterLibrary, and
 * IsGoodMaster is the test of fit shared by the choice list and the copying between nights.
 * Choices per night are kept in the NightMastersStore, and NightSet gives the resulting set of a
 * night. MastersPerNight and LoadMasterSets fit together as a chain: frames become sets and sets
 * become loaded masters, in the same order, with repeats handled once.
 */
#include "app/stacking/MasterChoices.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/Error.h"
#include "core/Invariant.h"
#include "stores/MasterLibrary.h"
#include "stores/NightMastersStore.h"
#include "stores/Sqlite.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::core::FormatTrimmed;

namespace {

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

std::string Seconds(std::optional<double> exposure, const char* unknown) {
    return exposure ? FormatTrimmed(*exposure, 1) + " s" : std::string(unknown);
}

// Inside the folder: the path starts with the folder and exactly one '/'.
bool InFolder(const std::string& path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The closing slash keeps /m/flats2/a.fits out of /m/flats, and searching behind it rejects
    // files in subfolders.
    folder += '/';
    return path.starts_with(folder) && path.find('/', folder.size()) == std::string::npos;
}

std::optional<double> ExposureOf(MasterLibrary* library, MasterKind kind, const LightProfile& lights,
                                 const std::optional<std::string>& path) {
    // A path that is not among the candidates for these lights gives nothing, just like a master
    // of unknown exposure.
    if (!library || !path) return std::nullopt;
    for (const auto& c : library->Candidates(kind, lights))
        if (c.Master.Path == *path) return c.Master.Exposure;
    return std::nullopt;
}

}  // namespace

bool IsGoodMaster(MasterKind kind, const MasterMatch& c) {
    // Flats have a score limit of their own. A bias is not asked for its exposure, while darks and
    // dark flats take the default branch and must match it too.
    switch (kind) {
        case MasterKind::Flat: return c.Score >= kFlatScore;
        case MasterKind::Bias: return c.Score >= kOtherScore;
        default: return c.Score >= kOtherScore && c.ExposureMatches;
    }
}

std::vector<MasterChoice> ChoicesOf(MasterKind kind, const std::vector<MasterMatch>& candidates) {
    // The first choice holds no master, so a candidate's index is not its choice's index.
    // Candidates of another filter are left out; weak ones stay, with the last field false.
    std::vector<MasterChoice> choices{MasterChoice{}};
    for (const auto& c : candidates)
        if (c.FilterMatches) choices.push_back({c.Master, c.Display(), IsGoodMaster(kind, c)});
    return choices;
}

// Besides wording the hint, this may fill selection.Dark with a dark to be scaled. The dark is
// handled first so that the bias line near the end sees the one filled in.
std::string MasterHint(MasterSelection& selection, const std::vector<MasterMatch>& darks,
                       const std::vector<MasterMatch>& flats, const LightProfile& lights) {
    std::vector<std::string> lines;
    const std::string lightsText = lights.Exposure ? Seconds(lights.Exposure, "") : std::string("these");
    if (selection.Dark.Master) {
        lines.push_back("Dark: " + FileName(selection.Dark.Master->Path) + " (" +
                        Seconds(selection.Dark.Master->Exposure, "exposure unknown") + ") matches the " + lightsText +
                        " lights.");
    } else {
        // Only the score counts here, not the exposure, and the first hit wins, so the order of
        // darks matters. Scaling also needs a bias or dark flat: 180 s lights with a bias and a
        // well-scored 300 s dark get that dark, marked as not a good match.
        const auto scalable = std::find_if(darks.begin(), darks.end(), [](const auto& c) { return c.Score >= kOtherScore; });
        if (scalable != darks.end() && (selection.Bias.Master || selection.DarkFlat.Master)) {
            selection.Dark = {scalable->Master, scalable->Display(), false};
            lines.push_back("No " + lightsText + " dark: the " +
                            FormatTrimmed(scalable->Master.Exposure.value_or(0), 1) + " s dark is scaled to " +
                            lightsText + " using the " + (selection.Bias.Master ? "bias" : "dark flat") + ".");
        } else if (!darks.empty()) {
            std::vector<std::string> exposures;
            for (const auto& c : darks) {
                std::string text = Seconds(c.Master.Exposure, "unknown");
                // Compared as formatted text, so exposures that read alike are listed once.
                if (std::find(exposures.begin(), exposures.end(), text) == exposures.end()) exposures.push_back(text);
            }
            std::string joined;
            for (size_t i = 0; i < exposures.size(); ++i) joined += (i ? ", " : "") + exposures[i];
            lines.push_back("No dark for " + lightsText + " lights (you have " + joined + "). Add one, or stack without.");
        } else {
            lines.emplace_back("No master dark for this camera yet - add one, or use Find masters.");
        }
    }
    if (selection.Flat.Master) lines.push_back("Flat: " + FileName(selection.Flat.Master->Path) + ".");
    else if (flats.empty()) lines.emplace_back("No master flat for this camera yet - add one, or use Find masters.");
    else lines.push_back("No flat for filter " + lights.Filter.value_or("?") + ": the flats you have are for other filters.");
    if (selection.DarkFlat.Master) lines.push_back("Dark flat: " + FileName(selection.DarkFlat.Master->Path) + ".");
    if (selection.Dark.Master && selection.Bias.Master && selection.Dark.Master->Exposure && lights.Exposure) {
        // The difference is relative to the dark: 300 s against 280 s lights gives 0.067 and adds
        // the line, against 180 s it gives 0.4 and does not. The 0.001 floor avoids dividing by
        // zero for a 0 s dark.
        const double dark = *selection.Dark.Master->Exposure;
        if (std::fabs(dark - *lights.Exposure) / std::max(dark, 0.001) <= 0.1)
            lines.emplace_back("Bias: not needed with a matching dark.");
    }
    std::string hint;
    for (size_t i = 0; i < lines.size(); ++i) hint += (i ? "\n" : "") + lines[i];
    return hint;
}

// An empty result means no complaint: the master is offered, or there was no library or light size
// and nothing was done.
std::string AddMaster(MasterLibrary* library, MasterKind kind, const std::string& path, const LightProfile& lights,
                      std::optional<double> flatExposure) {
    if (!library || lights.Width <= 0) return {};
    const std::string name = FileName(path);
    MasterInfo info;
    try {
        // The file is recorded before its size is compared, so a wrong size has to be taken back
        // with Forget below. Errors other than the four caught types reach the caller.
        info = library->Remember(path, kind);
    } catch (const engine::IoError& e) {
        return "Could not read " + name + ": " + e.what();
    } catch (const engine::InvalidDataError& e) {
        return "Could not read " + name + ": " + e.what();
    } catch (const engine::NotSupportedError& e) {
        return "Could not read " + name + ": " + e.what();
    } catch (const SqliteError& e) {
        return "Could not read " + name + ": " + e.what();
    }
    if (info.Width != lights.Width || info.Height != lights.Height) {
        library->Forget(info.Path);
        return name + " is " + std::to_string(info.Width) + "x" + std::to_string(info.Height) + ", the frames are " +
               std::to_string(lights.Width) + "x" + std::to_string(lights.Height) + " - it cannot be used on them.";
    }
    // Being recorded does not mean being offered for these lights and this filter, so the
    // candidates are asked for again.
    const auto candidates = library->Candidates(kind, lights, flatExposure);
    const bool offered = std::any_of(candidates.begin(), candidates.end(),
                                     [&](const MasterMatch& c) { return c.Master.Path == info.Path && c.FilterMatches; });
    return offered ? std::string() : name + " was not added.";
}

void CopyNightFrom(MasterLibrary* library, NightMastersStore* store, const std::string& sourceNight,
                   const LightProfile& sourceLights, const std::string& targetNight, const LightProfile& targetLights) {
    if (!library || !store) return;
    // Works from the resolved set of the source night; its stored choices are consulted only for
    // kinds this set leaves empty.
    const MasterSet source = NightSet(library, store, sourceNight, sourceLights, std::nullopt);
    // The target's value when the source has no master of a kind: the source's stored choice
    // (the empty text stays "none chosen"), else automatic.
    const auto sourceStored = [&](MasterKind kind) { return store->Get(sourceNight, kind); };

    std::optional<std::string> flat;
    if (source.Flat) {
        // The source flat is not simply copied: among the flats directly in its folder, the one
        // NearestFlat finds for the target's lights is stored.
        std::vector<MasterMatch> inFolder;
        for (auto& c : library->Candidates(MasterKind::Flat, targetLights))
            if (InFolder(c.Master.Path, fs::path(*source.Flat).parent_path().string())) inFolder.push_back(c);
        if (auto nearest = NearestFlat(inFolder, targetLights)) flat = nearest->Master.Path;
        store->Set(targetNight, MasterKind::Flat, flat);
    } else {
        store->Set(targetNight, MasterKind::Flat, sourceStored(MasterKind::Flat));
    }
    // Resolved only after the flat is stored, because dark flats below are looked up by the
    // exposure of the target's own flat. Running the loop earlier would use the previous flat.
    const auto targetFlat = NightSet(library, store, targetNight, targetLights, std::nullopt).Flat;
    const std::optional<double> flatExposure = ExposureOf(library, MasterKind::Flat, targetLights, targetFlat);

    const std::pair<MasterKind, const std::optional<std::string>*> kinds[] = {
        {MasterKind::Dark, &source.Dark}, {MasterKind::Bias, &source.Bias}, {MasterKind::DarkFlat, &source.DarkFlat}};
    for (const auto& [kind, master] : kinds) {
        if (!*master) {
            store->Set(targetNight, kind, sourceStored(kind));
            continue;
        }
        std::vector<std::string> fitting;
        const auto exposure = kind == MasterKind::DarkFlat ? flatExposure : std::nullopt;
        for (const auto& c : library->Candidates(kind, targetLights, exposure))
            if (InFolder(c.Master.Path, fs::path(**master).parent_path().string()) && IsGoodMaster(kind, c))
                fitting.push_back(c.Master.Path);
        // The source's master stays if it fits the target, and also if nothing in its folder does.
        // Otherwise the first fitting candidate replaces it: a 300 s source dark gives way to a
        // good 120 s dark beside it when the target's lights are 120 s.
        const bool keepSource = fitting.empty() || std::find(fitting.begin(), fitting.end(), **master) != fitting.end();
        store->Set(targetNight, kind, keepSource ? **master : fitting.front());
    }
}

// NightSet runs once per night, with the lights of that night's first frame; later frames of the
// night get the same set even if their lights differ.
std::vector<MasterSet> MastersPerNight(MasterLibrary* library, NightMastersStore* store,
                                       const std::vector<NightFrame>& frames, std::optional<double> fallbackExposure) {
    std::vector<std::pair<std::string, MasterSet>> nights;
    std::vector<MasterSet> sets;
    sets.reserve(frames.size());
    for (const auto& frame : frames) {
        auto known = std::find_if(nights.begin(), nights.end(), [&](const auto& n) { return n.first == frame.Night; });
        if (known == nights.end()) {
            nights.emplace_back(frame.Night, NightSet(library, store, frame.Night, frame.Lights, fallbackExposure));
            // emplace_back can move the vector's storage and invalidate known, so it is taken
            // anew.
            known = nights.end() - 1;
        }
        sets.push_back(known->second);
    }
    return sets;
}

std::vector<std::shared_ptr<const engine::stacking::CalibrationMasters>> LoadMasterSets(
    const std::vector<MasterSet>& sets, const MasterLoader& load) {
    // An empty load means reading from files, where a kind the set lacks is passed as an empty
    // path.
    const MasterLoader loader = load ? load : [](const MasterSet& set) {
        return engine::stacking::CalibrationMasters::Load(set.Dark.value_or(""), set.Bias.value_or(""),
                                                          set.Flat.value_or(""), set.Exposure,
                                                          set.DarkFlat.value_or(""));
    };
    std::vector<std::pair<MasterSet, std::shared_ptr<const engine::stacking::CalibrationMasters>>> loaded;
    std::vector<std::shared_ptr<const engine::stacking::CalibrationMasters>> result;
    for (const auto& set : sets) {
        auto known = std::find_if(loaded.begin(), loaded.end(), [&](const auto& l) { return l.first == set; });
        if (known == loaded.end()) {
            // Equal sets share one loaded object: 40 frames over two nights with different sets
            // load twice and return 40 pointers. The shared pointers keep the masters alive after
            // this local list is gone.
            loaded.emplace_back(set, std::make_shared<const engine::stacking::CalibrationMasters>(loader(set)));
            known = loaded.end() - 1;
        }
        result.push_back(known->second);
    }
    return result;
}

}  // namespace halvora::app
