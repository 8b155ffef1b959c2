// The mosaic view model: options, stitching, the preview picture, saving, recipes and the
// hand-offs to the editor and to a workflow step.
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "app/edit/EditorSource.h"
#include "app/export/StackImageWriter.h"
#include "app/mosaic/MosaicViewModel.h"
#include "core/Error.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/MosaicSkyFit.h"
#include "engine/edit/TiffWriter.h"
#include "frames/TiffReader.h"
#include "engine/stacking/FitsWriter.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

using engine::stacking::GradientMethod;
using engine::stacking::MosaicOptions;
using engine::stacking::MosaicPanel;
using engine::stacking::MosaicProjection;
using engine::stacking::MosaicStitcher;
using PanelPtr = std::shared_ptr<MosaicPanel>;

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4,
// where std::round would give 3 and 4.
double HalfEven(double v) { return std::nearbyint(v); }

// Writing goes to a part file first, so a failure while writing leaves the old target as it was.
// Both paths have to be on one file system for the rename, which holds because callers form the
// part name by adding a suffix to the target. When the rename fails, the part file is removed and
// the job ends with an IoError.
void MoveOver(const std::filesystem::path& part, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        throw engine::IoError("Could not move the saved picture into place: " + ec.message());
    }
}

}  // namespace

// Reads UI properties, so workers call it inside OnUi. The ranges are enforced here: a feather of
// 18 percent becomes 0.18, 60 is held at 0.45 and 1 is raised to 0.03.
MosaicOptions MosaicViewModel::BuildOptions() const {
    MosaicOptions o;
    o.Projection = ProjectionIndex_ == 1 ? MosaicProjection::Stereographic : MosaicProjection::GnomonicTan;
    // An index other than 1 or 2, including -1 for no selection, means full scale.
    // ApplyRecipeOptions maps the factors back to indexes, so a new step has to be added in both
    // places.
    o.ScaleFactor = ScaleIndex_ == 1 ? 0.75 : ScaleIndex_ == 2 ? 0.5 : 1.0;
    o.FeatherFraction = std::clamp(FeatherPercent_ / 100, 0.03, 0.45);
    o.EdgeCropFraction = std::clamp(EdgeCropPercent_ / 100, 0.0, 0.2);
    o.EqualizeBackground = EqualizeBackground_;
    o.MultiBandBlend = MultiBandBlend_;
    o.FlattenPanelsFirst = FlattenPanelsFirst_;
    o.EqualizePanelFrameCounts = EqualizePanelFrameCounts_;
    o.PanelGradientDivide = PanelGradientDivide_;
    o.PanelGradientLocal = PanelGradientLocal_;
    o.MaxOutputDimension = std::clamp(MaxDimension_, 2048, 20000);
    o.PanelGradientMethod = PanelGradientMethodIndex_ == 1   ? GradientMethod::Ai
                            : PanelGradientMethodIndex_ == 2 ? GradientMethod::SampleFree
                                                             : GradientMethod::BuiltIn;
    // Index 2 allows degrees up to 6 and the other methods up to 4, so a degree of 5 stays 5 for
    // the first and becomes 4 for the rest. Rounding comes before the clamp: 0.4 becomes 0 and is
    // then raised to 1.
    const double max = PanelGradientMethodIndex_ == 2 ? 6 : 4;
    o.PanelGradientDegree = int32_t(std::clamp(HalfEven(PanelGradientDegree_), 1.0, max));
    o.PanelGradientSmoothing = std::clamp(PanelGradientSmoothing_, 0.0, 1.0);
    // Has a value from the time a recipe with trims is applied until a stitch succeeds. SaveRecipe
    // calls this method too, but replaces the field with trims exported from the panels.
    o.PanelTrims = pendingRecipeTrims_;
    return o;
}

