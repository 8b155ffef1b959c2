#pragma once
// The service's JSON: compact, strict, exact member names, at most 64 levels deep, and doubles
// that may travel as the strings "NaN", "Infinity" and "-Infinity" (never any other number in a
// string). The records share the settings files' reader and member tables.
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A value that may be absent as a whole (a list, a map, a 32-bit number): JSON null both ways.
template <class T>
struct NullableCodec {
    static void Write(JsonWriter& w, const std::optional<T>& v, const std::optional<T>&, WriteScope& s) {
        if (v) Codec<T>::Write(w, *v, T{}, s);
        else w.Null();
    }
    static void Read(const JsonValue& j, std::optional<T>& out, const std::string& path) {
        if (j.type == JsonValue::Type::Null) {
            out.reset();
            return;
        }
        T value{};
        Codec<T>::Read(j, value, path);
        out = std::move(value);
    }
};

// The member table of a service record: the settings' member table, plus members left out while
// they hold null and read-only members computed from the others (written after them, never read).
template <class R>
class ServiceRecordDescription {
public:
    using Field = typename RecordDescription<R>::Field;

    template <class T>
    ServiceRecordDescription& Add(std::string jsonName, T R::*member) {
        RecordDescription<R> one;
        one.Add(std::move(jsonName), member);
        entries_.push_back({one.Fields().front(), {}, true});
        return *this;
    }
    template <class C, class T>
    ServiceRecordDescription& AddWith(std::string jsonName, T R::*member) {
        RecordDescription<R> one;
        one.template AddWith<C>(std::move(jsonName), member);
        entries_.push_back({one.Fields().front(), {}, true});
        return *this;
    }
    // The member added last is left out of the output while it holds null.
    template <class T>
    ServiceRecordDescription& OmittedWhenNull(std::optional<T> R::*member) {
        entries_.back().Omit = [member](const R& r) { return !(r.*member).has_value(); };
        return *this;
    }
    template <class T>
    ServiceRecordDescription& AddComputed(std::string jsonName, T (R::*getter)() const) {
        Field f;
        f.Name = jsonName;
        f.Encoded = EscapeJsonString(jsonName);
        f.Write = [getter, name = std::move(jsonName)](JsonWriter& w, const R& r, WriteScope& s) {
            WriteScope inner{s.Repairs, JoinPath(s.Path, name)};
            Codec<T>::Write(w, (r.*getter)(), T{}, inner);
        };
        entries_.push_back({std::move(f), {}, false});
        return *this;
    }

    void Write(JsonWriter& w, const R& record, WriteScope& scope) const {
        w.BeginObject();
        for (const auto& e : entries_) {
            if (e.Omit && e.Omit(record)) continue;
            w.EncodedName(e.F.Encoded);
            e.F.Write(w, record, scope);
        }
        w.EndObject();
    }
    void ReadInto(const JsonValue& object, R& record, const std::string& path) const {
        if (object.type != JsonValue::Type::Object) ThrowWrongKind(path.empty() ? "document" : path, "an object");
        for (const auto& [name, value] : object.members) {
            for (const auto& e : entries_) {
                if (e.F.Name != name) continue;
                if (e.Readable) e.F.Read(value, record, JoinPath(path, name));
                break;
            }
        }
    }

private:
    struct Entry {
        Field F;
        std::function<bool(const R&)> Omit;
        bool Readable = true;
    };
    std::vector<Entry> entries_;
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
    // A list of records as the whole document: null for an absent list.
    template <class R>
    static std::string SerializeList(const std::optional<std::vector<R>>& list) {
        JsonWriter w(true);
        WriteScope scope;
        NullableCodec<std::vector<R>>::Write(w, list, std::nullopt, scope);
        return w.Take();
    }
    template <class R>
    static std::optional<std::vector<R>> DeserializeList(std::string_view text) {
        std::optional<std::vector<R>> list;
        NullableCodec<std::vector<R>>::Read(ParseJson(text), list, "document");
        return list;
    }
};

}  // namespace halvora::app::sync
