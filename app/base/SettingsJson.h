#pragma once
// The JSON dialect of the settings files (app.json, sync.json, sync-token.json): indented by two
// spaces, strict numbers, every member written in declaration order, and the conservative
// escaping that keeps the files safe to paste into HTML or scripts. Records declare their members
// once in a RecordDescription; writing and reading both go through that table.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Error.h"

namespace halvora::app {

using NullableString = std::optional<std::string>;

// A string-keyed map that keeps its entries in insertion order, like the maps the settings files
// store ("in the map's own order"). Setting an existing key replaces its value in place.
template <class V>
class OrderedMap {
public:
    using Entry = std::pair<std::string, V>;

    const V* Find(std::string_view key) const {
        for (const auto& e : entries_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    V* Find(std::string_view key) {
        for (auto& e : entries_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    void Set(std::string key, V value) {
        if (V* existing = Find(key)) *existing = std::move(value);
        else entries_.emplace_back(std::move(key), std::move(value));
    }
    bool Remove(std::string_view key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Entry> entries_;
};

// A date and time as the settings store it: the clock reading in 100-nanosecond ticks since
// 0001-01-01T00:00:00 of that clock, and what the clock is (UTC, a local clock at a known offset,
// or unspecified). Written as "yyyy-MM-ddTHH:mm:ss[.fffffff](Z|+hh:mm|)".
struct DateTime {
    enum class Kind { Unspecified, Utc, Local };
    static constexpr int64_t kTicksPerSecond = 10'000'000;

    int64_t Ticks = 0;
    Kind TimeKind = Kind::Unspecified;
    int32_t OffsetMinutes = 0;  // only for Local

    static DateTime UtcNow();
    static DateTime LocalNow();  // the machine's zone and its offset at this moment
    // Civil fields; false when out of range (years 1..9999).
    static std::optional<DateTime> FromParts(int year, int month, int day, int hour, int minute, int second,
                                             int64_t fractionTicks = 0, Kind kind = Kind::Unspecified,
                                             int32_t offsetMinutes = 0);
    std::string ToIso() const;
    // The extended ISO 8601 forms of a date or of a date and time, with or without fraction and zone.
    static std::optional<DateTime> ParseIso(std::string_view text);
    bool operator==(const DateTime&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Writing

// Escapes a UTF-8 string as the settings files write it (quotes included). Bytes that are not
// valid UTF-8 become U+FFFD rather than failing the whole file.
std::string EscapeJsonString(std::string_view utf8);

class JsonWriter {
public:
    // Compact output (no white space at all) is the form web services exchange.
    explicit JsonWriter(bool compact = false) : compact_(compact) {}
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // A member name already escaped (with its quotes), as the record descriptions keep them.
    void EncodedName(std::string_view encoded);
    void Name(std::string_view name) { EncodedName(EscapeJsonString(name)); }
    void Null();
    void Bool(bool value);
    void Int(int64_t value);
    void Double(double value);  // must be finite
    void String(std::string_view utf8);
    // Text known to hold only printable ASCII that needs no escape, written as is (date-times
    // keep the plus sign of their offset, as the customary writers format them directly).
    void PlainString(std::string_view ascii);
    void OptionalString(const NullableString& value) {
        if (value) String(std::string_view(*value));
        else Null();
    }
    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    void BeforeValue();
    void NewLine(size_t depth);

    struct Level {
        bool object;
        size_t count;
    };
    std::string out_;
    std::vector<Level> stack_;
    bool afterName_ = false;
    bool compact_ = false;
};

// What a write does with a double that is not finite: fail the document (the strict form), or
// write the member's default value instead and note where (so one bad value never blocks every
// later save of the settings).
struct WriteScope {
    std::vector<std::string>* Repairs = nullptr;
    std::string Path;
};

// ---------------------------------------------------------------------------------------------
// Reading

// A parsed JSON value. Numbers keep their text so that each member parses it with its own rules.
struct JsonMember;
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    bool integerForm = false;  // the number has neither fraction nor exponent
    std::string text;           // number text or string value (UTF-8)
    std::vector<JsonValue> items;
    // A vector may hold a type still being declared, a pair may not: the members are their own
    // small record so that every compiler takes the recursion.
    std::vector<JsonMember> members;  // duplicate names: last one kept, first place
};

struct JsonMember {
    std::string first;  // the name
    JsonValue second;
    JsonMember(std::string name, JsonValue value) : first(std::move(name)), second(std::move(value)) {}
};

// Largest settings text read at all, and deepest nesting accepted.
inline constexpr size_t kMaxSettingsFileBytes = 16u * 1024u * 1024u;
inline constexpr int kMaxJsonDepth = 64;

// Strict JSON: no comments, no trailing commas, nesting at most 64 levels, only white space after
// the top-level value, valid UTF-8. Throws InvalidDataError with a sentence naming the position.
JsonValue ParseJson(std::string_view text);

// A document cut short or broken part-way (a truncated file): the longest prefix that ends after
// a whole member or element, closed with the brackets still open, parsed. nullopt when not even
// the opening of the document reads.
// `closed` tells whether the document itself was whole (only text after its end was dropped).
std::optional<JsonValue> ParseJsonPrefix(std::string_view text, bool* closed = nullptr);

// While one of these lives on a thread, record reads on that thread keep going past a member
// whose value does not fit: the member keeps its default and its path is noted here.
class LenientRead {
public:
    explicit LenientRead(std::vector<std::string>& skipped);
    ~LenientRead();
    LenientRead(const LenientRead&) = delete;
    LenientRead& operator=(const LenientRead&) = delete;
    // The collector of the current thread, or nullptr.
    static std::vector<std::string>* Active();

private:
    std::vector<std::string>* previous_;
};

// Raised for a value of the wrong kind; the message names the member path.
[[noreturn]] void ThrowWrongKind(const std::string& path, std::string_view expected);

// ---------------------------------------------------------------------------------------------
// Value codecs: the text form of each shape.

template <class T>
struct Codec;

inline std::string JoinPath(const std::string& path, std::string_view name) {
    return path.empty() ? std::string(name) : path + "." + std::string(name);
}

template <>
struct Codec<bool> {
    static void Write(JsonWriter& w, bool v, bool, WriteScope&) { w.Bool(v); }
    static void Read(const JsonValue& j, bool& out, const std::string& path) {
        if (j.type != JsonValue::Type::Bool) ThrowWrongKind(path, "true or false");
        out = j.boolean;
    }
};

template <>
struct Codec<std::optional<bool>> {
    static void Write(JsonWriter& w, const std::optional<bool>& v, const std::optional<bool>&, WriteScope&) {
        if (v) w.Bool(*v);
        else w.Null();
    }
    static void Read(const JsonValue& j, std::optional<bool>& out, const std::string& path) {
        if (j.type == JsonValue::Type::Null) {
            out.reset();
            return;
        }
        bool v = false;
        Codec<bool>::Read(j, v, path);
        out = v;
    }
};

void WriteDouble(JsonWriter& w, double v, std::optional<double> fallback, WriteScope& scope);
double ReadDouble(const JsonValue& j, const std::string& path);
int64_t ReadInteger(const JsonValue& j, int64_t min, int64_t max, const std::string& path);

template <>
struct Codec<double> {
    static void Write(JsonWriter& w, double v, double fallback, WriteScope& s) { WriteDouble(w, v, fallback, s); }
    static void Read(const JsonValue& j, double& out, const std::string& path) { out = ReadDouble(j, path); }
};

template <>
struct Codec<std::optional<double>> {
    static void Write(JsonWriter& w, const std::optional<double>& v, const std::optional<double>& fallback,
                      WriteScope& s) {
        if (!v) w.Null();
        else WriteDouble(w, *v, fallback, s);
    }
    static void Read(const JsonValue& j, std::optional<double>& out, const std::string& path) {
        if (j.type == JsonValue::Type::Null) out.reset();
        else out = ReadDouble(j, path);
    }
};

template <>
struct Codec<int32_t> {
    static void Write(JsonWriter& w, int32_t v, int32_t, WriteScope&) { w.Int(v); }
    static void Read(const JsonValue& j, int32_t& out, const std::string& path) {
        out = static_cast<int32_t>(ReadInteger(j, INT32_MIN, INT32_MAX, path));
    }
};

template <>
struct Codec<int64_t> {
    static void Write(JsonWriter& w, int64_t v, int64_t, WriteScope&) { w.Int(v); }
    static void Read(const JsonValue& j, int64_t& out, const std::string& path) {
        out = ReadInteger(j, INT64_MIN, INT64_MAX, path);
    }
};

template <>
struct Codec<std::optional<int64_t>> {
    static void Write(JsonWriter& w, const std::optional<int64_t>& v, const std::optional<int64_t>&, WriteScope&) {
        if (v) w.Int(*v);
        else w.Null();
    }
    static void Read(const JsonValue& j, std::optional<int64_t>& out, const std::string& path) {
        if (j.type == JsonValue::Type::Null) out.reset();
        else out = ReadInteger(j, INT64_MIN, INT64_MAX, path);
    }
};

template <>
struct Codec<NullableString> {
    static void Write(JsonWriter& w, const NullableString& v, const NullableString&, WriteScope&) { w.OptionalString(v); }
    static void Read(const JsonValue& j, NullableString& out, const std::string& path) {
        if (j.type == JsonValue::Type::Null) out.reset();
        else if (j.type == JsonValue::Type::String) out = j.text;
        else ThrowWrongKind(path, "a string");
    }
};

template <>
struct Codec<DateTime> {
    static void Write(JsonWriter& w, const DateTime& v, const DateTime&, WriteScope&) { w.PlainString(v.ToIso()); }
    static void Read(const JsonValue& j, DateTime& out, const std::string& path);
};

// A list or map given as null in a file reads as empty: every user of these members expects the
// collection to exist.
template <class T>
struct Codec<std::vector<T>> {
    static void Write(JsonWriter& w, const std::vector<T>& v, const std::vector<T>&, WriteScope& s) {
        w.BeginArray();
        const T fallback{};
        for (size_t i = 0; i < v.size(); ++i) {
            WriteScope inner{s.Repairs, s.Path + "[" + std::to_string(i) + "]"};
            Codec<T>::Write(w, v[i], fallback, inner);
        }
        w.EndArray();
    }
    static void Read(const JsonValue& j, std::vector<T>& out, const std::string& path) {
        out.clear();
        if (j.type == JsonValue::Type::Null) return;
        if (j.type != JsonValue::Type::Array) ThrowWrongKind(path, "an array");
        out.reserve(j.items.size());
        for (size_t i = 0; i < j.items.size(); ++i) {
            T item{};
            Codec<T>::Read(j.items[i], item, path + "[" + std::to_string(i) + "]");
            out.push_back(std::move(item));
        }
    }
};

template <class V>
struct Codec<OrderedMap<V>> {
    static void Write(JsonWriter& w, const OrderedMap<V>& m, const OrderedMap<V>&, WriteScope& s) {
        w.BeginObject();
        const V fallback{};
        for (const auto& [key, value] : m) {
            w.Name(key);
            WriteScope inner{s.Repairs, JoinPath(s.Path, key)};
            Codec<V>::Write(w, value, fallback, inner);
        }
        w.EndObject();
    }
    static void Read(const JsonValue& j, OrderedMap<V>& out, const std::string& path) {
        out.Clear();
        if (j.type == JsonValue::Type::Null) return;
        if (j.type != JsonValue::Type::Object) ThrowWrongKind(path, "an object");
        for (const auto& [key, value] : j.members) {
            V v{};
            Codec<V>::Read(value, v, JoinPath(path, key));
            out.Set(key, std::move(v));
        }
    }
};

// The member table of one record, in declaration order. Ignored members are simply not listed.
template <class R>
class RecordDescription {
public:
    struct Field {
        std::string Name;
        std::string Encoded;  // escaped once, reused by every write
        std::function<void(JsonWriter&, const R&, WriteScope&)> Write;
        std::function<void(const JsonValue&, R&, const std::string&)> Read;
    };

    // A member written and read under `jsonName`; non-finite doubles fall back to the value that
    // a new record has.
    template <class T>
    RecordDescription& Add(std::string jsonName, T R::*member) {
        const R defaults{};
        T fallback = defaults.*member;
        Field f;
        f.Name = jsonName;
        f.Encoded = EscapeJsonString(jsonName);
        f.Write = [member, fallback, name = jsonName](JsonWriter& w, const R& r, WriteScope& s) {
            WriteScope inner{s.Repairs, JoinPath(s.Path, name)};
            Codec<T>::Write(w, r.*member, fallback, inner);
        };
        f.Read = [member](const JsonValue& j, R& r, const std::string& path) { Codec<T>::Read(j, r.*member, path); };
        fields_.push_back(std::move(f));
        return *this;
    }

    // A member with a codec of its own (a converter) instead of its type's usual one.
    template <class C, class T>
    RecordDescription& AddWith(std::string jsonName, T R::*member) {
        Field f;
        f.Name = jsonName;
        f.Encoded = EscapeJsonString(jsonName);
        f.Write = [member, name = jsonName](JsonWriter& w, const R& r, WriteScope& s) {
            WriteScope inner{s.Repairs, JoinPath(s.Path, name)};
            C::Write(w, r.*member, T{}, inner);
        };
        f.Read = [member](const JsonValue& j, R& r, const std::string& path) { C::Read(j, r.*member, path); };
        fields_.push_back(std::move(f));
        return *this;
    }

    void Write(JsonWriter& w, const R& record, WriteScope& scope) const {
        w.BeginObject();
        for (const auto& f : fields_) {
            w.EncodedName(f.Encoded);
            f.Write(w, record, scope);
        }
        w.EndObject();
    }

    // Assigns every known member present in `object`; unknown members are skipped.
    void ReadInto(const JsonValue& object, R& record, const std::string& path) const {
        if (object.type != JsonValue::Type::Object) ThrowWrongKind(path.empty() ? "document" : path, "an object");
        for (const auto& [name, value] : object.members) {
            for (const auto& f : fields_) {
                if (f.Name == name) {
                    if (std::vector<std::string>* skipped = LenientRead::Active()) {
                        // Read into a scratch copy, so a half-read member keeps its default.
                        R scratch = record;
                        try {
                            f.Read(value, scratch, JoinPath(path, name));
                            record = std::move(scratch);
                        } catch (const engine::InvalidDataError&) {
                            skipped->push_back(JoinPath(path, name));
                        }
                    } else {
                        f.Read(value, record, JoinPath(path, name));
                    }
                    break;
                }
            }
        }
    }

    const std::vector<Field>& Fields() const { return fields_; }

private:
    std::vector<Field> fields_;
};

// A nullable record held by reference: every record type provides `static const
// RecordDescription<R>& JsonDescription()`.
template <class R>
struct Codec<std::shared_ptr<R>> {
    static void Write(JsonWriter& w, const std::shared_ptr<R>& v, const std::shared_ptr<R>&, WriteScope& s) {
        if (!v) w.Null();
        else R::JsonDescription().Write(w, *v, s);
    }
    static void Read(const JsonValue& j, std::shared_ptr<R>& out, const std::string& path) {
        if (j.type == JsonValue::Type::Null) {
            out.reset();
            return;
        }
        auto record = std::make_shared<R>();
        R::JsonDescription().ReadInto(j, *record, path);
        out = std::move(record);
    }
};

// The one entry point for whole documents of the settings records.
class SettingsJsonContext {
public:
    // Writes a whole document. Strict unless `repairs` is given: then a non-finite double is
    // written as its default and noted there. Throws FormatError on a non-finite double (strict).
    template <class R>
    static std::string Serialize(const R& record, std::vector<std::string>* repairs = nullptr) {
        JsonWriter w;
        WriteScope scope{repairs, {}};
        R::JsonDescription().Write(w, record, scope);
        return w.Take();
    }

    // Reads a whole document: nullptr for the literal null, otherwise a new record built from its
    // defaults and the members present. Throws InvalidDataError when the text does not fit.
    template <class R>
    static std::shared_ptr<R> Deserialize(std::string_view text) {
        return DeserializeValue<R>(ParseJson(text));
    }
    template <class R>
    static std::shared_ptr<R> DeserializeValue(const JsonValue& root) {
        if (root.type == JsonValue::Type::Null) return nullptr;
        auto record = std::make_shared<R>();
        R::JsonDescription().ReadInto(root, *record, {});
        return record;
    }
};

}  // namespace halvora::app
