/*
 * Builds the rail's context menus as plain lists of entries from records and callbacks, without
 * touching the view model. BuildRailMenu adds its sections in a fixed order: stacking, colour
 * pictures, workflows, joining targets, the revisit plan and the stitcher. Each section decides
 * from the counts whether it appears, and the separators are tidied at the end. Entries capture
 * the actions and their session records by value, because they are clicked long after the input is
 * gone. BuildJoinedTargetsMenu makes the shorter menu for several picked lines.
 */
#include "views/RailMenus.h"

#include <algorithm>
#include <set>

namespace halvora::app::views {

namespace {

QString N(int n) { return QString::number(n); }

// Texts distinct without regard to case, in order of first appearance.
QStringList DistinctFolded(const QStringList& texts) {
    // Keeps the first spelling of each text: "M31", "m31", "NGC 7000" gives "M31", "NGC 7000". An
    // empty text is kept as a value of its own, which the target count in BuildRailMenu relies on.
    QStringList out;
    std::set<QString> seen;
    for (const QString& t : texts)
        if (seen.insert(t.toCaseFolded()).second) out.push_back(t);
    return out;
}

// The comparison entries of one session.
void AddCompareItems(std::vector<MenuNode>& panel, const RailSession& s, const RailMenuActions& a) {
    // Without a rejected frame the good stack and the full stack would hold the same frames, so
    // there would be nothing to compare. Two good frames are the least that make a stack.
    const bool comparable = s.Good >= 2 && s.Bad > 0;
    // Returns before the separator is added. A session with 5 good, 0 bad and 1 stored stack adds
    // nothing; with 2 stored stacks it gets only the second entry.
    if (!comparable && s.StoredStacks < 2) return;
    panel.push_back(MenuSeparator());
    // The detail shows both stack sizes: 12 good and 3 bad frames read "12 + 15".
    if (comparable)
        panel.push_back(MenuItem(QStringLiteral("Stack good and all frames, and compare…"), [a, s] { a.StackGoodAndAll(s); },
                                 N(s.Good) + QStringLiteral(" + ") + N(s.Good + s.Bad)));
    if (s.StoredStacks >= 2)
        panel.push_back(MenuItem(QStringLiteral("Compare this session's stacks"), [a, s] { a.CompareStacks(s); }));
}

}  // namespace

// Each entry calls make with its position in options, then the all-frames flag and the match flag,
// so the caller must keep its own list in the same order. At most one of the two flags is set: the
// entry itself passes neither, and each side button passes its own.
void AddColourItems(std::vector<MenuNode>& panel, const std::vector<ColourOptionLine>& options, MakeColourAction make) {
    QStringList targets;
    for (const ColourOptionLine& o : options) targets.push_back(o.Target);
    // The target is put before the palette name only when the options span two or more targets;
    // for a single one it would repeat on each line.
    const bool several = DistinctFolded(targets).size() >= 2;
    for (size_t i = 0; i < options.size(); ++i) {
        const ColourOptionLine& o = options[i];
        const int index = int(i);
        const QString label = (!several || o.Target.isEmpty() ? QString() : o.Target + QStringLiteral(": ")) +
                              o.PaletteName + QStringLiteral("…");
        MenuNode entry = MenuItem(label, [make, index] { make(index, false, false); }, o.Detail);
        entry.Tip = QStringLiteral("Made from the good frames of each filter");
        std::vector<SideButton> sides;
        if (o.HasRejected)
            sides.push_back({QStringLiteral("All frames"),
                             QStringLiteral("Made from all of each filter's frames, rejected ones too: ") + o.AllFramesDetail,
                             [make, index] { make(index, true, false); }});
        if (o.MatchedDetail)
            sides.push_back({QStringLiteral("Match SNR"),
                             QStringLiteral("Red, green and blue stacked to the same depth (star SNR), the deeper ones from "
                                            "fewer of their sharpest good frames, so no channel is noisier than the others: ") +
                                 *o.MatchedDetail,
                             [make, index] { make(index, false, true); }});
        panel.push_back(MenuRow(std::move(entry), std::move(sides)));
    }
}

// One line for a filter's nights together. The entry passes set 0 for the good frames, and the
// "All frames" button passes set 1, shown only if there is a rejected frame to add. With 20 good
// and 4 bad over 3 nights, the entry says "20 good" and the button's tip says 24 frames. "Show"
// appears only when such a stack is already there.
MenuNode NightsLine(const JoinedNights& nights, NightsActions a) {
    const QString n = N(nights.NightCount);
    MenuNode entry = MenuItem(QStringLiteral("Stack ") + nights.Filter.trimmed() + QStringLiteral(", all ") + n +
                                  QStringLiteral(" nights…"),
                              [a] { a.Stack(0); }, N(nights.Good) + QStringLiteral(" good"));
    entry.Tip = QStringLiteral("Stack the good frames of all ") + n +
                QStringLiteral(" nights together, each night calibrated with its own masters");
    std::vector<SideButton> sides;
    if (nights.Bad > 0)
        sides.push_back({QStringLiteral("All frames"),
                         QStringLiteral("Stack all ") + N(nights.Good + nights.Bad) + QStringLiteral(" frames of the ") + n +
                             QStringLiteral(" nights, rejected ones too"),
                         [a] { a.Stack(1); }});
    if (nights.HasStack)
        sides.push_back({QStringLiteral("Show"), QStringLiteral("Show the stack of all these nights that was made before"),
                         [a] { a.Show(); }});
    return MenuRow(std::move(entry), std::move(sides));
}

// Trims before comparing, so that "M31 " and "m31" fall together, and drops blank names. The list
// is sorted without regard to case, which makes its first name independent of the order the lines
// were picked in: " M31", "", "m31", "IC 1396" gives "IC 1396", "M31".
QStringList JoinedTargetList(const QStringList& targets) {
    QStringList trimmed;
    for (const QString& t : targets)
        if (!t.trimmed().isEmpty()) trimmed.push_back(t.trimmed());
    QStringList out = DistinctFolded(trimmed);
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return out;
}

MenuPlan BuildJoinedTargetsMenu(int lines, const QStringList& targets,
                                std::function<void(const QString&, const QStringList&)> openWorkflows) {
    MenuPlan menu;
    menu.MinimumWidth = 260;
    const QStringList joined = JoinedTargetList(targets);
    menu.Items.push_back(MenuNote(N(lines) + QStringLiteral(" lines picked")));
    // The number of lines says nothing about the number of targets: three picked nights of one
    // target give a list of one, and the menu then holds only the note that explains what to pick.
    if (joined.size() < 2) {
        menu.Items.push_back(MenuWrappedNote(QStringLiteral("The picked lines are of one target. Pick lines of two or more "
                                                            "targets (Ctrl or Shift click) to process them as one."),
                                             4, 6, 320));
        return menu;
    }
    // The first name in sorted order is the target the workflow is opened for; the full list, that
    // name included, goes along as the targets to join.
    MenuNode entry = MenuItem(QStringLiteral("Workflows with ") + N(int(joined.size())) + QStringLiteral(" targets together…"),
                              [openWorkflows, joined] { openWorkflows(joined.first(), joined); },
                              QStringLiteral("frames of all picked targets together"));
    entry.Tip = QStringLiteral("Process ") + joined.join(QStringLiteral(", ")) +
                QStringLiteral(" as one target: the frames of all of them are stacked together");
    menu.Items.push_back(std::move(entry));
    menu.Items.push_back(MenuWrappedNote(joined.join(QStringLiteral(" · ")), 4, 6, 320));
    return menu;
}

MenuPlan BuildRailMenu(const RailMenuInput& in, RailMenuActions a) {
    MenuPlan menu;
    menu.MinimumWidth = 260;
    auto& panel = menu.Items;
    panel.push_back(MenuNote(in.NodeLabel));

    // Sessions with fewer than two light frames are left out of the stacking section only; the
    // target checks further down still look at all of in.Sessions.
    std::vector<RailSession> stackable;
    for (const RailSession& s : in.Sessions)
        if (s.Lights >= 2) stackable.push_back(s);

    if (stackable.empty()) {
        panel.push_back(MenuWrappedNote(
            QStringLiteral("Nothing to stack here: it needs a session with at least two light frames."), 4, 6, 320));
    } else if (stackable.size() == 1) {
        const RailSession s = stackable[0];
        const int g = s.Good, b = s.Bad;
        // Without a measured frame there are no verdicts to choose by, so the one entry counts all
        // light frames and passes set 4 instead of the sets used for verdicts.
        if (!s.Measured) {
            panel.push_back(MenuItem(QStringLiteral("Stack all ") + N(s.Lights) + QStringLiteral(" frames…"),
                                     [a, s] { a.OpenStack(s, 4); }));
        } else {
            // The three tests below are independent. 5 good and 3 bad give "5 good", "all 8" and
            // "3 rejected"; 5 good and 0 bad give only the first; 1 good and 1 bad give only "all
            // 2", since neither kind makes a stack alone.
            if (g > 1)
                panel.push_back(MenuItem(QStringLiteral("Stack ") + N(g) + QStringLiteral(" good frames…"),
                                         [a, s] { a.OpenStack(s, 0); }));
            if (g + b > 1 && b > 0)
                panel.push_back(MenuItem(QStringLiteral("Stack all ") + N(g + b) + QStringLiteral(" frames, rejected ones too…"),
                                         [a, s] { a.OpenStack(s, 1); }));
            if (b > 1)
                panel.push_back(MenuItem(QStringLiteral("Stack ") + N(b) + QStringLiteral(" rejected frames…"),
                                         [a, s] { a.OpenStack(s, 2); }));
            // Catches a session measured too little for the entries above. With 6 lights of which
            // one is measured, none of them fits, and this offers all 6, so a stackable session
            // always has an entry.
            if (g + b < 2)
                panel.push_back(MenuItem(QStringLiteral("Stack all ") + N(s.Lights) + QStringLiteral(" frames…"),
                                         [a, s] { a.OpenStack(s, 4); }));
            AddCompareItems(panel, s, a);
        }
    } else {
        // Groups by target and filter, trimmed and upper-cased, in order of first appearance.
        std::vector<std::vector<RailSession>> groups;
        // Runs parallel to groups: keys[i] belongs to groups[i], so both must grow together. "M31
        // " with "ha" and "m31" with "Ha" share one key.
        std::vector<std::pair<QString, QString>> keys;
        for (const RailSession& s : stackable) {
            const std::pair<QString, QString> key{s.Target.trimmed().toUpper(), s.Filter.trimmed().toUpper()};
            const auto it = std::find(keys.begin(), keys.end(), key);
            if (it == keys.end()) {
                keys.push_back(key);
                groups.push_back({s});
            } else {
                groups[size_t(it - keys.begin())].push_back(s);
            }
        }
        std::vector<MenuNode> lines;
        for (const std::vector<RailSession>& group : groups) {
            if (group.size() >= 2 && in.AllNights) {
                const JoinedNights joined = in.AllNights(group);
                // With fewer than two good frames over all nights there is no joint line, and the
                // group's sessions are listed one by one instead.
                if (joined.Good > 1) {
                    lines.push_back(NightsLine(joined, {[a, group](int set) { a.StackNights(group, set); },
                                                        [a, group] { a.ShowNights(group); }}));
                    // With several groups the joint line stands in for its sessions, which keeps
                    // the menu short. With a single group the sessions follow it below a
                    // separator.
                    if (groups.size() >= 2) continue;
                    lines.push_back(MenuSeparator());
                }
            }
            std::set<QString> nights;
            for (const RailSession& s : group) nights.insert(s.Night);
            // A night is a usable name only if no two sessions of the group share it. Three
            // sessions on two nights give 2 < 3, so all three show their labels instead.
            const bool repeats = nights.size() < group.size();
            for (const RailSession& s : group) {
                const QString name = group.size() >= 2 && !repeats && !s.Night.isEmpty() ? s.Night : s.Label;
                const int g = s.Good, b = s.Bad;
                // No set is passed here, unlike in the single-session menu, so the choice of
                // frames is left to whatever opens the stack.
                MenuNode entry = MenuItem(QStringLiteral("Stack ") + name + QStringLiteral("…"),
                                          [a, s] { a.OpenStack(s, std::nullopt); },
                                          s.Measured ? N(g) + QStringLiteral(" good") : N(s.Lights) + QStringLiteral(" frames"));
                std::vector<SideButton> sides;
                // "All frames" is offered per line only when there are two or more groups, while
                // "Good + all" below doesn't depend on the number of groups but needs two good
                // frames.
                if (s.Measured && groups.size() >= 2 && g + b > 1 && b > 0)
                    sides.push_back({QStringLiteral("All frames"),
                                     QStringLiteral("Stack all ") + N(g + b) + QStringLiteral(" frames of ") + name +
                                         QStringLiteral(", rejected ones too"),
                                     [a, s] { a.OpenStack(s, 1); }});
                if (s.Measured && g > 1 && b > 0)
                    sides.push_back({QStringLiteral("Good + all"),
                                     QStringLiteral("Stack the ") + N(g) + QStringLiteral(" good frames and all ") + N(g + b) +
                                         QStringLiteral(" frames, rejected ones too, and compare the two"),
                                     [a, s] { a.StackGoodAndAll(s); }});
                lines.push_back(MenuRow(std::move(entry), std::move(sides)));
            }
        }
        constexpr size_t kShown = 14;
        int left = 0;
        // The limit counts separators, the remainder doesn't. One group of 20 sessions with a
        // joint line makes 22 lines: the joint line, the separator and 12 sessions are shown, and
        // the note says 8 more.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i < kShown) panel.push_back(lines[i]);
            else if (!lines[i].IsSeparator()) ++left;
        }
        if (left > 0)
            panel.push_back(MenuNote(QStringLiteral("…and ") + N(left) + QStringLiteral(" more: pick one in the list to stack it.")));
    }

