// "Open with": the frame on screen handed to an outside program (a stand-in shell script that
// writes down its arguments), the reasons when there is nothing to hand over, a program that
// cannot start, and the FITS-viewer row, which this platform leaves to the desktop. The view model
// stands on a small screening source and stacking view model, and a host keeping the status line.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <QTest>

#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "screening/FrameRow.h"
#include "shell/Command.h"
#include "shell/DesktopServices.h"
#include "viewmodels/OpenWithViewModel.h"
#include "StackingFakes.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

fs::path Root() { return fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "open-with"; }

fs::path Frame() {
    const fs::path stem = Root() / "frame";
    const fs::path out = stem.string() + ".fits";
    if (fs::exists(out)) return out;
    fs::create_directories(Root());
    const std::string command = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/starfield.py --out '" +
                                stem.string() + "' --width 96 --height 64 --stars 10 --seed 4 > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return out;
}

// A program that writes its arguments, one per line, to `log`.
ExternalApp StandIn(const std::string& name, const fs::path& log) {
    const fs::path script = Root() / (name + ".sh");
    fs::create_directories(Root());
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << log.string() << ".part'\nmv '"
                          << log.string() << ".part' '" << log.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return ExternalApp{name, script.string(), {"--first"}};
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The status line the view model was last given.
struct OpenWithStatus {
    QString Text;
    bool Error = false;
};

class FakeOpenWithHost final : public OpenWithHost {
public:
    explicit FakeOpenWithHost(std::shared_ptr<OpenWithStatus> line) : line_(std::move(line)) {}
    void SetStatus(const QString& text, bool isError) override {
        line_->Text = text;
        line_->Error = isError;
    }

private:
    std::shared_ptr<OpenWithStatus> line_;
};

// The view model with what the window would be: no stack on screen, the selected row a test's.
struct OpenWithWindow {
    stacking_fakes::FakeStacking Stacking;
    std::shared_ptr<OpenWithStatus> Line = std::make_shared<OpenWithStatus>();
    OpenWithViewModel Model{Stacking.Screening, Stacking.Model, std::make_unique<FakeOpenWithHost>(Line), nullptr};

    QString Status() const { return Line->Text; }
    bool IsError() const { return Line->Error; }
};

class OpenWithTest : public testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<OpenWithWindow>();
        vm_ = &window_->Model;
    }
    void Select(const engine::FramePtr& result) {
        auto row = std::make_shared<FrameRow>(result);
        window_->Stacking.Screening.Rows = {row};
        window_->Stacking.Screening.Selected = row;
    }
    std::unique_ptr<OpenWithWindow> window_;
    OpenWithViewModel* vm_ = nullptr;
};

TEST_F(OpenWithTest, TheFrameOnScreenGoesToTheProgramWithItsOwnArgumentsFirst) {
    const fs::path frame = Frame();
    const engine::FitsImage image = engine::FitsReader::Read(frame);
    Select(std::make_shared<engine::FrameResult>(engine::FrameAnalyzer::Analyze(image, frame.string(), nullptr)));
    const fs::path log = Root() / "siril-args.txt";
    fs::remove(log);
    vm_->SetOutsidePrograms({StandIn("Siril", log)});

    QString reason;
    ASSERT_EQ(vm_->OpenWithPath(&reason), frame.string());
    vm_->OpenWith(0);
    EXPECT_EQ(window_->Status(), QStringLiteral("Opened frame.fits in Siril."));
    EXPECT_FALSE(window_->IsError());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(log); }, 10000));
    EXPECT_EQ(ReadAll(log), "--first\n" + frame.string() + "\n");
}

TEST_F(OpenWithTest, WithoutAFileTheReasonIsAnError) {
    vm_->SetOutsidePrograms({StandIn("Siril", Root() / "unused.txt")});
    vm_->OpenWith(0);
    EXPECT_EQ(window_->Status(), QStringLiteral("There is no frame on screen."));
    EXPECT_TRUE(window_->IsError());

    // A row whose file has gone is no frame on screen either.
    auto gone = std::make_shared<engine::FrameResult>();
    gone->Path = (Root() / "gone.fits").string();
    gone->Error = "The file is not there.";
    Select(gone);
    QString reason;
    EXPECT_FALSE(vm_->OpenWithPath(&reason));
    EXPECT_EQ(reason, QStringLiteral("There is no frame on screen."));
    EXPECT_FALSE(fs::exists(Root() / "unused.txt"));
}

TEST_F(OpenWithTest, AProgramThatCannotStartSaysSo) {
    const fs::path frame = Frame();
    const engine::FitsImage image = engine::FitsReader::Read(frame);
    Select(std::make_shared<engine::FrameResult>(engine::FrameAnalyzer::Analyze(image, frame.string(), nullptr)));
    vm_->SetOutsidePrograms({ExternalApp{"PixInsight", (Root() / "no-such-program").string(), {}}});
    vm_->OpenWith(0);
    EXPECT_TRUE(window_->Status().startsWith(QStringLiteral("Could not start PixInsight: "))) << window_->Status().toStdString();
    EXPECT_TRUE(window_->IsError());
    // An index past the list does nothing.
    const QString before = window_->Status();
    vm_->OpenWith(3);
    EXPECT_EQ(window_->Status(), before);
}

TEST_F(OpenWithTest, TheFitsViewerRowOnlyExplainsOnThisPlatform) {
    EXPECT_EQ(vm_->FitsViewerHelp(), QString::fromStdString(FileAssociation::Unavailable()));
    EXPECT_FALSE(vm_->FitsViewerDefault());
    ASSERT_NE(vm_->ToggleFitsViewerCommand(), nullptr);
    vm_->ToggleFitsViewerCommand()->execute();
    vm_->RefreshFitsViewerAsync();
    EXPECT_FALSE(vm_->FitsViewerDefault());
    EXPECT_TRUE(vm_->FitsViewerNote().isEmpty());
}

}  // namespace
}  // namespace halvora::app