void MosaicViewModel::ApplyRecipeOptions(const MosaicRecipe& recipe) {
    // An empty id becomes no id, so that SaveRecipe makes a new one instead of storing under an
    // empty one.
    recipeId_ = recipe.Id.empty() ? std::nullopt : std::optional<std::string>(recipe.Id);
    pendingRecipeTrims_ = recipe.Options.PanelTrims;
    const MosaicOptions& o = recipe.Options;
    SetProjectionIndex(o.Projection == MosaicProjection::Stereographic ? 1 : 0);
    // The limits lie between the steps of BuildOptions, so a factor that is slightly off still
    // finds its step: 0.5 gives 2, 0.75 gives 1 and 1.0 gives 0. Other factors are not kept: 0.6
    // gives index 1 and is stitched as 0.75.
    SetScaleIndex(o.ScaleFactor <= 0.55 ? 2 : o.ScaleFactor <= 0.85 ? 1 : 0);
    // The feather is kept to a whole percent and the edge crop to a tenth: 0.184 comes back as 18,
    // while 0.025 becomes 25 and then 2.5.
    SetFeatherPercent(HalfEven(o.FeatherFraction * 100));
    SetEdgeCropPercent(HalfEven(o.EdgeCropFraction * 1000) / 10);
    SetMaxDimension(o.MaxOutputDimension);
    SetFlattenPanelsFirst(o.FlattenPanelsFirst);
    // The method index has a change hook, so it is set before the degree and the other gradient
    // values; the recipe's values then have the last word.
    SetPanelGradientMethodIndex(o.PanelGradientMethod == GradientMethod::Ai           ? 1
                                : o.PanelGradientMethod == GradientMethod::SampleFree ? 2
                                                                                      : 0);
    SetPanelGradientDegree(o.PanelGradientDegree);
    SetPanelGradientDivide(o.PanelGradientDivide);
    SetPanelGradientLocal(o.PanelGradientLocal);
    SetPanelGradientSmoothing(o.PanelGradientSmoothing);
    SetEqualizeBackground(o.EqualizeBackground);
    SetMultiBandBlend(o.MultiBandBlend);
    SetEqualizePanelFrameCounts(o.EqualizePanelFrameCounts);
}

// Uses no member of the view model, so a worker can call it directly. The planes are copied into
// the layer, and the returned pipeline therefore does not depend on the result it was made from.
MosaicViewModel::RenderedPreview MosaicViewModel::RenderPreviewBitmap(
    const PlaneSet& planes, int32_t width, int32_t height, const std::optional<engine::Stretch::Curve>& stretch) {
    engine::edit::LayerPlanes shared;
    for (const auto& p : planes) shared.push_back(std::make_shared<engine::edit::Plane>(p));
    auto layer = std::make_shared<engine::edit::EditLayer>(std::move(shared), width, height, 1800, false);
    auto pipeline = std::make_shared<engine::edit::EditPipeline>(layer);
    pipeline->SetFitFullResolution(true);
    // Trim previews are composed from the cache through the curve fitted at stitch time. Pinning
    // the same curve here keeps the first picture and those previews alike in brightness; with no
    // curve, nothing is pinned.
    if (stretch) pipeline->SetPinnedSkyFit(*stretch);
    return {BitmapOf(pipeline->RenderPreview()), pipeline};
}

