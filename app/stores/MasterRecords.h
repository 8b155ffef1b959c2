#pragma once
// The value types of the calibration-master library: the kind of a master, the remembered facts
// of one master file, the facts of a set of lights that masters are matched against, and one
// scored candidate with the text the master pickers show.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/SettingsJson.h"
#include "frames/HeaderMap.h"
#include "measure/FrameResult.h"

namespace halvora::app {

// Stored by name in the masters and night_masters tables: the names are part of the file format.
enum class MasterKind : int32_t { Dark = 0, Flat = 1, DarkFlat = 2, Bias = 3 };

std::string_view MasterKindName(MasterKind kind);
// The exact name ("Dark") or the number ("0"); nullopt otherwise.
std::optional<MasterKind> ParseMasterKind(std::string_view text);

namespace stores_detail {
// The first of the keywords present whose value parses as an invariant real number.
std::optional<double> FirstNumber(const engine::HeaderMap& header, std::initializer_list<std::string_view> keys);
// The first non-empty value, trimmed; nullopt when none or only blanks.
std::optional<std::string> FirstText(const engine::HeaderMap& header, std::initializer_list<std::string_view> keys);
// A date and time, UTC when it carries no zone, converted to UTC when it does.
std::optional<DateTime> ParseUtc(std::string_view text);
// "2024-03-01T22:10:05.0000000Z"
std::string RoundTripText(const DateTime& utc);
std::optional<std::string> TrimmedOrNone(const std::optional<std::string>& text);
}  // namespace stores_detail

struct MasterInfo {
    std::string Path;
    MasterKind Kind = MasterKind::Dark;
    std::optional<std::string> Camera;
    int32_t Width = 0;   // sensor pixels
    int32_t Height = 0;
    std::optional<int32_t> Binning;
    std::optional<double> Gain;
    std::optional<double> Offset;
    std::optional<double> Temperature;  // °C
    std::optional<double> Exposure;     // seconds
    std::optional<std::string> Filter;
    std::optional<DateTime> Date;  // UTC
    int64_t Size = 0;
    int64_t ModifiedTicks = 0;

    std::string FileName() const;
    bool Exists() const;
    bool operator==(const MasterInfo&) const = default;
    std::string Describe() const;
};

struct LightProfile {
    std::optional<std::string> Camera;
    int32_t Width = 0;
    int32_t Height = 0;
    std::optional<int32_t> Binning;
    std::optional<double> Gain;
    std::optional<double> Offset;
    std::optional<double> Temperature;
    std::optional<double> Exposure;
    std::optional<std::string> Filter;
    std::optional<DateTime> Date;

    static LightProfile From(const engine::FrameResult& frame);
    bool operator==(const LightProfile&) const = default;
    std::string Describe() const;
};

struct MasterMatch {
    MasterInfo Master;
    int32_t Score = 0;
    std::string Why;
    bool ExposureMatches = true;
    bool FilterMatches = true;

    std::string Folder() const;
    std::string Display() const;
    bool operator==(const MasterMatch&) const = default;
    std::string Describe() const;
};

}  // namespace halvora::app
