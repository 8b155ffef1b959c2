/*
 * Converts doubles between memory and the service's JSON, passing finite values as numbers and the
 * rest as named strings.
 */
#include "sync/SyncJson.h"

#include <limits>

namespace halvora::app::sync {

void ServiceDoubleCodec::Write(JsonWriter& w, double v, double, WriteScope&) {
    if (std::isnan(v)) w.PlainString("NaN");
    else if (std::isinf(v)) w.PlainString(v > 0 ? "Infinity" : "-Infinity");
    else w.Double(v);
}

// String matching is exact: "nan" or "1.5" in quotes is reported as a wrong kind, never converted.
void ServiceDoubleCodec::Read(const JsonValue& j, double& out, const std::string& path) {
    if (j.type == JsonValue::Type::String) {
        if (j.text == "NaN") out = std::numeric_limits<double>::quiet_NaN();
        else if (j.text == "Infinity") out = std::numeric_limits<double>::infinity();
        else if (j.text == "-Infinity") out = -std::numeric_limits<double>::infinity();
        else ThrowWrongKind(path, "a number");
        return;
    }
    out = ReadDouble(j, path);
}

}  // namespace halvora::app::sync