// Goes through four stages: note the panels still to be stacked, stack and load them, stitch
// copies of all panels, and publish. The items are touched inside OnUi, while stacking, stitching
// and rendering stay on the worker.
QFuture<void> MosaicViewModel::StitchAsync() {
    return RunJobAsync(QStringLiteral("Stitching mosaic"), [this](JobContext& ctx) {
        // The item is held by a QPointer because it can be deleted while the stacking runs; the
        // source is a copy, so the worker does not have to ask the item for it.
        struct Pending {
            QPointer<MosaicPanelItem> Item;
            MosaicSourceChoice Source;
        };
        std::vector<Pending> pending;
        std::optional<MosaicSourceChoice::FrameCaps> caps;
        bool enough = true;
        ctx.OnUi([&] {
            const auto items = PanelItems();
            if (items.size() < 2) {
                enough = false;
                return;
            }
            for (auto* item : items)
                if (item->Source()) pending.push_back({item, *item->Source()});
            if (!EqualizePanelFrameCounts_ || pending.empty()) return;
            std::vector<std::shared_ptr<const std::map<std::string, int32_t>>> counts;
            for (auto* item : items) {
                // Panels that are already stacked count in the comparison too. Their source was
                // cleared after stacking, so the id leads back to the picker entry and its frame
                // counts.
                std::optional<MosaicSourceChoice> source = item->Source();
                if (!source && item->SourceId())
                    for (const auto* picker : pickerItems_)
                        if (QString::fromStdString(picker->Choice().Id) == *item->SourceId()) {
                            source = picker->Choice();
                            break;
                        }
                if (source && source->GoodFramesByRole) counts.push_back(source->GoodFramesByRole);
            }
            // Filled before the check below, so with equalizing on but fewer than two sets of
            // counts the resolver gets an empty map. With equalizing off it gets no value at all.
            caps.emplace();
            if (counts.size() < 2) return;
            std::map<std::string, std::vector<int32_t>> byRole;
            for (const auto& map : counts)
                for (const auto& [role, n] : *map) {
                    auto& list = byRole[role];
                    // Counts of 0 or 1 are left out, or they would pull the cap down for the whole
                    // mosaic. Counts of 40, 25 and 1 leave 40 and 25 and give a cap of 25; counts
                    // of 40 and 1 leave a single entry, and the role gets no cap.
                    if (n > 1) list.push_back(n);
                }
            for (const auto& [role, list] : byRole)
                if (list.size() >= 2) (*caps)[role] = *std::min_element(list.begin(), list.end());
        });
        // The early return above leaves just the UI step, so the job has to end here itself. It
        // ends without an exception, and the previous result stays.
        if (!enough) return;
        for (size_t k = 0; k < pending.size(); ++k) {
            ctx.ThrowIfStopped();
            const auto& source = pending[k].Source;
            ctx.Text("Stacking panel " + std::to_string(k + 1) + " of " + std::to_string(pending.size()) + ": " +
                     source.Title + "…");
            // Both the holder and the callable inside it can be empty; either case ends the job
            // with an error that names the panel.
            if (!source.ResolvePathAsync || !*source.ResolvePathAsync)
                throw engine::InvalidDataError("There is no way to stack " + source.Title + ".");
            // The call returns the path itself, so it runs to its end on this worker and the
            // panels are stacked one after another.
            const std::string path = (*source.ResolvePathAsync)(ctx.Text, ctx.Stop, caps);
            auto panel = MosaicStitcher::LoadPanelFromFile(path, ctx.Text, source.Title);
            ctx.OnUi([&] {
                // The item may have been removed while its panel was being stacked; the loaded
                // panel is then dropped.
                if (!pending[k].Item) return;
                pending[k].Item->SetPanel(panel);
                // Without a source the item no longer counts as pending, so if this stitch is
                // cancelled or fails later, the next one does not stack the panel again.
                pending[k].Item->SetSource(std::nullopt);
                pending[k].Item->Refresh();
            });
        }
        // The items are read afresh, because the list can have changed during the stacking. Both
        // vectors have the same order, which the write-back below relies on. The stitcher changes
        // the copies while the UI goes on using the originals.
        std::vector<PanelPtr> originals, copies;
        MosaicOptions options;
        ctx.OnUi([&] {
            for (const auto* item : PanelItems()) {
                originals.push_back(item->Panel());
                copies.push_back(std::make_shared<MosaicPanel>(*item->Panel()));
            }
            options = BuildOptions();
        });
        auto result = std::make_shared<Result>(MosaicStitcher::Stitch(copies, options, ctx.Fraction, ctx.Text, ctx.Stop));
        ctx.Text("Rendering auto-stretched mosaic preview…");
        std::shared_ptr<MosaicStitcher::BinnedMosaicPreviewCache> cache;
        if (!result->WarpedPanels.empty())
            cache = std::make_shared<MosaicStitcher::BinnedMosaicPreviewCache>(MosaicStitcher::BuildBinnedPreviewCache(
                result->WarpedPanels, result->Width, result->Height, result->Planes, 1800,
                engine::edit::MosaicPreviewSkyFit));
        std::optional<engine::Stretch::Curve> stretch;
        if (cache && !cache->SkyFits.empty()) stretch = cache->SkyFits.front();
        const RenderedPreview preview = RenderPreviewBitmap(result->Planes, result->Width, result->Height, stretch);
        // The last point at which a cancel keeps the old mosaic on the screen; the next step
        // replaces result, layout and preview together.
        ctx.ThrowIfStopped();
        ctx.OnUi([&] {
            // The stitch ran on copies: the plan and the trims it applied go into the UI's panels,
            // and the warped panels keep their copies for later composing.
            warpedOriginals_.clear();
            for (const auto& w : result->WarpedPanels) {
                // Matched by address, so the order and number of the warped panels do not matter.
                // A panel without a match adds a null entry, which keeps warpedOriginals_ parallel
                // to WarpedPanels.
                PanelPtr original;
                for (size_t i = 0; i < copies.size(); ++i)
                    if (w && w->Panel == copies[i]) original = originals[i];
                warpedOriginals_.push_back(original);
            }
            // Assigns the contents and keeps the objects, so the items, which hold the same
            // pointers, see the new state.
            for (size_t i = 0; i < originals.size(); ++i) *originals[i] = *copies[i];
            if (result->Layout) {
                // The layout is copied and the copy gets the UI's own panels, so that trims
                // exported from it later are those of the panels in the window. If the counts
                // differ, it keeps the panels it came with.
                auto layout = std::make_shared<engine::stacking::MosaicLayout>(*result->Layout);
                if (layout->Panels.size() == originals.size()) layout->Panels = originals;
                result->Layout = layout;
            }
            ApplyStitched(result, originals, cache, preview);
        });
    });
}

