#pragma once
// Texts made from a sky solution and a stack's needs: the ".wcs" header other astronomy programs
// read, the one-line description of a solution, the scratch space of a stack and the message of a
// failed one.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <QString>

#include "measure/FrameResult.h"
#include "solve/PlateSolution.h"

namespace halvora::app {

class SolutionTexts {
public:
    // The FITS header of the solution as 80-character cards, padded to a multiple of 2880. A
    // picture's rows run top-down, so its CD1_2 and CD2_2 change sign.
    static std::string WcsHeader(const engine::solve::PlateSolution& solution, bool picture);
    // One card of a ".wcs" header, padded or cut to 80 characters: a number, "T" or "F" right-aligned
    // in 20 characters, any other value quoted (single quotes doubled) and left-aligned. Throws
    // ArgumentError for a keyword over 8 characters or a number that is not finite.
    static std::string Card(std::string_view keyword, const std::string& value, std::string_view comment = {});
    static std::string Pad(std::string text);
    // Writes WcsHeader so that the target is either the old file or the whole new one. Throws IoError,
    // or ArgumentError for a card it refuses.
    static void WriteWcsFile(const std::filesystem::path& path, const engine::solve::PlateSolution& solution,
                             bool picture);
    // "RA 05h 35m, Dec −05° 23′ · field 1.2° × 0.8° · 1.5″/px · north is up · 120 stars matched"
    static QString Describe(const engine::solve::PlateSolution& solution);
    // Scratch bytes a GPU stack of `frames` such frames needs; 0 when it fits in 2 GiB.
    static int64_t ScratchBytes(const engine::FrameResult& result, int frames);
    // A failed stack's message; an out-of-space failure also names the temporary folder.
    static QString ExplainStackError(const std::exception_ptr& error);
};

}  // namespace halvora::app
