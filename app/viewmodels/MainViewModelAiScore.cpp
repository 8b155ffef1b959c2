// Scoring the selected frame with the network model after the scan, without scanning again. The
// scorer is made once per model and kept; each run holds its own reference to it, so choosing
// another model only lets go of the kept one and a running worker finishes with the old.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QtConcurrent/QtConcurrentRun>

#include "base/AppSettings.h"
#include "core/NumberFormat.h"
#include "frames/FitsReader.h"
#include "measure/CnnScorer.h"
#include "stores/ScanCache.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

namespace {

// The folder holding the model file names the model.
std::string ModelFolderName(const QString& modelPath) {
    // For a path such as "models/v5/net.onnx" this gives "v5"; a bare file name with no folder
    // gives an empty string.
    return std::filesystem::path(modelPath.toStdString()).parent_path().filename().string();
}

}  // namespace

// The offered models (name, model file), the chosen one and the scorer kept between runs (held by
// every run that uses it, so choosing another model never pulls it from under a worker).
struct MainViewModel::CnnState {
    // Kept in the order offered; the first entry is the fallback when the saved name is not among
    // them.
    std::vector<std::pair<QString, QString>> Models;
    // These two change together: the name is what is saved in the settings, the path is what the
    // worker loads.
    QString ModelPath, SelectedModel;
    bool UseCnn = false, IsScoring = false;
    // Null until a run has finished and again after another model is chosen; the next run then
    // makes a new one.
    std::shared_ptr<engine::CnnScorer> CachedScorer;
    // Stays null until it is first asked for, so code that announces a change in availability
    // tests it first.
    std::unique_ptr<Command> ScoreCommand;
};

// Made here because CnnState is defined only in this file; the shared pointer remembers how to
// delete it, so its holder needs no full definition.
std::shared_ptr<MainViewModel::CnnState> MainViewModel::NewCnnState() { return std::make_shared<CnnState>(); }

bool MainViewModel::UseCnn() const { return cnn_->UseCnn; }
QString MainViewModel::CnnModelPath() const { return cnn_->ModelPath; }
bool MainViewModel::IsCnnAvailable() const { return !cnn_->Models.empty(); }
QString MainViewModel::SelectedCnnModel() const { return cnn_->SelectedModel; }
bool MainViewModel::IsAiScoring() const { return cnn_->IsScoring; }

void MainViewModel::SetUseCnn(bool value) {
    // When SetProperty reports no change, the settings file is not rewritten and the results are
    // not marked as changed.
    if (!SetProperty(cnn_->UseCnn, value, Note<Self>{"UseCnn", &Self::CnnChanged})) return;
    AppSettings::Current().UseCnn = value;
    AppSettings::Current().Save();
    if (hasResults_) SetIsDirty(true);
}

QStringList MainViewModel::CnnModels() const {
    QStringList names;
    for (const auto& [name, file] : cnn_->Models) names << name;
    return names;
}

// The first list that is not empty settles the model; later calls replace the list but leave the
// choice, because ModelPath is filled by then. With A and B offered, a saved "B" picks B, and a
// saved "C" falls back to A.
void MainViewModel::OfferCnnModels(std::vector<std::pair<QString, QString>> models) {
    cnn_->Models = std::move(models);
    if (!cnn_->Models.empty() && cnn_->ModelPath.isEmpty()) {
        const QString saved = QString::fromStdString(AppSettings::Current().CnnModel.value_or(""));
        const auto it = std::find_if(cnn_->Models.begin(), cnn_->Models.end(),
                                     [&](const auto& m) { return m.first == saved; });
        const auto& chosen = it != cnn_->Models.end() ? *it : cnn_->Models.front();
        cnn_->SelectedModel = chosen.first;
        cnn_->ModelPath = chosen.second;
        // The saved switch is taken over only together with a model, so UseCnn is not turned on
        // here while there is nothing to score with.
        cnn_->UseCnn = AppSettings::Current().UseCnn;
    }
    Raise(Note<Self>{"IsCnnAvailable", &Self::CnnChanged});
    if (cnn_->ScoreCommand) cnn_->ScoreCommand->RaiseCanExecuteChanged();
}

void MainViewModel::SetSelectedCnnModel(const QString& name) {
    if (cnn_->SelectedModel == name) return;
    const auto it =
        std::find_if(cnn_->Models.begin(), cnn_->Models.end(), [&](const auto& m) { return m.first == name; });
    // An unknown name leaves the choice, the kept scorer and the settings as they were.
    if (it == cnn_->Models.end()) return;
    cnn_->SelectedModel = name;
    cnn_->ModelPath = it->second;
    // A run still scoring keeps its own reference; the kept scorer goes once that run is done.
    cnn_->CachedScorer.reset();
    AppSettings::Current().CnnModel = name.toStdString();
    AppSettings::Current().Save();
    Raise(Note<Self>{"SelectedCnnModel", &Self::CnnChanged});
    SetStatus(QStringLiteral("AI model ") + name +
                  QStringLiteral(": new scans and \"Score with AI\" use it; scores from another model are redone on the "
                                 "next scan with AI on."),
              false);
}