// Runs as one step on the UI thread. The pipeline and the result are in place before
// SetPreviewBitmap, which has a change hook, and the computed properties are refreshed after the
// panel items.
void MosaicViewModel::ApplyStitched(const std::shared_ptr<Result>& result, const std::vector<PanelPtr>&,
                                    std::shared_ptr<MosaicStitcher::BinnedMosaicPreviewCache> cache,
                                    const RenderedPreview& preview) {
    fullResOutOfDate_ = false;
    previewCache_ = std::move(cache);
    SetLayout(MosaicLayoutValue(result->Layout));
    previewPipeline_ = preview.Pipeline;
    SetResult(result);
    SetPreviewBitmap(preview.Picture);
    SetViewingLayout(false);
    SetLayoutSummary(QString::fromStdString(result->Summary));
    for (auto* item : PanelItems()) item->Refresh();
    UpdatePanelSeparations();
    RefreshDerived();
    emit LayoutChanged();
    // The panels carry the recipe's trims by now. Left in place, these would go into the options
    // of the next stitch again, whatever had been fine-tuned since.
    pendingRecipeTrims_.reset();
    QString status = QStringLiteral("Mosaic complete: ") + QString::fromStdString(result->Summary) +
                     QStringLiteral(". Click any panel to fine-tune its brightness/tint/saturation in real time, or open in Editor.");
    bool error = false;
    try {
        // The recipe takes its size and summary from the result and its thumbnail from the
        // preview, so both have to be set by now. A failure is caught because the mosaic itself is
        // complete: it stays, and the status line becomes an error.
        SaveRecipe();
    } catch (const std::exception& e) {
        status += QStringLiteral(" The mosaic recipe was not saved: ") + QString::fromUtf8(e.what());
        error = true;
    }
    SetStatus(status, error);
}

