/*
 * Runs a local star-removal or noise-reduction program on a picture and brings its answer back to
 * the picture's own scale. Find locates the program, LicenceText and Fingerprint reduce its
 * licence to a short hash, and RunAsync refuses to start until that hash equals the stored
 * accepted one. RunAsync then writes a padded FITS file, lets RunProgramAsync start the program
 * and follow its messages, and blends the file that comes back with the input. Search and hash are
 * repeated for every run, so a moved program or a changed licence takes effect at once.
 */
#include "engine/edit/tools/StarNetAstro.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "core/RunFolder.h"
#include "core/Text.h"

namespace halvora::engine::edit {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int32_t kLeastSide = 512;

// Any directory passes, whatever it holds; callers test for the executable themselves. The
// error_code overload makes a missing or unreadable path count as false instead of throwing.
bool IsStarNetFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && core::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw IoError("SHA-256 is not available.");
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x3F becomes "3F" and the 32 bytes of a digest give 64
        // characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

}  // namespace

const StarNetAstro StarNetAstro::StarNet("starnet2", "StarNet2", "Star removal");
const StarNetAstro StarNetAstro::DeepSnr("deepsnr", "DeepSNR", "Noise reduction");

StarNetAstro::StarNetAstro(std::string executableName, std::string name, std::string purpose)
    : ExecutableName(std::move(executableName)), Name(std::move(name)), Purpose(std::move(purpose)) {}