void MainViewModel::SetIsAiScoring(bool value) {
    if (!SetProperty(cnn_->IsScoring, value, Note<Self>{"IsAiScoring", &Self::IsAiScoringChanged})) return;
    if (cnn_->ScoreCommand) cnn_->ScoreCommand->RaiseCanExecuteChanged();
}

bool MainViewModel::CanScoreSelectedWithAi() const {
    // The order matters: the row is tested for null before it is asked anything.
    return !cnn_->IsScoring && IsCnnAvailable() && selectedRow_ && selectedRow_->IsLight() && !selectedRow_->HasError();
}

Async MainViewModel::ScoreSelectedWithAiAsync() {
    // This reference keeps the row alive over the wait, and the results go to it even if the user
    // selects another row meanwhile.
    const std::shared_ptr<FrameRow> row = selectedRow_;
    if (!row) co_return;
    const QString name = row->ShortName();
    if (row->Result().Stars.empty()) {
        SetStatus(name + QStringLiteral(": the AI scores the stars the scan found - scan it with Metrics on first."), true);
        co_return;
    }
    // Set before the work starts, so CanScoreSelectedWithAi refuses a second run until the flag
    // falls at the end.
    SetIsAiScoring(true);
    SetStatus(name + QStringLiteral(": scoring with the AI model\u2026"), false);
    try {
        // The worker scores a copy; the row's own result changes only back on this thread.
        const QString model = cnn_->ModelPath;
        // The reference is taken on this thread, so the worker does not have to touch cnn_.
        std::shared_ptr<engine::CnnScorer> scorer = cnn_->CachedScorer;
        // Dropping only the local reference makes the worker build a scorer for the current model.
        if (scorer && scorer->ModelName() != ModelFolderName(model)) scorer.reset();
        auto copy = std::make_shared<engine::FrameResult>(row->Result());
        QFuture<std::shared_ptr<engine::CnnScorer>> scoring =
            QtConcurrent::run(QThreadPool::globalInstance(), [scorer, model, copy]() mutable {
                // Made inside the worker, so the interface does not wait while the model is
                // loaded.
                if (!scorer) scorer = std::make_shared<engine::CnnScorer>(model.toStdString());
                const engine::FitsImage image = engine::FitsReader::Read(copy->Path);
                scorer->ScoreFrame(image, *copy);
                return scorer;
            });
        std::shared_ptr<engine::CnnScorer> used = co_await Await(this, scoring);
        // The choice may have changed during the wait; without this test the scorer of the old
        // model would be kept again after SetSelectedCnnModel let it go.
        if (cnn_->ModelPath == model) cnn_->CachedScorer = std::move(used);
        // Only the score fields are copied back, so whatever else changed in the row's result
        // during the run is not overwritten by the older copy.
        engine::FrameResult& result = *row->Shared();
        result.CnnBadFraction = copy->CnnBadFraction;
        result.CnnMeanBadProb = copy->CnnMeanBadProb;
        result.CnnPatches = copy->CnnPatches;
        result.CnnVerdict = copy->CnnVerdict;
        result.CnnModel = copy->CnnModel;
        result.CnnStretch = copy->CnnStretch;
        if (ScanCache* cache = Cache()) cache->Put(result, true);
        if (row->Refresh())
            if (const int at = rows_.IndexOf(row.get()); at >= 0) rows_.RowChanged(at);
        if (const auto score = row->AiScore()) {
            // The count is worked back from the fraction and rounded to remove floating point
            // error: 0.3 of 10 patches gives 3.
            const double bad = std::nearbyint(result.CnnBadFraction.value_or(0) * result.CnnPatches);
            SetStatus(name + QStringLiteral(": AI score ") + QString::number(*score, 'f', 0) + QStringLiteral("% (") +
                          QString::fromStdString(result.CnnModel.value_or("v4")) + QStringLiteral(") - ") +
                          QString::number(bad, 'f', 0) + QStringLiteral(" of ") + QString::number(result.CnnPatches) +
                          QStringLiteral(" patches judged bad."),
                      false);
        } else {
            SetStatus(name + QStringLiteral(": no stars clear of the edges for the AI to look at."), false);
        }
    } catch (const std::exception& e) {
        // Failures thrown in the worker surface at the co_await and end here as a status line, so
        // the flag below is still cleared.
        SetStatus(name + QStringLiteral(": the AI could not score it - ") + QString::fromUtf8(e.what()), true);
    } catch (...) {
        SetStatus(name + QStringLiteral(": the AI could not score it - an unexpected error"), true);
    }
    SetIsAiScoring(false);
}

Command* MainViewModel::ScoreSelectedWithAiCommand() {
    if (!cnn_->ScoreCommand) {
        cnn_->ScoreCommand = std::make_unique<Command>([this](const QVariant&) { return ScoreSelectedWithAiAsync().Future; },
                                                 [this](const QVariant&) { return CanScoreSelectedWithAi(); });
        // Connected only when the command is made, so there is one connection; with the command as
        // context it ends when the command is destroyed.
        connect(this, &Self::SelectedRowChanged, cnn_->ScoreCommand.get(),
                [this] { cnn_->ScoreCommand->RaiseCanExecuteChanged(); });
    }
    return cnn_->ScoreCommand.get();
}

}  // namespace halvora::app