QFuture<void> MosaicViewModel::StitchRecipeAsync(const MosaicRecipe& recipe) {
    const auto missing = recipe.MissingPanels();
    QStringList present;
    // An empty path, which SaveRecipe writes for an item without a panel, is not a file and is not
    // loaded.
    for (const auto& p : recipe.Panels)
        if (QFileInfo(QString::fromStdString(p)).isFile()) present.push_back(QString::fromStdString(p));
    if (!missing.empty()) {
        QStringList names;
        for (const auto& m : missing) names.push_back(QString::fromStdString(std::filesystem::path(m).filename().string()));
        const QString text = QString::number(missing.size()) + QStringLiteral(" of the ") +
                             QString::number(recipe.Panels.size()) + QStringLiteral(" panels are not there any more (") +
                             names.join(QStringLiteral(", ")) +
                             QStringLiteral("): add them again, or stitch the ones that are left.");
        // Said after the present panels are loaded, so that the loading job's own lines do not hide it.
        QPointer<MosaicViewModel> self(this);
        return ThenOnUi(AddFilesAsync(present), this, [self, text] {
            if (self) self->SetStatus(text, false);
        });
    }
    // Reached when no panel is missing. With one of five missing, the branch above loads the other
    // four and leaves the stitch to the user.
    QFuture<void> added = AddFilesAsync(present);
    QPointer<MosaicViewModel> self(this);
    return ThenOnUi(added, this, [self] {
        // The count is checked again because a file can exist and still fail to load. The stitch's
        // own future is dropped, so the returned one tells that the stitch was started, not that
        // it is finished.
        if (self && self->panels_->Count() > 1) self->StitchAsync();
    });
}

// Saving

