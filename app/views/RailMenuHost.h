#pragma once
// The rail's context menus built from the view model at the moment of the right-click: the menu
// of one line, or the joined targets menu when several picked lines are clicked, with their
// actions going to the view model and the other windows.
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "viewmodels/RailNode.h"
#include "views/CodeMenuModel.h"
#include "views/OtherWindows.h"
#include "views/RailMenus.h"

namespace halvora::app::report {
class TargetPlan;
}

namespace halvora::app {
class MainViewModel;
}

namespace halvora::app::views {

// The counts of one session as the rail menu reads them: usable light frames, and of those the
// measured good and bad ones.
RailSession RailSessionOf(const SessionGroup& session, int storedStacks);

class RailMenuHost : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel MEMBER vm_ NOTIFY changed)
    Q_PROPERTY(halvora::app::views::OtherWindows* windows MEMBER windows_ NOTIFY changed)

public:
    using PlanSource = std::function<std::shared_ptr<const report::TargetPlan>(const QString& target)>;

    explicit RailMenuHost(QObject* parent = nullptr);

    // The revisit plan of a target, none when the headers lack the site or position; by default
    // built from the view model's light rows of that target.
    void SetPlanSource(PlanSource source) { planFor_ = std::move(source); }

    // The menu of `node`; the joined targets menu instead when `picked` (rail nodes) holds two or
    // more lines and `node` among them. Null without a view model or node.
    Q_INVOKABLE halvora::app::views::CodeMenuModel* nodeMenu(halvora::app::RailNode* node, const QVariantList& picked = {});

signals:
    void changed();

private:
    std::shared_ptr<const report::TargetPlan> DefaultPlan(const QString& target) const;
    void OpenWorkflows(const QString& target, const QStringList& join);

    QPointer<MainViewModel> vm_;
    QPointer<OtherWindows> windows_;
    PlanSource planFor_;
    CodeMenuModel model_;
};

}  // namespace halvora::app::views
