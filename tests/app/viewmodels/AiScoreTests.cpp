// Scoring the selected frame with a network model after the scan: a tiny model written with the
// onnx package, a small generated frame; refusals (no stars, no model, an unreadable frame), the
// status texts, the scorer kept for the same model folder and made anew for another one.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cmath>

#include <gtest/gtest.h>
#include <QTest>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "viewmodels/MainViewModel.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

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
    static std::shared_ptr<FrameRow> Load(MainViewModel& vm, bool withStars = true) {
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
        vm.Enqueue(result, vm.ScanGeneration());
        vm.DrainPending();
        auto row = vm.RowOf(result->Path);
        vm.SetSelectedRow(row);
        return row;
    }
    static bool Score(MainViewModel& vm) {
        if (!vm.ScoreSelectedWithAiCommand()->execute()) return false;
        // Done when the command has seen its run end too.
        return QTest::qWaitFor([&] { return !vm.IsAiScoring() && !vm.ScoreSelectedWithAiCommand()->Running(); }, 20000);
    }
    static inline fs::path dir_;
    static inline bool ready_ = false;
};

TEST_F(AiScoreTest, NoModelOfferedNothingScores) {
    ASSERT_TRUE(ready_) << "python3 with onnx and numpy makes the models";
    MainViewModel vm;
    EXPECT_FALSE(MainViewModel::AiFeatures());
    EXPECT_FALSE(vm.IsCnnAvailable());
    EXPECT_TRUE(vm.CnnModels().isEmpty());
    Load(vm);
    EXPECT_FALSE(vm.CanScoreSelectedWithAi());
    EXPECT_FALSE(vm.ScoreSelectedWithAiCommand()->execute());
}

TEST_F(AiScoreTest, ScoresTheSelectedFrameAndKeepsTheScorerPerModelFolder) {
    ASSERT_TRUE(ready_);
    MainViewModel vm;
    vm.OfferCnnModels({{"tinynet", QString::fromStdString((dir_ / "tinynet" / "model.onnx").string())},
                       {"othernet", QString::fromStdString((dir_ / "othernet" / "model.onnx").string())}});
    EXPECT_TRUE(vm.IsCnnAvailable());
    EXPECT_EQ(vm.CnnModels(), (QStringList{"tinynet", "othernet"}));
    const auto row = Load(vm);
    ASSERT_TRUE(row);
    EXPECT_TRUE(vm.CanScoreSelectedWithAi());
    ASSERT_TRUE(Score(vm));
    ASSERT_TRUE(row->AiScore().has_value()) << vm.Status().toStdString();
    EXPECT_FALSE(vm.IsError());
    const engine::FrameResult& result = row->Result();
    EXPECT_EQ(result.CnnModel.value_or(""), "tinynet");
    EXPECT_GT(result.CnnPatches, 0);
    const long bad = std::lround(result.CnnBadFraction.value_or(0) * result.CnnPatches);
    EXPECT_EQ(vm.Status(), row->ShortName() + QStringLiteral(": AI score ") + QString::number(*row->AiScore(), 'f', 0) +
                               QStringLiteral("% (tinynet) - ") + QString::number(bad) + QStringLiteral(" of ") +
                               QString::number(result.CnnPatches) + QStringLiteral(" patches judged bad."));

    // Another model folder: the next scoring is that model's.
    vm.SetSelectedCnnModel(QStringLiteral("othernet"));
    EXPECT_EQ(AppSettings::Current().CnnModel.value_or(""), "othernet");
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("AI model othernet: new scans and \"Score with AI\" use it")));
    ASSERT_TRUE(Score(vm));
    EXPECT_EQ(row->Result().CnnModel.value_or(""), "othernet");
}

TEST_F(AiScoreTest, RefusalsAndFailuresSayWhy) {
    ASSERT_TRUE(ready_);
    MainViewModel vm;
    vm.OfferCnnModels({{"tinynet", QString::fromStdString((dir_ / "tinynet" / "model.onnx").string())}});
    // Measured without metrics: no stars to score.
    const auto row = Load(vm, false);
    ASSERT_TRUE(Score(vm));
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(vm.Status(), row->ShortName() +
                               QStringLiteral(": the AI scores the stars the scan found - scan it with Metrics on first."));
    EXPECT_FALSE(row->AiScore().has_value());

    // A model that cannot be loaded: the row is left as it was.
    MainViewModel broken;
    std::ofstream(dir_ / "bad.onnx") << "not a model";
    broken.OfferCnnModels({{"bad", QString::fromStdString((dir_ / "bad.onnx").string())}});
    const auto scored = Load(broken);
    ASSERT_TRUE(Score(broken));
    EXPECT_TRUE(broken.IsError());
    EXPECT_TRUE(broken.Status().startsWith(scored->ShortName() + QStringLiteral(": the AI could not score it - ")))
        << broken.Status().toStdString();
    EXPECT_FALSE(scored->AiScore().has_value());
    EXPECT_TRUE(broken.ScoreSelectedWithAiCommand()->CanExecute());
}

}  // namespace
}  // namespace halvora::app
