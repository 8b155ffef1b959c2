// Scoring the selected frame with a network model after the scan: a tiny model written with the
// onnx package, a small generated frame; refusals (no stars, no model, an unreadable frame), the
// status texts, the scorer kept for the same model folder and made anew for another one. The view
// model stands on a small screening source holding the row and a host keeping the status line.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cmath>

#include <gtest/gtest.h>
#include <QTest>

#include "base/AppSettings.h"
#include "screening/AiScoreViewModel.h"
#include "screening/FrameRow.h"
#include "shell/Command.h"
#include "support/GeneratedFixtures.h"
#include "StackingFakes.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// What the host was told: the last status line and how often a row was redrawn.
struct AiScoreHostState {
    QString Status;
    bool Error = false;
    int RowsChanged = 0;
};

class FakeAiScoreHost final : public AiScoreHost {
public:
    explicit FakeAiScoreHost(std::shared_ptr<AiScoreHostState> state) : state_(std::move(state)) {}
    void SetStatus(const QString& text, bool isError) override {
        state_->Status = text;
        state_->Error = isError;
    }
    ScanCache* Cache() override { return nullptr; }
    void RowChanged(const FrameRow&) override { ++state_->RowsChanged; }
    void ScanSettingChanged() override {}

private:
    std::shared_ptr<AiScoreHostState> state_;
};

// The scoring view model on a screening source whose selected row a test sets.
struct AiScoreWindow {
    stacking_fakes::FakeScreening Screening;
    std::shared_ptr<AiScoreHostState> Host = std::make_shared<AiScoreHostState>();
    AiScoreViewModel Model{Screening, std::make_unique<FakeAiScoreHost>(Host), nullptr};

    QString Status() const { return Host->Status; }
    bool IsError() const { return Host->Error; }
};

class AiScoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "ai-score";
        fs::create_directories(dir_);
        // Two tiny classifiers in folders "tinynet" and "othernet", patch size 8.
        const std::string models = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/tiny_cnn_models.py '" +
                                   dir_.string() + "'";
        ready_ = std::system(models.c_str()) == 0;
        try {
            orvella::test::CopyGeneratedFixtures("small_night.py", "{out} 1 > /dev/null", dir_ / "night");
        } catch (const std::exception&) {
            ready_ = false;
        }
    }
    // One measured row of the generated frame, selected, with the stars the analysis found.
    static std::shared_ptr<FrameRow> Load(AiScoreWindow& window, bool withStars = true) {
        const fs::path frame = dir_ / "night" / "M31_OIII_0001.fits";
        auto result = std::make_shared<engine::FrameResult>();
        result->Path = frame.string();
        result->Measured = true;
        result->Verdict = "good";
        if (withStars) {
            for (int i = 0; i < 6; ++i) {
                engine::Star star;
                star.X = 12 + 8 * i;
                star.Y = 14 + 7 * i;
                result->Stars.push_back(star);
            }
            result->NStars = int(result->Stars.size());
        }
        auto row = std::make_shared<FrameRow>(result);
        window.Screening.Rows = {row};
        window.Screening.Selected = row;
        emit window.Screening.Events().SelectionChanged();
        return row;
    }
    static bool Score(AiScoreViewModel& vm) {
        if (!vm.ScoreSelectedWithAiCommand()->execute()) return false;
        // Done when the command has seen its run end too.
        return QTest::qWaitFor([&] { return !vm.IsAiScoring() && !vm.ScoreSelectedWithAiCommand()->Running(); }, 20000);
    }
    static inline fs::path dir_;
    static inline bool ready_ = false;
};

TEST_F(AiScoreTest, NoModelOfferedNothingScores) {
    ASSERT_TRUE(ready_) << "python3 with onnx and numpy makes the models";
    AiScoreWindow window;
    AiScoreViewModel& vm = window.Model;
    EXPECT_FALSE(AiScoreViewModel::AiFeatures());
    EXPECT_FALSE(vm.IsCnnAvailable());
    EXPECT_TRUE(vm.CnnModels().isEmpty());
    Load(window);
    EXPECT_FALSE(vm.CanScoreSelectedWithAi());
    EXPECT_FALSE(vm.ScoreSelectedWithAiCommand()->execute());
}

