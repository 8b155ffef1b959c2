#pragma once
// A recent-stack card as the main view model opens it: the stored entry and the target and filter
// it names. The cards themselves are made beside the pages (they draw previews and carry ticks),
// above the view models, so the view model reaches them through this side of theirs.
#include <QString>

#include "stores/StackStore.h"

namespace halvora::app {

class OpenableStack {
public:
    virtual ~OpenableStack() = default;
    virtual const StackEntry& Entry() const = 0;
    virtual QString Target() const = 0;
    virtual QString Filter() const = 0;

protected:
    OpenableStack() = default;
    OpenableStack(const OpenableStack&) = default;
    OpenableStack& operator=(const OpenableStack&) = default;
};

}  // namespace halvora::app
