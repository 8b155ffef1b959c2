#pragma once
// The summary page's model: per target and filter, how much of the scanned time is kept, which
// frames are weaker and which are unusable, and the disk space moving them out would free.
// Built from the frame rows in one go and never changed afterwards; the page binds to it.
#include <cstdint>
#include <memory>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class FrameRow;
class SummaryGroup;
using RowList = std::vector<std::shared_ptr<FrameRow>>;

// What "to move" means: unusable frames only, or weaker ones as well.
enum class MovePolicy { UnusableOnly = 0, WeakerAndUnusable = 1 };

// A clickable set of one group's frames: "kept", "weaker", "unusable", or all of them (empty kind).
class SummaryPick : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Summary groups make their picks.")
    Q_PROPERTY(QString Kind READ Kind CONSTANT)
    Q_PROPERTY(QString Text READ Text CONSTANT)
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(bool Any READ Any CONSTANT)

public:
    SummaryPick(SummaryGroup* group, QString kind, RowList frames);

    SummaryGroup* Group() const { return group_; }
    QString Kind() const { return kind_; }
    const RowList& Frames() const { return frames_; }
    QString Text() const;
    QString Title() const;
    bool Any() const { return !frames_.empty(); }
    // Value equality: the same group, kind and rows.
    bool SameAs(const SummaryPick& other) const;

private:
    SummaryGroup* group_;
    QString kind_;
    RowList frames_;
};

class SummaryGroup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The storage summary makes its groups.")
    Q_PROPERTY(QString GroupTarget READ GroupTarget CONSTANT)
    Q_PROPERTY(QString GroupFilter READ GroupFilter CONSTANT)
    Q_PROPERTY(QString Label READ Label CONSTANT)
    Q_PROPERTY(int Frames READ Frames CONSTANT)
    Q_PROPERTY(double TotalHours READ TotalHours CONSTANT)
    Q_PROPERTY(double KeptHours READ KeptHours CONSTANT)
    Q_PROPERTY(halvora::app::SummaryPick* Kept READ Kept CONSTANT)
    Q_PROPERTY(halvora::app::SummaryPick* Weaker READ Weaker CONSTANT)
    Q_PROPERTY(halvora::app::SummaryPick* Unusable READ Unusable CONSTANT)
    Q_PROPERTY(halvora::app::SummaryPick* All READ All CONSTANT)
    Q_PROPERTY(QString Integration READ Integration CONSTANT)
    Q_PROPERTY(double KeptShare READ KeptShare CONSTANT)
    Q_PROPERTY(int MoveCount READ MoveCount CONSTANT)
    Q_PROPERTY(QString Freed READ Freed CONSTANT)
    Q_PROPERTY(bool MovesMost READ MovesMost CONSTANT)
    Q_PROPERTY(bool NeedsLook READ MovesMost CONSTANT)
    Q_PROPERTY(bool IsQuiet READ IsQuiet CONSTANT)
    Q_PROPERTY(QString MoveLabel READ MoveLabel CONSTANT)
    Q_PROPERTY(QString AdviceTip READ AdviceTip CONSTANT)

