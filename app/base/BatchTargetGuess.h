#pragma once
// The target of a light frame when OBJECT is missing, a placeholder or a bare panel label: read
// from the file name and the folders above it, which observers usually name after the target.
// Pure functions of their text arguments (a relative path is taken from the current directory);
// no file is opened, so any thread may call them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvora::app::sync {

class BatchTargetGuess {
public:
    // OBJECT when it names something, else the guess from the path; "" when nothing is found.
    static std::string ObjectOrGuess(const std::optional<std::string>& object, std::string_view path);
    static std::string TargetForFrame(std::string_view path);
    // The best-scoring path component, or "Unknown".
    static std::string GuessTargetFromPath(std::string_view path);

    // "M31_2", "NGC7000_1-3": a target name with a panel number after its last underscore.
    static bool IsPanelFolder(std::string_view name);
    static bool IsDesignation(std::string_view name);
    // ngc7000_2 → NGC 7000_2; anything else unchanged.
    static std::string NormalisePanelName(std::string_view name);

    // The steps, open for tests.
    static std::pair<std::string, int> ScoreTargetComponent(std::string_view component);
    static std::vector<std::string> PathComponents(std::string_view path);
    static bool IsDateToken(std::string_view text);
    static std::optional<std::string> StripLeadingDate(std::string_view name);
    // nullopt: no DWARF name; "": a DWARF name whose target is a placeholder.
    static std::optional<std::string> DwarfTarget(std::string_view component);
};

}  // namespace halvora::app::sync
