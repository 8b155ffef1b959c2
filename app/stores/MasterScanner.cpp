/*
 * Walks a folder tree and keeps the frame files that look like stacked calibration frames. Scan
 * drives Files with a callback that counts and classifies each path and may stop the walk.
 * Classify settles the kind from the header type or the words of the file name, then asks
 * separately for a sign of stacking. No state is kept between calls, and a cancel noticed during
 * the walk ends the scan with an exception instead of a partial result.
 */
#include "stores/MasterScanner.h"

#include <algorithm>
#include <filesystem>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Text.h"
#include "frames/FitsReader.h"

namespace halvora::app {

namespace fs = std::filesystem;
using engine::core::CompareIgnoreCase;
using engine::core::ToLowerInvariant;

namespace {

bool IsMasterCandidateFile(const fs::path& p) {
    const std::string ext = ToLowerInvariant(p.extension().string());
    return ext == ".fit" || ext == ".fits" || ext == ".fts" || ext == ".xisf";
}

bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsAsciiAlnum(char c) { return IsAsciiLower(c) || IsAsciiUpper(c) || (c >= '0' && c <= '9'); }

bool Contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

}  // namespace

std::string FoundMaster::Describe() const {
    return "FoundMaster { Path = " + Path + ", Kind = " + std::string(MasterKindName(Kind)) + ", Reason = " + Reason +
           " }";
}

std::string MasterScan::Describe() const {
    return "MasterScan { Masters = " + std::to_string(Masters.size()) + " masters, FilesLooked = " +
           std::to_string(FilesLooked) + ", Skipped = " + std::to_string(Skipped) + " }";
}

// A space goes between a small letter and a following capital, then anything that is not an ASCII
// letter or digit ends a word. "DarkFlat-v2" gives dark, flat, v2, but "DARKmaster" stays one
// word, since a capital before a small letter is no break.
std::vector<std::string> MasterScanner::Words(const std::string& name) {
    std::string spaced;
    for (size_t i = 0; i < name.size(); ++i) {
        spaced += name[i];
        if (IsAsciiLower(name[i]) && i + 1 < name.size() && IsAsciiUpper(name[i + 1])) spaced += ' ';
    }
    std::vector<std::string> words;
    std::string word;
    for (char c : spaced) {
        if (IsAsciiAlnum(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(ToLowerInvariant(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(ToLowerInvariant(word));
    return words;
}

// The start folder counts as level `depth`. Starting at 0, files in folders at level 4 are still
// listed and level 5 is not entered. A folder's own files are visited before its subfolders.
void MasterScanner::Files(const std::string& folder, int depth, const std::function<bool(const std::string&)>& visit) {
    // Returns false once visit asked to stop.
    std::function<bool(const fs::path&, int)> walk = [&](const fs::path& dir, int level) -> bool {
        std::vector<std::string> files;
        std::vector<std::string> subfolders;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) return true;  // an unreadable folder gives nothing
        bool subfoldersFailed = false;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            const fs::directory_entry& entry = *it;
            if (entry.is_directory(typeError)) {
                // A linked folder is listed like any other; the depth limit keeps a loop short.
                if (level < kMaxDepth) subfolders.push_back(entry.path().string());
            } else if (entry.is_regular_file(typeError) && IsMasterCandidateFile(entry.path())) {
                files.push_back(fs::absolute(entry.path()).lexically_normal().string());
            }
        }
        // After an error increment leaves the end iterator, so the loop simply stops. The files
        // listed until then are still visited, but the subfolder list may be incomplete and is
        // left out.
        if (ec) subfoldersFailed = true;
        // Directory order is unspecified; sorting makes it repeatable, and with it which files
        // fall within Scan's limit.
        auto byPath = [](const std::string& a, const std::string& b) { return CompareIgnoreCase(a, b) < 0; };
        std::sort(files.begin(), files.end(), byPath);
        std::sort(subfolders.begin(), subfolders.end(), byPath);
        for (const std::string& f : files) {
            if (!visit(f)) return false;
        }
        if (subfoldersFailed) return true;
        for (const std::string& s : subfolders) {
            if (!walk(s, level + 1)) return false;
        }
        return true;
    };
    walk(folder, depth);
}

MasterScan MasterScanner::Scan(const std::string& folder, std::stop_token cancel) {
    MasterScan scan;
    bool cancelled = false;
    Files(folder, 0, [&](const std::string& path) {
        if (cancel.stop_requested()) {
            cancelled = true;
            return false;
        }
        // Tested before counting, so the 601st file ends the walk with FilesLooked at 600, and
        // FilesLooked stays equal to Masters plus Skipped.
        if (scan.FilesLooked >= kMaxFiles) return false;
        ++scan.FilesLooked;
        if (auto found = Classify(path)) scan.Masters.push_back(std::move(*found));
        else ++scan.Skipped;
        return true;
    });
    if (cancelled) throw engine::CancelledError();
    return scan;
}

std::optional<FoundMaster> MasterScanner::Classify(const std::string& path) {
    const fs::path p(path);
    const std::string name = p.stem().string();
    const std::string lower = ToLowerInvariant(name);
    const std::vector<std::string> words = Words(name);

    engine::FitsImage image;
    try {
        image = engine::FitsReader::ReadHeaderOnly(path);
    } catch (const engine::IoError&) {
        return std::nullopt;
    } catch (const engine::InvalidDataError&) {
        return std::nullopt;
    } catch (const engine::NotSupportedError&) {
        return std::nullopt;
    }
    const engine::HeaderMap& h = image.Header;
    std::string type;
    if (const std::string* t = h.Find("IMAGETYP")) type = *t;
    else if (const std::string* f = h.Find("FRAMETYP")) type = *f;
    type = ToLowerInvariant(type);
    // The header outranks the name here: a light is turned down even when its file name contains
    // "stacked".
    if (Contains(type, "light") || Contains(type, "snapshot")) return std::nullopt;

    // A listed word matches as a whole word or, when longer than three letters, anywhere in the
    // name. So "dark" is found in "mydark01", while "md" must stand alone and is not found in
    // "cmd_01".
    const auto names = [&](std::initializer_list<std::string_view> list) {
        for (std::string_view w : list) {
            if (std::find(words.begin(), words.end(), w) != words.end()) return true;
            if (w.size() > 3 && Contains(lower, w)) return true;
        }
        return false;
    };
    const bool nameSaysDarkFlat =
        (names({"dark", "darks"}) && names({"flat", "flats"})) ||
        names({"darkflat", "darkflats", "flatdark", "flatdarks", "masterdarkflat", "masterflatdark", "mdf", "mfd"});

    MasterKind kind;
    std::string source;
    // The order decides. The combined kind is tested first, because its text also contains "dark"
    // and "flat" and would stop at a plain test. The name can refine the type: IMAGETYP "Dark"
    // with the name "MasterDarkFlat" gives a dark flat from the file name. After that the header
    // goes before the name.
    if (Contains(type, "dark") && Contains(type, "flat")) kind = MasterKind::DarkFlat, source = "IMAGETYP";
    else if (nameSaysDarkFlat) kind = MasterKind::DarkFlat, source = "file name";
    else if (Contains(type, "dark")) kind = MasterKind::Dark, source = "IMAGETYP";
    else if (Contains(type, "flat")) kind = MasterKind::Flat, source = "IMAGETYP";
    else if (Contains(type, "bias") || Contains(type, "offset")) kind = MasterKind::Bias, source = "IMAGETYP";
    else if (names({"dark", "masterdark", "md"})) kind = MasterKind::Dark, source = "file name";
    else if (names({"flat", "masterflat", "mf"})) kind = MasterKind::Flat, source = "file name";
    else if (names({"bias", "masterbias", "offset", "mb"})) kind = MasterKind::Bias, source = "file name";
    else return std::nullopt;

    double stackCount = 0;
    // The first key with a readable number wins: STACKCNT 1 followed by NCOMBINE 20 leaves 1. A
    // value that is not a number is passed over.
    for (const char* key : {"STACKCNT", "NCOMBINE", "NFRAMES", "NUMEXP"}) {
        const std::string* v = h.Find(key);
        if (!v) continue;
        if (auto n = engine::core::ParseDouble(*v)) {
            stackCount = *n;
            break;
        }
    }
    // A kind alone is not enough: "Dark_300s_001" of type "Dark" without counts is dropped, while
    // NCOMBINE 20 in its header makes it a master.
    const bool master = Contains(type, "master") ||
                        names({"master", "masterdark", "masterflat", "masterdarkflat", "masterflatdark", "masterbias",
                               "stacked", "stack", "integration", "integrated", "md", "mf", "mdf", "mfd", "mb"}) ||
                        stackCount >= 2;
    if (!master) return std::nullopt;
    const std::string kindText =
        kind == MasterKind::DarkFlat ? std::string("dark flat") : ToLowerInvariant(MasterKindName(kind));
    return FoundMaster{path, kind, kindText + " from " + source};
}

}  // namespace halvora::app
