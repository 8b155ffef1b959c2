#include "shell/FocusTrap.h"

#include <algorithm>
#include <vector>

#include <QKeyEvent>
#include <QTimer>

namespace halvora::app {

namespace {

// The cards that show, in the order they opened.
std::vector<FocusTrap*>& OpenTraps() {
    static std::vector<FocusTrap*> traps;
    return traps;
}

// Inside a menu, a flyout or a dialog: the popup layer lies beside the window's content.
const QQuickItem* PopupOf(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem")) return at;
    return nullptr;
}

}  // namespace

FocusTrap::FocusTrap(QObject* parent) : QObject(parent) {}

FocusTrap::~FocusTrap() {
    auto& traps = OpenTraps();
    traps.erase(std::remove(traps.begin(), traps.end(), this), traps.end());
    if (window_) window_->removeEventFilter(this);
}

void FocusTrap::SetArea(QQuickItem* area) {
    if (area_ == area) return;
    area_ = area;
    Update();
    emit AreaChanged();
}

void FocusTrap::SetActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    Update();
    emit ActiveChanged();
}

void FocusTrap::Update() {
    auto& traps = OpenTraps();
    traps.erase(std::remove(traps.begin(), traps.end(), this), traps.end());
    if (window_) {
        window_->removeEventFilter(this);
        disconnect(window_, nullptr, this, nullptr);
    }
    window_ = nullptr;
    lastInside_ = nullptr;
    if (!active_ || !area_) return;
    traps.push_back(this);
    window_ = area_->window();
    if (window_) {
        window_->installEventFilter(this);
        if (auto* quick = qobject_cast<QQuickWindow*>(window_.data()))
            connect(quick, &QQuickWindow::activeFocusItemChanged, this, &FocusTrap::Recall, Qt::UniqueConnection);
    }
    // After the card's own first focus (a list, a box) has had its turn.
    QTimer::singleShot(0, this, [this] { TakeFocus(); });
}

bool FocusTrap::Holds() const {
    const auto& traps = OpenTraps();
    for (auto it = traps.rbegin(); it != traps.rend(); ++it)
        if ((*it)->area_ && (*it)->area_->isVisible() && (*it)->window_ == window_) return *it == this;
    return false;
}

bool FocusTrap::IsInside(const QQuickItem* item, const QQuickItem* area) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at == area) return true;
    return false;
}

QQuickItem* FocusTrap::NextInside(QQuickItem* area, QQuickItem* from, bool forward) {
    if (!area) return nullptr;
    QQuickItem* next = from && IsInside(from, area) ? from : area;
    QQuickItem* first = nullptr;  // where the round through the window's chain began
    // The chain goes round the whole window; a few thousand steps cover any of its windows.
    for (int step = 0; step < 5000; ++step) {
        next = next->nextItemInFocusChain(forward);
        if (!next || next == first || next == from) break;
        if (!first) first = next;
        if (next != area && IsInside(next, area) && next->isVisible() && next->isEnabled()) return next;
    }
    return nullptr;
}

void FocusTrap::Recall() {
    if (!active_ || !area_ || !window_ || !area_->isVisible() || !Holds()) return;
    QQuickItem* focused = window_->activeFocusItem();
    if (focused && IsInside(focused, area_)) {
        lastInside_ = focused;
        return;
    }
    // A menu or a dialog over the card has the keys for now.
    if (focused && PopupOf(focused) && !IsInside(PopupOf(focused), area_)) return;
    // The focus went behind the card (a closing menu hands it to the window): it comes back to
    // where it was on the card.
    QTimer::singleShot(0, this, [this] {
        if (!active_ || !area_ || !window_ || !area_->isVisible() || !Holds()) return;
        QQuickItem* now = window_->activeFocusItem();
        if (now && (IsInside(now, area_) || (PopupOf(now) && !IsInside(PopupOf(now), area_)))) return;
        if (lastInside_ && lastInside_->isVisible() && IsInside(lastInside_, area_)) lastInside_->forceActiveFocus(Qt::OtherFocusReason);
        else if (QQuickItem* first = NextInside(area_, nullptr, true)) first->forceActiveFocus(Qt::TabFocusReason);
    });
}

void FocusTrap::TakeFocus() {
    if (!active_ || !area_ || !window_ || !area_->isVisible() || !Holds()) return;
    QQuickItem* focused = window_->activeFocusItem();
    if (focused && (IsInside(focused, area_) || (PopupOf(focused) && !IsInside(PopupOf(focused), area_)))) return;
    if (QQuickItem* first = NextInside(area_, nullptr, true)) first->forceActiveFocus(Qt::TabFocusReason);
}

bool FocusTrap::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || watched != window_ || !area_ || !area_->isVisible() || !Holds())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    QQuickItem* focused = window_->activeFocusItem();
    // A menu or a dialog over the card keeps its own round.
    if (const QQuickItem* popup = PopupOf(focused); popup && !IsInside(popup, area_)) return false;
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    if (QQuickItem* next = NextInside(area_, focused, forward))
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

}  // namespace halvora::app
