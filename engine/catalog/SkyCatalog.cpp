/*
 * Builds the deep-sky catalogue from embedded CSV texts, answers name look-ups and ranks the
 * objects near the centre of a solved field. The build order matters: later lists look up names
 * that earlier ones entered, then add to the object found, skip the row or append a new object.
 * The finished list moves into a SkyCatalog, whose constructor loads the named stars and maps
 * every name to a position in that list. CheckTarget joins the two uses, testing the resolved name
 * against the frame while Candidates supplies the suggestions. Unknown sizes and angles travel as
 * NaN, not as zero.
 */
#include "catalog/SkyCatalog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_set>

#include "catalog/CatalogText.h"
#include "core/Error.h"
#include "core/Lazy.h"
#include "core/Text.h"

namespace halvora::engine::catalog {
namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kCatalogRad = std::numbers::pi / 180;

// NaN never equals itself, so two unknown values need this extra test to count as the same.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::optional<std::string> NonBlank(std::string_view text) {
    const auto t = core::Trim(text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Resources carry the prefix "Catalog.", while the error names the bare file.
std::string_view Text(const ResourceFinder& find, const std::string& file) {
    const auto text = find("Catalog." + file);
    if (!text) throw MissingKeyError("Missing embedded catalogue " + file);
    return *text;
}

// The loop runs one step past the end so that the last piece is closed like the others. Empty
// pieces are dropped: "a||b|" gives "a" and "b".
std::vector<std::string> SplitAliases(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '|') {
            if (i > start) out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The ordered object list of the build with its index from normalised name to position.
class Builder {
public:
    // The designation takes its index entry even if an earlier object's alias held it; aliases
    // claim just the names still free. The index is filled first because the object is moved into
    // the list at the end.
    void Add(DeepSkyObject object) {
        const size_t position = objects_.size();
        index_[Normalise(object.Designation)] = position;
        for (const auto& alias : object.Aliases) index_.try_emplace(Normalise(alias), position);
        objects_.push_back(std::move(object));
    }

    // A name stays with its first owner. The alias joins the object's own list only when the index
    // accepted it, so a spelling that normalises to a known name adds nothing.
    void AddAlias(size_t position, const std::string& alias) {
        const auto [it, added] = index_.try_emplace(Normalise(alias), position);
        if (!added) return;
        objects_[position].Aliases.push_back(alias);
    }

    std::optional<size_t> Lookup(std::string_view name) const {
        const auto it = index_.find(Normalise(name));
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }

    bool Contains(std::string_view name) const { return index_.count(Normalise(name)) > 0; }
    // Touches the index alone; the caller has to put the name into the object's Aliases itself.
    void EnterIfAbsent(const std::string& name, size_t position) { index_.try_emplace(Normalise(name), position); }
    // The reference points into the vector, so it must not be kept across a later Add.
    DeepSkyObject& At(size_t position) { return objects_[position]; }
    std::vector<DeepSkyObject> Take() { return std::move(objects_); }

private:
    std::vector<DeepSkyObject> objects_;
    std::unordered_map<std::string, size_t> index_;
};

// The ratio is major over minor: a major axis of 10 with ratio 2 gives a minor axis of 5. A NaN
// ratio fails the comparison and, like one below 1, yields a round object.
double MinorFromRatio(double major, double ratio) { return ratio >= 1 ? major / ratio : major; }

}  // namespace

std::string DeepSkyObject::DisplayName() const {
    if (CommonName && !CommonName->empty()) return Designation + " (" + *CommonName + ")";
    return Designation;
}

bool DeepSkyObject::HasPosition() const { return !std::isnan(RaDeg) && !std::isnan(DecDeg); }

// Written out by hand so that an object with an unknown size or angle still equals its own copy.
bool DeepSkyObject::operator==(const DeepSkyObject& o) const {
    const bool magnitudes = Magnitude.has_value() == o.Magnitude.has_value() &&
                            (!Magnitude || SameDouble(*Magnitude, *o.Magnitude));
    return Designation == o.Designation && CommonName == o.CommonName && Aliases == o.Aliases &&
           SameDouble(RaDeg, o.RaDeg) && SameDouble(DecDeg, o.DecDeg) && SameDouble(MajorArcmin, o.MajorArcmin) &&
           SameDouble(MinorArcmin, o.MinorArcmin) && SameDouble(PositionAngleDeg, o.PositionAngleDeg) &&
           magnitudes && Type == o.Type;
}

std::string DeepSkyObject::Describe() const {
    auto number = [](double v) { return std::isnan(v) ? std::string("NaN") : std::to_string(v); };
    std::string aliases;
    for (const auto& a : Aliases) aliases += (aliases.empty() ? "" : ", ") + a;
    return "DeepSkyObject { Designation = " + Designation + ", CommonName = " + CommonName.value_or("") +
           ", Aliases = [" + aliases + "], RaDeg = " + number(RaDeg) + ", DecDeg = " + number(DecDeg) +
           ", MajorArcmin = " + number(MajorArcmin) + ", MinorArcmin = " + number(MinorArcmin) +
           ", PositionAngleDeg = " + number(PositionAngleDeg) +
           ", Magnitude = " + (Magnitude ? number(*Magnitude) : std::string()) + ", Type = " + Type.value_or("") +
           ", DisplayName = " + DisplayName() + " }";
}

bool NamedStar::operator==(const NamedStar& o) const {
    return Name == o.Name && SameDouble(RaDeg, o.RaDeg) && SameDouble(DecDeg, o.DecDeg) &&
           SameDouble(Magnitude, o.Magnitude);
}

std::string NamedStar::Describe() const {
    return "NamedStar { Name = " + Name + ", RaDeg = " + std::to_string(RaDeg) + ", DecDeg = " +
           std::to_string(DecDeg) + ", Magnitude = " + std::to_string(Magnitude) + " }";
}

std::string ToString(TargetCheckKind kind) {
    switch (kind) {
        case TargetCheckKind::NoName: return "NoName";
        case TargetCheckKind::Unrecognised: return "Unrecognised";
        case TargetCheckKind::InFrame: return "InFrame";
        case TargetCheckKind::NotInFrame: return "NotInFrame";
    }
    // Reached just for a value outside the enumerators, which then prints as its number.
    return std::to_string(static_cast<int>(kind));
}

DeepSkyObject SkyCatalog::Make(std::string designation, std::optional<std::string> commonName,
                               std::vector<std::string> aliases, std::optional<std::string> type, double ra,
                               double dec, double major, double minor, double positionAngle, double magnitude) {
    DeepSkyObject o;
    o.Designation = std::move(designation);
    o.CommonName = commonName ? NonBlank(*commonName) : std::nullopt;
    o.Aliases = std::move(aliases);
    o.Type = std::move(type);
    o.RaDeg = ra;
    o.DecDeg = dec;
    o.MajorArcmin = major;
    // An object with one known size is treated as round. If the major axis is unknown too, both
    // stay NaN.
    o.MinorArcmin = std::isnan(minor) ? major : minor;
    o.PositionAngleDeg = positionAngle;
    // A missing magnitude becomes an empty optional here, which lets Candidates skip the
    // brightness term and keeps NaN out of the scores it sorts by.
    if (!std::isnan(magnitude)) o.Magnitude = magnitude;
    return o;
}

const SkyCatalog& SkyCatalog::Shared() {
    static core::Lazy<SkyCatalog> shared([] { return Build(); });
    return shared.Get();
}

SkyCatalog SkyCatalog::Build() { return Build(FindEmbeddedResource); }

SkyCatalog SkyCatalog::Build(const ResourceFinder& find) {
    // 1. Types by normalised NGC/IC id.
    std::unordered_map<std::string, std::string> types;
    for (const auto& row : ReadCsvRows(Text(find, "ngc-types.csv"))) {
        const auto key = Normalise(Column(row, "id", "ngc-types.csv"));
        // Ids are compared after normalising, so two spellings of one object also count as a
        // repeat and stop the build.
        if (!types.emplace(key, Column(row, "type", "ngc-types.csv")).second)
            throw InvalidDataError("The catalogue text ngc-types.csv lists " + key + " twice.");
    }
    auto typeOf = [&](const std::string& designation) -> std::optional<std::string> {
        const auto it = types.find(Normalise(designation));
        if (it == types.end()) return std::nullopt;
        return it->second;
    };

    Builder b;
    // 2. NGC and IC, under their Messier number when they have one.
    {
        const char* file = "NGC-IC.csv";
        for (const auto& row : ReadCsvRows(Text(find, file))) {
            const std::string d = Designation(Column(row, "id", file));
            const auto messier = core::Trim(Column(row, "Messier", file));
            std::string primary = d;
            std::vector<std::string> aliases;
            // The Messier number becomes the designation and the NGC/IC one moves to the aliases,
            // so both find the same object. The type is still looked up by the NGC/IC id, since
            // that is the key of the types table.
            if (!messier.empty()) {
                primary = Designation(messier);
                aliases.push_back(d);
            }
            const double major = Num(Column(row, "diameter", file));
            const double minor = MinorFromRatio(major, Num(Column(row, "axisRatio", file)));
            b.Add(Make(primary, NonBlank(Column(row, "Common name", file)), std::move(aliases), typeOf(d),
                       Num(Column(row, "alpha", file)), Num(Column(row, "delta", file)), major, minor,
                       Num(Column(row, "posAngle", file)), Num(Column(row, "magnitude", file))));
        }
    }
    // 3. Messier objects that the NGC/IC rows did not bring.
    {
        const char* file = "Messier.csv";
        for (const auto& row : ReadCsvRows(Text(find, file))) {
            const std::string m = Designation(Column(row, "id", file));
            const auto ngcText = core::Trim(Column(row, "NGC/IC", file));
            std::optional<std::string> n;
            if (!ngcText.empty()) n = Designation(ngcText);
            // Either name is enough to recognise an object already brought in by step 2. Without
            // this test it would stand in the list twice and be suggested twice.
            if (b.Contains(m) || (n && b.Contains(*n))) continue;
            const double major = Num(Column(row, "diameter", file));
            const double minor = MinorFromRatio(major, Num(Column(row, "axisRatio", file)));
            std::vector<std::string> aliases;
            if (n) aliases.push_back(*n);
            b.Add(Make(m, NonBlank(Column(row, "Common name", file)), std::move(aliases),
                       n ? typeOf(*n) : std::nullopt, Num(Column(row, "alpha", file)),
                       Num(Column(row, "delta", file)), major, minor, Num(Column(row, "posAngle", file)),
                       Num(Column(row, "magnitude", file))));
        }
    }
    // 4. Caldwell: an alias of a known NGC/IC object, or an object of its own.
    {
        const char* file = "caldwell.csv";
        int k = 0;
        for (const auto& row : ReadCsvRows(Text(find, file))) {
            // The Caldwell number is the row's place in the text, not a column. Inserting,
            // removing or reordering rows would renumber everything after them.
            ++k;
            const std::string caldwell = "C" + std::to_string(k);
            const std::string& name = Column(row, "name", file);
            std::optional<std::string> popular;
            std::string reference = name;
            const auto trimmedEnd = core::TrimEnd(name);
            const size_t open = name.find('(');
            // Splits "popular name (reference)". For "Bow-Tie (NGC 40)" the bracket is at 8 and
            // the length 16, so 16 - 8 - 2 = 6 characters, "NGC 40", are the reference and
            // "Bow-Tie" is the popular name. Without a closing bracket at the end the whole text
            // serves as the reference.
            if (open != std::string::npos && !trimmedEnd.empty() && trimmedEnd.back() == ')') {
                popular = NonBlank(core::TrimEnd(std::string_view(name).substr(0, open)));
                reference = std::string(std::string_view(name).substr(open + 1, trimmedEnd.size() - open - 2));
            }
            const auto [major, minor] = Dimensions(Column(row, "angular_dimensions", file));
            const std::string ngc = FindNgcOrIc(reference);
            const auto existing = ngc.empty() ? std::nullopt : b.Lookup(ngc);
            if (existing) {
                // Nothing is added to the builder while this reference is in use, so it stays
                // valid. The Caldwell row fills in a common name or type that is absent but never
                // replaces one; position and size stay as they were.
                DeepSkyObject& o = b.At(*existing);
                o.Aliases.push_back(caldwell);
                if (!o.CommonName) o.CommonName = popular;
                if (!o.Type) o.Type = NonBlank(Column(row, "object_type", file));
                b.EnterIfAbsent(caldwell, *existing);
                continue;
            }
            std::vector<std::string> aliases;
            // A Sharpless number is preferred as the alias; the NGC/IC designation is used when
            // the reference has none.
            const std::string sharpless = FindSharpless(reference);
            if (!sharpless.empty()) aliases.push_back("Sh2-" + sharpless);
            else if (!ngc.empty()) aliases.push_back(Designation(ngc));
            b.Add(Make(caldwell, popular ? popular : NonBlank(name), std::move(aliases),
                       NonBlank(Column(row, "object_type", file)), Hms(Column(row, "ra", file)),
                       Dms(Column(row, "dec", file)), major, minor, kNoValue, kNoValue));
        }
    }
    // 5. Cross references of OpenNGC objects.
    {
        const char* file = "ongc-crossrefs.csv";
        for (const auto& row : ReadCsvRows(Text(find, file))) {
            const auto position = b.Lookup(Designation(Column(row, "id", file)));
            // Cross references only enrich objects that are already listed, so a row with an
            // unknown id is passed over.
            if (!position) continue;
            for (const auto& alias : SplitAliases(Column(row, "aliases", file))) b.AddAlias(*position, alias);
        }
    }
    // 6. The bright and dark nebula lists and the reflection nebulae.
    for (const char* file : {"lbn_nebulae.csv", "ldn_nebulae.csv", "vdb_nebulae.csv"}) {
        for (const auto& row : ReadCsvRows(Text(find, file))) {
            const std::string name(core::Trim(Column(row, "name", file)));
            // Each added name is indexed at once, so this also drops repeats within a list and
            // between the three, with the earliest row kept.
            if (b.Contains(name)) continue;
            const auto [major, minor] = Dimensions(Column(row, "angular_dimensions", file));
            b.Add(Make(name, std::nullopt, {}, NonBlank(Column(row, "object_type", file)), Hms(Column(row, "ra", file)),
                       Dms(Column(row, "dec", file)), major, minor, kNoValue, kNoValue));
        }
    }
    // 7. Objects outside NGC/IC (Sharpless, Barnard, open-cluster lists).
    {
        const char* file = "ongc-extra.csv";
        for (const auto& row : ReadCsvRows(Text(find, file))) {
            const std::string id(core::Trim(Column(row, "id", file)));
            const auto aliases = SplitAliases(Column(row, "aliases", file));
            std::optional<size_t> found = b.Lookup(id);
            // The row's own id is tried first, then its aliases in order, and the search ends at
            // the first hit. One shared alias is therefore enough to merge the row into an
            // existing object.
            for (size_t i = 0; !found && i < aliases.size(); ++i) found = b.Lookup(aliases[i]);
            const auto common = NonBlank(Column(row, "common", file));
            if (found) {
                // Names already indexed are ignored by AddAlias, so passing the id and every alias
                // again is harmless even when one of them led to the match.
                b.AddAlias(*found, id);
                for (const auto& alias : aliases) b.AddAlias(*found, alias);
                if (common && !b.At(*found).CommonName) b.At(*found).CommonName = common;
                continue;
            }
            b.Add(Make(id, common, aliases, NonBlank(Column(row, "type", file)), Num(Column(row, "ra", file)),
                       Num(Column(row, "dec", file)), Num(Column(row, "major", file)), Num(Column(row, "minor", file)),
                       Num(Column(row, "pa", file)), kNoValue));
        }
    }
    // The same finder is handed on, so the named stars come from the same source as the objects.
    return SkyCatalog(b.Take(), find);
}

SkyCatalog::SkyCatalog(std::vector<DeepSkyObject> objects) : SkyCatalog(std::move(objects), FindEmbeddedResource) {}

SkyCatalog::SkyCatalog(std::vector<DeepSkyObject> objects, const ResourceFinder& find) : objects_(std::move(objects)) {
    const char* file = "NamedStars.csv";
    for (const auto& row : ReadCsvRows(Text(find, file))) {
        const auto name = NonBlank(Column(row, "Common name", file));
        if (!name) continue;
        NamedStar star{*name, Num(Column(row, "alpha", file)), Num(Column(row, "delta", file)),
                       Num(Column(row, "magnitude", file))};
        // A star without a usable position cannot be placed on a picture, so it is left out.
        if (std::isnan(star.RaDeg) || std::isnan(star.DecDeg)) continue;
        stars_.push_back(std::move(star));
    }
    std::stable_sort(stars_.begin(), stars_.end(), [](const NamedStar& a, const NamedStar& b) {
        // An unknown magnitude sorts as 99, behind the real stars. Comparing NaN directly would
        // break the strict ordering that the sort requires. Stars of equal magnitude keep their
        // order from the text.
        const double ka = std::isnan(a.Magnitude) ? 99 : a.Magnitude;
        const double kb = std::isnan(b.Magnitude) ? 99 : b.Magnitude;
        return ka < kb;
    });
    // The first object to enter a name keeps it, so the order of the list decides who answers to a
    // shared one. The map stores positions, not addresses, and therefore stays right when the
    // catalogue is moved.
    for (size_t i = 0; i < objects_.size(); ++i) {
        const auto& o = objects_[i];
        for (const auto& alias : o.Aliases) names_.try_emplace(Normalise(alias), i);
        names_.try_emplace(Normalise(o.Designation), i);
        if (o.CommonName) names_.try_emplace(Normalise(*o.CommonName), i);
    }
}

const DeepSkyObject* SkyCatalog::Find(std::string_view name) const {
    const std::string key = Normalise(name);
    auto it = names_.find(key);
    if (it != names_.end()) return &objects_[it->second];
    // One respelling is tried after the direct look-up fails. An unchanged key means there is
    // nothing new to search for.
    const std::string respelt = Respell(key);
    if (respelt == key) return nullptr;
    it = names_.find(respelt);
    return it == names_.end() ? nullptr : &objects_[it->second];
}

const DeepSkyObject* SkyCatalog::ResolveName(std::string_view text) const {
    if (core::Trim(text).empty()) return nullptr;
    auto trimPunctuation = [](std::string_view s) {
        auto strip = [](char c) { return core::IsWhiteSpace(c) || c == '_' || c == '-'; };
        while (!s.empty() && strip(s.front())) s.remove_prefix(1);
        while (!s.empty() && strip(s.back())) s.remove_suffix(1);
        return std::string(s);
    };
    const std::string stripped = trimPunctuation(StripPanelWords(text));
    // Forms run from the text as written to the most altered one, and the first hit wins, so a
    // name known in full is not cut down. The last form lets a bare "Rosette" match an entry
    // called "Rosette nebula".
    const std::string forms[] = {std::string(text), stripped, StripTypeWord(stripped), stripped + " nebula"};
    for (const auto& form : forms) {
        if (form.empty()) continue;
        if (const auto* o = Find(form)) return o;
    }
    return nullptr;
}

bool SkyCatalog::InFrame(const DeepSkyObject& object, double ra0, double dec0, double width, double height) {
    if (!object.HasPosition()) return false;
    // Wraps the difference in right ascension into -180 to 180 degrees before scaling it by the
    // cosine of the declination. For an object at 359 and a centre at 1, 358 + 540 = 898 leaves
    // 178 after the modulo, hence -2 degrees and not 358.
    const double dRa = (std::fmod(object.RaDeg - ra0 + 540, 360.0) - 180) * std::cos(dec0 * kCatalogRad);
    const double dDec = object.DecDeg - dec0;
    // Half the major axis, turned from arcminutes into degrees: 60 / 120 = 0.5.
    const double extra = std::isnan(object.MajorArcmin) ? 0 : object.MajorArcmin / 120;
    // The frame is taken as the circle through its corners, since its rotation is not given here.
    // A field of 3 by 4 degrees has a radius of 2.5, so an object 60 arcminutes wide counts up to
    // 3 degrees from the centre.
    return std::sqrt(dRa * dRa + dDec * dDec) <= std::sqrt(width * width + height * height) / 2 + extra;
}

double SkyCatalog::Prior(std::string_view d) {
    // Matches "M" with at most three more characters, the last a digit, so "M31" passes and a
    // longer designation that starts with M does not.
    if (d.size() <= 4 && !d.empty() && d.front() == 'M' && d.back() >= '0' && d.back() <= '9') return 0.4;
    auto starts = [&](std::string_view p) { return d.substr(0, p.size()) == p; };
    if (starts("NGC") || starts("IC")) return 0.25;
    if (starts("LDN") || starts("Barnard")) return -0.2;
    if (starts("LBN") || starts("VdB") || starts("Sh2")) return -0.1;
    return 0;
}

std::vector<TargetCandidate> SkyCatalog::Candidates(int count, double ra0, double dec0, double width,
                                                    double height) const {
    std::vector<TargetCandidate> out;
    const double f = std::min(width, height) * 60;
    // The shorter side in arcminutes is a divisor below. Written as a negated comparison, the test
    // turns away NaN as well as zero and negative sizes.
    if (!(f > 0) || count <= 0) return out;
    const double sinD0 = std::sin(dec0 * kCatalogRad), cosD0 = std::cos(dec0 * kCatalogRad);
    constexpr double kArcmin = 180 / std::numbers::pi * 60;
    for (const auto& o : objects_) {
        if (!o.HasPosition()) continue;
        const double dAlpha = (o.RaDeg - ra0) * kCatalogRad;
        const double sinD = std::sin(o.DecDeg * kCatalogRad), cosD = std::cos(o.DecDeg * kCatalogRad);
        const double cosC = sinD0 * sinD + cosD0 * cosD * std::cos(dAlpha);
        // Objects 90 degrees or more from the centre have no valid point on the tangent plane; the
        // division by this cosine would put them at infinity or mirror them into the field.
        if (cosC <= 0) continue;
        const double xi = cosD * std::sin(dAlpha) / cosC * kArcmin;
        const double eta = (cosD0 * sinD - sinD0 * cosD * std::cos(dAlpha)) / cosC * kArcmin;
        const double d = std::sqrt(xi * xi + eta * eta);
        // Semi-axes in arcminutes, at least 0.3, so that tiny or unsized objects never cause a
        // division by zero in the ellipse test.
        const double a = std::isnan(o.MajorArcmin) ? 0.3 : std::max(o.MajorArcmin / 2, 0.3);
        const double b = std::isnan(o.MinorArcmin) ? a : std::max(o.MinorArcmin / 2, 0.3);
        // Keeps an object whose centre lies within half the shorter side, or one so large that it
        // may reach the field centre from further out.
        if (d > std::max(a, f / 2)) continue;
        bool inside;
        if (std::isnan(o.PositionAngleDeg)) {
            inside = d <= a;
        } else {
            // Turns the offset into the object's own axes, with the angle counted from north
            // towards east. An offset of 10 due east at angle 90 gives u = 10, v = 0; with a = 12
            // and b = 3 that is 100 / 144, inside. At angle 0 it is 100 / 9, outside.
            const double t = o.PositionAngleDeg * kCatalogRad;
            const double u = std::sin(t) * xi + std::cos(t) * eta;
            const double v = std::cos(t) * xi - std::sin(t) * eta;
            inside = u * u / (a * a) + v * v / (b * b) <= 1;
        }
        const double r = 2 * a / f;
        // For f = 60, a Messier object with a = 30, d = 6, a common name and magnitude 8 scores
        // 0.4 + 1 - 0.25 + 0.3 + 0.15, then 0.15 for brightness: 1.75. Objects under 4 percent of
        // the shorter side lose 0.6.
        double score = Prior(o.Designation) + (inside ? 1 : 0) - 2.5 * d / f + 0.3 * std::min(r, 1.0) -
                       (r < 0.04 ? 0.6 : 0) + (o.CommonName ? 0.15 : 0);
        if (o.Magnitude) score += std::clamp((13 - *o.Magnitude) * 0.03, 0.0, 0.3);
        out.push_back(TargetCandidate{o, d, inside, score});
    }
    // Equal scores keep the catalogue order, so the same field gives the same suggestions each
    // time.
    std::stable_sort(out.begin(), out.end(),
                     [](const TargetCandidate& x, const TargetCandidate& y) { return x.Score > y.Score; });
    if (out.size() > static_cast<size_t>(count)) out.resize(static_cast<size_t>(count));
    return out;
}

TargetCheck SkyCatalog::CheckTarget(const std::optional<std::string>& name, double ra0, double dec0, double width,
                                    double height) const {
    TargetCheck check;
    // Filled before the name is looked at, so every outcome carries suggestions, including a
    // missing or unknown name.
    check.Suggestions = Candidates(3, ra0, dec0, width, height);
    if (!name || core::Trim(*name).empty()) {
        check.Kind = TargetCheckKind::NoName;
        return check;
    }
    const auto* named = ResolveName(*name);
    if (!named) {
        check.Kind = TargetCheckKind::Unrecognised;
        return check;
    }
    // A copy, so the result does not depend on how long the catalogue lives.
    check.Named = *named;
    check.Kind = InFrame(*named, ra0, dec0, width, height) ? TargetCheckKind::InFrame : TargetCheckKind::NotInFrame;
    return check;
}

}  // namespace halvora::engine::catalog
