#pragma once
// The calibration masters the user added or that were found on disk, in the masters table of
// scans.db, ranked for a set of lights (camera, binning, gain, temperature, offset, exposure,
// filter, date) with a short text of reasons.
#include <optional>
#include <string>
#include <vector>

#include "stores/MasterRecords.h"
#include "stores/Sqlite.h"

namespace halvora::app {

class MasterLibrary {
public:
    explicit MasterLibrary(const std::string& databasePath);

    // Reads the header of the file and stores (or replaces) its row; the first-added time stays.
    MasterInfo Remember(const std::string& path, MasterKind kind);
    void Touch(const std::string& path);
    bool Knows(const std::string& path);
    void Forget(const std::string& path);
    std::vector<MasterMatch> Candidates(MasterKind kind, const LightProfile& lights,
                                        std::optional<double> flatsExposure = std::nullopt);

    static MasterMatch Score(const MasterInfo& master, const LightProfile& lights,
                             std::optional<double> flatsExposure = std::nullopt);
    static bool NameHasToken(const std::string& fileName, const std::string& filter);
    static std::optional<std::string> FilterInName(const std::string& fileName);
    static std::string ShortFolder(const std::string& path);

private:
    ConnectionPool pool_;
};

}  // namespace halvora::app
