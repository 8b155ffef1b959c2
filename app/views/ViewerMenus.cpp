/*
 * Fills the "Open with" menu from the view model's current state and returns the same menu object
 * each time, owned by this class.
 */
#include "views/ViewerMenus.h"

#include "viewmodels/OpenWithViewModel.h"
#include "views/MenuBuilders.h"

namespace halvora::app::views {

CodeMenuModel* ViewerMenus::openWithMenu() {
    if (!vm_) return nullptr;
    QString reason;
    const bool hasFile = vm_->OpenWithPath(&reason).has_value();
    // The menu can outlive the view model, so the action holds a guarded pointer and does nothing
    // once it is gone.
    QPointer<OpenWithViewModel> vm = vm_;
    openWith_.SetSpec(BuildOpenWithMenu(vm_->StackShown(), vm_->OutsidePrograms(),
                                        hasFile ? std::nullopt : std::optional<QString>(reason),
                                        [vm](const ExternalApp& program) {
                                            if (vm) vm->OpenWithAsync(program);
                                        }));
    return &openWith_;
}

}  // namespace halvora::app::views
