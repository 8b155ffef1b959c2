#pragma once
// Stand-ins for what the workflow window's commands talk to: the view model's surface (runs that
// end when the test says, with or without a fresh result), the file pickers (answers set by the
// test) and the editor windows (counted, optionally refusing with a sentence).
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/workflows/WorkflowWindowController.h"

namespace orvella::test::workflows {

using halvora::app::EditorSource;
using halvora::app::FileQuestion;

inline QFuture<void> Finished() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// What the commands use of the view model, driven by hand.
class StandInSurface : public halvora::app::IWorkflowSurface {
public:
    QFuture<void> RunAllAsync() override {
        ++RunAlls;
        if (Running) return Finished();  // a run is going: the view model ignores the call
        Running = std::make_shared<QPromise<void>>();
        Running->start();
        return Running->future();
    }
    // The run ends: with a new fresh result (Continue to the end), or without one (Stop here,
    // Cancel, a failure).
    void EndRun(bool fresh) {
        if (fresh) NewResult();
        auto run = std::move(Running);
        Running.reset();
        if (run) run->finish();
    }
    void NewResult() {
        Ready = true;
        Stamps.push_back(std::make_unique<int>(0));
    }
    QFuture<void> RunSelectedAsync() override { return Count(RunSelecteds); }
    QFuture<void> ContinueAsync() override { return Count(Continues); }
    QFuture<void> RenderReviewAsync() override { return Count(Renders); }
    QFuture<void> AdjustCropStepAsync() override { return Count(CropRuns); }
    QFuture<void> SaveSettingsAsync(const QString& path) override {
        Saved.push_back(path);
        return Finished();
    }
    QFuture<void> LoadSettingsAsync(const QString& path) override {
        Loaded.push_back(path);
        return Finished();
    }
    QFuture<std::optional<EditorSource>> EditorSourceAsync() override {
        ++SourceAsks;
        QPromise<std::optional<EditorSource>> promise;
        promise.start();
        std::optional<EditorSource> source;
        if (Ready && GivesSource) {
            source.emplace();
            source->Title = QStringLiteral("M 31 · HOO + RGB");
        }
        promise.addResult(source);
        promise.finish();
        return promise.future();
    }
    bool ResultReady() const override { return Ready; }
    const void* ResultStamp() const override { return Ready && !Stamps.empty() ? Stamps.back().get() : nullptr; }
    bool OpeningEditor() const override { return Opening; }
    void SetOpeningEditor(bool value) override { Opening = value; }
    QString StatusText() const override { return Status; }
    void SetStatus(const QString& text, bool isError) override {
        Status = text;
        StatusIsError = isError;
    }
    QString SelectedTitle() const override { return Title; }
    bool IsCrop() const override { return Crop; }
    std::shared_ptr<halvora::app::MosaicFineTuneModel> CreateMosaicFineTuneModel() override { return FineTune; }
    std::shared_ptr<halvora::app::MosaicFineTuneModel> FineTune;

    std::shared_ptr<QPromise<void>> Running;
    std::vector<std::unique_ptr<int>> Stamps;
    bool Ready = false;
    bool GivesSource = true;
    bool Opening = false;
    bool Crop = false;
    QString Title = QStringLiteral("HOO + RGB");
    QString Status;
    bool StatusIsError = false;
    int RunAlls = 0, RunSelecteds = 0, Continues = 0, Renders = 0, CropRuns = 0, SourceAsks = 0;
    std::vector<QString> Saved, Loaded;

private:
    static QFuture<void> Count(int& counter) {
        ++counter;
        return Finished();
    }
};

class StandInDialogs : public halvora::app::IWorkflowDialogs {
public:
    QFuture<QList<QUrl>> AskFiles(const FileQuestion& question) override {
        Questions.push_back(question);
        QPromise<QList<QUrl>> promise;
        promise.start();
        promise.addResult(Answer);
        promise.finish();
        return promise.future();
    }
    QList<QUrl> Answer;
    std::vector<FileQuestion> Questions;
};

class StandInEditors : public halvora::app::IEditorWindows {
public:
    QObject* Open(const EditorSource& source) override {
        if (Refusal) throw std::runtime_error(*Refusal);
        Titles.push_back(source.Title);
        Windows.push_back(std::make_unique<QObject>());
        return Windows.back().get();
    }
    void Raise(QObject* window) override { Raised.push_back(window); }
    // The user closes the newest editor window.
    void CloseLast() { Windows.pop_back(); }

    std::optional<std::string> Refusal;
    std::vector<QString> Titles;
    std::vector<std::unique_ptr<QObject>> Windows;
    std::vector<QObject*> Raised;
};

}  // namespace orvella::test::workflows
