#pragma once
// The night report of the selected target and night as the main window shows it: the report and
// its optics advice, built by the makers the reports module installs, the frame entry on show and
// how that entry and the selected row follow each other; and the observing plan of a target's next
// nights. It reads the rows and the selection through ScreeningSource and asks the rest of the
// window through NightReportHost. Everything here lives on the UI thread.
#include <memory>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "shell/ObservableObject.h"

namespace halvora::app {

class FrameRow;
class NightReportHost;
class NightReportMaker;
class ScreeningSource;
class TargetPlanMaker;

class NightReportViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    // The report and its optics advice are replaced whole on every refresh; the entry's position
    // is what the timeline binds both ways.
    Q_PROPERTY(QObject* NightReport READ NightReport NOTIFY NightReportChanged)
    Q_PROPERTY(QObject* NightOptics READ NightOptics NOTIFY NightReportChanged)
    Q_PROPERTY(QVariant ReportFrame READ ReportFrameValue NOTIFY ReportFrameChanged)
    Q_PROPERTY(int ReportFrameIndex READ ReportFrameIndex WRITE SetReportFrameIndex NOTIFY ReportFrameChanged)

public:
    NightReportViewModel(const ScreeningSource& screening, std::unique_ptr<NightReportHost> host, QObject* parent);
    ~NightReportViewModel() override;

    // ---- the night report (NightReportViewModel.cpp) ----
    static void UseNightReports(std::shared_ptr<const NightReportMaker> maker);
    QObject* NightReport() const;
    QObject* NightOptics() const;
    QVariant ReportFrameValue() const;
    int ReportFrameIndex() const;
    void SetReportFrameIndex(int index);
    std::shared_ptr<FrameRow> ReportFrameRow() const;
    Q_INVOKABLE void RefreshReport();
    Q_INVOKABLE void StepReportFrame(int step);
    // Leaves the report for the entry's frame (the shown one for -1).
    Q_INVOKABLE void OpenReportFrame(int index = -1);
    void SyncReportFrame(const std::shared_ptr<FrameRow>& row);

    // ---- the target's observing plan (NightReportTargetPlan.cpp) ----
    static void UseTargetPlans(std::shared_ptr<const TargetPlanMaker> maker);
    // The plan of the target's next nights over the scan's light rows of that target (trimmed, any
    // case); none without a maker or when the rows carry no site and position.
    std::unique_ptr<QObject> PlanFor(const QString& target);

    // What the report window's own source reads and asks: the rows and the selection, the row on
    // show and the single view.
    const ScreeningSource& Screening() const { return screening_; }
    void SelectRow(const std::shared_ptr<FrameRow>& row);
    void ShowSingleView();

signals:
    void NightReportChanged();
    void ReportFrameChanged();

private:
    const ScreeningSource& screening_;
    std::unique_ptr<NightReportHost> host_;
    // The night report's objects and entries.
    struct ReportState;
    std::unique_ptr<ReportState> report_;
    void HookReport();
    void OnReportFrameChanged();
};

}  // namespace halvora::app
