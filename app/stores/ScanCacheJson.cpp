/*
 * Converts frame results and header maps to compact JSON text and back. Writing a result installs
 * the plate codec, lets FrameResult build a JSON tree and prints that tree with a recursive writer
 * of its own; reading parses strictly, turns the strings for non-finite numbers back into doubles
 * and only then hands the tree to FrameResult. Headers skip the codec and the number conversion,
 * since their values are plain text. Text that does not parse, or has the wrong shape, ends in
 * InvalidDataError.
 */
#include "stores/ScanCacheJson.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "base/SettingsJson.h"
#include "core/Error.h"
#include "core/Invariant.h"

namespace halvora::app {

using Json = nlohmann::ordered_json;
using engine::FrameResult;
using engine::HeaderMap;
using engine::InvalidDataError;
using engine::solve::PlateSolution;

namespace {

// Appends to one string through the whole recursion, so nested values need no temporary texts of
// their own. The library's own dump is no substitute: it writes non-finite doubles as null, which
// would lose the difference between NaN and the infinities.
void DumpTo(const Json& j, std::string& out) {
    switch (j.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(j.get<int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(j.get<uint64_t>()); break;
        case Json::value_t::number_float: {
            const double v = j.get<double>();
            // "-0" would read back as the integer 0: negative zero keeps a fraction to stay itself.
            if (v == 0 && std::signbit(v)) out += "-0.0";
            else if (std::isfinite(v)) out += engine::core::FormatShortest(v);
            else out += '"' + engine::core::FormatShortest(v) + '"';  // "NaN", "Infinity", "-Infinity"
            break;
        }
        case Json::value_t::string: out += EscapeJsonString(j.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& item : j) {
                if (!first) out += ',';
                first = false;
                DumpTo(item, out);
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (!first) out += ',';
                first = false;
                out += EscapeJsonString(it.key());
                out += ':';
                DumpTo(it.value(), out);
            }
            out += '}';
            break;
        }
        default: out += "null"; break;  // binary and discarded values never occur here
    }
}

// Named literals become numbers wherever a number may stand; where a string is expected they
// stay strings, so a filter called "NaN" keeps its name.
void NamedLiterals(Json& j) {
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        // The string s lives inside j and is gone once j is assigned, so the comparisons must stay
        // one else-if chain.
        if (s == "NaN") j = std::numeric_limits<double>::quiet_NaN();
        else if (s == "Infinity") j = std::numeric_limits<double>::infinity();
        else if (s == "-Infinity") j = -std::numeric_limits<double>::infinity();
    } else if (j.is_array() || j.is_object()) {
        for (Json& item : j) NamedLiterals(item);
    }
}

// Top-level members of a frame result whose strings are text. A new text member has to be listed
// here too, or a value of "NaN" in it reaches FrameResult as a number. A listed member is skipped
// with everything inside it, so the entries of an array such as Reasons are left alone as well.
const std::unordered_set<std::string>& TextMembers() {
    static const std::unordered_set<std::string> names = {
        "Path",     "Error",     "Instrument", "Object",   "Filter",     "ExpTime",  "DateObs",  "PierSide",
        "PlateVersion", "ImageType", "Verdict", "Reasons", "Warnings", "CnnVerdict", "CnnModel"};
    return names;
}

[[noreturn]] void DamagedPlate(const char* name) {
    throw InvalidDataError(std::string("The stored plate solution has a damaged \"") + name + "\" value.");
}

// A missing member yields the fallback, but one that is present and not a number throws, null
// included. The string "NaN" throws too, so NamedLiterals must have run on the tree before.
double PlateDouble(const Json& obj, const char* name, double fallback) {
    auto it = obj.find(name);
    if (it == obj.end()) return fallback;
    // Integers pass as well, because a whole double can be written without a fraction and is then
    // parsed as an integer.
    if (!it->is_number()) DamagedPlate(name);
    return it->get<double>();
}

// Accepts integers within the int32 range only: 2147483647 passes, 2147483648 throws, and so does
// a number with a fraction part such as 3.0.
int32_t PlateInt(const Json& obj, const char* name, int32_t fallback) {
    auto it = obj.find(name);
    if (it == obj.end()) return fallback;
    // The parser stores non-negative integers as unsigned, so they are checked first and in their
    // own type. Read as int64_t, 18446744073709551615 would turn into -1 and pass the range check
    // below.
    if (it->is_number_unsigned()) {
        const uint64_t u = it->get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) DamagedPlate(name);
        return static_cast<int32_t>(u);
    }
    if (!it->is_number_integer()) DamagedPlate(name);
    const int64_t v = it->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) DamagedPlate(name);
    return static_cast<int32_t>(v);
}

}  // namespace

// The codec is static state of FrameResult, shared by the whole process. The once_flag lets
// several threads arrive here together: one installs it, the others wait until it is in place.
void ScanCacheJsonContext::InstallPlateCodec() {
    static std::once_flag once;
    std::call_once(once, [] {
        FrameResult::SetPlateCodec(FrameResult::PlateCodec{
            [](const PlateSolution& plate) { return PlateToJson(plate); },
            [](const Json& json) { return PlateFromJson(json); }});
    });
}

