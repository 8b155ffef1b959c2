/*
 * Turns the view model's stacks and ready colour pictures into a fresh menu model on each rebuild,
 * together with the callbacks its rows trigger. The callbacks hold their own copies of the lists,
 * so a row still resolves to the item it was built from. They read vm_ when they run and do
 * nothing once the host or the view model is gone.
 */
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "views/StacksMenuHost.h"

#include <map>

#include "screening/FrameRow.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackListItems.h"

namespace halvora::app::views {

MainViewModel* StacksMenuHost::ViewModel() const { return vm_; }

void StacksMenuHost::SetViewModel(MainViewModel* vm) {
    if (vm_ == vm) return;
    vm_ = vm;
    emit viewModelChanged();
}

void StacksMenuHost::rebuild() {
    // Without a view model the previous menu and canCompare_ stay as they were.
    if (!vm_) return;
    const std::vector<StackListItem> stacks = vm_->StackingModel()->AllStacks();
    const std::vector<ReadyColourOption> ready = vm_->ColourPicturesReady();
    std::vector<StackMenuItem> items;
    std::map<std::string, StackListItem> byKey;
    for (const StackListItem& stack : stacks) {
        StackMenuItem item;
        item.Session = stack.Session.get();
        item.Set = stack.Set;
        item.Key = QString::fromStdString(stack.Entry.Key);
        item.Kept = stack.Entry.Kept;
        item.Target = stack.Target;
        item.Title = stack.Title;
        item.Detail = stack.Detail;
        item.Shown = stack.Shown;
        item.Integration = stack.Integration;
        item.RotationDeg = stack.RotationDeg;
        items.push_back(std::move(item));
        // Menu rows carry the key, and this map leads back to the full item the view model needs.
        // If a key occurs twice, emplace keeps the first.
        byKey.emplace(stack.Entry.Key, stack);
    }
    std::vector<ReadyColourPicture> colours;
    std::vector<ColourPictureOption> options;
    for (const ReadyColourOption& option : ready) {
        ReadyColourPicture picture;
        picture.Target = QString::fromStdString(option.Option.Target);
        picture.PaletteName = QString::fromStdString(option.Option.Name());
        picture.Detail = QString::fromStdString(option.Option.Detail());
        picture.AllFrames = option.Option.AllFrames;
        picture.Shown = option.Shown;
        colours.push_back(std::move(picture));
        // Must stay in step with colours: MakeColour receives an index and looks it up in this
        // list.
        options.push_back(option.Option);
    }
    QString here;
    // Cleared first, so no selected row or no session means no comparison. It is settled before
    // menuChanged, which also notifies canCompare.
    canCompare_ = false;
    if (const auto row = vm_->SelectedRow())
        if (const auto session = row->Session()) {
            here = session->Target.trimmed();
            canCompare_ = StackCountOf(vm_->Stacks(), *session) > 1;
        }
    StacksMenuActions actions;
    QPointer<StacksMenuHost> self(this);
    actions.Show = [self, byKey](const StackMenuItem& item) {
        const auto it = byKey.find(item.Key.toStdString());
        if (!self || !self->vm_ || it == byKey.end()) return;
        emit self->picked();
        self->vm_->StackingModel()->ShowStackItemAsync(it->second);
    };
    // Unlike the other two actions this one does not emit picked, so removing a stack does not ask
    // the popup to close.
    actions.Remove = [self, byKey](const StackMenuItem& item) {
        const auto it = byKey.find(item.Key.toStdString());
        if (self && self->vm_ && it != byKey.end()) self->vm_->StackingModel()->RemoveStack(it->second);
    };
    actions.MakeColour = [self, options](int index) {
        if (!self || !self->vm_ || index < 0 || size_t(index) >= options.size()) return;
        emit self->picked();
        self->vm_->MakeColourPictureAsync(options[size_t(index)]);
    };
    StacksMenuModel* old = menu_;
    menu_ = new StacksMenuModel(std::move(items), std::move(colours), here, std::move(actions), this);
    emit menuChanged();
    // The old model goes after menuChanged, when bindings can already read the new one, and
    // through the event loop, in case one of its own calls is still running.
    if (old) old->deleteLater();
}

void StacksMenuHost::compare() {
    if (!vm_) return;
    emit picked();
    vm_->StackingModel()->OpenStackComparisonCommand()->execute();
}

}  // namespace halvora::app::views
