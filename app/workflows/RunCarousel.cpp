/*
 * Feeds a list model with one card per step of a running workflow, placed by its distance from the
 * running step. Update does the main work: it finds the running step, matches the rows to the
 * steps, fills each card through Show and moves the cards through Layout and Place. Between
 * updates a one-second timer refreshes only the running card's elapsed time, counted from
 * started_. The current id ties these together: it is empty when nothing runs, and a change of it
 * restarts the count.
 */
#include "app/workflows/RunCarousel.h"

#include <QDateTime>

#include <algorithm>

#include "app/workflows/RunStrip.h"
#include "app/workflows/WorkflowItem.h"
#include "app/workflows/WorkflowStates.h"
#include "shell/NightVision.h"

namespace halvora::app {

using namespace engine::workflow;

namespace {

// Takes a colour without alpha and makes it opaque. Colours stored in a card keep the mapping of
// the last Show; those made in data are mapped at each read.
QColor Mapped(uint32_t rgb) { return NightVision::Map(QColor::fromRgb(QRgb(0xFF000000u | rgb))); }

// The step whose picture a card shows: its own, or while it runs (or has none) its first input's.
const WorkNode* PictureStepOf(const Workflow& workflow, const WorkNode& step, bool current) {
    if (step.Outputs && !current) return &step;
    for (const auto& [port, edge] : step.Inputs) {
        const WorkNode& from = workflow.Node(edge.From);
        if (from.Outputs) return &from;
    }
    return nullptr;
}

}  // namespace

RunCarousel::RunCarousel(QObject* parent) : QAbstractListModel(parent) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &RunCarousel::Tick);
    // Update and Tick both read the time through clock_, so started_ and the elapsed time share
    // one source, in milliseconds.
    clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

int RunCarousel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cards_.size()); }

// A new role needs an entry here and a case in data; QML delegates reach it by this name.
QHash<int, QByteArray> RunCarousel::roleNames() const {
    return {{StepIdRole, "stepId"},
            {StepLineRole, "stepLine"},
            {TitleRole, "title"},
            {StateTextRole, "stateText"},
            {StateColourRole, "stateColour"},
            {BorderColourRole, "borderColour"},
            {BackgroundRole, "background"},
            {IsCurrentRole, "isCurrent"},
            {ShowProgressRole, "showProgress"},
            {IndeterminateRole, "indeterminate"},
            {ProgressValueRole, "progressValue"},
            {DetailRole, "detail"},
            {ThumbRole, "thumb"},
            {ImageOpacityRole, "imageOpacity"},
            {TranslationRole, "translation"},
            {CardScaleRole, "cardScale"},
            {CardOpacityRole, "cardOpacity"},
            {StackingRole, "stacking"},
            {AnimatedRole, "animated"},
            {TransformRole, "transformText"}};
}

QVariant RunCarousel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(cards_.size())) return {};
    const Card& c = cards_[size_t(index.row())];
    switch (role) {
    case StepIdRole: return c.Id;
    case StepLineRole: return c.StepLine;
    case TitleRole: return c.Title;
    case StateTextRole: return c.StateText;
    case StateColourRole: return c.StateColour;
    case BorderColourRole: return c.IsCurrent ? Mapped(0xE3B341) : Mapped(0x2A3340);
    case BackgroundRole: return c.IsCurrent ? Mapped(0x1A1F2A) : Mapped(0x11151D);
    case IsCurrentRole: return c.IsCurrent;
    case ShowProgressRole: return c.ShowProgress;
    case IndeterminateRole: return c.Indeterminate;
    case ProgressValueRole: return c.ProgressValue;
    case DetailRole: return c.Detail;
    case ThumbRole: return c.Thumb;
    case ImageOpacityRole: return c.ImageOpacity;
    case TranslationRole: return c.Translation;
    case CardScaleRole: return c.Scale;
    case CardOpacityRole: return c.Opacity;
    case StackingRole: return c.Stacking;
    case AnimatedRole: return c.Animated;
    case TransformRole: return c.Transform;
    default: return {};
    }
}

