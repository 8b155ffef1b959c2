#include "engine/edit/tools/RcAstro.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/RunFolder.h"
#include "core/Text.h"
#include "engine/edit/tools/StarNetAstro.h"
#include "engine/edit/tools/ToolRouting.h"

namespace halvora::engine::edit {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A function-local static is built on first use, which C++ makes thread-safe, so the start-up
// order of globals does not matter.
outside::Shared<std::string>& ChosenRcAstro() {
    static outside::Shared<std::string> chosen;
    return chosen;
}

// A string property: nullopt when absent, "" for null; throws json::type_error for another kind.
std::optional<std::string> StringProperty(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    if (it->is_null()) return std::string();
    return it->get<std::string>();
}

// Lenient counterpart of StringProperty for the event stream: a missing or wrongly typed value
// becomes "", so one odd event raises no error inside the line handler.
std::string OptionalString(const json& object, const char* name) {
    const auto it = object.find(name);
    return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// Passed to RunStreamed as startFailed. It throws, so the caller sees an RcAstroException in place
// of the start error.
[[noreturn]] void RcAstroStartFailed(const std::string& message) {
    throw RcAstroException(message.empty() ? "RC-Astro did not start." : "RC-Astro did not start: " + message);
}

// Reads a result file at the input's size, turned right way up.
PlaneSet ReadSized(const fs::path& path, int32_t width, int32_t height, size_t planeCount) {
    int32_t w = 0, h = 0;
    std::string rowOrder;
    PlaneSet planes = outside::ReadResult(path, w, h, &rowOrder);
    // Later loops index these planes by the input's size, so another width, height or plane count
    // has to stop here.
    if (w != width || h != height || planes.size() != planeCount)
        throw RcAstroException("The tool gave back a picture of another size.");
    // The input goes out marked BOTTOM-UP. A result marked "TOP-DOWN" has its rows the other way
    // round and is flipped to match; a result without the card is taken as it is.
    if (core::ToUpperInvariant(rowOrder).find("TOP") != std::string::npos)
        for (auto& p : planes) outside::FlipRows(p, width, height);
    return planes;
}

}  // namespace

std::string RcAstro::ChosenPath() { return ChosenRcAstro().Get(); }
void RcAstro::SetChosenPath(std::string path) { ChosenRcAstro().Set(std::move(path)); }

std::optional<fs::path> RcAstro::Find() {
    // Read once into a local, since another thread may change the setting between the test and the
    // return. A blank choice, or one that is not an executable file, falls through to the next
    // place without an error.
    const std::string chosen = ChosenPath();
    if (!core::Trim(chosen).empty() && outside::IsProgramFile(chosen)) return fs::path(chosen);
    const fs::path standard = "/Applications/RC-Astro/CLI/rc-astro";
    if (outside::IsProgramFile(standard)) return standard;
    for (const fs::path& folder : outside::PathFolders()) {
        const fs::path candidate = folder / "rc-astro";
        if (outside::IsProgramFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// An empty list stands for an unusable answer as well as for no products.
// {"products":[{"key":"bxt"}]} gives one tool with the Name "bxt", Licensed false and an empty
// Message.
std::vector<RcTool> RcAstro::ParseTools(const std::string& text) {
    try {
        const json root = json::parse(text);
        if (!root.is_object() || !root.contains("products")) return {};
        const json& products = root.at("products");
        if (!products.is_array()) return {};
        std::vector<RcTool> tools;
        for (const json& element : products) {
            if (!element.is_object()) return {};
            // The answer is read whole or not at all: an entry without a key spoils it.
            const auto key = StringProperty(element, "key");
            if (!key) return {};
            RcTool tool;
            tool.Key = *key;
            const auto name = element.find("displayName");
            // A name that is neither null nor a string makes get throw, and the catch below then
            // gives up the whole list.
            tool.Name = (name != element.end() && !name->is_null()) ? name->get<std::string>() : tool.Key;
            const auto license = element.find("license");
            if (license != element.end()) {
                if (!license->is_object()) return {};
                const auto valid = license->find("valid");
                // Only a boolean true counts as licensed. A "valid" of another type leaves the
                // tool unlicensed but does not spoil the list.
                tool.Licensed = valid != license->end() && valid->is_boolean() && valid->get<bool>();
                tool.Message = StringProperty(*license, "message").value_or(std::string());
            }
            tools.push_back(std::move(tool));
        }
        return tools;
    } catch (const json::exception&) {
        return {};
    }
}

std::vector<RcTool> RcAstro::ToolsAsync(std::stop_token stop) {
    const auto program = Find();
    if (!program) return {};
    try {
        return ParseTools(RunToEndAsync(*program, {"--json", "--no-banner"}, stop));
    } catch (const IoError&) {
        // A refused start or a time-out reads as "no tools"; cancelling still reaches the caller.
        return {};
    }
}

std::string RcAstro::RunToEndAsync(const fs::path& program, const std::vector<std::string>& arguments,
                                   std::stop_token stop) {
    return outside::RunQuery(program, arguments, "RC-Astro", stop).Output;
}

// Standard output carries the events, one JSON object per line, while standard error is merely
// collected for a possible failure message. The handler captures locals by reference, so it must
// not be called once this method has returned.
std::string RcAstro::RunToolAsync(const fs::path& program, const std::vector<std::string>& arguments,
                                  const ProgressCallback& progress, const StatusCallback& status,
                                  std::stop_token stop) {
    std::string device;
    std::string errorText;
    std::string standardError;
    const auto onLine = [&](core::ChildStream stream, std::string_view line) {
        if (stream == core::ChildStream::Error) {
            standardError.append(line);
            standardError.push_back('\n');
            return;
        }
        // Other output lines are ignored. parse runs with exceptions off, so a malformed line
        // comes back as discarded and is dropped too.
        if (line.empty() || line.front() != '{') return;
        const json event = json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object()) return;
        const auto kind = event.find("event");
        if (kind == event.end() || !kind->is_string()) return;
        const std::string name = kind->get<std::string>();
        if (name == "progress") {
            const auto done = event.find("done");
            // "done" is a percentage: 42 is reported as 0.42, and 130 is held at 1.
            if (done != event.end() && done->is_number() && progress)
                progress(std::clamp(done->get<double>() / 100.0, 0.0, 1.0));
        } else if (name == "status") {
            const std::string phase = OptionalString(event, "phase");
            // A phase other than these two sends an empty text, which replaces the previous
            // message with nothing.
            outside::Report(status, phase == "initializing" ? "Loading the model…"
                                    : phase == "saving"     ? "Saving…"
                                                            : "");
        } else if (name == "info") {
            const std::string topic = OptionalString(event, "topic");
            if (topic == "device") device = OptionalString(event, "device");
            else if (topic == "modelDownload") outside::Report(status, "Downloading the model (first use)…");
        } else if (name == "error") {
            // A later error event replaces an earlier one. The text is used only when the exit
            // code is neither 0 nor 77.
            errorText = OptionalString(event, "message");
        }
    };
    const int code = outside::RunStreamed(program, arguments, {}, onLine, RcAstroStartFailed, stop);
    // Tested before the collected messages, so code 77 gives this fixed sentence even when the
    // program sent its own.
    if (code == 77) throw RcAstroException("This RC-Astro tool is not licensed on this computer.");
    if (code == 0) return device;
    // From here the most specific explanation wins: the error event, then standard error, then the
    // bare exit code.
    if (!errorText.empty()) throw RcAstroException(errorText);
    const std::string trimmed(core::Trim(standardError));
    if (!trimmed.empty()) throw RcAstroException(trimmed);
    throw RcAstroException("RC-Astro stopped with code " + std::to_string(code) + ".");
}

RcResult RcAstro::RunAsync(const std::string& tool, const PlaneSet& planes, int32_t width, int32_t height,
                           const std::vector<std::string>& toolArguments, bool keepStars,
                           const ProgressCallback& progress, const StatusCallback& status, std::stop_token stop,
                           double leastMaximum) {
    outside::CheckPicture(planes, width, height);
    // A routed step ends here, so rc-astro need not be installed for it. The tool arguments are
    // not handed on: for "nxt" a strength is drawn from them, and other tools run at 1.
    if (const StarNetAstro* standIn = ToolRouting::Route(tool)) {
        const double strength = tool == "nxt" ? ToolRouting::StrengthOf(toolArguments) : 1.0;
        return standIn->RunAsync(planes, width, height, keepStars, progress, status, stop, strength, leastMaximum);
    }
    const auto program = Find();
    if (!program) {
        if (tool == "sxt" || tool == "nxt") throw RcAstroException(ToolRouting::Missing(tool));
        throw RcAstroException("RC-Astro is not installed on this computer.");
    }

    core::RunFolder folder(core::TemporaryRoot::Current(), "orvella-rc");
    const fs::path input = folder.Path() / "in.fits";
    const fs::path output = folder.Path() / "out.fits";
    const size_t n = size_t(width) * size_t(height);
    const auto scale = outside::ExchangeScale::Of(planes, leastMaximum);
    // Measured on the untouched input, because the result is shifted back to these levels at the
    // end. A single plane gets no such correction.
    std::optional<std::array<double, 3>> skies;
    if (planes.size() == 3) skies = SkyLevels::JointDarkSkyMedians(planes[0], planes[1], planes[2], width, height);

    outside::Report(status, "Writing the picture…");
    outside::ThrowIfCancelled(stop);
    {
        // The inner scope frees this second copy of the picture before the program starts.
        PlaneSet written(planes.size());
        for (auto& plane : written) plane.resize(n);
        for (size_t p = 0; p < planes.size(); ++p) {
            // Blank samples go out as the plane's median, so a black border does not stand as a
            // hard step beside the sky. They are set back to 0 after the run.
            const float fill = scale.Map(DataMedian(planes[p]));
            outside::ParallelSamples(n, [&](size_t begin, size_t end) {
                for (size_t k = begin; k < end; ++k) written[p][k] = scale.Written(planes[p][k], fill);
            });
        }
        outside::WriteInput(input, written, width, height, true);
    }

    std::vector<std::string> arguments{tool, input.string(), "-o", output.string(), "--json", "--no-banner"};
    if (keepStars) arguments.emplace_back("--stars");
    arguments.insert(arguments.end(), toolArguments.begin(), toolArguments.end());
    const std::string device = RunToolAsync(*program, arguments, progress, status, stop);

    outside::Report(status, "Reading the result…");
    outside::ThrowIfCancelled(stop);
    const fs::path starsFile = folder.Path() / "out-stars.fits";
    // With an error code, exists does not throw; a lookup that fails counts as a missing file.
    std::error_code ec;
    const std::string toolName = ToolRouting::NameOf(tool);
    // The program said it finished, yet left no result: say that, not a missing-file error.
    if (!fs::exists(output, ec))
        throw RcAstroException(toolName + " (RC-Astro) ended without writing its result.");
    if (keepStars && !fs::exists(starsFile, ec)) throw RcAstroException("StarXTerminator gave no stars picture.");

    RcResult result;
    result.Device = device;
    result.Planes = ReadSized(output, width, height, planes.size());
    // Has to look at the raw result: once blank samples are set back to 0, a flat picture with a
    // border would seem to vary.
    if (const auto broken = outside::BrokenResult(result.Planes, toolName + " (RC-Astro)"))
        throw RcAstroException(*broken);
    // Undoes Map. With Offset 0.5 and Range 2, a sample of 1.0 went out as 0.75, and 0.75 comes
    // back as 0.75 × 2 − 0.5 = 1.0. Samples that were 0 in the input return to exactly 0, so the
    // sky measurement below still skips them.
    for (size_t p = 0; p < planes.size(); ++p)
        outside::ParallelSamples(n, [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k)
                result.Planes[p][k] = planes[p][k] == 0.0f ? 0.0f
                                                           : static_cast<float>(double(result.Planes[p][k]) * scale.Range -
                                                                                scale.Offset);
        });
    if (keepStars) {
        PlaneSet stars = ReadSized(starsFile, width, height, planes.size());
        // A stars layer may be all black (no stars), never not-a-number.
        if (const auto broken = outside::BrokenResult(stars, toolName + " (RC-Astro)", true))
            throw RcAstroException(*broken);
        // Only Range is applied. The offset belongs to the picture's zero point, and subtracting
        // it here would push the black between the stars below 0.
        for (auto& plane : stars)
            for (float& v : plane) v = static_cast<float>(double(v) * scale.Range);
        SkyLevels::ZeroStarsBackgroundPedestal(stars, width, height);
        result.Stars = std::move(stars);
    }
    // Comes last because it compares with levels in the input's units and relies on blank samples
    // being 0 again.
    if (skies) SkyLevels::RestoreSkyMedians(result.Planes, *skies, width, height);
    return result;
}

}  // namespace halvora::engine::edit
