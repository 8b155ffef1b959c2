// The edit history: steps, what of their pictures is kept, rebuilding from kept neighbours.
#include <set>

#include "app/edit/EditorViewModel.h"

namespace halvora::app {

using engine::edit::EditLayer;
using engine::edit::LayerPlanes;

// Copies the layer pointers, not the pixels, so steps that change just the looks share one
// picture. The looks, the origin of the stars and the opening geometry are stored by value,
// because GoTo has to bring them back along with the layers.
EditorViewModel::StatePtr EditorViewModel::Capture(const QString& label, const std::optional<QString>& key) const {
    auto step = std::make_shared<EditState>();
    step->Label = label;
    step->Key = key;
    step->Time = Now();
    step->Picture = pipeline_->SkyLayer();
    step->Stars = pipeline_->StarsLayer();
    step->StarsFromThis = starsFromThis_;
    step->StarsFrom = StarsFrom_;
    step->StepLooks = looks_;
    step->OpeningGeometry = openingGeometry_;
    return step;
}

// Returns null while no valid opening index is set, so callers have to test the result.
EditorViewModel::StatePtr EditorViewModel::OpeningStep() const {
    if (openingIndex_ < 0 || openingIndex_ >= int(history_.size())) return nullptr;
    return history_[size_t(openingIndex_)];
}

void EditorViewModel::Record(const QString& label, const std::optional<QString>& key) {
    // A new step after an undo discards the undone ones: with five steps and the third on screen
    // (index 2), the list is cut to three and the new step becomes index 3.
    if (historyIndex_ < int(history_.size()) - 1) history_.resize(size_t(historyIndex_) + 1);
    StatePtr step = Capture(label, key);
    // Compared before the push, while back() is still the step that was on screen. Equal pointers
    // mean that the step changed no pixels, which later lets Chain walk across it.
    step->SameLayers = !history_.empty() && history_.back()->Picture == step->Picture &&
                       history_.back()->Stars == step->Stars;
    history_.push_back(step);
    historyIndex_ = int(history_.size()) - 1;
    // Has to follow the update of historyIndex_, since the step at that index is one whose picture
    // is kept.
    ReleaseOldPictures();
    RefreshHistory();
    // "At step N: …" said where an undo or a click in the history left the picture; a new step
    // moves it on, so that line would now be wrong. A tool's own closing line stays.
    // The property alone: this is no closing line, so a running step's reports still land.
    if (Status().startsWith(QStringLiteral("At step "))) {
        SetStatus(QString());
        SetStatusIsError(false);
    }
}

// Records a stroke together with its patch, whose before and after pixels let Rebuild replay or
// take back the stroke without a full picture for the step.
void EditorViewModel::RecordStamp(const QString& label, const engine::edit::StampPatch& patch, bool onStars) {
    Record(label, std::nullopt);
    const StatePtr& step = history_.back();
    step->Stamp = patch;
    step->StampOnStars = onStars;
    // Record saw the same layer pointer as before and took the step for unchanged; the stroke did
    // change the pixels, so the flag is taken back.
    step->SameLayers = false;
    // The stroke painted this layer object in place: every other step holding it no longer
    // holds the pixels it showed.
    const LayerPtr painted = onStars ? step->Stars : step->Picture;
    for (const StatePtr& other : history_) {
        if (other == step || !painted) continue;
        if (other->Picture == painted || other->Stars == painted) {
            // Both pointers go, even if just one layer was painted, because a set Picture marks a
            // step as complete. Rebuild restores the two together.
            other->Picture.reset();
            other->Stars.reset();
        }
    }
    // Record has already refreshed the list, but the loop above has since dropped pictures, so the
    // rows' availability is worked out again.
    RefreshHistory();
}

void EditorViewModel::ReleaseOldPictures() {
    using Pair = std::pair<const EditLayer*, const EditLayer*>;
    // Keyed by the pair of layers and not by step, so that any number of look steps on one picture
    // use up a single place.
    std::set<Pair> keep;
    auto pairOf = [](const StatePtr& s) { return Pair(s->Picture.get(), s->Stars.get()); };
    if (const StatePtr opening = OpeningStep()) keep.insert(pairOf(opening));
    keep.insert(pairOf(history_[size_t(historyIndex_)]));
    int added = 0;
    // Besides the opening and current pictures, the two newest other pairs are kept, four at most.
    // Stamp steps take no place here, as their pixels can be replayed from the patches when a
    // neighbour still has its picture.
    for (int i = int(history_.size()) - 1; i > openingIndex_ && added < 2; --i) {
        const StatePtr& s = history_[size_t(i)];
        if (!s->Picture || s->Stamp || keep.count(pairOf(s))) continue;
        keep.insert(pairOf(s));
        ++added;
    }
    for (const StatePtr& s : history_) {
        if (s->Picture && !keep.count(pairOf(s))) {
            s->Picture.reset();
            s->Stars.reset();
        }
    }
}

// Finds the step from which the target's pixels can be derived. Suppose step 4 is a stroke painted
// over the layer of step 3: step 3 has lost its picture and is no stamp, so the downward walk
// stops at once. The upward walk then finds step 4 with its picture, and the stroke has to be
// taken back.
EditorViewModel::ChainResult EditorViewModel::Chain(int target) const {
    for (int i = target; i >= 0; --i) {
        const StatePtr& s = history_[size_t(i)];
        if (s->Picture) return {true, i, true};
        if (s->Stamp || s->SameLayers) continue;
        break;
    }
    for (int j = target + 1; j < int(history_.size()); ++j) {
        const StatePtr& s = history_[size_t(j)];
        // A step that is neither a stamp nor a repeat of the same layers replaced the picture, so
        // nothing after it can lead back to the target.
        if (!s->Stamp && !s->SameLayers) break;
        if (s->Picture) return {true, j, false};
    }
    return {};
}

// Leaves the history as it is and returns the layers; GoTo stores them in the step.
EditorViewModel::Rebuilt EditorViewModel::Rebuild(int target) const {
    const ChainResult chain = Chain(target);
    if (!chain.Found) return {};
    const StatePtr& source = history_[size_t(chain.Source)];
    std::optional<LayerPlanes> sky, stars;
    auto apply = [&](const EditState& step, bool forward) {
        if (!step.Stamp) return;
        const LayerPtr& layer = step.StampOnStars ? source->Stars : source->Picture;
        if (!layer) return;
        std::optional<LayerPlanes>& planes = step.StampOnStars ? stars : sky;
        if (!planes) {
            planes.emplace();
            // The planes are copied in full at the first patch for a layer, because Apply writes
            // into them and the source step must keep its own pixels. A layer without patches is
            // not copied.
            for (const auto& plane : layer->Planes()) planes->push_back(std::make_shared<engine::edit::Plane>(*plane));
        }
        step.Stamp->Apply(*planes, layer->Width(), forward ? *step.Stamp->After : *step.Stamp->Before);
    };
    // Strokes may overlap, so order matters: forward applies the After pixels from the oldest up,
    // backward applies the Before pixels from the newest down. The source's own stamp is already
    // in its picture, so forward starts one step later, while backward has to include it.
    if (chain.Forward)
        for (int i = chain.Source + 1; i <= target; ++i) apply(*history_[size_t(i)], true);
    else
        for (int i = chain.Source; i > target; --i) apply(*history_[size_t(i)], false);
    auto rebuilt = [](const LayerPtr& original, std::optional<LayerPlanes>& planes) -> LayerPtr {
        if (!original || !planes) return original;
        auto layer = std::make_shared<EditLayer>(std::move(*planes), original->Width(), original->Height(),
                                                 kPreviewLimit, original->IsStars());
        layer->PreserveSkyFrom(*original);
        return layer;
    };
    return {true, rebuilt(source->Picture, sky), rebuilt(source->Stars, stars)};
}

bool EditorViewModel::Available(int index) const {
    if (index < 0 || index >= int(history_.size())) return false;
    return history_[size_t(index)]->Picture || Chain(index).Found;
}

// Refuses while busy, for the step already on screen, for steps before the opening one and for
// steps whose picture can no longer be obtained; in these cases nothing changes and the result is
// false.
bool EditorViewModel::GoTo(int target) {
    if (Busy_ || target < 0 || target >= int(history_.size()) || target == historyIndex_ || target < openingIndex_ ||
        !Available(target))
        return false;
    const StatePtr step = history_[size_t(target)];
    if (!step->Picture) {
        Rebuilt rebuilt = Rebuild(target);
        step->Picture = rebuilt.Sky;
        step->Stars = rebuilt.Stars;
    }
    // Set before ReleaseOldPictures runs below, or the picture just rebuilt for this step could be
    // let go again.
    historyIndex_ = target;
    looks_ = step->StepLooks;
    openingGeometry_ = step->OpeningGeometry;
    SetLayers(step->Picture, step->Stars, step->StarsFromThis, step->StarsFrom);
    // Rebuilt layers would otherwise pile up with every step visited.
    ReleaseOldPictures();
    RefreshHistory();
    SetStatus(QStringLiteral("At step ") + QString::number(target + 1) + QStringLiteral(": ") + step->Label, false);
    return true;
}

bool EditorViewModel::Undo() { return CanUndo() && GoTo(historyIndex_ - 1); }
bool EditorViewModel::Redo() { return CanRedo() && GoTo(historyIndex_ + 1); }

// The opening step is the floor: steps before it stay listed but cannot be reached by undo.
bool EditorViewModel::CanUndo() const { return !Busy_ && historyIndex_ > 0 && Available(historyIndex_ - 1) && historyIndex_ > openingIndex_; }
bool EditorViewModel::CanRedo() const {
    return !Busy_ && historyIndex_ < int(history_.size()) - 1 && Available(historyIndex_ + 1);
}
QString EditorViewModel::UndoTip() const {
    if (historyIndex_ < 1) return QStringLiteral("Nothing to undo");
    return QStringLiteral("Undo: ") + history_[size_t(historyIndex_)]->Label;
}
QString EditorViewModel::RedoTip() const {
    if (historyIndex_ >= int(history_.size()) - 1) return QStringLiteral("Nothing to redo");
    return QStringLiteral("Redo: ") + history_[size_t(historyIndex_) + 1]->Label;
}

void EditorViewModel::RefreshHistory() {
    QList<HistoryItem> rows;
    rows.reserve(qsizetype(history_.size()));
    // Rows run from newest to oldest, while the index in each row remains the position in
    // history_, which is what GoTo expects.
    for (int i = int(history_.size()) - 1; i >= 0; --i) {
        const StatePtr& s = history_[size_t(i)];
        rows.push_back({i, s->Label, s->Time.toString(QStringLiteral("HH:mm:ss")), i == historyIndex_,
                        i > historyIndex_, Available(i), i < openingIndex_});
    }
    historyModel_->Update(rows);
    NotifyDerived();
    emit HistoryChanged();
}

// Keeps the step itself rather than a copy, so the test for unsaved changes is a comparison of
// pointers, and undoing back to this step counts as saved again. RecordLook must therefore not
// alter this step in place.
void EditorViewModel::MarkSaved() {
    saved_ = history_[size_t(historyIndex_)];
    savedFrame_ = ProjectFrameNow();
}
// The frame's switch, style, title and second line are kept in the project, so they count too.
bool EditorViewModel::HasUnsavedChanges() const {
    return saved_ != history_[size_t(historyIndex_)] || savedFrame_ != ProjectFrameNow();
}

}  // namespace halvora::app
