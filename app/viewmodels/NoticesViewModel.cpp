// The notices about the scanned frames: byte-identical copies left out, mixed optical setups and
// checks that could not run, each dismissed for the current results.
#include "viewmodels/NoticesViewModel.h"

#include <filesystem>
#include <map>
#include <set>

#include "base/AppSettings.h"
#include "core/NumberFormat.h"
#include "screening/ScreeningSource.h"
#include "shell/Command.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

using engine::core::NumberFormat;

namespace {

// Limits the folder pairs listed in the copies notice; the rest are given as a number.
constexpr int kShownGroups = 12;

// A folder below a scanned one is shown from there on.
QString Shortened(const std::string& directory, const std::vector<std::string>& folders) {
    // Copied by value because trailing separators are trimmed off; a root of one character is left
    // alone. For the root /data/m31/ the prefix is /data/m31/ again, so /data/m31/night1 becomes
    // night1, while /data/m31b does not match. The first matching root wins, and the root folder
    // itself is shown in full.
    for (std::string root : folders) {
        while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
        const std::string prefix = root + "/";
        if (directory.rfind(prefix, 0) == 0) return QString::fromStdString(directory.substr(prefix.size()));
    }
    return QString::fromStdString(directory);
}

// The slot owns the command and later calls return the same pointer, which the CONSTANT command
// properties rely on. The handler counts only on the first call.
Command* OneNoticeCommand(std::unique_ptr<Command>& slot, Command::Handler handler) {
    if (!slot) slot = std::make_unique<Command>(std::move(handler));
    return slot.get();
}

}  // namespace

// Each notice's texts and whether it was dismissed, and the dismiss commands.
struct NoticesViewModel::NoticeState {
    // An empty notice text means there is nothing to tell; the Has methods combine that with the
    // dismissed flag, so dismissing hides a notice without losing its text.
    QString CopiesNotice, CopiesBrief;
    bool CopiesDismissed = false;
    QString CheckGapNotice, CheckGapBrief, MixedRigNotice, MixedRigBrief;
    bool CheckGapDismissed = false, RigDismissed = false;
    // Filled by UpdateMixedRigNotice and written to the settings by DismissRigNotice, so both
    // sides compare the very same text.
    QString RigScales;  // the image scales of the mixed-setup notice, as one text
    std::unique_ptr<Command> DismissCopiesCmd, DismissRigCmd, DismissGapCmd;
};

NoticesViewModel::NoticesViewModel(const ScreeningSource& screening, std::unique_ptr<NoticesHost> host, QObject* parent)
    : ObservableObject(parent), screening_(screening), host_(std::move(host)), notices_(std::make_unique<NoticeState>()) {}

NoticesViewModel::~NoticesViewModel() = default;

QString NoticesViewModel::CheckGapNotice() const { return notices_->CheckGapNotice; }
QString NoticesViewModel::CheckGapBrief() const { return notices_->CheckGapBrief; }
QString NoticesViewModel::MixedRigNotice() const { return notices_->MixedRigNotice; }
QString NoticesViewModel::MixedRigBrief() const { return notices_->MixedRigBrief; }
QString NoticesViewModel::CopiesNotice() const { return notices_->CopiesNotice; }
QString NoticesViewModel::CopiesBrief() const { return notices_->CopiesBrief; }
bool NoticesViewModel::HasCopies() const { return !notices_->CopiesNotice.isEmpty() && !notices_->CopiesDismissed; }
bool NoticesViewModel::HasMixedRigs() const { return !notices_->MixedRigNotice.isEmpty() && !notices_->RigDismissed; }
bool NoticesViewModel::HasCheckGaps() const { return !notices_->CheckGapNotice.isEmpty() && !notices_->CheckGapDismissed; }