TEST_F(AiScoreTest, ScoresTheSelectedFrameAndKeepsTheScorerPerModelFolder) {
    ASSERT_TRUE(ready_);
    AiScoreWindow window;
    AiScoreViewModel& vm = window.Model;
    vm.OfferCnnModels({{"tinynet", QString::fromStdString((dir_ / "tinynet" / "model.onnx").string())},
                       {"othernet", QString::fromStdString((dir_ / "othernet" / "model.onnx").string())}});
    EXPECT_TRUE(vm.IsCnnAvailable());
    EXPECT_EQ(vm.CnnModels(), (QStringList{"tinynet", "othernet"}));
    const auto row = Load(window);
    ASSERT_TRUE(row);
    EXPECT_TRUE(vm.CanScoreSelectedWithAi());
    ASSERT_TRUE(Score(vm));
    ASSERT_TRUE(row->AiScore().has_value()) << window.Status().toStdString();
    EXPECT_FALSE(window.IsError());
    const engine::FrameResult& result = row->Result();
    EXPECT_EQ(result.CnnModel.value_or(""), "tinynet");
    EXPECT_GT(result.CnnPatches, 0);
    const long bad = std::lround(result.CnnBadFraction.value_or(0) * result.CnnPatches);
    EXPECT_EQ(window.Status(), row->ShortName() + QStringLiteral(": AI score ") + QString::number(*row->AiScore(), 'f', 0) +
                                   QStringLiteral("% (tinynet) - ") + QString::number(bad) + QStringLiteral(" of ") +
                                   QString::number(result.CnnPatches) + QStringLiteral(" patches judged bad."));

    // Another model folder: the next scoring is that model's.
    vm.SetSelectedCnnModel(QStringLiteral("othernet"));
    EXPECT_EQ(AppSettings::Current().CnnModel.value_or(""), "othernet");
    EXPECT_TRUE(window.Status().startsWith(QStringLiteral("AI model othernet: new scans and \"Score with AI\" use it")));
    ASSERT_TRUE(Score(vm));
    EXPECT_EQ(row->Result().CnnModel.value_or(""), "othernet");
}

TEST_F(AiScoreTest, RefusalsAndFailuresSayWhy) {
    ASSERT_TRUE(ready_);
    AiScoreWindow window;
    AiScoreViewModel& vm = window.Model;
    vm.OfferCnnModels({{"tinynet", QString::fromStdString((dir_ / "tinynet" / "model.onnx").string())}});
    // Measured without metrics: no stars to score.
    const auto row = Load(window, false);
    ASSERT_TRUE(Score(vm));
    EXPECT_TRUE(window.IsError());
    EXPECT_EQ(window.Status(), row->ShortName() +
                                   QStringLiteral(": the AI scores the stars the scan found - scan it with Metrics on first."));
    EXPECT_FALSE(row->AiScore().has_value());

    // A model that cannot be loaded: the row is left as it was.
    AiScoreWindow brokenWindow;
    AiScoreViewModel& broken = brokenWindow.Model;
    std::ofstream(dir_ / "bad.onnx") << "not a model";
    broken.OfferCnnModels({{"bad", QString::fromStdString((dir_ / "bad.onnx").string())}});
    const auto scored = Load(brokenWindow);
    ASSERT_TRUE(Score(broken));
    EXPECT_TRUE(brokenWindow.IsError());
    EXPECT_TRUE(brokenWindow.Status().startsWith(scored->ShortName() + QStringLiteral(": the AI could not score it - ")))
        << brokenWindow.Status().toStdString();
    EXPECT_FALSE(scored->AiScore().has_value());
    EXPECT_TRUE(broken.ScoreSelectedWithAiCommand()->CanExecute());
}

}  // namespace
}  // namespace halvora::app
