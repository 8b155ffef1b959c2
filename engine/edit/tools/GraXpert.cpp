/*
 * Finds an installed GraXpert program, runs it on a picture and turns the background it writes
 * into a corrected picture. The finding methods narrow a chosen path, the search folders and PATH
 * down to one program file, searched again at each run or version query. A removal scales the
 * planes to 0..1, writes them to a run folder, streams the program's log through the line filter,
 * then reads the background file back and undoes the scaling. The last error line of the log
 * travels back to the removal, which uses it when no background appears. The chosen path is the
 * one state kept between calls.
 */
#include "engine/edit/tools/GraXpert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "core/Regex.h"
#include "core/RunFolder.h"
#include "core/Text.h"

namespace halvora::engine::edit {

namespace fs = std::filesystem;
using stacking::GradientMethod;
using stacking::GradientOptions;
using stacking::GradientResult;

namespace {

// A function-local static is built on first use, so the chosen path is ready even for a caller
// that runs during static initialisation.
outside::Shared<std::string>& Chosen() {
    static outside::Shared<std::string> chosen;
    return chosen;
}

// Case is ignored, so "graxpert-linux" and "GraXpert.app" both pass; a name under 8 characters
// fails.
bool StartsWithGraXpert(const std::string& name) {
    return name.size() >= 8 && core::EqualsIgnoreCase(std::string_view(name).substr(0, 8), "graxpert");
}

// The error_code overload makes a missing or unreadable path count as no folder instead of
// throwing.
bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Handed to the streamed run as its start-failure handler, so that a failed start surfaces as the
// same exception type as the other failures here.
[[noreturn]] void StartFailed(const std::string& message) {
    throw GraXpertException(message.empty() ? "GraXpert did not start." : "GraXpert did not start: " + message);
}

}  // namespace

std::string GraXpert::ChosenPath() { return Chosen().Get(); }
void GraXpert::SetChosenPath(std::string path) { Chosen().Set(std::move(path)); }

// An empty folder gives none, because joining it would leave the bare name, which resolves against
// the working directory.
std::optional<fs::path> GraXpert::Combine(const fs::path& folder, std::string_view name) {
    if (folder.empty()) return std::nullopt;
    try {
        return folder / fs::path(std::string(name));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A program file is returned as it is. For a folder the fixed places come first, then one level of
// subfolders; deeper nesting is not searched. Blank paths and exceptions from path handling give
// nullopt.
std::optional<fs::path> GraXpert::Resolve(const fs::path& path) {
    try {
        if (core::Trim(path.string()).empty()) return std::nullopt;
        if (outside::IsProgramFile(path)) return path;
        if (!IsFolder(path)) return std::nullopt;
        for (const fs::path& candidate :
             {path / "GraXpert", path / "graxpert", path / "Contents" / "MacOS" / "GraXpert"})
            if (outside::IsProgramFile(candidate)) return candidate;
        std::error_code ec;
        // The loop ends on the first listing error, since ec is tested before the iterator is used
        // again.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            if (!StartsWithGraXpert(it->path().filename().string()) || !IsFolder(it->path())) continue;
            const fs::path inside = it->path() / "GraXpert";
            if (outside::IsProgramFile(inside)) return inside;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The order is the order of preference, as Find takes the first entry that resolves. Without a
// home folder just the two system folders remain.
std::vector<fs::path> GraXpert::SearchFolders() {
    std::vector<fs::path> folders{"/Applications"};
    if (auto home = outside::HomeFolder()) {
        folders.push_back(*home / "Applications");
        folders.push_back(*home);
        folders.push_back(*home / "Downloads");
        folders.push_back(*home / ".local" / "bin");
    }
    folders.emplace_back("/opt");
    return folders;
}

std::vector<fs::path> GraXpert::Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    try {
        std::error_code ec;
        if (!IsFolder(folder)) return entries;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (StartsWithGraXpert(name) && !core::EndsWithIgnoreCase(name, ".pdf")) entries.push_back(it->path());
        }
        // A listing that broke off midway is dropped whole rather than returned in part.
        if (ec) return {};
    } catch (const std::exception&) {
        return {};
    }
    // Descending order lets Find try "GraXpert-3.1" before "GraXpert-3.0". The comparison is by
    // text, not by version number.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return core::CompareIgnoreCase(a.string(), b.string()) > 0;
    });
    return entries;
}

std::optional<fs::path> GraXpert::Find() {
    // With nothing chosen the path is empty and Resolve gives nullopt; a chosen path that no
    // longer resolves likewise falls through to the search.
    if (auto found = Resolve(ChosenPath())) return found;
    for (const fs::path& folder : SearchFolders())
        for (const fs::path& entry : Entries(folder))
            if (auto found = Resolve(entry)) return found;
    for (const fs::path& folder : outside::PathFolders()) {
        for (std::string_view name : {std::string_view("GraXpert"), std::string_view("graxpert")}) {
            const auto joined = Combine(folder, name);
            if (!joined) continue;
            if (auto found = Resolve(*joined)) return found;
        }
    }
    return std::nullopt;
}

std::optional<std::string> GraXpert::VersionAsync(std::stop_token stop) {
    const auto program = Find();
    if (!program) return std::nullopt;
    std::string text;
    // Just IoError becomes "no version"; a cancellation has to reach the caller.
    try {
        text = RunToEndAsync(*program, {"-v"}, stop);
    } catch (const IoError&) {
        return std::nullopt;
    }
    static const core::Regex version(R"(version:\s*([\w.\-]+))", core::Regex::IgnoreCase);
    const auto match = version.Search(text);
    if (!match || !match->Groups[0]) return std::nullopt;
    return match->Groups[0];
}

std::string GraXpert::RunToEndAsync(const fs::path& program, const std::vector<std::string>& arguments,
                                    std::stop_token stop) {
    const auto answer = outside::RunQuery(program, arguments, "GraXpert", stop);
    // Both streams are joined so the version is found whichever one the program prints it to.
    return answer.Output + answer.Error;
}

void GraXpert::FilterLine(std::string_view line, const StatusCallback& status, std::string& lastError) {
    if (core::Trim(line).empty()) return;
    const std::string lower = core::ToLowerInvariant(line);
    if (lower.find("downloading") != std::string::npos)
        outside::Report(status, "Downloading GraXpert's model (first use)…");
    else if (lower.find("executing background extraction") != std::string::npos)
        outside::Report(status, "Finding the gradient (GraXpert)…");

    // Case matters here, unlike in the progress texts above: "ERROR" counts, "error" inside a
    // sentence does not.
    static const core::Regex errorWord(R"(\b(ERROR|Traceback)\b)");
    static const core::Regex logFields(R"(^\S+ \S+ \S+ \S+\s+)");
    if (!errorWord.IsMatch(line) || lower.find("onnxruntime") != std::string::npos ||
        lower.find("null bytes") != std::string::npos || line.find("_py_warnings") != std::string_view::npos)
        return;
    // Drops the four leading log fields, so "day time name ERROR   no model" leaves "no model". A
    // later error replaces an earlier one.
    lastError = std::string(core::Trim(logFields.ReplaceFirst(line, "")));
}

// An exit code of 0 does not discard a logged error: it is returned, and the caller decides by
// whether the result file exists.
std::string GraXpert::RunProgramAsync(const fs::path& program, const std::vector<std::string>& arguments,
                                      const StatusCallback& status, std::stop_token stop) {
    std::string lastError;
    const int code = outside::RunStreamed(
        program, arguments, {},
        [&](core::ChildStream, std::string_view line) { FilterLine(line, status, lastError); }, StartFailed, stop);
    if (code != 0) {
        if (!lastError.empty()) throw GraXpertException("GraXpert: " + lastError);
        throw GraXpertException("GraXpert stopped with code " + std::to_string(code) + ".");
    }
    return lastError;
}

GradientResult GraXpert::RemoveGradientAsync(const PlaneSet& planes, int32_t width, int32_t height,
                                             const GradientOptions& options, const StatusCallback& status,
                                             std::stop_token stop) {
    outside::CheckPicture(planes, width, height);
    const auto program = Find();
    if (!program) throw GraXpertException("GraXpert was not found. Choose it in Settings.");

    core::RunFolder folder(core::TemporaryRoot::Current(), "orvella-gx");
    const fs::path input = folder.Path() / "in.fits";
    const fs::path outputBase = folder.Path() / "out";
    const size_t n = size_t(width) * size_t(height);

    outside::Report(status, "Writing the picture…");
    outside::ThrowIfCancelled(stop);
    std::vector<double> minimum(planes.size()), range(planes.size());
    {
        // The inner scope frees this scaled copy of the picture before the outside program starts
        // and needs memory.
        PlaneSet written(planes.size());
        for (auto& plane : written) plane.resize(n);
        for (size_t p = 0; p < planes.size(); ++p) {
            const auto& plane = planes[p];
            const double median = DataMedian(plane);
            double lo = INFINITY, hi = -INFINITY;
            for (float v : plane)
                if (outside::IsValid(v)) {
                    lo = std::min<double>(lo, v);
                    hi = std::max<double>(hi, v);
                }
            // Also catches a plane without a valid sample, where lo stays at infinity and hi at
            // minus infinity.
            if (!(lo < hi)) throw GraXpertException("The picture is flat: there is no gradient to find.");
            minimum[p] = lo;
            range[p] = hi - lo;
            // Invalid samples are written as the plane's median. With lo 100, hi 1100 and median
            // 300 the fill is 0.2, and a sample of 350 is written as 0.25.
            const float fill = static_cast<float>(std::clamp((median - lo) / range[p], 0.0, 1.0));
            outside::ParallelSamples(n, [&](size_t begin, size_t end) {
                for (size_t k = begin; k < end; ++k)
                    written[p][k] = outside::IsValid(plane[k])
                                        ? static_cast<float>(std::clamp((plane[k] - lo) / range[p], 0.0, 1.0))
                                        : fill;
            });
        }
        outside::WriteInput(input, written, width, height, false);
    }

    std::vector<std::string> arguments{"-cli", "-cmd", "background-extraction", "-output", outputBase.string(), "-bg"};
    for (std::string& a : options.Arguments()) arguments.push_back(std::move(a));
    arguments.push_back(input.string());
    outside::Report(status, options.Method == GradientMethod::Ai
                                ? "Finding the gradient (GraXpert, first use downloads its model)…"
                                : "Finding the gradient (GraXpert)…");
    const std::string lastError = RunProgramAsync(*program, arguments, status, stop);

    // The name must match outputBase in the arguments above, with the suffix the program appends.
    const fs::path background = outputBase.string() + "_background.fits";
    std::error_code ec;
    if (!fs::exists(background, ec)) {
        if (!lastError.empty()) throw GraXpertException("GraXpert: " + lastError);
        throw GraXpertException("GraXpert gave back no gradient.");
    }

    outside::Report(status, "Reading the result…");
    outside::ThrowIfCancelled(stop);
    int32_t bw = 0, bh = 0;
    PlaneSet model = outside::ReadResult(background, bw, bh);
    // Must come before the loops below, which index the model with the picture's plane count and
    // sample count.
    if (bw != width || bh != height || model.size() != planes.size())
        throw GraXpertException("GraXpert gave back a gradient of another size.");
    if (const auto broken = outside::BrokenResult(model, "GraXpert")) throw GraXpertException(*broken);

    std::vector<double> level(planes.size());
    // The model's median brought back to input scale: minimum 100, range 1000 and median 0.2 give
    // a level of 300. Taken now because the model is overwritten further down.
    for (size_t p = 0; p < planes.size(); ++p) level[p] = minimum[p] + Median(model[p]) * range[p];
    std::vector<double> target = level;
    if (planes.size() == 3) {
        std::array<double, 3> sorted{level[0], level[1], level[2]};
        std::sort(sorted.begin(), sorted.end());
        // Three planes share the middle level, which evens out their backgrounds: levels 280, 300
        // and 350 all aim at 300. With another plane count each plane keeps its own level.
        target.assign(3, sorted[1]);
    }

    GradientResult result;
    result.Planes.resize(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) {
        const auto& in = planes[p];
        auto& g = model[p];
        auto& out = result.Planes[p];
        out.resize(n);
        // Lower bound for the divisor, 0.1% of the level but at least 1e-6, so a gradient near or
        // below zero cannot blow up or flip the sign of the quotient.
        const double floor = std::max(std::fabs(level[p]) * 0.001, 1e-6);
        outside::ParallelSamples(n, [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k) {
                const double gk = minimum[p] + double(g[k]) * range[p];
                // The model is rescaled in place, so each sample may pass here once only; it is
                // filled in even where the picture's sample is invalid and copied through.
                g[k] = static_cast<float>(gk);
                const float o = in[k];
                if (!outside::IsValid(o)) {
                    out[k] = o;
                } else if (options.Divide) {
                    // With target 300, gradient 350 and sample 500 division gives about 428.6,
                    // while the subtraction below gives 450.
                    out[k] = static_cast<float>(target[p] / std::max(gk, floor) * o);
                } else {
                    out[k] = static_cast<float>(o - (gk - target[p]));
                }
            }
        });
    }
    result.Model = std::move(model);
    return result;
}

// The lambda captures nothing, so it can be kept for any length of time; the program is looked up
// anew at each call.
stacking::OutsideGradientTool GraXpert::AsOutsideGradientTool() {
    return [](const PlaneSet& planes, int32_t width, int32_t height, const GradientOptions& options,
              const std::function<void(const std::string&)>& status, std::stop_token stop) {
        return RemoveGradientAsync(planes, width, height, options, status, stop);
    };
}

}  // namespace halvora::engine::edit
