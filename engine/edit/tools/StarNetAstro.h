#pragma once
// StarNet2 (star removal) and DeepSNR (noise reduction): outside programs of one kind that take a
// linear FITS picture and write a processed one, print JSON progress, and come with a licence text
// the user must accept (remembered as a fingerprint of the text) before they are used.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/edit/tools/OutsideRun.h"
#include "engine/edit/tools/RcAstro.h"

namespace halvora::engine::edit {

class StarNetAstro {
public:
    static const StarNetAstro StarNet;
    static const StarNetAstro DeepSnr;

    StarNetAstro(std::string executableName, std::string name, std::string purpose);
    StarNetAstro(const StarNetAstro&) = delete;
    StarNetAstro& operator=(const StarNetAstro&) = delete;

    const std::string ExecutableName;  // "starnet2", "deepsnr"
    const std::string Name;            // "StarNet2", "DeepSNR"
    const std::string Purpose;         // "Star removal", "Noise reduction"

    // The location the user chose (program file or its folder); "" for none.
    std::string ChosenPath() const { return chosen_.Get(); }
    void SetChosenPath(std::string path) const { chosen_.Set(std::move(path)); }
    // The fingerprint of the licence text the user accepted; nullopt for none.
    std::optional<std::string> AcceptedFingerprint() const { return accepted_.Get(); }
    void SetAcceptedFingerprint(std::optional<std::string> fingerprint) const { accepted_.Set(std::move(fingerprint)); }

    std::optional<std::filesystem::path> Find() const;
    std::optional<std::filesystem::path> Resolve(const std::filesystem::path& path) const;
    std::optional<std::filesystem::path> LicenceFile(const std::filesystem::path& program) const;
    std::optional<std::string> LicenceText(const std::filesystem::path& program) const;
    // 16 upper-case hex digits of the SHA-256 of the normalised licence text (or of a fixed text
    // naming the maker when there is no licence file).
    std::string Fingerprint(const std::filesystem::path& program) const;
    // Found, and its licence text is the one the user accepted. Computed afresh on every call.
    bool Ready() const;
    // "--machine-info" answered with JSON {"version": …}; nullopt when not found or unreadable.
    // Throws CancelledError.
    std::optional<std::string> VersionAsync(std::stop_token stop = {}) const;

    // Star removal or noise reduction of one or three planes. The picture is padded to at least
    // 512 × 512; `strength` (0…1) blends between input and result. Throws RcAstroException or
    // CancelledError.
    RcResult RunAsync(const PlaneSet& planes, int32_t width, int32_t height, bool keepStars,
                      const ProgressCallback& progress, const StatusCallback& status, std::stop_token stop,
                      double strength, double leastMaximum = 0) const;
    // The streamed run, started in the folder of the input file (the second argument).
    void RunProgramAsync(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProgressCallback& progress, const StatusCallback& status, std::stop_token stop) const;

    static double Median(const std::vector<float>& plane) { return outside::SampledMedian(plane, false); }
    static double DarkSkyMedian(const std::vector<float>& plane, int32_t width, int32_t height) {
        return SkyLevels::DarkSkyMedian(plane, width, height);
    }
    static void RestoreSkies(PlaneSet& planes, const std::vector<double>& before, int32_t width, int32_t height) {
        SkyLevels::RestoreSkies(planes, before, width, height);
    }
    static void ZeroStarsPedestal(PlaneSet& stars, int32_t width, int32_t height) {
        SkyLevels::ZeroStarsPedestal(stars, width, height);
    }
    // The text hashed: carriage returns removed, every line trimmed, the whole trimmed.
    static std::string NormaliseLicence(const std::string& text);

private:
    mutable outside::Shared<std::string> chosen_;
    mutable outside::Shared<std::optional<std::string>> accepted_;
};

}  // namespace halvora::engine::edit