int RunCarousel::RowOf(const QString& id) const {
    for (size_t i = 0; i < cards_.size(); ++i)
        if (cards_[i].Id == id) return int(i);
    return -1;
}

void RunCarousel::Update(WorkflowItem* item, bool known, const QString& status, double progress) {
    if (item) Update(item->Workflow(), known, status, progress);
}

// A null workflow changes nothing. Another workflow object resets the model, while the same one is
// updated row by row, so views can keep their delegates and animate them.
void RunCarousel::Update(const std::shared_ptr<Workflow>& workflow, bool known, const QString& status, double progress) {
    if (!workflow) return;
    if (workflow != workflow_) {
        workflow_ = workflow;
        beginResetModel();
        cards_.clear();
        endResetModel();
    }
    known_ = known;
    status_ = status;
    progress_ = progress;
    const std::vector<const WorkNode*> steps = RunStrip::StepsOf(*workflow);

    const WorkNode* running = nullptr;
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i]->State.Load() == NodeState::Running) {
            running = steps[i];
            // Set only while a step runs, so the cards keep their places around the last one when
            // the run ends.
            currentIndex_ = int(i);
            break;
        }
    if (running) {
        const QString id = QString::fromStdString(running->Id);
        // Compared before SetCurrentId overwrites the old id: repeated updates of one running step
        // keep its start time, and a new step begins at zero.
        if (id != currentId_) started_ = clock_();
        SetCurrentId(id);
        StartClock();
    } else {
        SetCurrentId(QString());
        StopClock();
    }

    // Cards of vanished steps go; new steps get cards, placed at once; kept cards stay.
    std::vector<QString> ids;
    for (const WorkNode* step : steps) ids.push_back(QString::fromStdString(step->Id));
    // Goes from the back so that an erased row does not shift the ones still to be checked.
    for (int row = int(cards_.size()) - 1; row >= 0; --row)
        if (std::find(ids.begin(), ids.end(), cards_[size_t(row)].Id) == ids.end()) {
            beginRemoveRows({}, row, row);
            cards_.erase(cards_.begin() + row);
            endRemoveRows();
        }
    const qint64 now = clock_();
    for (size_t i = 0; i < steps.size(); ++i) {
        // Relies on kept steps staying in the same order. With cards A, C and steps A, B, C, row 1
        // holds C instead of B, so B is inserted and C then matches at row 2.
        if (i >= cards_.size() || cards_[i].Id != ids[i]) {
            beginInsertRows({}, int(i), int(i));
            Card card;
            card.Id = ids[i];
            cards_.insert(cards_.begin() + qsizetype(i), std::move(card));
            // Placed before endInsertRows, so a view that reads the new row at once finds its
            // position.
            Place(cards_[i], int(i), false);
            endInsertRows();
        }
        Show(cards_[i], *steps[i], int(i) + 1, int(steps.size()), cards_[i].Id == currentId_ ? now - started_ : 0);
    }
    // Has to follow the insertions, which shift rows. Cards just inserted already have their
    // offset and are left alone.
    Layout();
    if (!cards_.empty()) emit dataChanged(index(0), index(int(cards_.size()) - 1));
}

void RunCarousel::Layout() {
    for (size_t i = 0; i < cards_.size(); ++i) Place(cards_[i], int(i), true);
}

// With currentIndex_ at 2, card 0 has offset -2. An unchanged offset returns early, so Animated is
// set only on a card that really moves, and Place never clears it.
void RunCarousel::Place(Card& card, int index, bool animate) {
    const int offset = index - currentIndex_;
    if (card.Placed && card.Offset == offset) return;
    card.Placed = true;
    card.Offset = offset;
    if (animate) card.Animated = true;
    const RunStrip::Placement place = RunStrip::PlaceOf(offset);
    card.Translation = place.Translation;
    card.Scale = place.Scale;
    card.Opacity = place.Opacity;
    card.Stacking = place.Stacking;
    card.Transform = place.Transform;
}