    if (!in.ColourOptions.empty()) {
        panel.push_back(MenuSeparator());
        panel.push_back(MenuNote(QStringLiteral("Color picture")));
        AddColourItems(panel, in.ColourOptions, a.MakeColour);
    }

    // A session without a target counts as one target of its own, the empty one.
    QStringList named;
    for (const RailSession& s : in.Sessions) named.push_back(s.Target.trimmed());
    const QStringList targets = DistinctFolded(named);
    // A mosaic needs both callbacks, one base name shared by all targets of the node, and more
    // than one panel of it in the scan. A single panel's line therefore counts as a mosaic too
    // when its siblings were scanned.
    bool mosaic = !targets.isEmpty() && in.BaseMosaicTargetName && in.MosaicSiblingPanels;
    if (mosaic) {
        const QString base = in.BaseMosaicTargetName(targets.first());
        for (const QString& t : targets)
            if (in.BaseMosaicTargetName(t).compare(base, Qt::CaseInsensitive) != 0) mosaic = false;
        mosaic = mosaic && in.MosaicSiblingPanels(targets.first()) > 1;
    }
    // Several targets get the entry only as a mosaic. A single target that is no mosaic needs a
    // colour option or colour camera frames, otherwise there is nothing for a workflow to work on.
    // The list of targets to join stays empty here.
    if ((mosaic || targets.size() == 1) && (mosaic || !in.ColourOptions.empty() || in.HasCameraFrames)) {
        panel.push_back(MenuSeparator());
        const QString first = targets.first();
        MenuNode entry = MenuItem(QStringLiteral("Workflows…"), [a, first] { a.OpenWorkflows(first, {}); },
                                  mosaic ? QStringLiteral("stack, stitch & combine mosaic") : QStringLiteral("process step by step"));
        entry.Tip = QStringLiteral("For example Mosaic SHO / LRGB, RGB with Ha, narrowband with the RGB stars, or a color "
                                   "camera's picture, as steps you can see, set and run one by one");
        panel.push_back(std::move(entry));
    }
    // Left out for a mosaic. At most five partners are offered, in the order the callback gives
    // them, and each entry passes both names as the join list.
    if (targets.size() == 1 && !mosaic && in.TargetsToJoin) {
        const QString target = targets.first();
        const QStringList others = in.TargetsToJoin(target);
        for (qsizetype i = 0; i < std::min<qsizetype>(5, others.size()); ++i) {
            const QString other = others[i];
            MenuNode entry = MenuItem(QStringLiteral("Workflows with ") + other + QStringLiteral("…"),
                                      [a, target, other] { a.OpenWorkflows(target, {target, other}); },
                                      QStringLiteral("frames of both targets together"));
            entry.Tip = QStringLiteral("Process ") + target + QStringLiteral(" and ") + other +
                        QStringLiteral(" as one target: the frames of both are stacked together");
            panel.push_back(std::move(entry));
        }
    }
    if (targets.size() == 1) {
        panel.push_back(MenuSeparator());
        const QString target = targets.first();
        // This call does more than test: the host stores the plan it finds, and the OpenPlan
        // action opens that one. It has to run while the menu is built, and for the same target as
        // the entry.
        if (in.HasPlan && in.HasPlan(target)) {
            MenuNode entry = MenuItem(QStringLiteral("When to shoot it again…"), [a, target] { a.OpenPlan(target); },
                                      QStringLiteral("next night, season"));
            entry.Tip = QStringLiteral("The next good night for each kind of filter, with the Moon, and how much of the "
                                       "target's season is left");
            panel.push_back(std::move(entry));
        } else {
            panel.push_back(MenuWrappedNote(QStringLiteral("When to shoot it again needs the site and the target's position "
                                                           "in the headers (SITELAT, SITELONG, RA, DEC)."),
                                            4, 6, 320));
        }
    }
    // Counts the targets of the whole scan, so the stitcher is offered even on a line with a
    // single target.
    if (in.ScanTargets >= 2) {
        panel.push_back(MenuSeparator());
        MenuNode entry = MenuItem(QStringLiteral("Mosaic Stitcher…"), [a] { a.OpenMosaic(); }, QStringLiteral("stitch targets"));
        entry.Tip = QStringLiteral("Select multiple targets from your list and stitch them into a wide-field mosaic");
        panel.push_back(std::move(entry));
    }
    // Must come last: the sections add their leading separators without looking at what stands
    // before or after them.
    TidySeparators(panel);
    return menu;
}

}  // namespace halvora::app::views
