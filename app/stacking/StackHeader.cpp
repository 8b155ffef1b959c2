/*
 * Builds stack file names and copies finished stack files. A friendly name is made from the
 * session's values and the set's suffix, and a numbered variant is picked when another stack holds
 * that path. Copying reports each refusal or I/O error as a sentence, with the empty string
 * meaning success.
 */
#include "app/stacking/StackHeader.h"

#include <algorithm>
#include <fstream>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Text.h"
#include "screening/Sessions.h"
#include "stores/FrameFiles.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

std::string Trim(std::string_view text) { return std::string(engine::core::Trim(text)); }

}  // namespace

std::string FriendlyStackName(const SessionGroup& session, int set) {
    std::string name;
    // Blank parts are skipped before joining, so a session without a filter gives
    // "M_31_2024-01-05" and no doubled '_'.
    for (const std::string& part : {Trim(session.Target.toStdString()), Trim(session.Filter), Trim(session.Night)}) {
        if (part.empty()) continue;
        if (!name.empty()) name += '_';
        name += part;
    }
    if (name.empty()) name = "stack";
    // Runs on the joined name so blanks inside a value go too; a '/' left in would turn the name
    // into a subfolder path.
    for (char& c : name)
        if (c == '\0' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n') c = '_';
    return name + StackSets::Of(set).FileSuffix + "_stack.fits";
}

fs::path KeptStackPath(const fs::path& folder, const std::string& friendlyName,
                       const std::set<std::string>& pathsOfOthers) {
    const fs::path first = folder / friendlyName;
    if (!pathsOfOthers.contains(first.string())) return first;
    const std::string stem = fs::path(friendlyName).stem().string();
    const std::string extension = fs::path(friendlyName).extension().string();
    // Numbering starts at 2 because the plain name counts as the first; the set is finite, so a
    // free number is reached.
    for (int n = 2;; ++n) {
        fs::path candidate = folder / (stem + "_" + std::to_string(n) + extension);
        if (!pathsOfOthers.contains(candidate.string())) return candidate;
    }
}

std::string SaveStackCopy(const fs::path& stackFile, const fs::path& target) {
    const std::string extension = engine::core::ToLowerInvariant(target.extension().string());
    if (extension != ".fits" && extension != ".fit" && extension != ".fts")
        return "A stack is saved as FITS (.fits, .fit or .fts), or as JPEG or JPEG XL through the picture export: " +
               target.filename().string() + " was not written.";
    std::error_code error;
    // Must come before the output is opened, or the stack would be copied onto itself. equivalent
    // needs an existing file, hence exists first.
    if (fs::exists(target, error) && fs::equivalent(stackFile, target, error))
        return target.filename().string() + " is the stack's own file: pick another name to save a copy.";
    try {
        std::ifstream in(stackFile, std::ios::binary);
        if (!in) return "Could not read the stack file " + stackFile.filename().string() + ".";
        engine::core::AtomicFile out(target);
        char buffer[1 << 16];
        while (in) {
            in.read(buffer, sizeof buffer);
            // The last read usually comes up short and sets the fail bit, yet its bytes count:
            // 100,000 bytes arrive as 65,536 and then 34,464.
            if (in.gcount() > 0) out.Write(buffer, size_t(in.gcount()));
        }
        // Reaching the end also stops the loop; bad() singles out a real read error, and returning
        // here skips Commit.
        if (in.bad()) return "Could not read the stack file " + stackFile.filename().string() + ".";
        out.Commit();
    } catch (const engine::IoError& e) {
        return "Could not save " + target.filename().string() + ": " + e.what();
    }
    return {};
}

}  // namespace halvora::app