// Reads workflow_, known_, status_, progress_ and currentId_, so Update sets them all before
// calling it.
void RunCarousel::Show(Card& card, const WorkNode& step, int number, int count, qint64 elapsedMs) {
    const Workflow& workflow = *workflow_;
    const bool current = card.Id == currentId_ && !currentId_.isEmpty();
    card.IsCurrent = current;
    card.StepLine = RunStrip::StepLine(number, count);
    card.Title = QString::fromStdString(step.Title);
    card.ShowProgress = current;
    card.Indeterminate = current && !known_;
    card.ProgressValue = known_ ? progress_ : 0;
    card.Detail.clear();
    const NodeState state = step.State.Load();
    if (current) {
        const QString prefix = card.Title + QStringLiteral(": ");
        // For the title "Stack Ha", the status "Stack Ha: 3 of 10" gives the detail "3 of 10"; a
        // status with another start leaves it empty.
        if (status_.startsWith(prefix, Qt::CaseSensitive)) card.Detail = status_.mid(prefix.size());
        // Kept in the card because Tick rebuilds the state text from it without new progress.
        card.RunLabel = RunStrip::RunLabel(known_, progress_);
        card.StateColour = Mapped(0xE3B341);
        card.StateText = RunStrip::ElapsedLine(card.RunLabel, double(elapsedMs) / 1000);
    } else {
        if (state == NodeState::Skipped && !step.Note.empty()) card.Detail = QString::fromStdString(step.Note);
        // Skipped and failed are tested before freshness, so either one hides a result that is
        // still fresh.
        if (state == NodeState::Skipped) {
            card.StateText = QStringLiteral("Skipped");
            card.StateColour = Mapped(0x8B949E);
        } else if (state == NodeState::Failed) {
            card.StateText = QStringLiteral("Failed");
            card.StateColour = Mapped(0xF85149);
        } else if (workflow.IsFresh(step)) {
            card.StateText = WorkflowStates::DoneText(step.Seconds);
            card.StateColour = Mapped(0x3FB950);
        } else {
            card.StateText = QStringLiteral("Waiting");
            card.StateColour = Mapped(0x8B949E);
        }
    }
    const WorkNode* pictured = PictureStepOf(workflow, step, current);
    const Bitmap thumb = pictured ? WorkflowStates::ThumbnailOf(*pictured) : Bitmap();
    card.Thumb = thumb.IsNull() ? QVariant() : QVariant::fromValue(thumb.Image());
    card.ImageOpacity = current ? 0.85 : 1;
}

// The cards keep what they last showed until the next Update. With the id emptied, a step found
// running then counts from zero.
void RunCarousel::Stop() {
    StopClock();
    SetCurrentId(QString());
}

// Only the text role is announced, so a tick does not make views read thumbnails again. A start at
// 10000 and a clock at 12500 give 2.5 seconds.
void RunCarousel::Tick() {
    if (currentId_.isEmpty()) return;
    const int row = RowOf(currentId_);
    if (row < 0) return;
    Card& card = cards_[size_t(row)];
    card.StateText = RunStrip::ElapsedLine(card.RunLabel, double(clock_() - started_) / 1000);
    emit dataChanged(index(row), index(row), {StateTextRole});
}

void RunCarousel::SetCurrentId(const QString& id) {
    if (id == currentId_) return;
    currentId_ = id;
    emit CurrentIdChanged();
}

// Calls while the timer is active do nothing, so frequent updates neither postpone the next tick
// nor repeat the signal.
void RunCarousel::StartClock() {
    if (timer_.isActive()) return;
    timer_.start();
    emit ClockRunningChanged();
}

void RunCarousel::StopClock() {
    if (!timer_.isActive()) return;
    timer_.stop();
    emit ClockRunningChanged();
}

}  // namespace halvora::app
