#pragma once
// The notices about the scanned frames, shown in the strip under the workspace: byte-identical
// copies left out, mixed optical setups and checks that could not run, each with a one-line brief
// and a dismiss command; the strip also stands while the star database's prompt is up. The texts
// follow screening's rows (ScreeningSource) after each verdict pass; the window asks for them.
// Lives on the UI thread.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/ObservableObject.h"

namespace halvora::app {

class Command;
class ScreeningSource;

// What the notices ask of the window they live in.
class NoticesHost {
public:
    virtual ~NoticesHost() = default;

    // The star database's prompt is up (it keeps the strip while no notice is).
    virtual bool HasStarDbPrompt() const = 0;

protected:
    NoticesHost() = default;
    NoticesHost(const NoticesHost&) = delete;
    NoticesHost& operator=(const NoticesHost&) = delete;
};

class NoticesViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_PROPERTY(QString CheckGapNotice READ CheckGapNotice NOTIFY CheckGapNoticeChanged)
    Q_PROPERTY(QString CheckGapBrief READ CheckGapBrief NOTIFY CheckGapBriefChanged)
    Q_PROPERTY(QString MixedRigNotice READ MixedRigNotice NOTIFY MixedRigNoticeChanged)
    Q_PROPERTY(QString MixedRigBrief READ MixedRigBrief NOTIFY MixedRigBriefChanged)
    Q_PROPERTY(QString CopiesNotice READ CopiesNotice NOTIFY NoticesChanged)
    Q_PROPERTY(QString CopiesBrief READ CopiesBrief NOTIFY NoticesChanged)
    Q_PROPERTY(bool HasCopies READ HasCopies NOTIFY NoticesChanged)
    Q_PROPERTY(bool HasMixedRigs READ HasMixedRigs NOTIFY NoticesChanged)
    Q_PROPERTY(bool HasCheckGaps READ HasCheckGaps NOTIFY NoticesChanged)
    Q_PROPERTY(bool HasNotices READ HasNotices NOTIFY NoticesChanged)
    Q_PROPERTY(halvora::app::Command* DismissCopiesNoticeCommand READ DismissCopiesNoticeCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* DismissRigNoticeCommand READ DismissRigNoticeCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* DismissGapNoticeCommand READ DismissGapNoticeCommand CONSTANT)

public:
    NoticesViewModel(const ScreeningSource& screening, std::unique_ptr<NoticesHost> host, QObject* parent = nullptr);
    ~NoticesViewModel() override;

    QString CheckGapNotice() const;
    QString CheckGapBrief() const;
    QString MixedRigNotice() const;
    QString MixedRigBrief() const;
    // Copies: (copy path, kept path) of frames left out as byte-identical copies; `folders` are
    // the scanned ones, which the texts shorten the folders below.
    void UpdateCopiesNotice(const std::vector<std::pair<std::string, std::string>>& copies,
                            const std::vector<std::string>& folders);
    // The check gaps and the mix of setups of the rows as they are judged now.
    void UpdateCheckGapNotice();
    void UpdateMixedRigNotice();
    // Cleared results: the next scan's check gaps are announced even if these were dismissed.
    void ResetGapNotice();
    QString CopiesNotice() const;
    QString CopiesBrief() const;
    bool HasCopies() const;
    bool HasMixedRigs() const;
    bool HasCheckGaps() const;
    // The scan's notices, and the star database's prompt while none is installed.
    bool HasNotices() const;
    void DismissCopiesNotice();
    void DismissRigNotice();
    void DismissGapNotice();
    void AnnounceNotices();
    Command* DismissCopiesNoticeCommand();
    Command* DismissRigNoticeCommand();
    Command* DismissGapNoticeCommand();

signals:
    void CheckGapNoticeChanged();
    void CheckGapBriefChanged();
    void MixedRigNoticeChanged();
    void MixedRigBriefChanged();
    void NoticesChanged();

private:
    using Self = NoticesViewModel;
    const ScreeningSource& screening_;
    std::unique_ptr<NoticesHost> host_;
    struct NoticeState;
    std::unique_ptr<NoticeState> notices_;
};

}  // namespace halvora::app
