#pragma once
// Finds calibration masters in a folder tree: lists frame files down to four levels, reads their
// headers only, and decides from the frame type, the file name's words and the stacking counts
// whether a file is a master dark, flat, dark flat or bias. A single calibration frame is not.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "stores/MasterRecords.h"

namespace halvora::app {

struct FoundMaster {
    std::string Path;
    MasterKind Kind = MasterKind::Dark;
    std::string Reason;  // "dark from IMAGETYP"
    bool operator==(const FoundMaster&) const = default;
    std::string Describe() const;
};

struct MasterScan {
    std::vector<FoundMaster> Masters;
    int32_t FilesLooked = 0;
    int32_t Skipped = 0;
    bool operator==(const MasterScan&) const = default;
    std::string Describe() const;
};

class MasterScanner {
public:
    static constexpr int kMaxFiles = 600;
    static constexpr int kMaxDepth = 4;

    // Throws CancelledError when cancelled.
    static MasterScan Scan(const std::string& folder, std::stop_token cancel = {});
    // Frame files of the folder in scanning order; `visit` returns false to stop.
    static void Files(const std::string& folder, int depth, const std::function<bool(const std::string&)>& visit);
    static std::optional<FoundMaster> Classify(const std::string& path);
    // The words of a file name: camel-case split, split at everything but letters and digits,
    // lower-cased ("MasterDark_300s" → master, dark, 300s).
    static std::vector<std::string> Words(const std::string& name);
};

}  // namespace halvora::app
