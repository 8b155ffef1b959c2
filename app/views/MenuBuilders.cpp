/*
 * Turns a snapshot of state into a list of menu entries, touching no model and running no action
 * while it builds. The frame menu changes shape with the frame and the mode, while the project and
 * open-with menus are nearly fixed lists. Entries are pushed in the order they are to appear. The
 * callbacks are copied into the entries, so a plan stays usable after the builder has returned and
 * its arguments are gone.
 */
#include "views/MenuBuilders.h"

namespace halvora::app::views {

MenuPlan BuildFrameMenu(const FrameMenuInput& frame, FrameMenuActions a) {
    MenuPlan menu;
    menu.Place = MenuPlan::Placement::AtPointer;
    menu.MinimumWidth = 230;
    menu.Spacing = 1;
    // The plural wording needs more than one picked row and the pointer on one of them. With 5
    // rows picked and the pointer on a sixth, the menu speaks of that single row.
    const bool several = frame.Picked > 1 && frame.RowPicked;
    const QString n = QString::number(frame.Picked);
    auto& items = menu.Items;
    // Other frames and those with an error get the copy entry alone. The separators are pushed
    // inside the branches so that none is left standing above it.
    if (frame.IsLight && !frame.HasError) {
        const QString stackPicked = QStringLiteral("Stack the ") + n + QStringLiteral(" selected frames…");
        if (frame.ViewerMode) {
            if (several) items.push_back(MenuItem(stackPicked, [a] { a.OpenStackDialog(3); }));
            const QString filter = frame.Filter.trimmed(), target = frame.Target.trimmed();
            QString part = filter.isEmpty() ? QStringLiteral("frames of this filter") : filter + QStringLiteral(" frames");
            if (!target.isEmpty()) part += QStringLiteral(" of ") + target;
            // With filter "Ha" and target "M 31" the label reads "Stack all Ha frames of M 31 in
            // this folder…". The row is selected before the dialog opens, because the menu may
            // stand on a row that is not the selected one.
            items.push_back(MenuItem(QStringLiteral("Stack all ") + part + QStringLiteral(" in this folder…"), [a] {
                a.SelectRow();
                a.OpenStackDialog(4);
            }));
            items.push_back(MenuSeparator());
        } else {
            if (several) {
                items.push_back(MenuItem(stackPicked, [a] { a.OpenStackDialog(3); }));
                items.push_back(MenuSeparator());
            }
            const QString suffix = several ? QStringLiteral(" the ") + n + QStringLiteral(" selected") : QString();
            items.push_back(MenuItem(QStringLiteral("Approve") + suffix, [a] { a.SetVerdict(QStringLiteral("good")); },
                                     QStringLiteral("W")));
            items.push_back(MenuItem(QStringLiteral("Reject") + suffix, [a] { a.SetVerdict(QStringLiteral("bad")); },
                                     QStringLiteral("S")));
            // IsManual is a single flag, so for several frames the entry is offered without asking
            // it.
            if (several || frame.IsManual)
                items.push_back(MenuItem(several ? QStringLiteral("Back to automatic verdict (") + n + QLatin1Char(')')
                                                 : QStringLiteral("Back to automatic verdict"),
                                         [a] { a.SetVerdict(std::nullopt); }, QStringLiteral("Q")));
            items.push_back(MenuSeparator());
        }
    }
    items.push_back(MenuItem(QStringLiteral("Copy full path"), [a] { a.CopyPath(); }));
    return menu;
}

MenuPlan BuildRailProjectMenu(const QString& name, bool isMosaic, qsizetype inputCount, RailProjectActions a) {
    MenuPlan menu;
    menu.Place = MenuPlan::Placement::BelowAnchor;
    menu.MinimumWidth = 220;
    menu.Spacing = 1;
    menu.Items.push_back(MenuHeading(name.toUpper()));
    menu.Items.push_back(MenuItem(QStringLiteral("Open in the editor"), a.Open));
    if (isMosaic && inputCount > 0)
        menu.Items.push_back(
            MenuItem(QStringLiteral("Stitch again…"), a.StitchAgain, QStringLiteral("the panels in the Mosaic Stitcher")));
    menu.Items.push_back(MenuItem(QStringLiteral("Show folder"), a.ShowFolder));
    menu.Items.push_back(MenuItem(QStringLiteral("All projects…"), a.AllProjects, QStringLiteral("previews, sizes and folders")));
    return menu;
}

MenuPlan BuildOpenWithMenu(bool stackShown, const std::vector<ExternalApp>& found,
                           const std::optional<QString>& noFileReason, std::function<void(const ExternalApp&)> open) {
    MenuPlan menu;
    menu.Place = MenuPlan::Placement::BelowAnchor;
    menu.MinimumWidth = 250;
    menu.MaximumWidth = 420;
    menu.Spacing = 1;
    menu.Items.push_back(MenuHeading(stackShown ? QStringLiteral("OPEN THE STACK IN") : QStringLiteral("OPEN THE FRAME IN")));
    if (found.empty()) menu.Items.push_back(MenuWrappedNote(QStringLiteral("Neither PixInsight nor Siril was found on this computer."), 2, 6));
    // The application is captured by copy: the loop variable refers into the caller's vector,
    // which may be gone when the entry runs.
    for (const ExternalApp& app : found)
        menu.Items.push_back(MenuItem(QString::fromStdString(app.Name), [open, app] { open(app); }));
    if (noFileReason) menu.Items.push_back(MenuWrappedNote(*noFileReason, 4, 6));
    return menu;
}

}  // namespace halvora::app::views
