/*
 * Builds a FITS header from a plate solution and writes it to disk, and words a solution or a
 * stack failure for the screen. The header grows card by card: WcsHeader sends each keyword and
 * value through Card, which ends in Pad, so every card starts at a multiple of 80 characters.
 * WriteWcsFile composes the whole text before the file is touched, so a refused card leaves the
 * target as it was. Nothing is kept here between calls.
 */
#include "app/stacking/SolutionTexts.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Invariant.h"
#include "solve/PlateSolver.h"
#include "shell/TemporaryFolder.h"

namespace halvora::app {

namespace {

using engine::core::FormatFixed;
using engine::core::FormatShortest;
using engine::core::ParseDouble;

// 36 cards of 80 characters fill one block of 2880, so a card never straddles two blocks.
constexpr size_t kCard = 80;
constexpr size_t kBlock = 2880;

std::string TemporaryPath() {
    // Trailing slashes go so that ExplainStackError can append exactly one when it looks for this
    // folder in a message. The size test keeps a bare root from becoming empty.
    std::string path = TemporaryFolder::Current().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// WcsHeader also calls this directly for COMMENT and END, which carry no "= " and no value field.
std::string SolutionTexts::Pad(std::string text) {
    text.resize(kCard, ' ');  // pads, or cuts what would run past column 80
    return text;
}

std::string SolutionTexts::Card(std::string_view keyword, const std::string& value, std::string_view comment) {
    if (keyword.size() > 8)
        throw engine::ArgumentError("The keyword " + std::string(keyword) + " is longer than a FITS card allows.");
    // The text alone decides the form: whatever ParseDouble accepts is written bare, so a string
    // that reads as a number comes out as one.
    const std::optional<double> number = ParseDouble(value);
    if (number && !std::isfinite(*number))
        throw engine::ArgumentError("The value of " + std::string(keyword) + " is not a finite number.");
    std::string card(keyword);
    card.resize(8, ' ');
    card += "= ";
    const bool bare = value == "T" || value == "F" || number.has_value();
    std::string field;
    if (bare) {
        field = value;
    } else {
        // A quote inside a FITS string is written twice.
        field = "'";
        for (char c : value) field += c == '\'' ? std::string("''") : std::string(1, c);
        field += "'";
    }
    // Padding goes before a bare value, which then ends in column 30 (8 for the keyword, 2 for "=
    // ", 20 for the field), and after the closing quote of a string. For NAXIS, "0" gets 19 spaces
    // in front. A field of 20 characters or more goes in unchanged and pushes the comment to the
    // right.
    if (field.size() < 20) field.insert(bare ? 0 : field.size(), 20 - field.size(), ' ');
    card += field;
    if (!comment.empty()) {
        card += " / ";
        card += comment;
    }
    return Pad(std::move(card));
}

std::string SolutionTexts::WcsHeader(const engine::solve::PlateSolution& solution, bool picture) {
    std::vector<std::pair<std::string, std::string>> cards = solution.ToFitsWcsCards(1);
    if (picture) {
        // The sign changes in this local list, so the solution itself stays as it was. A value
        // that does not parse as a number is left alone.
        for (auto& [keyword, value] : cards) {
            if (keyword != "CD1_2" && keyword != "CD2_2") continue;
            if (const auto number = ParseDouble(value)) value = FormatShortest(-*number);
        }
    }
    std::string text;
    // FITS wants SIMPLE first and END last, so a new card belongs between them.
    text += Card("SIMPLE", "T", "file does conform to FITS standard");
    text += Card("BITPIX", "8");
    text += Card("NAXIS", "0", "no data");
    text += Card("EXTEND", "T");
    for (const auto& [keyword, value] : cards) text += Card(keyword, value);
    text += Card("IMAGEW", std::to_string(solution.SensorWidth), "image width, pixels");
    text += Card("IMAGEH", std::to_string(solution.SensorHeight), "image height, pixels");
    text += Pad("COMMENT solved by Orvella");
    text += Pad("END");
    // Rounds up to whole blocks with spaces after END: 37 cards are 2960 characters and become
    // 5760, while exactly 2880 stay 2880.
    text.resize((text.size() + kBlock - 1) / kBlock * kBlock, ' ');
    return text;
}

void SolutionTexts::WriteWcsFile(const std::filesystem::path& path, const engine::solve::PlateSolution& solution,
                                 bool picture) {
    // Never in place: a failed write leaves the earlier file whole.
    engine::core::WriteFileAtomically(path, WcsHeader(solution, picture));
}

QString SolutionTexts::Describe(const engine::solve::PlateSolution& solution) {
    // The inner fmod keeps the sign of its input; adding 24 and taking it again brings negatives
    // into 0 to 24. An RA of -15° gives -1, then 23 hours. The rotation below is wrapped the same
    // way.
    const double hours = std::fmod(std::fmod(solution.RaDeg / 15.0, 24.0) + 24.0, 24.0);
    const double rotation = std::fmod(std::fmod(solution.RotationDeg, 360.0) + 360.0, 360.0);
    QString orientation;
    // Angles within half a degree of upright, on either side of the wrap, would otherwise read as
    // 0°.
    if (rotation < 0.5 || rotation > 359.5)
        orientation = QStringLiteral("north is up");
    else if (rotation <= 180)
        orientation = QStringLiteral("north is %1° clockwise from up").arg(QString::fromStdString(FormatFixed(rotation, 0)));
    else
        orientation = QStringLiteral("north is %1° counter-clockwise from up")
                          .arg(QString::fromStdString(FormatFixed(360.0 - rotation, 0)));

    const double wholeHours = std::floor(hours);
    // Minutes are cut, not rounded, so they never show as 60: 83.82° is 5.588 h and reads 05h 35m.
    const int minutes = int((hours - wholeHours) * 60.0);
    // The sign is taken from DecDeg when the text is put together, so -0.5° still reads −00° 30′
    // although its whole degrees are zero.
    const double dec = std::abs(solution.DecDeg);
    const double wholeDegrees = std::floor(dec);
    const int arcminutes = int((dec - wholeDegrees) * 60.0);
    const auto two = [](double v) { return QStringLiteral("%1").arg(int(v), 2, 10, QLatin1Char('0')); };
    const auto tenth = [](double v) { return QString::fromStdString(FormatFixed(v, 1)); };
    return QStringLiteral("RA ") + two(wholeHours) + QStringLiteral("h ") + two(minutes) + QStringLiteral("m, Dec ") +
           (solution.DecDeg < 0 ? QStringLiteral("\u2212") : QStringLiteral("+")) + two(wholeDegrees) +
           QStringLiteral("° ") + two(arcminutes) + QStringLiteral("′ · field ") + tenth(solution.FovWidthDeg) +
           QStringLiteral("° × ") + tenth(solution.FovHeightDeg) + QStringLiteral("° · ") +
           tenth(solution.PixelScaleArcsec) + QStringLiteral("″/px · ") + orientation + QStringLiteral(" · ") +
           QString::number(solution.Matched) + QStringLiteral(" stars matched");
}

int64_t SolutionTexts::ScratchBytes(const engine::FrameResult& result, int frames) {
    const int64_t planes = result.AnalysisBin > 1 ? 3 : 1;  // a colour-filter frame is debayered
    // Four bytes per sample, multiplied in 64 bits because the product soon passes 32. With one
    // plane of 6000 × 4000, a frame takes 96,000,000 bytes: 22 frames give 0, and 23 give
    // 2,208,000,000.
    const int64_t bytes = int64_t(frames) * planes * int64_t(result.Width) * int64_t(result.Height) * 4;
    return bytes > (int64_t(1) << 31) ? bytes : 0;
}

// A null pointer throws nothing here and leaves the message empty before the out-of-space test.
QString SolutionTexts::ExplainStackError(const std::exception_ptr& error) {
    QString message;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("The stack failed.");
    }
    // The temporary folder is named only when it is what ran out of room: a failed write that names
    // a file elsewhere (the stacks' own folder on a full disk) says so by itself.
    const QString temporary = QString::fromStdString(TemporaryPath());
    // A message without any slash names no path, so it does not count as elsewhere. The added
    // slash keeps /tmp from matching /tmpdata/x.
    const bool elsewhere = message.contains(QLatin1Char('/')) && !message.contains(temporary + QLatin1Char('/'));
    if (TemporaryFolder::IsOutOfSpace(error) && !elsewhere)
        message += QStringLiteral(" The temporary folder (") + temporary +
                   QStringLiteral(") is out of room (on many Linux systems /tmp is in memory): choose another one below.");
    return message;
}

}  // namespace halvora::app
