#pragma once
// The built-in catalogue of deep-sky objects and named stars, compiled once from the embedded
// texts, with forgiving name look-ups ("m 31", "NGC-224", "Sharpless 155", "Rosette panel 2") and
// the target checks of solved frames.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/DeepSkyObject.h"
#include "catalog/Resources.h"
#include "catalog/TargetCheck.h"

namespace halvora::engine::catalog {

class SkyCatalog {
public:
    // The process-wide catalogue, built on first use. Concurrent first users wait for the one
    // build; a failed build is remembered and rethrown to every later user.
    static const SkyCatalog& Shared();

    // Reads the texts and builds a new catalogue. A missing text fails with MissingKeyError
    // "Missing embedded catalogue <file>"; a missing column or a repeated type id with
    // InvalidDataError or MissingKeyError.
    static SkyCatalog Build();
    static SkyCatalog Build(const ResourceFinder& find);

    // Loads the named stars and builds the name map over `objects`.
    explicit SkyCatalog(std::vector<DeepSkyObject> objects);
    SkyCatalog(std::vector<DeepSkyObject> objects, const ResourceFinder& find);

    const std::vector<DeepSkyObject>& Objects() const { return objects_; }
    const std::vector<NamedStar>& Stars() const { return stars_; }

    // Exact look-up of one written form of a name (after normalising, with one respelling of a
    // leading catalogue word); nullptr when unknown. The pointer lives as long as the catalogue.
    const DeepSkyObject* Find(std::string_view name) const;
    // A target name as capture programs and folder names write it.
    const DeepSkyObject* ResolveName(std::string_view text) const;

    TargetCheck CheckTarget(const std::optional<std::string>& name, double raDeg, double decDeg, double widthDeg,
                            double heightDeg) const;
    std::vector<TargetCandidate> Candidates(int count, double raDeg, double decDeg, double widthDeg,
                                            double heightDeg) const;
    static bool InFrame(const DeepSkyObject& object, double raDeg, double decDeg, double widthDeg,
                        double heightDeg);
    // Designation prior of the candidate score.
    static double Prior(std::string_view designation);

    static DeepSkyObject Make(std::string designation, std::optional<std::string> commonName,
                              std::vector<std::string> aliases, std::optional<std::string> type, double ra,
                              double dec, double major, double minor, double positionAngle, double magnitude);

private:
    std::vector<DeepSkyObject> objects_;
    std::vector<NamedStar> stars_;
    std::unordered_map<std::string, size_t> names_;
};

}  // namespace halvora::engine::catalog
