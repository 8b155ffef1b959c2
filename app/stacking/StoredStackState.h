#pragma once
// The state of stored stacks on screen and their comparison: the picture cache, sky solutions, the
// set last shown per session, the alignments, the blink timer, the split view, the difference
// picture and the colour picture on show. The stacking view model keeps it; the window's stored
// stack, comparison and colour parts read and change it. Everything here changes on the UI thread
// except the alignment cache.
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <QColor>
#include <QImage>
#include <QString>
#include <QTimer>

#include "core/Error.h"
#include "shell/Command.h"
#include "solve/PlateSolution.h"
#include "base/SettingsJson.h"
#include "shell/WorkerFailure.h"
#include "stores/FilterTypeStore.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StackViews.h"
#include "app/stacking/StoredStackPictures.h"

namespace halvora::app {

struct StoredStackState {
    StackPictureCache<QImage> Pictures;
    std::unordered_map<std::string, std::optional<engine::solve::PlateSolution>> Solutions;
    // The set last shown, by the session's stack key.
    std::unordered_map<std::string, int> LastSet;
    std::shared_ptr<StackAlignmentCache> Alignments = std::make_shared<StackAlignmentCache>();

    bool CanCompare = false;
    QString Comparison;
    bool Comparing = false;

    std::unique_ptr<QTimer> BlinkTimer;
    std::string BlinkKey;

    QImage SplitSource;
    QString SplitLeft, SplitRight;
    QColor SplitLeftBrush, SplitRightBrush;
    double SplitPosition = 0.5;

    // The last difference picture, the pair of sets it was made of, its explanation, the stack
    // picture it stands in for while on show.
    QImage Difference;
    int DifferenceA = -1, DifferenceB = -1;
    QString DifferenceNote;
    QImage StackUnderDifference;
    bool DiffShown = false;

    // Colour pictures: the remembered filter types, a run under way, the picture on screen and
    // its sky solution.
    std::unique_ptr<FilterTypeStore> FilterTypes;
    bool MakingColour = false;
    std::shared_ptr<const ColourPicture> CurrentColour;
    // The star SNR of a colour picture's planes, measured once for the statistics table.
    std::weak_ptr<const ColourPicture> SnrPicture;
    std::array<double, 3> ColourSnr{};
    std::optional<engine::solve::PlateSolution> ColourSolution;

    // A recent stack opened on its own, with no scanned session behind it.
    bool Standalone = false;
    // The list facts of each stored stack, with the creation time they were read for.
    std::unordered_map<std::string, std::pair<DateTime, StackFactsText>> Facts;

    std::unique_ptr<Command> CompareCommand, OpenComparisonCommand, BlinkCommand, SplitCommand, DiffCommand,
        SwapCommand, ShowCommand;
};

// The sentence of what a worker threw while reading stacks (input/output, invalid data, not
// supported); none for anything else.
inline std::optional<std::string> ReadingFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(WorkerFailure(failure));
    } catch (const engine::IoError& e) {
        return std::string(e.what());
    } catch (const engine::InvalidDataError& e) {
        return std::string(e.what());
    } catch (const engine::NotSupportedError& e) {
        return std::string(e.what());
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace halvora::app
