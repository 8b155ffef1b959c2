// The notices about the scanned frames: byte-identical copies left out, mixed optical setups and
// checks that could not run, each dismissed for the current results.
#include <filesystem>
#include <map>

#include "base/AppSettings.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

namespace {

// Limits the folder pairs listed in the notice; the totals still cover all of them.
constexpr int kShownGroups = 12;

// A folder below a scanned one is shown from there on.
QString Shortened(const std::string& directory, const std::vector<std::string>& folders) {
    // Each root is taken by value because its trailing separators are cut off. With root
    // "/data/m31/" the folder "/data/m31/lights" becomes "lights".
    for (std::string root : folders) {
        while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
        // The added slash keeps "/data/m31b" from matching the root "/data/m31". The root folder
        // itself does not match either and is shown in full.
        const std::string prefix = root + "/";
        if (directory.rfind(prefix, 0) == 0) return QString::fromStdString(directory.substr(prefix.size()));
    }
    return QString::fromStdString(directory);
}

}  // namespace

// The copies notice and the notices' dismiss commands; the mixed-setup and check-gap texts are
// the scan's.
struct MainViewModel::NoticeState {
    QString CopiesNotice, CopiesBrief;
    bool CopiesDismissed = false;
    std::unique_ptr<Command> DismissCopiesCmd, DismissRigCmd, DismissGapCmd;
};

// The struct is defined only in this source, so it has to be created here; the shared pointer
// remembers how to delete it wherever it is released.
std::shared_ptr<MainViewModel::NoticeState> MainViewModel::NewNoticeState() { return std::make_shared<NoticeState>(); }

QString MainViewModel::CopiesNotice() const { return notices_->CopiesNotice; }
QString MainViewModel::CopiesBrief() const { return notices_->CopiesBrief; }
// Dismissing hides the notice but keeps its text, so both are tested.
bool MainViewModel::HasCopies() const { return !notices_->CopiesNotice.isEmpty() && !notices_->CopiesDismissed; }

void MainViewModel::UpdateCopiesNotice(const std::vector<std::pair<std::string, std::string>>& copies,
                                       const std::vector<std::string>& folders) {
    // A dismissal holds for one set of results, so each new set shows its notice again, even with
    // the same copies.
    notices_->CopiesDismissed = false;
    // Without copies both texts are emptied, so nothing stays from earlier results, and the change
    // is still announced.
    if (copies.empty()) {
        notices_->CopiesBrief.clear();
        notices_->CopiesNotice.clear();
        AnnounceNotices();
        return;
    }
    // Groups by (folder of the copy, folder of the kept file), largest first, ties in first-seen order.
    std::vector<std::pair<std::pair<std::string, std::string>, int>> groups;
    // Maps a folder pair to its index in the groups. An index stays right while the vector grows
    // but not after the sort below, so the map is used only in this loop.
    std::map<std::pair<std::string, std::string>, size_t> at;
    for (const auto& [copy, kept] : copies) {
        auto key = std::make_pair(std::filesystem::path(copy).parent_path().string(),
                                  std::filesystem::path(kept).parent_path().string());
        // For a new pair the stored index is the current size, which is where the next line puts
        // its group. For a known pair emplace changes nothing and gives back the earlier index.
        // Three copies with pairs A, B, A give A=2 and B=1.
        auto [it, added] = at.emplace(key, groups.size());
        if (added) groups.push_back({key, 0});
        ++groups[it->second].second;
    }
    // The sort must be stable, or pairs with equal counts would lose their first-seen order.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList lines;
    for (size_t i = 0; i < groups.size() && i < size_t(kShownGroups); ++i)
        lines << QStringLiteral("\u2022 ") + QString::number(groups[i].second) + QStringLiteral(" in ") +
                     Shortened(groups[i].first.first, folders) + QStringLiteral("\n   are also in ") +
                     Shortened(groups[i].first.second, folders);
    // The first number counts copied frames, the second counts folder pairs.
    const int count = int(copies.size()), n = int(groups.size());
    QString text = N0(count) + (count == 1 ? QStringLiteral(" frame is") : QStringLiteral(" frames are")) +
                   QStringLiteral(" on the disk twice: the same file, byte for byte, in two folders. Each frame counts "
                                  "once, so the counts, the checks and the stacks are right; the copies are left out:\n\n") +
                   lines.join(QStringLiteral("\n"));
    // With 14 pairs, 12 are listed and this line speaks of 2 more.
    if (n > kShownGroups) text += QStringLiteral("\n\u2026and ") + QString::number(n - kShownGroups) + QStringLiteral(" more folders.");
    notices_->CopiesNotice = text + QStringLiteral("\n\nNothing was moved or deleted.");
    notices_->CopiesBrief = N0(count) + QStringLiteral(" duplicate frame") + Plural(count) + QStringLiteral(" left out (") +
                   QString::number(n) + QStringLiteral(" folder") + Plural(n) + QStringLiteral(")");
    AnnounceNotices();
}

bool MainViewModel::HasNotices() const {
    // The viewer may be absent; its star database prompt then does not count as a notice.
    const FrameViewer* viewer = Viewer();
    return HasMixedRigs() || HasCheckGaps() || HasCopies() || (viewer && viewer->HasStarDbPrompt());
}

// HasNotices is derived from the other three, so it is raised along with them whichever one
// changed.
void MainViewModel::AnnounceNotices() {
    Raise(Note<Self>{"HasMixedRigs", &Self::NoticesChanged});
    Raise(Note<Self>{"HasCheckGaps", &Self::NoticesChanged});
    Raise(Note<Self>{"HasCopies", &Self::NoticesChanged});
    Raise(Note<Self>{"HasNotices", &Self::NoticesChanged});
}

void MainViewModel::DismissCopiesNotice() {
    // Only the flag is set; UpdateCopiesNotice lowers it again.
    notices_->CopiesDismissed = true;
    AnnounceNotices();
}

// The mix of setups is remembered, so later scans of the same folders do not announce it again.
void MainViewModel::DismissRigNotice() {
    // The flag hides the notice now, while the saved scales carry the dismissal over to later runs
    // of the program.
    rigDismissed_ = true;
    AppSettings::Current().DismissedScales = rigScales_.toStdString();
    AppSettings::Current().Save();
    AnnounceNotices();
}

void MainViewModel::DismissGapNotice() {
    // Kept in memory only: unlike the mixed setups, nothing is written to the settings.
    checkGapDismissed_ = true;
    AnnounceNotices();
}

Command* MainViewModel::DismissCopiesNoticeCommand() {
    // The command is held in the notice state and captures this view model, so it must not be
    // executed after the view model is gone. The two getters below work the same way.
    return MakeCommand(notices_->DismissCopiesCmd, [this](const QVariant&) { DismissCopiesNotice(); });
}
Command* MainViewModel::DismissRigNoticeCommand() {
    return MakeCommand(notices_->DismissRigCmd, [this](const QVariant&) { DismissRigNotice(); });
}
Command* MainViewModel::DismissGapNoticeCommand() {
    return MakeCommand(notices_->DismissGapCmd, [this](const QVariant&) { DismissGapNotice(); });
}

}  // namespace halvora::app