void NoticesViewModel::UpdateCopiesNotice(const std::vector<std::pair<std::string, std::string>>& copies,
                                          const std::vector<std::string>& folders) {
    // A dismissal holds only for the copies it was made for; each new list shows the notice again.
    notices_->CopiesDismissed = false;
    if (copies.empty()) {
        notices_->CopiesBrief.clear();
        notices_->CopiesNotice.clear();
        AnnounceNotices();
        return;
    }
    // Groups by (folder of the copy, folder of the kept file), largest first, ties in first-seen order.
    std::vector<std::pair<std::pair<std::string, std::string>, int>> groups;
    // Maps a folder pair to its position in groups, which keeps the first-seen order the map
    // itself would lose. The positions are valid only until the sort below.
    std::map<std::pair<std::string, std::string>, size_t> at;
    for (const auto& [copy, kept] : copies) {
        auto key = std::make_pair(std::filesystem::path(copy).parent_path().string(),
                                  std::filesystem::path(kept).parent_path().string());
        // For a known pair emplace adds nothing and returns the existing entry, so the position is
        // right in both cases and the count goes up once per copy.
        auto [it, added] = at.emplace(key, groups.size());
        if (added) groups.push_back({key, 0});
        ++groups[it->second].second;
    }
    // The sort has to be stable to keep ties in order: counts 3, 7, 3 become 7, 3, 3 with the two
    // threes as they were first seen.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList lines;
    for (size_t i = 0; i < groups.size() && i < size_t(kShownGroups); ++i)
        lines << QStringLiteral("\u2022 ") + QString::number(groups[i].second) + QStringLiteral(" in ") +
                     Shortened(groups[i].first.first, folders) + QStringLiteral("\n   are also in ") +
                     Shortened(groups[i].first.second, folders);
    // The first number counts files, the second folder pairs. With 30 copies in 14 pairs, 12 are
    // listed and the text ends with 2 more folders.
    const int count = int(copies.size()), n = int(groups.size());
    QString text = N0(count) + (count == 1 ? QStringLiteral(" frame is") : QStringLiteral(" frames are")) +
                   QStringLiteral(" on the disk twice: the same file, byte for byte, in two folders. Each frame counts "
                                  "once, so the counts, the checks and the stacks are right; the copies are left out:\n\n") +
                   lines.join(QStringLiteral("\n"));
    if (n > kShownGroups)
        text += QStringLiteral("\n\u2026and ") + QString::number(n - kShownGroups) + QStringLiteral(" more folders.");
    notices_->CopiesNotice = text + QStringLiteral("\n\nNothing was moved or deleted.");
    notices_->CopiesBrief = N0(count) + QStringLiteral(" duplicate frame") + Plural(count) + QStringLiteral(" left out (") +
                   QString::number(n) + QStringLiteral(" folder") + Plural(n) + QStringLiteral(")");
    // The copies texts have no signal of their own and are read again on NoticesChanged, so this
    // must come after both are set.
    AnnounceNotices();
}

void NoticesViewModel::UpdateCheckGapNotice() {
    // The counts overlap: a frame missing both the session and the cloud check adds one to
    // unchecked and one to glow, but only one to partly, so the brief does not count it twice.
    int unchecked = 0, glow = 0, starless = 0, partly = 0;
    for (const auto& row : screening_.AllRows()) {
        // Frames judged by hand are left out, so marking a frame as the notice asks takes it off
        // the count at the next update.
        if (row->HasError() || !row->IsLight() || row->IsManual()) continue;
        const FrameRow::Judged& j = row->Verdicts();
        if (j.SessionUnchecked) ++unchecked;
        if (j.CloudUnchecked) ++glow;
        // A star count of zero says something only about a measured frame; one that was not
        // measured must not be reported as likely overcast.
        if (row->Result().Measured && row->Result().NStars == 0) ++starless;
        if (j.SessionUnchecked || j.CloudUnchecked) ++partly;
    }
    auto count = [](int n) { return QString::number(n) + QStringLiteral(" frame") + Plural(n); };
    QStringList lines;
    if (unchecked > 0) lines << count(unchecked) + QStringLiteral(" not checked for clouds, bright sky or soft stars - their runs are under 5 frames");
    if (glow > 0) lines << count(glow) + QStringLiteral(" not checked for cloud glow - too few on one side of the meridian flip");
    if (starless > 0) lines << count(starless) + QStringLiteral(" with no stars at all (UNKNOWN) - likely overcast");
    QString notice;
    // The dismissal is lifted only once no gap is left. While gaps remain, a dismissed notice
    // stays hidden through later verdict passes, even when its numbers change.
    if (lines.isEmpty()) notices_->CheckGapDismissed = false;
    else notice = lines.join(QStringLiteral(";\n")) + QStringLiteral(".\nCheck them by eye and mark with P / X.");
    QStringList brief;
    if (partly > 0) brief << count(partly) + QStringLiteral(" only partly checked");
    if (starless > 0) brief << QString::number(starless) + QStringLiteral(" with no stars");
    SetProperty(notices_->CheckGapNotice, notice, Note<Self>{"CheckGapNotice", &Self::CheckGapNoticeChanged});
    SetProperty(notices_->CheckGapBrief, brief.join(QStringLiteral(" \u00B7 ")), Note<Self>{"CheckGapBrief", &Self::CheckGapBriefChanged});
    AnnounceNotices();
}

