#pragma once
// Scoring the selected frame with the network model after the scan, without scanning again: the
// offered models, the chosen one (kept in the settings), the switch for scans, and the command
// that scores the selected row. It reads the selection through ScreeningSource and asks the
// window, through AiScoreHost, for the status line, the scan store and the table's redraw.
#include <memory>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "shell/Async.h"
#include "shell/ObservableObject.h"

namespace halvora::engine {
class CnnScorer;
}

namespace halvora::app {

class Command;
class FrameRow;
class ScanCache;
class ScreeningSource;

// What network scoring asks of the window it lives in.
class AiScoreHost {
public:
    virtual ~AiScoreHost() = default;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    // The scan store a new score is kept in (null without one).
    virtual ScanCache* Cache() = 0;
    // The row's values changed: the frame table draws its line again.
    virtual void RowChanged(const FrameRow& row) = 0;
    // Scans score with the network now, or no longer: results on show want a new scan.
    virtual void ScanSettingChanged() = 0;

protected:
    AiScoreHost() = default;
    AiScoreHost(const AiScoreHost&) = delete;
    AiScoreHost& operator=(const AiScoreHost&) = delete;
};

class AiScoreViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_PROPERTY(bool AiFeatures READ AiFeatures CONSTANT)
    Q_PROPERTY(bool UseCnn READ UseCnn WRITE SetUseCnn NOTIFY CnnChanged)
    Q_PROPERTY(QString CnnModelPath READ CnnModelPath NOTIFY CnnChanged)
    Q_PROPERTY(bool IsCnnAvailable READ IsCnnAvailable NOTIFY CnnChanged)
    Q_PROPERTY(QStringList CnnModels READ CnnModels NOTIFY CnnChanged)
    Q_PROPERTY(QString SelectedCnnModel READ SelectedCnnModel WRITE SetSelectedCnnModel NOTIFY CnnChanged)
    Q_PROPERTY(bool IsAiScoring READ IsAiScoring NOTIFY IsAiScoringChanged)
    Q_PROPERTY(halvora::app::Command* ScoreSelectedWithAiCommand READ ScoreSelectedWithAiCommand CONSTANT)

public:
    AiScoreViewModel(const ScreeningSource& screening, std::unique_ptr<AiScoreHost> host, QObject* parent);
    ~AiScoreViewModel() override;

    // The network-score columns and controls stay hidden in this build.
    static bool AiFeatures() { return false; }
    bool UseCnn() const { return useCnn_; }
    void SetUseCnn(bool value);
    QString CnnModelPath() const { return modelPath_; }
    bool IsCnnAvailable() const { return !models_.empty(); }
    QStringList CnnModels() const;
    QString SelectedCnnModel() const { return selectedModel_; }
    void SetSelectedCnnModel(const QString& name);
    // The offered models, name to model file. None are offered yet; tests offer their own.
    void OfferCnnModels(std::vector<std::pair<QString, QString>> models);
    bool IsAiScoring() const { return isScoring_; }
    bool CanScoreSelectedWithAi() const;
    Async ScoreSelectedWithAiAsync();
    Command* ScoreSelectedWithAiCommand();

signals:
    void CnnChanged();
    void IsAiScoringChanged();

private:
    using Self = AiScoreViewModel;
    void SetIsAiScoring(bool value);

    const ScreeningSource& screening_;
    std::unique_ptr<AiScoreHost> host_;
    // The offered models (name, model file) and the chosen one.
    std::vector<std::pair<QString, QString>> models_;
    QString modelPath_, selectedModel_;
    bool useCnn_ = false, isScoring_ = false;
    // The scorer kept between runs, held by every run that uses it, so choosing another model
    // never pulls it from under a worker.
    std::shared_ptr<engine::CnnScorer> cachedScorer_;
    std::unique_ptr<Command> scoreCommand_;
};

}  // namespace halvora::app