// Accepts the program file itself or a folder that directly holds it under ExecutableName. An
// exception from the checks counts as not found, so one unusable path does not end the search in
// Find.
std::optional<fs::path> StarNetAstro::Resolve(const fs::path& path) const {
    try {
        if (path.empty()) return std::nullopt;
        if (outside::IsProgramFile(path)) return path;
        if (IsStarNetFolder(path) && outside::IsProgramFile(path / ExecutableName)) return path / ExecutableName;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<fs::path> StarNetAstro::Find() const {
    const std::string chosen = ChosenPath();
    // A chosen path that no longer resolves is not an error: the search goes on through the usual
    // folders.
    if (!core::Trim(chosen).empty())
        if (auto found = Resolve(chosen)) return found;
    std::vector<fs::path> folders;
    if (auto home = outside::HomeFolder()) {
        folders = {*home / "bin", *home / "Applications", *home / ".local" / "bin", *home, *home / "Downloads"};
    }
    for (const char* fixed : {"/usr/local/bin", "/usr/bin", "/opt", "/Applications"}) folders.emplace_back(fixed);
    for (const fs::path& folder : folders) {
        if (!IsStarNetFolder(folder)) continue;
        // The entry may be the program or a folder of the same name around it, as in
        // /opt/starnet2/starnet2; Resolve covers both.
        if (auto found = Resolve(folder / ExecutableName)) return found;
        std::vector<fs::path> subfolders;
        std::error_code ec;
        // An unreadable folder sets ec and ends the loop without throwing; the subfolders gathered
        // up to then are still tried.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.front() == '.' || !StartsWithIgnoreCase(name, ExecutableName)) continue;
            if (IsStarNetFolder(it->path())) subfolders.push_back(it->path());
        }
        // Descending by name, so with starnet2-a and starnet2-b side by side the second is tried
        // first. Directory order is unspecified, and sorting keeps the pick stable.
        std::sort(subfolders.begin(), subfolders.end(), [](const fs::path& a, const fs::path& b) {
            return core::CompareIgnoreCase(a.string(), b.string()) > 0;
        });
        for (const fs::path& sub : subfolders)
            if (auto found = Resolve(sub)) return found;
    }
    for (const fs::path& folder : outside::PathFolders())
        if (outside::IsProgramFile(folder / ExecutableName)) return folder / ExecutableName;
    return std::nullopt;
}

std::optional<fs::path> StarNetAstro::LicenceFile(const fs::path& program) const {
    const fs::path d = program.parent_path();
    // Candidates go from beside the program to the shared folders of an install prefix, and the
    // first existing file wins. For /usr/local/bin/starnet2 the third one is
    // /usr/local/lib/starnet2/LICENSE.txt once the ".." is normalised away.
    for (const fs::path& candidate :
         {d / "LICENSE.txt", d / "lib" / ExecutableName / "LICENSE.txt", d / ".." / "lib" / ExecutableName / "LICENSE.txt",
          d / ".." / "share" / "doc" / ExecutableName / "LICENSE.txt",
          d / ".." / "share" / "licenses" / ExecutableName / "LICENSE.txt"}) {
        if (!IsFile(candidate)) continue;
        std::error_code ec;
        const fs::path full = fs::absolute(candidate, ec);
        return (ec ? candidate : full).lexically_normal();
    }
    return std::nullopt;
}

std::optional<std::string> StarNetAstro::LicenceText(const fs::path& program) const {
    const auto file = LicenceFile(program);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// Makes the hash independent of line endings and indentation: " A \r\n  B\n" becomes "A\nB". Blank
// lines inside the text remain and do count. Changing these steps changes the fingerprints, so
// licences accepted earlier may stop matching.
std::string StarNetAstro::NormaliseLicence(const std::string& text) {
    std::string joined;
    std::string_view rest(text);
    bool first = true;
    for (;;) {
        const size_t end = rest.find('\n');
        std::string line(rest.substr(0, end));
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (!first) joined.push_back('\n');
        joined += core::Trim(line);
        first = false;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::string(core::Trim(joined));
}

// Depends on the licence text, not on the program's bytes. A licence that cannot be read is
// treated like an absent one; the fixed text then includes ExecutableName, so the two programs
// still get different fingerprints.
std::string StarNetAstro::Fingerprint(const fs::path& program) const {
    const std::string text = LicenceText(program).value_or("https://www.starnetastro.com/ " + ExecutableName);
    return Sha256Hex(NormaliseLicence(text)).substr(0, 16);
}

bool StarNetAstro::Ready() const {
    const auto program = Find();
    if (!program) return false;
    const auto accepted = AcceptedFingerprint();
    return accepted && *accepted == Fingerprint(*program);
}

std::optional<std::string> StarNetAstro::VersionAsync(std::stop_token stop) const {
    const auto program = Find();
    if (!program) return std::nullopt;
    try {
        const auto answer = outside::RunQuery(*program, {"--machine-info"}, Name, stop);
        const json root = json::parse(answer.Output);
        if (!root.is_object()) return std::nullopt;
        const auto version = root.find("version");
        if (version == root.end() || version->is_null()) return std::nullopt;
        // A version that is not a string throws a json exception here, which the handler below
        // turns into nullopt.
        return version->get<std::string>();
    } catch (const IoError&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

void StarNetAstro::RunProgramAsync(const fs::path& program, const std::vector<std::string>& arguments,
                                   const ProgressCallback& progress, const StatusCallback& status,
                                   std::stop_token stop) const {
    std::string errorText;
    std::string log;
    // Standard output is ignored; events and plain messages are taken from the other stream. A
    // JSON object is consumed even if its event is unknown, while a line that merely begins with a
    // brace but does not parse goes to the log.
    const auto onLine = [&](core::ChildStream stream, std::string_view line) {
        if (stream == core::ChildStream::Output || line.empty()) return;
        if (line.front() == '{') {
            const json event = json::parse(line, nullptr, false);
            if (!event.is_discarded() && event.is_object()) {
                const auto kind = event.find("event");
                if (kind != event.end() && kind->is_string()) {
                    if (*kind == "progress") {
                        const auto percent = event.find("percent");
                        if (percent != event.end() && percent->is_number() && progress)
                            progress(std::clamp(percent->get<double>() / 100.0, 0.0, 1.0));
                    } else if (*kind == "error") {
                        const auto message = event.find("message");
                        // The last error event wins. One without a text message clears errorText,
                        // so the failure is then worded from the log.
                        errorText = (message != event.end() && message->is_string()) ? message->get<std::string>() : "";
                    }
                }
                return;
            }
        }
        log.append(line);
        log.push_back('\n');
    };
    // Relies on the argument order "-i", input path; putting another argument first would change
    // the working folder.
    const fs::path workingFolder = arguments.size() > 1 ? fs::path(arguments[1]).parent_path() : fs::path();
    outside::Report(status, Name + " is working…");
    const std::string name = Name;
    const int code = outside::RunStreamed(
        program, arguments, workingFolder, onLine,
        [&name](const std::string& message) {
            throw RcAstroException(message.empty() ? name + " did not start." : name + " did not start: " + message);
        },
        stop);
    // The exit code alone decides success. On failure the first line of the error event or of the
    // log becomes the message, and the bare code is reported when both are blank.
    if (code == 0) return;
    const std::string text = errorText.empty() ? std::string(core::Trim(log)) : errorText;
    const std::string firstLine(core::Trim(std::string_view(text).substr(0, text.find('\n'))));
    if (!firstLine.empty()) throw RcAstroException(Name + ": " + firstLine);
    throw RcAstroException(Name + " stopped with code " + std::to_string(code) + ".");
}

RcResult StarNetAstro::RunAsync(const PlaneSet& planes, int32_t width, int32_t height, bool keepStars,
                                const ProgressCallback& progress, const StatusCallback& status, std::stop_token stop,
                                double strength, double leastMaximum) const {
    outside::CheckPicture(planes, width, height);
    const auto program = Find();
    if (!program) throw RcAstroException(Name + " is not on this computer: choose it in Settings.");
    // An empty optional differs from every string, so a licence that was never accepted is refused
    // here too.
    if (AcceptedFingerprint() != Fingerprint(*program))
        throw RcAstroException(Name + "'s license has not been accepted: open Settings to read and accept it.");

    core::RunFolder folder(core::TemporaryRoot::Current(), "orvella-" + ExecutableName);
    const fs::path input = folder.Path() / "in.fits";
    const fs::path output = folder.Path() / "out.fits";
    const auto scale = outside::ExchangeScale::Of(planes, leastMaximum);
    // Measured on the untouched input, as the target RestoreSkies returns to at the end. For a
    // single plane the list stays empty and that step is skipped.
    std::vector<double> skies;
    if (planes.size() == 3)
        for (const auto& p : planes) skies.push_back(SkyLevels::DarkSkyMedian(p, width, height));
    // Only short sides grow: 300 × 700 becomes 512 × 700. The picture sits in the top left corner,
    // so its rows must be addressed with paddedWidth in the exchange planes and with width in the
    // caller's.
    const int32_t paddedWidth = std::max(kLeastSide, width);
    const int32_t paddedHeight = std::max(kLeastSide, height);
    const size_t paddedCount = size_t(paddedWidth) * size_t(paddedHeight);

    outside::Report(status, "Writing the picture…");
    outside::ThrowIfCancelled(stop);
    PlaneSet written(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) {
        // The border takes the plane's own median, mapped to the exchange scale, so that it
        // resembles background rather than a black edge.
        const float fill = scale.Map(Median(planes[p]));
        written[p].assign(paddedCount, fill);
        outside::ParallelSamples(
            size_t(height),
            [&](size_t y0, size_t y1) {
                for (size_t y = y0; y < y1; ++y)
                    for (size_t x = 0; x < size_t(width); ++x)
                        written[p][y * size_t(paddedWidth) + x] = scale.Written(planes[p][y * size_t(width) + x], fill);
            },
            16);
    }
    outside::WriteInput(input, written, paddedWidth, paddedHeight, false);

    RunProgramAsync(*program, {"-i", input.string(), "-o", output.string(), "--linear", "--machine-progress", "-q"},
                    progress, status, stop);

    outside::Report(status, "Reading the result…");
    outside::ThrowIfCancelled(stop);
    int32_t rw = 0, rh = 0;
    const PlaneSet returned = outside::ReadResult(output, rw, rh);
    // The loops below index the returned planes by the padded size, so another size or plane count
    // would read out of bounds.
    if (rw != paddedWidth || rh != paddedHeight || returned.size() != planes.size())
        throw RcAstroException(Name + " gave back a picture of another size.");

    // NaN passes through std::clamp unchanged, so it is turned into 0 first; strength 0 gives the
    // input back.
    const double a = std::clamp(std::isnan(strength) ? 0.0 : strength, 0.0, 1.0);
    RcResult result;
    result.Device = "cpu";
    result.Planes.assign(planes.size(), std::vector<float>(size_t(width) * size_t(height)));
    PlaneSet stars;
    if (keepStars) stars.assign(planes.size(), std::vector<float>(size_t(width) * size_t(height), 0.0f));
    for (size_t p = 0; p < planes.size(); ++p) {
        outside::ParallelSamples(size_t(height), [&](size_t y0, size_t y1) {
            for (size_t y = y0; y < y1; ++y) {
                for (size_t x = 0; x < size_t(width); ++x) {
                    const size_t k = y * size_t(width) + x;
                    const size_t j = y * size_t(paddedWidth) + x;
                    const float o = planes[p][k];
                    // Invalid samples keep their original value in the result and stay 0 in the
                    // stars picture.
                    if (!outside::IsValid(o)) {
                        result.Planes[p][k] = o;
                        continue;
                    }
                    const double w = written[p][j];
                    double m = returned[p][j];
                    // A non-finite answer is replaced by what was sent, leaving that sample
                    // unchanged and without any star light.
                    if (!std::isfinite(m)) m = w;
                    // Blends on the exchange scale, then undoes it. With w 0.4, m 0.2, a 0.5,
                    // Range 2 and Offset 0.1 the blend is 0.3 and the result 0.5.
                    result.Planes[p][k] = static_cast<float>((w + (m - w) * a) * scale.Range - scale.Offset);
                    // The full difference, whatever the strength: the same numbers give 0.4.
                    // Offset cancels out in a difference, so only Range is applied, and samples
                    // the program brightened become 0.
                    if (keepStars) stars[p][k] = static_cast<float>(std::max(w - m, 0.0) * scale.Range);
                }
            }
        }, 16);
    }
    if (!skies.empty()) SkyLevels::RestoreSkies(result.Planes, skies, width, height);
    if (keepStars) {
        SkyLevels::ZeroStarsPedestal(stars, width, height);
        result.Stars = std::move(stars);
    }
    return result;
}

}  // namespace halvora::engine::edit
