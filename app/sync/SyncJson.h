#pragma once
// The service's JSON: compact, strict, exact member names, at most 64 levels deep, and doubles
// that may travel as the strings "NaN", "Infinity" and "-Infinity" (never any other number in a
// string). The records share the settings files' reader and member tables.
#include <cmath>
#include <string>
#include <string_view>

#include "base/SettingsJson.h"

namespace halvora::app::sync {

// A double of the service: a number, or one of the three named literals.
struct ServiceDoubleCodec {
    static void Write(JsonWriter& w, double v, double, WriteScope&);
    static void Read(const JsonValue& j, double& out, const std::string& path);
};

struct OptionalServiceDoubleCodec {
    static void Write(JsonWriter& w, const std::optional<double>& v, const std::optional<double>&, WriteScope& s) {
        if (v) ServiceDoubleCodec::Write(w, *v, 0, s);
        else w.Null();
    }
    static void Read(const JsonValue& j, std::optional<double>& out, const std::string& path) {
        if (j.type == JsonValue::Type::Null) {
            out.reset();
            return;
        }
        double v = 0;
        ServiceDoubleCodec::Read(j, v, path);
        out = v;
    }
};

// The converter of the equipment measures: a JSON null reads as 0.
struct NullAsZeroConverter {
    static void Write(JsonWriter& w, double v, double, WriteScope& s) { ServiceDoubleCodec::Write(w, v, 0, s); }
    static void Read(const JsonValue& j, double& out, const std::string& path) {
        if (j.type == JsonValue::Type::Null) out = 0;
        else ServiceDoubleCodec::Read(j, out, path);
    }
};

// A record nested by value (list items).
template <class R>
struct RecordCodec {
    static void Write(JsonWriter& w, const R& v, const R&, WriteScope& s) { R::JsonDescription().Write(w, v, s); }
    static void Read(const JsonValue& j, R& out, const std::string& path) {
        out = R{};
        R::JsonDescription().ReadInto(j, out, path);
    }
};

class SyncJsonContext {
public:
    template <class R>
    static std::string Serialize(const R& record) {
        JsonWriter w(true);
        WriteScope scope;
        R::JsonDescription().Write(w, record, scope);
        return w.Take();
    }
    // nullptr for the literal null; throws InvalidDataError with the reader's sentence.
    template <class R>
    static std::shared_ptr<R> Deserialize(std::string_view text) {
        return SettingsJsonContext::Deserialize<R>(text);
    }
};

}  // namespace halvora::app::sync
