#pragma once
// File helpers of the account files: whole-file reads that never follow a symlink, and
// replace-by-rename writes whose temporary is created fresh with a given mode.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::app::sync {

// The whole file, a UTF-8 byte-order mark removed; none when it is missing, a symlink, not a
// regular file, larger than `maxBytes` or unreadable.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, size_t maxBytes);

// Writes `text` to "<file>.<pid>.tmp" (created exclusively with `mode`, never through a symlink),
// flushes it and renames it over `file`. Throws IoError naming the file; the old file stays.
void ReplaceFile(const std::filesystem::path& file, std::string_view text, unsigned mode);

}  // namespace halvora::app::sync
