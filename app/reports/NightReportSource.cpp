#include "NightReportSource.h"

#include <cmath>

#include <QClipboard>
#include <QGuiApplication>

#include "NightReportDocument.h"
#include "TargetPlan.h"
#include "core/Text.h"
#include "base/BatchTargetGuess.h"
#include "core/Error.h"
#include "measure/SessionRules.h"
#include "pictures/PictureWriting.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "viewmodels/NightReportViewModel.h"

namespace halvora::app::report {

RowPtr NightReportSource::RowOf(const FrameRow& row) {
    auto view = std::make_shared<ReportRow>();
    view->Result = row.Shared();
    view->Name = row.Name().toStdString();
    view->IsManual = row.IsManual();
    view->Verdict = row.Verdicts().Verdict;
    view->Reasons = row.Verdicts().Reasons;
    view->Warnings = row.Verdicts().Warnings;
    return view;
}

namespace {

std::string NightOf(const ReportRow& row) { return engine::SessionRules::Night(row.Result->DateObs); }

}  // namespace

QObject* NightReportSource::Model() const { return model_.data(); }

void NightReportSource::SetModel(QObject* model) {
    auto* vm = qobject_cast<NightReportViewModel*>(model);
    if (vm == model_.data()) return;
    QObject::disconnect(selectionHook_);
    model_ = vm;
    if (vm)
        selectionHook_ = connect(&vm->Screening().Events(), &ScreeningEvents::SelectionChanged, this,
                                 &NightReportSource::FollowSelection);
    emit ModelChanged();
    refresh();
}

void NightReportSource::FollowSelection() {
    int index = -1;
    if (report_ && model_)
        if (const auto row = model_->Screening().SelectedRow()) {
            const auto& frames = report_->Report()->Frames;
            for (size_t i = 0; i < frames.size(); ++i)
                if (frames[i].Row->Result == row->Shared()) {
                    index = int(i);
                    break;
                }
        }
    if (index == selected_) return;
    selected_ = index;
    emit SelectedFrameChanged();
}

void NightReportSource::SetSelectedFrame(int index) {
    if (!report_ || index < 0 || index >= report_->FrameCount()) index = -1;
    if (index == selected_) return;
    if (model_ && index >= 0) {
        // The view model's selection is what the table and the inspector show; the index follows it.
        const auto& result = report_->Report()->Frames[size_t(index)].Row->Result;
        for (const auto& row : model_->Screening().AllRows())
            if (row && row->Shared() == result) {
                model_->SelectRow(row);
                break;
            }
    }
    if (selected_ != index) {
        selected_ = index;
        emit SelectedFrameChanged();
    }
}

QVariant NightReportSource::Frame() const {
    if (!report_ || selected_ < 0) return {};
    return NightReport::FrameMap(report_->Report()->Frames[size_t(selected_)]);
}

void NightReportSource::openFrame(int index) {
    SetSelectedFrame(index);
    if (model_ && selected_ >= 0) model_->ShowSingleView();
}

std::string NightReportSource::TargetOf(const FrameRow& row) {
    // The table's name for the target (OBJECT, cleansed), or the guess from the path when that is
    // missing, a placeholder or a bare panel label.
    const std::optional<std::string> named =
        row.TargetName().isEmpty() ? row.Result().Object : std::optional<std::string>(row.TargetName().toStdString());
    const std::string guess = sync::BatchTargetGuess::ObjectOrGuess(named, row.Result().Path);
    return guess.empty() ? named.value_or("") : guess;
}

std::shared_ptr<const SessionReport> NightReportSource::BuildFor(std::span<const std::shared_ptr<FrameRow>> rows,
                                                                 const FrameRow* focus) {
    if (!focus || !focus->IsLight() || focus->HasError()) {
        focus = nullptr;
        for (const auto& row : rows)
            if (row && row->IsLight() && !row->HasError()) {
                focus = row.get();
                break;
            }
    }
    if (!focus) return nullptr;
    const std::string target = TargetOf(*focus);
    std::vector<RowPtr> views;
    for (const auto& row : rows)
        if (row && row->IsLight() && TargetOf(*row) == target) views.push_back(RowOf(*row));
    const std::string night = engine::SessionRules::Night(focus->Result().DateObs);
    return SessionReport::Build(target.empty() ? "Unnamed target" : target, night, views, NightOf);
}

void NightReportSource::refresh() {
    std::shared_ptr<const SessionReport> built;
    if (model_) {
        const auto selected = model_->Screening().SelectedRow();
        built = BuildFor(model_->Screening().AllRows(), selected.get());
    }
    report_ = built ? std::make_unique<NightReport>(built) : nullptr;
    optics_.reset();
    if (built && model_) {
        // The optics of the report's rig: every light row of the table, bad ones left out by Build.
        std::vector<OpticsItem> items;
        for (const auto& row : model_->Screening().AllRows())
            if (row && row->IsLight())
                items.push_back({row->Shared(), engine::SessionRules::Night(row->Result().DateObs), true,
                                 row->Verdicts().Verdict != "bad"});
        const engine::FrameResult& reference = built->Frames.front().Result();
        if (auto optics = OpticsReport::Build(reference, built->Night, items))
            optics_ = std::make_unique<OpticsView>(optics);
    }
    note_ = built ? QString() : QStringLiteral("No light frame with a readable date yet: scan a night's folder first.");
    selected_ = -1;
    emit ReportChanged();
    FollowSelection();
    if (selected_ < 0) emit SelectedFrameChanged();
}

void NightReportSource::copyText() const {
    if (report_ && QGuiApplication::clipboard()) QGuiApplication::clipboard()->setText(report_->PlainText());
}

QString NightReportSource::saveDocument(const QUrl& file) const {
    if (!report_) return QStringLiteral("There is no report to save.");
    if (!file.isLocalFile()) return QStringLiteral("Choose a file on this computer.");
    try {
        NightReportDocument::Write(*report_->Report(), optics_ ? optics_->Optics().get() : nullptr,
                                   file.toLocalFile().toStdString());
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

QImage NightReportSource::AtCardDensity(QImage card) {
    constexpr double kDotsPerMetre = 192 / 0.0254;
    card.setDotsPerMeterX(int(std::lround(kDotsPerMetre)));
    card.setDotsPerMeterY(int(std::lround(kDotsPerMetre)));
    return card;
}

QString NightReportSource::saveCard(const QUrl& file, const QVariant& image) const {
    const QImage card = image.value<QImage>();
    if (card.isNull()) return QStringLiteral("The share card could not be drawn.");
    if (!file.isLocalFile()) return QStringLiteral("Choose a file on this computer.");
    try {
        WritePictureFile(AtCardDensity(card), file.toLocalFile(), "png");
    } catch (const std::exception& error) {
        return QStringLiteral("Could not save the share card: ") + QString::fromUtf8(error.what());
    }
    return {};
}

bool NightReportSource::IsNarrowband(const ReportRow& row) {
    const std::string filter = engine::core::ToLowerInvariant(row.Result->Filter.value_or(""));
    for (const char* word : {"ha", "h-alpha", "halpha", "oiii", "o3", "sii", "s2", "l-extreme", "l-ultimate", "l-enhance",
                             "duo", "tri", "quad", "nbz", "narrow"})
        if (filter.find(word) != std::string::npos) return true;
    return false;
}

TargetPlanView* NightReportSource::buildPlan() const {
    if (!model_ || !report_) return nullptr;
    std::vector<RowPtr> views;
    for (const auto& row : model_->Screening().AllRows())
        if (row && row->IsLight() && TargetOf(*row) == report_->Report()->Target) views.push_back(RowOf(*row));
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    auto plan = TargetPlan::Build(report_->Report()->Target, views, IsNarrowband, now);
    return plan ? new TargetPlanView(plan) : nullptr;  // owned by the script engine
}

QString NightReportSource::fileStem() const {
    if (!report_) return QStringLiteral("Night report");
    // The target is the frames' OBJECT value, written by whatever made the files.
    return SafeFileStem(report_->Target() + QLatin1Char(' ') + QString::fromStdString(report_->Report()->Night),
                        QStringLiteral("Night report"));
}

QString NightReportSource::SafeFileStem(const QString& text, const QString& fallback) {
    static const QString kForbidden = QStringLiteral("/\\:*?\"<>|");
    QString stem = text;
    for (QChar& c : stem)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || kForbidden.contains(c))
            c = QLatin1Char('_');
    qsizetype first = 0;
    qsizetype last = stem.size();
    const auto trimmed = [](QChar c) { return c.isSpace() || c == QLatin1Char('.'); };
    while (first < last && trimmed(stem[first])) ++first;
    while (last > first && trimmed(stem[last - 1])) --last;
    stem = stem.mid(first, last - first);
    return stem.isEmpty() ? fallback : stem;
}

}  // namespace halvora::app::report
