#include "app/workflows/WorkflowMasters.h"

#include <algorithm>

namespace halvora::app {

WorkflowMastersRow::WorkflowMastersRow(Facts facts, QObject* parent)
    : ObservableObject(parent), facts_(std::move(facts)) {}

QStringList WorkflowMastersRow::FrameSetNames() const {
    return {QStringLiteral("Good frames (%1)").arg(facts_.GoodFrames),
            QStringLiteral("Good and rejected (%1)").arg(facts_.GoodAndRejectedFrames)};
}

void WorkflowMastersRow::SetFrameSetIndex(int value) {
    SetProperty(frameSetIndex_, std::clamp(value, 0, 1),
                Note<WorkflowMastersRow>{"FrameSetIndex", &WorkflowMastersRow::FrameSetIndexChanged},
                {.Dependents = {{"FrameWarning", &WorkflowMastersRow::FrameWarningChanged},
                                {"HasFrameWarning", nullptr}}});
}

QString WorkflowMastersRow::FrameWarning() const {
    const int count = frameSetIndex_ == 1 ? facts_.GoodAndRejectedFrames : facts_.GoodFrames;
    if (count > 4) return {};
    return QStringLiteral("Only %1 frames: satellite trails and other outliers cannot be taken out.").arg(count);
}

QStringList WorkflowMastersRow::TypeNames() {
    return {QStringLiteral("Broadband (no filter, UV/IR cut, light-pollution)"),
            QStringLiteral("Dual-band Ha + OIII (L-eXtreme, ALP-T, D1...)"),
            QStringLiteral("Dual-band SII + OIII (D2...)")};
}

void WorkflowMastersRow::SetTypeIndex(int value) {
    SetProperty(typeIndex_, std::clamp(value, 0, 2),
                Note<WorkflowMastersRow>{"TypeIndex", &WorkflowMastersRow::TypeIndexChanged});
}

char WorkflowMastersRow::EffectiveRole() const {
    return facts_.HasTypeChoice ? "CDE"[typeIndex_] : facts_.Role;
}

std::optional<ChosenMasters> WorkflowMastersRow::Chosen() const {
    const auto pick = [](const MasterOption* option) {
        return option ? std::optional<MasterPick>(option->Pick()) : std::nullopt;
    };
    return ChosenFrom(pick(Dark()), pick(Flat()), pick(Bias()), pick(DarkFlat()));
}

WorkflowMastersModel::WorkflowMastersModel(QList<WorkflowMastersRow*> rows, RememberTypes remember, QObject* parent)
    : ObservableObject(parent), rows_(std::move(rows)), remember_(std::move(remember)) {
    for (WorkflowMastersRow* row : rows_) row->setParent(this);
}

QVariantList WorkflowMastersModel::RowObjects() const {
    QVariantList items;
    for (WorkflowMastersRow* row : rows_) items.append(QVariant::fromValue(static_cast<QObject*>(row)));
    return items;
}

QString WorkflowMastersModel::Intro() const {
    QString text = rows_.size() == 1 ? QStringLiteral("The workflows start by stacking this filter.")
                                     : QStringLiteral("The workflows start by stacking these filters.");
    text += QStringLiteral(" Choose the masters to calibrate them with. Automatic takes the recommended ones (for "
                           "several nights, each night's own).");
    if (std::any_of(rows_.begin(), rows_.end(), [](const WorkflowMastersRow* row) { return row->HasTypeChoice(); }))
        text += QStringLiteral(" For a color camera, say what its filter is when the frames do not name it: a "
                               "dual-band filter's stack is split into Ha (or SII) and OIII.");
    return text;
}

QStringList WorkflowMastersModel::PerNightKinds(const WorkflowMastersRow& row) {
    QStringList kinds;
    const std::pair<const char*, MasterOption*> choices[] = {
        {"flat", row.Flat()}, {"dark", row.Dark()}, {"dark flat", row.DarkFlat()}, {"bias", row.Bias()}};
    for (const auto& [word, choice] : choices)
        if (choice && !choice->Automatic()) kinds << QString::fromLatin1(word);
    return kinds;
}

bool WorkflowMastersModel::start() {
    std::vector<int> types;
    std::vector<MastersRowChoice> choices;
    for (const WorkflowMastersRow* row : rows_) {
        types.push_back(row->TypeIndex());
        choices.push_back({row->Name().toStdString(), row->EffectiveRole(), row->Chosen()});
    }
    if (remember_) remember_(types);
    auto outcome = CollectChosenMasters(choices);
    if (auto* refusal = std::get_if<std::string>(&outcome)) {
        SetProperty(error_, QString::fromStdString(*refusal),
                    Note<WorkflowMastersModel>{"Error", &WorkflowMastersModel::ErrorChanged});
        return false;
    }
    SetProperty(error_, QString(), Note<WorkflowMastersModel>{"Error", &WorkflowMastersModel::ErrorChanged});
    result_ = std::get<MastersByRole>(std::move(outcome));
    return true;
}

}  // namespace halvora::app