void NoticesViewModel::UpdateMixedRigNotice() {
    // Sorted and free of duplicates, which the single pass below depends on.
    std::set<double> scales;
    for (const auto& row : screening_.AllRows())
        if (!row->HasError() && row->Result().PixelScale && *row->Result().PixelScale > 0) scales.insert(*row->Result().PixelScale);
    std::vector<double> clusters;
    // Each scale is compared with the smallest of its cluster, not with its neighbour, so a chain
    // of small steps cannot grow into one setup. From 1.00, 1.015 and 1.03 the second joins the
    // first, and the third, above 1.02, starts a new cluster.
    for (double s : scales)
        if (clusters.empty() || s > clusters.back() * 1.02) clusters.push_back(s);
    QString brief, notice;
    if (clusters.size() > 1) {
        QStringList keys;
        for (double c : clusters)
            keys << QString::fromStdString(NumberFormat::Format(c, "0.00")) + QStringLiteral("\u2033/px");
        // This text both names the scales to the user and identifies the mix in the settings.
        // Changing the number format or the separator would make a stored dismissal stop matching.
        const QString key = keys.join(QStringLiteral(", "));
        const auto n = QString::number(clusters.size());
        brief = clusters.size() > 3 ? n + QStringLiteral(" image scales - compare FWHM within one (Details lists them)")
                                    : n + QStringLiteral(" image scales (") + key + QStringLiteral(") - compare FWHM within one");
        notice = QStringLiteral("This folder mixes ") + n + QStringLiteral(" optical setups: ") + key +
                 QStringLiteral(". FWHM in pixels and star counts are not comparable between them. The quality checks "
                                "compare each frame only with its own setup.");
        // The same mix of setups, once dismissed, is not announced again.
        const auto& dismissed = AppSettings::Current().DismissedScales;
        // Set before the properties change, so listeners already see whether this mix was
        // dismissed. With a single setup the flag is not touched, as the empty notice hides it
        // anyway.
        notices_->RigDismissed = dismissed && QString::fromStdString(*dismissed) == key;
        notices_->RigScales = key;
    }
    SetProperty(notices_->MixedRigBrief, brief, Note<Self>{"MixedRigBrief", &Self::MixedRigBriefChanged});
    SetProperty(notices_->MixedRigNotice, notice, Note<Self>{"MixedRigNotice", &Self::MixedRigNoticeChanged});
    AnnounceNotices();
}

// Raises nothing itself; bindings learn of it at the next AnnounceNotices, which each of the
// update methods ends with.
void NoticesViewModel::ResetGapNotice() { notices_->CheckGapDismissed = false; }

// The prompt belongs to the host, so bindings see a change of it only when NoticesChanged is
// raised, as AnnounceNotices does.
bool NoticesViewModel::HasNotices() const {
    return HasMixedRigs() || HasCheckGaps() || HasCopies() || host_->HasStarDbPrompt();
}

// Must follow every change of a text or a dismissed flag, since the Has properties are computed on
// reading. All four names share one signal, which the copies texts use too.
void NoticesViewModel::AnnounceNotices() {
    Raise(Note<Self>{"HasMixedRigs", &Self::NoticesChanged});
    Raise(Note<Self>{"HasCheckGaps", &Self::NoticesChanged});
    Raise(Note<Self>{"HasCopies", &Self::NoticesChanged});
    Raise(Note<Self>{"HasNotices", &Self::NoticesChanged});
}

void NoticesViewModel::DismissCopiesNotice() {
    notices_->CopiesDismissed = true;
    AnnounceNotices();
}

// The mix of setups is remembered, so later scans of the same folders do not announce it again.
void NoticesViewModel::DismissRigNotice() {
    notices_->RigDismissed = true;
    // The setting holds one mix, so dismissing a second one replaces the first.
    AppSettings::Current().DismissedScales = notices_->RigScales.toStdString();
    AppSettings::Current().Save();
    AnnounceNotices();
}

// Not stored in the settings: it lasts until an update finds no gaps or ResetGapNotice is called.
void NoticesViewModel::DismissGapNotice() {
    notices_->CheckGapDismissed = true;
    AnnounceNotices();
}

Command* NoticesViewModel::DismissCopiesNoticeCommand() {
    return OneNoticeCommand(notices_->DismissCopiesCmd, [this](const QVariant&) { DismissCopiesNotice(); });
}
Command* NoticesViewModel::DismissRigNoticeCommand() {
    return OneNoticeCommand(notices_->DismissRigCmd, [this](const QVariant&) { DismissRigNotice(); });
}
Command* NoticesViewModel::DismissGapNoticeCommand() {
    return OneNoticeCommand(notices_->DismissGapCmd, [this](const QVariant&) { DismissGapNotice(); });
}

}  // namespace halvora::app