public:
    explicit SummaryGroup(QObject* parent = nullptr) : QObject(parent) {}
    // The rows of one target and filter, each kept, weaker (judged bad) or unusable.
    SummaryGroup(QString target, QString filter, MovePolicy policy, const RowList& rows, QObject* parent);

    QString GroupTarget() const { return target_; }
    QString GroupFilter() const { return filter_; }
    const RowList& KeptRows() const { return kept_; }
    const RowList& WeakerRows() const { return weaker_; }
    const RowList& UnusableRows() const { return unusable_; }
    double TotalHours() const { return totalHours_; }
    double KeptHours() const { return keptHours_; }
    double WeakerHours() const { return weakerHours_; }
    double UnusableHours() const { return unusableHours_; }
    int64_t WeakerBytes() const { return weakerBytes_; }
    int64_t UnusableBytes() const { return unusableBytes_; }
    MovePolicy Policy() const { return policy_; }

    int Frames() const { return int(kept_.size() + weaker_.size() + unusable_.size()); }
    QString Label() const;
    // Made on first read and kept: the page compares picks by value anyway.
    SummaryPick* Kept();
    SummaryPick* Weaker();
    SummaryPick* Unusable();
    SummaryPick* All();
    QString Integration() const;
    double KeptShare() const { return totalHours_ > 0 ? keptHours_ / totalHours_ : 0; }
    RowList ToMove() const;
    int MoveCount() const;
    double MoveHours() const;
    int64_t FreedBytes() const;
    QString Freed() const;
    bool MovesMost() const { return totalHours_ > 0 && MoveHours() > 0.5 * totalHours_; }
    bool NeedsLook() const { return MovesMost(); }
    bool IsQuiet() const { return MoveCount() == 0; }
    QString MoveLabel() const;
    QString AdviceTip() const;

private:
    SummaryPick* Pick(SummaryPick*& slot, const char* kind, const RowList& frames);

    QString target_, filter_;
    RowList kept_, weaker_, unusable_;
    double totalHours_ = 0, keptHours_ = 0, weakerHours_ = 0, unusableHours_ = 0;
    int64_t weakerBytes_ = 0, unusableBytes_ = 0;
    MovePolicy policy_ = MovePolicy::UnusableOnly;
    SummaryPick *keptPick_ = nullptr, *weakerPick_ = nullptr, *unusablePick_ = nullptr, *allPick_ = nullptr;
};

class StorageSummary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model builds the summary.")
    Q_PROPERTY(QList<halvora::app::SummaryGroup*> Groups READ Groups CONSTANT)
    Q_PROPERTY(int KeptFrames READ KeptFrames CONSTANT)
    Q_PROPERTY(int FramesToMove READ FramesToMove CONSTANT)
    Q_PROPERTY(int TargetsToLookAt READ TargetsToLookAt CONSTANT)
    Q_PROPERTY(QString Headline READ Headline CONSTANT)
    Q_PROPERTY(QString Detail READ Detail CONSTANT)
    Q_PROPERTY(QString MoveButtonText READ MoveButtonText CONSTANT)

public:
    static std::unique_ptr<StorageSummary> Build(const RowList& rows, MovePolicy policy);

    QList<SummaryGroup*> Groups() const { return groups_; }
    int64_t BytesToFree() const { return bytesToFree_; }
    int64_t WeakerStayBytes() const { return weakerStayBytes_; }
    int64_t ScannedBytes() const { return scannedBytes_; }
    MovePolicy Policy() const { return policy_; }
    int KeptFrames() const { return keptFrames_; }
    int FramesToMove() const { return framesToMove_; }
    int WeakerStayFrames() const { return weakerStayFrames_; }
    int TargetsToLookAt() const { return targetsToLookAt_; }
    RowList ToMove() const;
    QString Headline() const;
    QString Detail() const;
    QString MoveButtonText() const;

    // Rejected by hand, or flagged unusable by the checks unless the verdict is "good".
    static bool IsUnusable(const FrameRow& row);
    // The exposure in seconds; 0 when it cannot be read or is not above 0.
    static double Seconds(const FrameRow& row);
    // L, R, G, B, Hα, OIII, SII, then everything else.
    static int FilterOrder(const QString& filter);
    static QString Hours(double hours);
    static QString Size(int64_t bytes);

private:
    StorageSummary() = default;

    QList<SummaryGroup*> groups_;  // children
    int64_t bytesToFree_ = 0, weakerStayBytes_ = 0, scannedBytes_ = 0;
    MovePolicy policy_ = MovePolicy::UnusableOnly;
    int keptFrames_ = 0, framesToMove_ = 0, weakerStayFrames_ = 0, targetsToLookAt_ = 0;
};

}  // namespace halvora::app