Json ScanCacheJsonContext::PlateToJson(const PlateSolution& p) {
    // Kept as floating-point values (NaN included): Dump writes the named literals.
    Json j = Json::object();
    j["RaDeg"] = p.RaDeg;
    j["DecDeg"] = p.DecDeg;
    j["PixelScaleArcsec"] = p.PixelScaleArcsec;
    j["RotationDeg"] = p.RotationDeg;
    j["FovWidthDeg"] = p.FovWidthDeg;
    j["FovHeightDeg"] = p.FovHeightDeg;
    j["Matched"] = p.Matched;
    j["SensorWidth"] = p.SensorWidth;
    j["SensorHeight"] = p.SensorHeight;
    j["CdXX"] = p.CdXX;
    j["CdXY"] = p.CdXY;
    j["CdYX"] = p.CdYX;
    j["CdYY"] = p.CdYY;
    // Derived from the solution and written for the text only; PlateFromJson does not read it
    // back.
    j["HasWcs"] = p.HasWcs();
    return j;
}

std::shared_ptr<PlateSolution> ScanCacheJsonContext::PlateFromJson(const Json& json) {
    if (!json.is_object()) DamagedPlate("Plate");
    auto p = std::make_shared<PlateSolution>();
    // Each fallback is the default the new object already holds, so a member absent from the text
    // leaves its field unchanged.
    p->RaDeg = PlateDouble(json, "RaDeg", p->RaDeg);
    p->DecDeg = PlateDouble(json, "DecDeg", p->DecDeg);
    p->PixelScaleArcsec = PlateDouble(json, "PixelScaleArcsec", p->PixelScaleArcsec);
    p->RotationDeg = PlateDouble(json, "RotationDeg", p->RotationDeg);
    p->FovWidthDeg = PlateDouble(json, "FovWidthDeg", p->FovWidthDeg);
    p->FovHeightDeg = PlateDouble(json, "FovHeightDeg", p->FovHeightDeg);
    p->Matched = PlateInt(json, "Matched", p->Matched);
    p->SensorWidth = PlateInt(json, "SensorWidth", p->SensorWidth);
    p->SensorHeight = PlateInt(json, "SensorHeight", p->SensorHeight);
    p->CdXX = PlateDouble(json, "CdXX", p->CdXX);
    p->CdXY = PlateDouble(json, "CdXY", p->CdXY);
    p->CdYX = PlateDouble(json, "CdYX", p->CdYX);
    p->CdYY = PlateDouble(json, "CdYY", p->CdYY);
    return p;
}

std::string ScanCacheJsonContext::Dump(const Json& json) {
    std::string out;
    DumpTo(json, out);
    return out;
}

Json ScanCacheJsonContext::Parse(std::string_view text, const char* what) {
    // With exceptions off, a syntax error gives a discarded value instead of the library's
    // exception, and callers see only InvalidDataError.
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (j.is_discarded()) throw InvalidDataError(std::string("The stored ") + what + " is not valid JSON.");
    return j;
}

std::string ScanCacheJsonContext::WriteResult(const FrameResult& result) {
    InstallPlateCodec();
    return Dump(result.ToJson());
}

std::optional<FrameResult> ScanCacheJsonContext::ReadResult(std::string_view text) {
    InstallPlateCodec();
    Json j = Parse(text, "frame result");
    if (j.is_null()) return std::nullopt;
    if (!j.is_object()) throw InvalidDataError("The stored frame result is not a JSON object.");
    const auto& textMembers = TextMembers();
    // Must run before FromJson, and the names are compared at the top level only. Inside a member
    // that is not listed, such as a nested object, every matching string becomes a number whatever
    // its key.
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!textMembers.contains(it.key())) NamedLiterals(it.value());
    }
    return FrameResult::FromJson(j);
}

// Writes the text directly, without a JSON tree. A null pointer gives null and an empty map gives
// {}, so ReadHeader can tell no header from an empty one.
std::string ScanCacheJsonContext::WriteHeader(const HeaderMap* header) {
    if (!header) return "null";
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : *header) {
        if (!first) out += ',';
        first = false;
        out += EscapeJsonString(key);
        out += ':';
        out += EscapeJsonString(value);
    }
    out += '}';
    return out;
}

std::optional<HeaderMap> ScanCacheJsonContext::ReadHeader(std::string_view text) {
    Json j = Parse(text, "header");
    if (j.is_null()) return std::nullopt;
    if (!j.is_object()) throw InvalidDataError("The stored header is not a JSON object.");
    HeaderMap map(HeaderMap::Keys::Exact);
    for (auto it = j.begin(); it != j.end(); ++it) {
        // A null value becomes an empty string, while a number or any other kind rejects the whole
        // header: "100" in quotes is accepted, a bare 100 throws.
        if (it->is_null()) map.Set(it.key(), std::string());
        else if (it->is_string()) map.Set(it.key(), it->get<std::string>());
        else throw InvalidDataError("The stored header has a value that is not text.");
    }
    return map;
}

}  // namespace halvora::app
