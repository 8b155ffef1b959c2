// The data the sky overlay draws over the picture on screen: the catalogue placed by the shown
// solution, the detected-star marks in full-frame pixels, and the filter that keeps only the
// catalogue objects that stand out in the preview.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "catalog/SkyAnnotations.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "viewmodels/FrameViewer.h"

namespace halvora::app {

using engine::catalog::SkyAnnotations;
using engine::solve::PlateSolution;

namespace {

// Upper limit on marks: of 5000 detected stars the 3000 brightest are kept.
constexpr size_t kMostDetectedMarks = 3000;

// The detected stars of a frame, brightest first, in full-frame pixels.
std::vector<engine::catalog::PixelPoint> DetectedMarks(const engine::FrameResult& result) {
    // A result without a bin (zero) counts as unbinned, so the positions below pass through
    // unchanged.
    const double bin = result.AnalysisBin > 0 ? result.AnalysisBin : 1;
    std::vector<size_t> order(result.Stars.size());
    // Indices are sorted instead of the stars, as the result is read only here. The stable sort
    // leaves stars of equal flux in their detected order.
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return result.Stars[a].Flux > result.Stars[b].Flux; });
    if (order.size() > kMostDetectedMarks) order.resize(kMostDetectedMarks);
    std::vector<engine::catalog::PixelPoint> marks;
    marks.reserve(order.size());
    // Whole numbers are pixel centres, hence the half-pixel shifts. With bin 2, star x 10 becomes
    // 10.5 * 2 - 0.5 = 20.5, the middle of full-frame pixels 20 and 21.
    for (size_t i : order)
        marks.push_back({(result.Stars[i].X + 0.5) * bin - 0.5, (result.Stars[i].Y + 0.5) * bin - 0.5});
    return marks;
}

}  // namespace

SkyAnnotations FrameViewer::BuildSky(const PlateSolution& solution) const {
    const auto row = screening_.SelectedRow();
    // Null for a stack picture or without a selection. There are then no star marks, and the
    // visibility filter below is skipped.
    const engine::FrameResult* frame = host_->StackPictureShown() || !row ? nullptr : &row->Result();
    const std::vector<engine::catalog::PixelPoint> detected =
        frame ? DetectedMarks(*frame) : std::vector<engine::catalog::PixelPoint>{};
    SkyAnnotations built = SkyAnnotations::Build(solution, nullptr, &detected);
    const auto& grey = skyLuminance_;
    // The luminance must come from the very frame on screen. While it still belongs to another
    // path, all catalogue objects are returned unfiltered.
    if (!skyVisibleOnly_ || !frame || !grey || grey->Path != frame->Path || grey->PreviewWidth <= 0 ||
        built.SensorWidth <= 0)
        return built;
    const double c = std::max(1, skyBin_);
    // How much the preview was reduced beyond the analysis bin. A 6000 wide sensor with bin 2 and
    // a 1500 wide preview gives 2, and with an Image.Reduction of 2 the scale is 1 / 4 / 2 =
    // 0.125.
    const double d = std::max(1.0, std::nearbyint(built.SensorWidth / c / grey->PreviewWidth));
    const double scale = 1.0 / (c * d) / std::max(1, grey->Image.Reduction);
    const std::vector<bool> visible =
        engine::catalog::DsoVisibility::Visible(grey->Image, built.Objects, built.SensorHeight, scale);
    std::vector<engine::catalog::DsoMark> kept;
    // An object without an entry in the visibility list is dropped like one that does not stand
    // out.
    for (size_t i = 0; i < built.Objects.size(); ++i)
        if (i < visible.size() && visible[i]) kept.push_back(built.Objects[i]);
    return built.WithObjects(std::move(kept));
}

void FrameViewer::UpdateSkyOverlay() {
    const std::optional<PlateSolution> solution = host_->ShownSolution();
    const auto row = screening_.SelectedRow();
    // Set before BuildSky runs, which reads skyBin_ for its scale.
    SetSkyBin(host_->StackPictureShown() || !row ? 1 : std::max(1, row->Result().AnalysisBin));
    std::shared_ptr<const SkyAnnotations> data;
    if (showSky_ && !isShowingReference_ && solution && solution->HasWcs())
        data = std::make_shared<const SkyAnnotations>(BuildSky(*solution));
    SetSkyAnnotationData(std::move(data));
    // Follows the solution alone, so it stays true while the overlay is switched off or the
    // reference is shown.
    SetHasSkyData(solution && solution->HasWcs());
}

}  // namespace halvora::app
