#pragma once
// The process-wide plate-solving service: holds the one open star database with its version text,
// solves measured frames, stacked pictures and every frame of a scan still lacking a solve, picks
// isolated stars for the mosaic stitcher, and checks frames' target names against their fields.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "frames/FitsImage.h"
#include "measure/FrameResult.h"
#include "measure/Star.h"
#include "solve/PlateSolution.h"
#include "solve/PlateSolver.h"
#include "solve/SolverDatabaseStore.h"
#include "solve/StarDatabase.h"

namespace halvora::engine::solve {

class PlateSolving {
public:
    // A frame counts as solved with the open database when its PlateVersion is this prefix
    // followed by the database's version text.
    static constexpr const char* kVersionPrefix = "r2 ";

    static bool IsAvailable();
    // The open database, or null; a solve keeps its reference for its whole run, so closing or
    // replacing the database never unmaps it under a running solve.
    static std::shared_ptr<const StarDatabase> Database();
    // "" when none is open, or when the installed database has no version file.
    static std::string DatabaseVersion();

    // Opens the store's "starsolve.ovdb" with its installed version. False (nothing open) when the
    // file is missing, unreadable or not a star database.
    static bool Load(const SolverDatabaseStore& store);
    // Opens a database file; its version text is "file epoch <epoch> stars <count>".
    static bool LoadFile(const std::filesystem::path& path);
    static void Close();

    static void Solve(FrameResult& frame, const FitsImage* image);
    // `report`, when given, says why no solution was found (Unusable without a database).
    static std::optional<PlateSolution> SolvePicture(const std::vector<std::vector<float>>& planes, int width,
                                                     int height, SolveReport* report = nullptr);
    static std::vector<Star> ExtractIsolatedStars(const std::vector<std::vector<float>>& planes, int width,
                                                  int height, int maxStars);
    // Solves, with one worker fewer than the processors, every light frame with at least 6 stars
    // whose plate was not made with the open database. Returns how many got a plate. Throws
    // CancelledError when stopped; frames already solved keep their plates.
    static int SolveMissing(const std::vector<std::shared_ptr<FrameResult>>& frames, std::stop_token stop = {},
                            const std::function<void(int)>& progress = {});
    // Appends a warning to solved light frames whose OBJECT names a target outside the field, or
    // that have no name while showing a known object.
    static void ApplyTargetChecks(const std::vector<std::shared_ptr<FrameResult>>& frames);

    static std::optional<Solution> SolveFromPixels(const std::shared_ptr<const StarDatabase>& database,
                                                   const FitsImage& image, SolveReport* report = nullptr);
    // `report`, when given, sums the attempts' patterns and work and says why none solved; each
    // attempt has `budgetMs` of work.
    static std::optional<Solution> SolveFromPixels(const std::shared_ptr<const StarDatabase>& database,
                                                   std::span<const uint16_t> pixels, int width, int height,
                                                   SolveReport* report = nullptr, double budgetMs = 1500);
    // SolvePicture's levelling and solve, with the database given and the solver's report.
    static std::optional<Solution> SolvePlanes(const std::shared_ptr<const StarDatabase>& database,
                                               const std::vector<std::vector<float>>& planes, int width, int height,
                                               SolveReport* report = nullptr, double budgetMs = 1500);
    static std::vector<uint16_t> Bin2(std::span<const uint16_t> pixels, int width, int height);

    // The solution record of a solver result for a sensorWidth × sensorHeight picture.
    static PlateSolution ToPlate(const Solution& solution, int sensorWidth, int sensorHeight);
    // Whether `frame` still needs a solve with the database of `version`.
    static bool NeedsSolve(const FrameResult& frame, const std::string& version);

    // Pixel sizes of the levels SolveFromPixels tries: the full size, then 2 × 2 and 4 × 4 binned
    // while the short side halved stays at least 400.
    static std::vector<std::pair<int, int>> PixelLevels(int width, int height);
};

}  // namespace halvora::engine::solve
