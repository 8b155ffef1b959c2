// Scoring the selected frame with the network model after the scan, without scanning again. The
// scorer is made once per model and kept; each run holds its own reference to it, so choosing
// another model only lets go of the kept one and a running worker finishes with the old.
#include "screening/AiScoreViewModel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QtConcurrent/QtConcurrentRun>

#include "base/AppSettings.h"
#include "core/NumberFormat.h"
#include "frames/FitsReader.h"
#include "measure/CnnScorer.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningSource.h"
#include "shell/Command.h"
#include "stores/ScanCache.h"

namespace halvora::app {

namespace {

// The folder holding the model file names the model.
std::string ModelFolderName(const QString& modelPath) {
    // For models/v4/net.bin this gives "v4"; a bare file name has no parent folder and gives an
    // empty string.
    return std::filesystem::path(modelPath.toStdString()).parent_path().filename().string();
}

}  // namespace

AiScoreViewModel::AiScoreViewModel(const ScreeningSource& screening, std::unique_ptr<AiScoreHost> host,
                                   QObject* parent)
    : ObservableObject(parent), screening_(screening), host_(std::move(host)) {}

// Defaulted here rather than in the header, where Command is only forward-declared: destroying the
// unique_ptr needs the complete type.
AiScoreViewModel::~AiScoreViewModel() = default;

void AiScoreViewModel::SetUseCnn(bool value) {
    // When SetProperty reports no change, the settings are not written and the host is not told
    // that scans differ.
    if (!SetProperty(useCnn_, value, Note<Self>{"UseCnn", &Self::CnnChanged})) return;
    AppSettings::Current().UseCnn = value;
    AppSettings::Current().Save();
    host_->ScanSettingChanged();
}

QStringList AiScoreViewModel::CnnModels() const {
    QStringList names;
    for (const auto& [name, file] : models_) names << name;
    return names;
}

// The saved choice is restored only while no model path is set. A later offer replaces the list
// but leaves the chosen name, path and switch as they are.
void AiScoreViewModel::OfferCnnModels(std::vector<std::pair<QString, QString>> models) {
    models_ = std::move(models);
    if (!models_.empty() && modelPath_.isEmpty()) {
        const QString saved = QString::fromStdString(AppSettings::Current().CnnModel.value_or(""));
        const auto it = std::find_if(models_.begin(), models_.end(), [&](const auto& m) { return m.first == saved; });
        // A saved name that is not on offer falls back to the first model. The fallback is not
        // written to the settings, so the user's saved choice survives there.
        const auto& chosen = it != models_.end() ? *it : models_.front();
        selectedModel_ = chosen.first;
        modelPath_ = chosen.second;
        useCnn_ = AppSettings::Current().UseCnn;
    }
    Raise(Note<Self>{"IsCnnAvailable", &Self::CnnChanged});
    // The command is made on first use, so it may not exist yet when models are offered.
    if (scoreCommand_) scoreCommand_->RaiseCanExecuteChanged();
}

void AiScoreViewModel::SetSelectedCnnModel(const QString& name) {
    if (selectedModel_ == name) return;
    const auto it = std::find_if(models_.begin(), models_.end(), [&](const auto& m) { return m.first == name; });
    // An unknown name changes nothing, so the name and the path are replaced together or not at
    // all.
    if (it == models_.end()) return;
    selectedModel_ = name;
    modelPath_ = it->second;
    // A run still scoring keeps its own reference; the kept scorer goes once that run is done.
    cachedScorer_.reset();
    AppSettings::Current().CnnModel = name.toStdString();
    AppSettings::Current().Save();
    Raise(Note<Self>{"SelectedCnnModel", &Self::CnnChanged});
    host_->SetStatus(QStringLiteral("AI model ") + name +
                         QStringLiteral(": new scans and \"Score with AI\" use it; scores from another model are "
                                        "redone on the next scan with AI on."),
                     false);
}

void AiScoreViewModel::SetIsAiScoring(bool value) {
    if (!SetProperty(isScoring_, value, Note<Self>{"IsAiScoring", &Self::IsAiScoringChanged})) return;
    // CanScoreSelectedWithAi reads the flag just changed, so the command has to be asked again at
    // the start and the end of a run.
    if (scoreCommand_) scoreCommand_->RaiseCanExecuteChanged();
}

// A frame without stars still passes here; ScoreSelectedWithAiAsync turns it away with a message
// that tells the user what to do.
bool AiScoreViewModel::CanScoreSelectedWithAi() const {
    const std::shared_ptr<FrameRow> row = screening_.SelectedRow();
    return !isScoring_ && IsCnnAvailable() && row && row->IsLight() && !row->HasError();
}

Async AiScoreViewModel::ScoreSelectedWithAiAsync() {
    // This reference keeps the row alive across the co_await, and the score goes to the row the
    // run began with even if the selection moves on meanwhile.
    const std::shared_ptr<FrameRow> row = screening_.SelectedRow();
    if (!row) co_return;
    const QString name = row->ShortName();
    if (row->Result().Stars.empty()) {
        host_->SetStatus(name + QStringLiteral(": the AI scores the stars the scan found - scan it with Metrics on first."), true);
        co_return;
    }
    SetIsAiScoring(true);
    host_->SetStatus(name + QStringLiteral(": scoring with the AI model\u2026"), false);
    try {
        // The worker scores a copy; the row's own result changes only back on this thread.
        const QString model = modelPath_;
        std::shared_ptr<engine::CnnScorer> scorer = cachedScorer_;
        // Dropping the local reference makes the worker load the model itself, which keeps that
        // work off this thread.
        if (scorer && scorer->ModelName() != ModelFolderName(model)) scorer.reset();
        auto copy = std::make_shared<engine::FrameResult>(row->Result());
        // The lambda is mutable because it may fill in its own scorer. It returns the one it used
        // so that cachedScorer_ is written on this thread and needs no lock.
        QFuture<std::shared_ptr<engine::CnnScorer>> scoring =
            QtConcurrent::run(QThreadPool::globalInstance(), [scorer, model, copy]() mutable {
                if (!scorer) scorer = std::make_shared<engine::CnnScorer>(model.toStdString());
                const engine::FitsImage image = engine::FitsReader::Read(copy->Path);
                scorer->ScoreFrame(image, *copy);
                return scorer;
            });
        std::shared_ptr<engine::CnnScorer> used = co_await Await(this, scoring);
        // If another model was chosen during the run, the old scorer is not kept. Its score still
        // goes to the row, with CnnModel naming where it came from.
        if (modelPath_ == model) cachedScorer_ = std::move(used);
        // Only the network's fields are copied back, so other changes made to the row's result
        // during the run are not overwritten.
        engine::FrameResult& result = *row->Shared();
        result.CnnBadFraction = copy->CnnBadFraction;
        result.CnnMeanBadProb = copy->CnnMeanBadProb;
        result.CnnPatches = copy->CnnPatches;
        result.CnnVerdict = copy->CnnVerdict;
        result.CnnModel = copy->CnnModel;
        result.CnnStretch = copy->CnnStretch;
        if (ScanCache* cache = host_->Cache()) cache->Put(result, true);
        if (row->Refresh()) host_->RowChanged(*row);
        if (const auto score = row->AiScore()) {
            // The result stores a fraction, so the count is recovered by multiplying and rounding:
            // 0.25 of 12 patches gives 3. Rounding removes the small error of the division.
            const double bad = std::nearbyint(result.CnnBadFraction.value_or(0) * result.CnnPatches);
            host_->SetStatus(name + QStringLiteral(": AI score ") + QString::number(*score, 'f', 0) + QStringLiteral("% (") +
                                 QString::fromStdString(result.CnnModel.value_or("v4")) + QStringLiteral(") - ") +
                                 QString::number(bad, 'f', 0) + QStringLiteral(" of ") + QString::number(result.CnnPatches) +
                                 QStringLiteral(" patches judged bad."),
                             false);
        } else {
            host_->SetStatus(name + QStringLiteral(": no stars clear of the edges for the AI to look at."), false);
        }
    } catch (const std::exception& e) {
        host_->SetStatus(name + QStringLiteral(": the AI could not score it - ") + QString::fromUtf8(e.what()), true);
    } catch (...) {
        host_->SetStatus(name + QStringLiteral(": the AI could not score it - an unexpected error"), true);
    }
    // Success and both catch blocks all arrive here. The early returns above leave before the flag
    // is set, so they need no reset.
    SetIsAiScoring(false);
}

Command* AiScoreViewModel::ScoreSelectedWithAiCommand() {
    if (!scoreCommand_) {
        scoreCommand_ = std::make_unique<Command>([this](const QVariant&) { return ScoreSelectedWithAiAsync().Future; },
                                                  [this](const QVariant&) { return CanScoreSelectedWithAi(); });
        // The command is the connection's context object, so Qt drops the connection when the
        // command is destroyed and the lambda cannot run on a null scoreCommand_.
        connect(&screening_.Events(), &ScreeningEvents::SelectionChanged, scoreCommand_.get(),
                [this] { scoreCommand_->RaiseCanExecuteChanged(); });
    }
    return scoreCommand_.get();
}

}  // namespace halvora::app
