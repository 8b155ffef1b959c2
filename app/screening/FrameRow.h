#pragma once
// One frame of the frame table: the texts, numbers and colours the views show for a FrameResult.
//
// Verdict passes rewrite a result's judged fields (verdict, reasons, warnings, session values) on
// a worker. The row never reads those fields from the shared result: it shows its own copy,
// `Judged`, which the view model replaces on the UI thread after a pass (a copy the pass took
// when it had finished). Everything else of the result is written once, before the result
// reaches the UI thread, and only read afterwards.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QString>

#include "measure/FrameResult.h"
#include "measure/SessionRules.h"

namespace halvora::app {

struct SessionGroup;
class FrameImages;

class FrameRow : public std::enable_shared_from_this<FrameRow> {
public:
    // The fields a verdict pass writes.
    struct Judged {
        std::string Verdict = "unknown";
        std::vector<std::string> Reasons;
        std::vector<std::string> Warnings;
        int32_t SessionSize = 0;
        bool SessionUnchecked = false;
        bool CloudUnchecked = false;
        std::optional<double> FwhmRatio;
        std::optional<double> StarRatio;
        std::optional<double> CloudGlow;
        std::optional<double> TransparencyLoss;
        std::optional<double> SkyBrightness;
        // The pass laid a verdict given by hand over the automatic one.
        bool Manual = false;
        bool operator==(const Judged&) const = default;

        static Judged Of(const engine::FrameResult& result);
    };

    struct ListPieces {
        QString Stem, Num, Time, Filter, Exp;
        bool operator==(const ListPieces&) const = default;
    };

    // On the UI thread, before the result takes part in any verdict pass.
    explicit FrameRow(engine::FramePtr result);

    // The measured result; its judged fields belong to the passes (read `Verdicts()` instead).
    const engine::FrameResult& Result() const { return *result_; }
    const engine::FramePtr& Shared() const { return result_; }
    const Judged& Verdicts() const { return judged_; }
    void SetVerdicts(Judged judged) { judged_ = std::move(judged); }

    // Re-reads the judged copy; true when what the row shows changed.
    bool Refresh();

    const QString& Name() const { return name_; }
    const QString& ShortName() const { return shortName_; }
    const QString& NameTip() const { return nameTip_; }
    const ListPieces& Pieces() const { return pieces_; }
    QString ListLabel() const;
    QString ListName() const { return ShowFileNames ? name_ : ListLabel(); }
    const QString& TargetName() const { return targetName_; }
    void SetTargetName(const QString& name) { targetName_ = name; }
    const QString& ReasonsText() const { return reasons_; }
    const QString& WarningsText() const { return warnings_; }
    std::shared_ptr<SessionGroup> Session() const { return session_.lock(); }
    void SetSession(const std::shared_ptr<SessionGroup>& group) { session_ = group; }
    bool IsManual() const { return judged_.Manual; }

    bool HasError() const { return result_->Error.has_value(); }
    // The read failure in plain words (no kind name; what the file is when it is no frame at
    // all); empty without an error. Every view shows this rather than the stored text.
    const QString& ErrorText() const { return errorText_; }
    bool IsLight() const { return result_->IsLightFrame(); }
    // Matches the name search (ordinal, ignoring case) and the verdict (none: any).
    bool Matches(const QString& search, const std::optional<std::string>& verdict) const;

    QString VerdictText() const;
    QString VerdictMark() const;
    QString VerdictTip() const;
    QColor VerdictForeground() const;
    QColor VerdictBackground() const;
    QColor RowTint() const;
    QString ReasonTagText() const;
    QString WarningTagText() const;
    QString TrailPercent() const;
    QString TrailAngle() const;
    QString FwhmCell() const;
    QString StarsCell() const;
    QString Cloud() const;
    // What the Cloud value measures: dimmer stars, or the share of the session's stars missing.
    QString CloudTip() const;
    QString CloudGlowText() const;
    QString AltitudeText() const;
    QString FilterText() const;
    QString ExposureText() const;
    // The frame's size on the sensor: a colour frame is measured 2x2 binned.
    QString Dimensions() const;
    QString SessionSizeText() const;

    // Sort values.
    std::optional<double> CloudLoss() const;
    std::optional<double> AiScore() const;
    std::optional<std::chrono::sys_seconds> CaptureTime() const;
    // The night of the frame (NightOf its DATE-OBS), worked out once: sessions are rebuilt often.
    const std::string& Night() const;
    int VerdictRank() const;

    // List labels show the file name (viewer mode), the filter and exposure pieces.
    static inline bool ShowFileNames = false;
    static inline bool ShowFilterPiece = true;
    static inline bool ShowExposurePiece = true;
    static bool SetListShows(bool filter, bool exposure);

    // "0%" style: round(fraction × 100), at least 0.
    static QString Percent(double fraction);

    // Pictures of the row, loaded in the background by `Images` when the row is shown (null
    // images while none is loaded). UI thread only.
    static inline FrameImages* Images = nullptr;
    void RequestImages();
    const QImage& Thumbnail() const { return thumbnail_; }
    const QImage& Profile() const { return profile_; }
    void SetProfile(QImage profile) { profile_ = std::move(profile); }
    bool ImagesLoaded() const { return imagesLoaded_; }
    void SetImagesLoaded(bool loaded) { imagesLoaded_ = loaded; }
    bool ImagesRequested() const { return imagesRequested_; }
    void SetImagesRequested(bool requested) { imagesRequested_ = requested; }
    void SetImages(QImage thumbnail, QImage profile, bool loaded);
    void ReleaseThumbnail();

private:
    int32_t Signature() const;
    void FollowError();
    void BuildShortName();

    engine::FramePtr result_;
    Judged judged_;
    QString name_, shortName_, nameTip_;
    ListPieces pieces_;
    QString targetName_;
    QString reasons_, warnings_;
    QString errorText_;
    std::optional<std::string> errorSource_;
    std::weak_ptr<SessionGroup> session_;
    int32_t shownSignature_ = -1;
    mutable bool captureParsed_ = false;
    mutable std::optional<std::chrono::sys_seconds> captureTime_;
    mutable std::optional<std::string> night_;
    QImage thumbnail_, profile_;
    bool imagesLoaded_ = false, imagesRequested_ = false;
};

}  // namespace halvora::app
