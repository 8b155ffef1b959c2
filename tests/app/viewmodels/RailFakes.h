#pragma once
// A rail view model without the main window, for tests of the rail alone: the sessions a test
// gives the fake screening source, and a window with no verdict filter, a view with room for the
// rail and the stack store a test opens (none until then); the frames and the node listing the
// rail's tests share.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QList>

#include "measure/FrameResult.h"
#include "screening/FrameRow.h"
#include "stores/StackStore.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/RailWindow.h"
#include "StackingFakes.h"

namespace halvora::app::rail_fakes {

// What the fake window answers and what it was told; the test keeps it, the view model the window.
struct WindowState {
    std::optional<std::string> Verdict;
    bool ViewHasRail = true;
    std::unique_ptr<StackStore> Stacks;
    int SelectionChanges = 0;
};

class FakeWindow final : public RailWindow {
public:
    explicit FakeWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

    std::optional<std::string> VerdictShown() const override { return state_->Verdict; }
    bool ViewHasRail() const override { return state_->ViewHasRail; }
    StackStore* Stacks() override { return state_->Stacks.get(); }
    void RailSelectionChanged() override { ++state_->SelectionChanges; }

private:
    std::shared_ptr<WindowState> state_;
};

// A rail view model on a fake screening source and window.
struct FakeRail {
    stacking_fakes::FakeScreening Screening;
    std::shared_ptr<WindowState> Window = std::make_shared<WindowState>();
    RailViewModel Model{Screening, std::make_unique<FakeWindow>(Window), nullptr};
};

// A session of the given measured frames, keyed by its target, filter and night, each row judged
// as its result says and knowing its session.
inline std::shared_ptr<SessionGroup> SessionOf(const QString& target, const std::string& filter, const std::string& night,
                                               const std::vector<engine::FramePtr>& frames) {
    auto s = std::make_shared<SessionGroup>();
    s->Key = target.toStdString() + '\x1f' + filter + '\x1f' + night;
    s->Target = target;
    s->Filter = filter;
    s->Night = night;
    for (const engine::FramePtr& frame : frames) {
        auto row = std::make_shared<FrameRow>(frame);
        row->SetVerdicts(FrameRow::Judged::Of(*frame));
        row->SetSession(s);
        s->Frames.push_back(row);
    }
    return s;
}

// A measured light frame judged good; an empty target, filter or exposure is left out.
inline engine::FramePtr Light(const std::string& path, const std::string& target, const std::string& filter,
                              const std::string& exp, const std::string& date = "2024-10-05T22:00:00") {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    if (!target.empty()) r->Object = target;
    if (!filter.empty()) r->Filter = filter;
    if (!exp.empty()) r->ExpTime = exp;
    r->DateObs = date;
    r->Verdict = "good";
    return r;
}

// "label [key]" of each node, indented by depth.
inline void Describe(const RailNode& node, int depth, std::vector<std::string>& out) {
    out.push_back(std::string(size_t(depth) * 2, ' ') + node.Label().toStdString() + " [" + node.Key().toStdString() + "]");
    for (const RailNode* child : node.Children()) Describe(*child, depth + 1, out);
}

inline std::vector<std::string> Describe(const RailNode::Nodes& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) Describe(*n, 0, out);
    return out;
}

inline std::vector<std::string> Describe(const QList<RailNode*>& nodes) {
    std::vector<std::string> out;
    for (const RailNode* n : nodes) Describe(*n, 0, out);
    return out;
}

}  // namespace halvora::app::rail_fakes