// Written under the very name chosen: FITS, a linear TIFF, JPEG or JPEG XL by the name, and a
// 16-bit TIFF for any other name.
QFuture<void> MosaicViewModel::SaveResultAsync(const QString& path, bool linearTiff) {
    if (!result_) return QtFuture::makeReadyFuture();
    // The job holds its own pointer, so a result that is set meanwhile does not change what is
    // written. The panel count is read here because the job's body runs on a worker.
    const std::shared_ptr<const Result> result = result_;
    const int panelCount = panels_->Count();
    return RunJobAsync(QStringLiteral("Saving mosaic"), [this, result, panelCount, path, linearTiff](JobContext& ctx) {
        QString recipeNote;
        ctx.OnUi([&] {
            // A recipe that cannot be stored does not keep the picture from being saved; the note
            // goes into the final status, which is then shown as an error.
            try {
                SaveRecipe();
            } catch (const std::exception& e) {
                recipeNote = QStringLiteral(" The mosaic recipe was not saved: ") + QString::fromUtf8(e.what());
            }
        });
        const std::filesystem::path target = path.toStdString();
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext == QLatin1String("fits") || ext == QLatin1String("fit") || ext == QLatin1String("fts")) {
            ctx.Text("Writing 32-bit linear FITS mosaic with WCS headers…");
            std::vector<engine::stacking::FitsWriter::CardValue> cards;
            // The plate's own OBJECT card is left out because the mosaic adds one below, and the
            // header should not hold the keyword twice. Without a plate the list has just that one
            // card.
            if (result->Plate)
                for (const auto& card : result->Plate->ToFitsWcsCards(1))
                    if (card.first != "OBJECT") cards.push_back(card);
            cards.emplace_back("OBJECT", "Mosaic (" + std::to_string(panelCount) + " panels)");
            // The writer goes through "<path>.part" and a rename: a failure leaves the old file.
            engine::stacking::FitsWriter::WritePlanes(target, result->Planes, result->Width, result->Height, cards);
        } else if (linearTiff && engine::TiffReader::IsTiff(target)) {
            // The planes go out as floats with no stretch. If IsTiff turns the target down, the
            // linearTiff switch has no effect and the stretched picture is written instead.
            ctx.Text("Writing 32-bit linear TIFF mosaic…");
            engine::edit::LayerPlanes planes;
            for (const auto& p : result->Planes) planes.push_back(std::make_shared<engine::edit::Plane>(p));
            const std::filesystem::path part = target.string() + ".part";
            engine::edit::TiffWriter::WriteFloat(part, planes, result->Width, result->Height);
            // A stop request that arrives during the writing still counts here: the throw comes
            // before the move, so the target keeps its old contents.
            ctx.ThrowIfStopped();
            MoveOver(part, target);
        } else {
            ctx.Text("Stretching and saving 16-bit/8-bit mosaic image…");
            engine::edit::LayerPlanes planes;
            for (const auto& p : result->Planes) planes.push_back(std::make_shared<engine::edit::Plane>(p));
            // This layer and its pipeline belong to the job alone, so the preview's pipeline is
            // not touched from the worker. No curve is pinned, unlike in the preview.
            auto layer = std::make_shared<engine::edit::EditLayer>(std::move(planes), result->Width, result->Height, 1600, false);
            engine::edit::EditPipeline pipeline(layer);
            pipeline.SetFitFullResolution(true);
            const auto image = pipeline.RenderFull(ctx.Fraction, ctx.Stop);
            const std::filesystem::path part = target.string() + ".part";
            // The format is chosen from the target's name, since the path that is written ends in
            // .part.
            if (StackImageWriter::IsJpeg(target)) StackImageWriter::WriteJpeg(image, part);
            else if (StackImageWriter::IsJxl(target)) StackImageWriter::WriteJxl(image, part);
            else engine::edit::TiffWriter::Write(part, image);
            ctx.ThrowIfStopped();
            MoveOver(part, target);
        }
        const QString name = QFileInfo(path).fileName();
        ctx.OnUi([&] { SetStatus(QStringLiteral("Saved mosaic to ") + name + QStringLiteral(".") + recipeNote, !recipeNote.isEmpty()); });
    });
}

// The panel count appears with no name or one name: four panels of M31 give "M31 (4 panels)". Two
// names give "M31 + M33", and three give "M31 + 2 more".
QString MosaicViewModel::RecipeTitle(const QStringList& names, int panelCount) {
    const QString count = QString::number(panelCount);
    if (names.isEmpty()) return QStringLiteral("Mosaic (") + count + QStringLiteral(" panels)");
    if (names.size() == 1) return names[0] + QStringLiteral(" (") + count + QStringLiteral(" panels)");
    if (names.size() == 2) return names[0] + QStringLiteral(" + ") + names[1];
    return names[0] + QStringLiteral(" + ") + QString::number(names.size() - 1) + QStringLiteral(" more");
}

