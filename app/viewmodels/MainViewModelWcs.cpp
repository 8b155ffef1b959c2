// The sky solution of what is on screen, written as a ".wcs" header file that other astronomy
// programs read, and the one-line description of a solution.
#include <filesystem>
#include <optional>

#include "core/Error.h"
#include "frames/FitsReader.h"
#include "solve/PlateSolution.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/SolutionTexts.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

// The solution a stored stack carries in its own header (cut to the stack's size), if any.
std::optional<engine::solve::PlateSolution> StackSolution(MainViewModel& model) {
    const StackingSession& s = model.Stacking();
    StackStore* store = model.Stacks();
    if (!store || s.ShownKey.empty()) return std::nullopt;
    const std::optional<StackEntry> entry = store->Find(s.ShownKey);
    if (!entry) return std::nullopt;
    try {
        const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(entry->Path);
        return engine::solve::PlateSolution::FromFitsHeader(header.Header, header.Width, header.Height);
    } catch (const std::exception&) {
        return std::nullopt;  // a stack file gone or unreadable has no solution to save
    }
}

}  // namespace

QString MainViewModel::DescribeSolution(const engine::solve::PlateSolution& solution) {
    return SolutionTexts::Describe(solution);
}

void MainViewModel::SaveWcsFile(const QString& path) {
    std::optional<engine::solve::PlateSolution> solution;
    bool picture = false;
    if (StackShown()) {
        solution = StackSolution(*this);
    } else if (selectedRow_ && selectedRow_->Result().Plate) {
        solution = *selectedRow_->Result().Plate;
        // A picture's rows run top-down, unlike a frame's.
        picture = engine::FitsReader::IsPicture(selectedRow_->Result().Path);
    }
    if (!solution || !solution->HasWcs()) {
        SetStatus(QStringLiteral("There is no sky solution to save for this picture."), true);
        return;
    }
    const fs::path target = path.toStdString();
    try {
        SolutionTexts::WriteWcsFile(target, *solution, picture);
    } catch (const engine::IoError& e) {
        SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    } catch (const fs::filesystem_error& e) {
        SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    } catch (const engine::ArgumentError& e) {
        // A card the format cannot hold: nothing is written.
        SetStatus(QStringLiteral("Could not save the solution: ") + QString::fromUtf8(e.what()), true);
        return;
    }
    SetStatus(QStringLiteral("Sky solution saved as ") + QString::fromStdString(target.filename().string()) +
                  (picture ? QStringLiteral(" (pixel (1,1) is the picture's top-left).") : QStringLiteral(".")),
              false);
}

}  // namespace halvora::app
