#pragma once
// A stack as a file: the names stack files get and saving a copy of a stack file where the user
// asks. Their header cards are the engine's (StackedFile::Cards, through app/stacking/StackJob.h).
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace halvora::app {

struct SessionGroup;

// Keyword and value text, in writing order; FitsWriter::WritePlanes takes them as they are.
using StackCards = std::vector<std::pair<std::string, std::string>>;

// "Target_Filter_Night" of the session's non-blank values ("stack" when none), blanks, '/' and
// NUL made '_', then the set's file suffix and "_stack.fits": "M_31_Ha_2024-01-05_all_stack.fits".
std::string FriendlyStackName(const SessionGroup& session, int set);

// The file a kept stack of `key` goes to in `folder`: the friendly name when no other stored
// stack uses that path, else "<stem>_2.fits", "_3", … Two sessions that share a friendly name
// (they differ only in camera or exposure) so never share a file. `pathsOfOthers` holds the
// paths of every stored stack under another key.
std::filesystem::path KeptStackPath(const std::filesystem::path& folder, const std::string& friendlyName,
                                    const std::set<std::string>& pathsOfOthers);

// Copies the stack file to `target` through "<target>.part" and a rename. Only FITS names
// (.fits, .fit, .fts, any case) are accepted: the copy is the stack's own bytes. Returns the
// empty text on success, else one sentence saying why nothing was written; an existing file at
// the target stays as it was unless the copy succeeded.
std::string SaveStackCopy(const std::filesystem::path& stackFile, const std::filesystem::path& target);

}  // namespace halvora::app
