#pragma once
// The two JSON texts the scan cache keeps per frame: the measured-frame record and the header
// map. Compact, one line; non-finite doubles as the strings "NaN", "Infinity" and "-Infinity";
// quotation marks, & ' + < > ` and everything outside printable ASCII as \uXXXX escapes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "frames/HeaderMap.h"
#include "measure/FrameResult.h"
#include "solve/PlateSolution.h"

namespace halvora::app {

class ScanCacheJsonContext {
public:
    // Installs the plate solution's form into FrameResult's reader and writer (once per process),
    // so a stored solution is never dropped for want of a codec.
    static void InstallPlateCodec();

    static std::string WriteResult(const engine::FrameResult& result);
    // nullopt for the literal null. Throws InvalidDataError for anything that is not a record.
    static std::optional<engine::FrameResult> ReadResult(std::string_view text);

    static std::string WriteHeader(const engine::HeaderMap* header);
    // nullopt for the literal null; keys are taken as they stand and compared with case.
    static std::optional<engine::HeaderMap> ReadHeader(std::string_view text);

    static nlohmann::ordered_json PlateToJson(const engine::solve::PlateSolution& plate);
    static std::shared_ptr<engine::solve::PlateSolution> PlateFromJson(const nlohmann::ordered_json& json);

    // Compact text of a JSON value in this form. Floating-point values use the shortest text that
    // reads back the same; integers stay integers.
    static std::string Dump(const nlohmann::ordered_json& json);
    // Parses strictly (no comments, no trailing commas); InvalidDataError with one sentence.
    static nlohmann::ordered_json Parse(std::string_view text, const char* what);
};

}  // namespace halvora::app