void MosaicViewModel::SaveRecipe() {
    if (workflowCallback_ || !result_ || panels_->Count() < 2) return;
    // Made once and kept, so that the save after a stitch and the later ones from saving or
    // editing go under one id.
    if (!recipeId_) recipeId_ = MosaicRecipes::NewId();
    QStringList names;
    QSet<QString> seen;
    for (const auto* item : PanelItems()) {
        QString name = item->TargetName() ? *item->TargetName() : item->Title();
        name = name.trimmed();
        // Names are compared without regard to case, and the first spelling wins: "M31" and "m31"
        // count as one target.
        if (name.isEmpty() || seen.contains(name.toCaseFolded())) continue;
        seen.insert(name.toCaseFolded());
        names.push_back(name);
    }
    MosaicRecipe recipe;
    recipe.Id = *recipeId_;
    recipe.Title = RecipeTitle(names, panels_->Count()).toStdString();
    recipe.Saved = DateTime::LocalNow();
    // Each item gives one entry, empty if it has no panel, so the paths keep the number and order
    // of the items.
    for (const auto* item : PanelItems()) recipe.Panels.push_back(item->Panel() ? item->Panel()->Path : std::string());
    recipe.Options = BuildOptions();
    // Replaces what BuildOptions took from the pending trims with the trims that the layout's
    // panels have at this moment.
    recipe.Options.PanelTrims = MosaicPanel::ExportPanelTrims(result_->Layout ? result_->Layout->Panels : std::vector<PanelPtr>{});
    recipe.Summary = result_->Summary;
    recipe.Width = result_->Width;
    recipe.Height = result_->Height;
    std::optional<std::vector<uint8_t>> png;
    if (!PreviewBitmap_.IsNull()) {
        const QImage& image = PreviewBitmap_.Image();
        // The longer side is brought down to 480 and a smaller picture is not enlarged: 1920 by
        // 960 gives 0.25 and so 480 by 120 times 2, that is 240. The lower limit of 1 below keeps
        // a very narrow picture from shrinking to zero pixels.
        const double scale = std::min(1.0, 480.0 / std::max(image.width(), image.height()));
        const QImage small = image.scaled(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        png = std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    MosaicRecipes::Save(recipe, png);
}

// Returns no value without a result. In fine-tune mode SaveRecipe returns at once, so the hand-off
// goes on without a stored recipe.
std::optional<EditorSource> MosaicViewModel::CreateEditorSource() {
    if (!result_) return std::nullopt;
    // A recipe that cannot be written stops the hand-off here, before any editor opens.
    SaveRecipe();
    const int n = panels_->Count();
    EditorSource source;
    source.Title = QStringLiteral("Mosaic (") + QString::number(n) + QStringLiteral(" panels)");
    source.Detail = QString::fromStdString(result_->Summary);
    source.FileStem = QStringLiteral("Mosaic_") + QString::number(n) + QStringLiteral("panels");
    // The editor gets copies: whatever it does to its picture, the stitched result, its preview
    // and its fine-tuning stay as they are.
    for (const auto& p : result_->Planes) source.Picture.Planes.push_back(std::make_shared<engine::edit::Plane>(p));
    source.Picture.Width = result_->Width;
    source.Picture.Height = result_->Height;
    source.TemporaryDirectory = temporaryFolder_;
    source.InitialLook = engine::edit::LayerLook::Default(engine::edit::LayerKind::Sky);
    source.FitFullResolution = true;
    if (result_->Plate) source.Plate = std::make_shared<const engine::solve::PlateSolution>(*result_->Plate);
    QStringList inputs;
    for (const auto* item : PanelItems()) inputs.push_back(item->Panel() ? QString::fromStdString(item->Panel()->Path) : QString());
    source.Inputs = std::make_shared<const QStringList>(inputs);
    source.Kind = QStringLiteral("mosaic");
    return source;
}

QFuture<void> MosaicViewModel::ApplyToWorkflowAsync() {
    if (appliedToWorkflow_ || !workflowCallback_ || !result_) return QtFuture::makeReadyFuture();
    QPointer<MosaicViewModel> self(this);
    return ThenOnUi(EnsureFullResolutionTrimAppliedAsync(), this, [self] {
        // The conditions are tested again after the wait, because a second call may have delivered
        // in the meantime. The result is read from the member here and not captured earlier, so
        // the planes are the ones current after the trims were applied.
        if (!self || !self->result_ || self->appliedToWorkflow_) return;
        // Set before the callback runs, so that a call made from inside the callback finds it set
        // and does not deliver again.
        self->appliedToWorkflow_ = true;
        const auto trims = MosaicPanel::ExportPanelTrims(self->result_->Layout ? self->result_->Layout->Panels
                                                                               : std::vector<PanelPtr>{});
        // The planes are passed by reference to the result's own; a callback that needs them later
        // has to copy them.
        self->workflowCallback_(self->result_->Planes, trims);
    });
}

}  // namespace halvora::app
