#pragma once
// The outside gradient-removal program GraXpert: finding it, asking its version, and running its
// background extraction on a picture through a private per-run folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "engine/stacking/mosaic/GradientFit.h"
#include "engine/edit/tools/OutsideRun.h"

namespace halvora::engine::edit {

class GraXpertException : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "GraXpertException"; }
};

class GraXpert {
public:
    static constexpr std::string_view ProgramName = "GraXpert";

    // The location the user chose (a program file or a folder), "" for none.
    static std::string ChosenPath();
    static void SetChosenPath(std::string path);

    // The chosen location, then installations in the search folders, then PATH; searched afresh.
    static std::optional<std::filesystem::path> Find();
    // A program file for a file or folder (bundle, install folder), or nullopt.
    static std::optional<std::filesystem::path> Resolve(const std::filesystem::path& path);
    static std::optional<std::filesystem::path> Combine(const std::filesystem::path& folder, std::string_view name);
    static std::vector<std::filesystem::path> SearchFolders();
    // Entries named "graxpert…" (8 characters at least, not a ".pdf"), by path descending.
    static std::vector<std::filesystem::path> Entries(const std::filesystem::path& folder);

    // "-v" answered with "version: X"; nullopt when not found, not answering or unreadable.
    // Throws CancelledError.
    static std::optional<std::string> VersionAsync(std::stop_token stop = {});

    // Background extraction: the planes with the gradient removed and the gradient model, both in
    // the input's scale. Throws GraXpertException or CancelledError.
    static stacking::GradientResult RemoveGradientAsync(const PlaneSet& planes, int32_t width, int32_t height,
                                                        const stacking::GradientOptions& options,
                                                        const StatusCallback& status, std::stop_token stop = {});

    // The streamed run; gives the last error line (may be empty).
    static std::string RunProgramAsync(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const StatusCallback& status, std::stop_token stop = {});
    // A short query: standard output followed by standard error. IoError when it did not start
    // or answer.
    static std::string RunToEndAsync(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     std::stop_token stop = {});

    // One log line: reports progress texts and replaces lastError with an error line.
    static void FilterLine(std::string_view line, const StatusCallback& status, std::string& lastError);

    static double DataMedian(const std::vector<float>& plane) { return outside::SampledMedian(plane, false); }
    static double Median(const std::vector<float>& plane) { return outside::SampledMedian(plane, true); }

    // The runner in the form the mosaic stitcher and the gradient entry take.
    static stacking::OutsideGradientTool AsOutsideGradientTool();
};

}  // namespace halvora::engine::edit
