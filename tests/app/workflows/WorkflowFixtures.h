#pragma once
// A small workflow of test steps over the real engine: each step's body can wait at a door the test
// opens, report fractions, fail, and counts its runs; a stand-in review session whose renders are
// counted; waiting on the UI thread's event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QElapsedTimer>
#include <QFuture>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workflows/WorkflowViewModel.h"
#include "core/Error.h"
#include "core/Identifier.h"
#include "core/InvalidOperationError.h"
#include "workflow/StepReviews.h"
#include "workflow/Workflow.h"
#include "workflow/WorkflowSetup.h"

QT_BEGIN_NAMESPACE
// Texts in failure messages as text, not as code units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace orvella::test::workflows {

namespace fs = std::filesystem;
using namespace halvora::engine;
using namespace halvora::engine::workflow;
using halvora::app::WorkflowViewModel;

template <class Condition>
bool WaitFor(Condition condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

template <class T>
bool Finish(const QFuture<T>& future, int milliseconds = 10000) {
    return WaitFor([&] { return future.isFinished(); }, milliseconds);
}

// A door a step body or a render waits at until the test opens it.
class Door {
public:
    void Wait() {
        std::unique_lock lock(lock_);
        ++arrivals_;
        wake_.notify_all();
        wake_.wait(lock, [&] { return open_; });
    }
    void Open() {
        std::lock_guard lock(lock_);
        open_ = true;
        wake_.notify_all();
    }
    int Arrivals() {
        std::lock_guard lock(lock_);
        return arrivals_;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool open_ = false;
    int arrivals_ = 0;
};

struct StepControl {
    std::atomic<int> Runs{0};
    std::shared_ptr<Door> Before;  // waited at before the fractions
    std::vector<double> Fractions;
    std::shared_ptr<Door> After;  // waited at after the fractions
    std::optional<std::string> Fail;
    std::vector<std::string> Ports{"main"};       // the output ports, each given the picture
    std::function<void(WorkPicture&)> Decorate;   // adds keys, a mosaic, … to the picture
};

inline constexpr int32_t kPictureSide = 8;

// A picture of the test's small size, or of the given size.
inline PictureRef SmallPicture(float value = 1, int32_t width = kPictureSide, int32_t height = kPictureSide) {
    return WorkPicture::Of("p", PlaneList{std::vector<float>(size_t(width) * height, value)}, width, height, false);
}

class FlowBuilder {
public:
    explicit FlowBuilder(std::string id, std::string title = "Test recipe") {
        flow_ = std::make_shared<Workflow>();
        flow_->Id = std::move(id);
        flow_->Title = std::move(title);
        flow_->Description = "A recipe of test steps";
        flow_->Needs = "nothing";
        flow_->Services = WorkflowServices{};
    }

    // Adds a step whose body passes its "in" picture on (or makes one) and returns its control.
    std::shared_ptr<StepControl> Step(std::string id, std::string title, NodeKind kind,
                                      std::vector<std::pair<std::string, Edge>> inputs = {},
                                      WorkOptions options = {}) {
        auto control = std::make_shared<StepControl>();
        WorkNode node;
        node.Id = id;
        node.Title = std::move(title);
        node.Description = "why " + id;
        node.Kind = kind;
        node.Options = std::move(options);
        for (auto& [port, edge] : inputs) node.Inputs.Set(port, edge);
        node.Run = [control](NodeRun& run, const WorkOptions&) {
            ++control->Runs;
            if (control->Before) control->Before->Wait();
            for (const double fraction : control->Fractions) run.FractionProgress(fraction);
            if (control->After) control->After->Wait();
            if (control->Fail) throw InvalidOperationError(*control->Fail);
            PictureMap outputs;
            const PictureRef* in = run.Inputs.Find("in");
            for (const auto& port : control->Ports) {
                PictureRef picture = in ? WorkPicture::Of("p", *(*in)->GetPlanes(), (*in)->Width, (*in)->Height, false)
                                        : SmallPicture();
                if (control->Decorate) control->Decorate(*picture);
                outputs.Set(port, picture);
            }
            return outputs;
        };
        flow_->Nodes.push_back(std::move(node));
        controls_[id] = control;
        return control;
    }
    WorkNode& Last() { return flow_->Nodes.back(); }
    std::shared_ptr<Workflow> Done() { return flow_; }

private:
    std::shared_ptr<Workflow> flow_;
    std::map<std::string, std::shared_ptr<StepControl>> controls_;
};

inline Edge From(std::string id, std::string port = "main") { return Edge{std::move(id), std::move(port)}; }

// A working folder per test, removed when the test ends.
class TempFolder {
public:
    TempFolder() : path_(fs::temp_directory_path() / ("orvella-workflows-" + core::NewId12())) {
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

inline WorkflowSetup SetupOf(const fs::path& folder, std::vector<std::shared_ptr<Workflow>> flows,
                             std::string target = "M 31") {
    WorkflowSetup setup;
    setup.Target = std::move(target);
    setup.TemporaryDirectory = folder / "work";
    for (auto& flow : flows) {
        flow->Folder = setup.TemporaryDirectory / flow->Id;
        fs::create_directories(flow->Folder);
    }
    setup.Workflows = std::move(flows);
    setup.StackFiles = [] { return std::vector<fs::path>{"/stacks/M31_Ha.fits"}; };
    return setup;
}

// A review whose renders are counted and may wait at a door.
class StandInReview final : public ReviewSession {
public:
    StandInReview(bool live, int32_t fullWidth, int32_t fullHeight) : live_(live), full_{fullWidth, fullHeight} {}
    bool Live() const override { return live_; }
    std::string Description() const override { return "Stand-in preview"; }
    ReviewPictures RenderAsync(const WorkOptions&, const Progress& progress, std::stop_token) override {
        ++Renders;
        if (RenderDoor) RenderDoor->Wait();
        if (FailWith && FailAsFault) throw std::logic_error(*FailWith);
        if (FailWith) throw InvalidDataError(*FailWith);
        if (progress) progress(0.5);
        ReviewPictures pictures;
        pictures.After = Preview(PreviewWidth, PreviewHeight);
        pictures.Before = Preview(PreviewWidth, PreviewHeight);
        return pictures;
    }
    int32_t FullWidth() const override { return full_[0]; }
    int32_t FullHeight() const override { return full_[1]; }
    std::optional<PreviewImage> RenderWindowAsync(const WorkOptions&, bool, int32_t x, int32_t y, int32_t width,
                                                  int32_t height, std::stop_token) override {
        std::lock_guard lock(windowLock_);
        Windows.push_back({x, y, width, height});
        PreviewImage image;
        image.Width = width;
        image.Height = height;
        image.Bgra.assign(size_t(width) * height * 4, 255);
        return image;
    }
    std::vector<std::array<int32_t, 4>> WindowCalls() {
        std::lock_guard lock(windowLock_);
        return Windows;
    }
    static std::shared_ptr<const PreviewImage> Preview(int32_t width, int32_t height) {
        auto image = std::make_shared<PreviewImage>();
        image->Width = width;
        image->Height = height;
        image->Bgra.assign(size_t(width) * height * 4, 200);
        return image;
    }

    std::atomic<int> Renders{0};
    std::shared_ptr<Door> RenderDoor;
    // A render fails with damaged data, or with a fault of the program when `FailAsFault`.
    std::optional<std::string> FailWith;
    bool FailAsFault = false;
    int32_t PreviewWidth = 120;
    int32_t PreviewHeight = 80;

private:
    bool live_;
    std::array<int32_t, 2> full_;
    std::mutex windowLock_;
    std::vector<std::array<int32_t, 4>> Windows;
};

inline std::shared_ptr<const ReviewMaker> ReviewOf(std::shared_ptr<ReviewSession> session) {
    return Reviews::MakerOf([session](const PictureMap&, std::stop_token) { return session; });
}

// in → grad (a gradient step) → result: the smallest recipe with a settings record.
struct SmallFlow {
    std::shared_ptr<Workflow> Flow;
    std::shared_ptr<StepControl> In, Grad, Result;
};

inline SmallFlow MakeSmallFlow(std::string id = "small") {
    FlowBuilder builder(std::move(id));
    SmallFlow flow;
    flow.In = builder.Step("in", "Stack L", NodeKind::Input);
    flow.Grad = builder.Step("grad", "Remove the gradient", NodeKind::Process, {{"in", From("in")}},
                             stacking::GradientOptions{});
    flow.Result = builder.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("grad")}});
    flow.Flow = builder.Done();
    return flow;
}

}  // namespace orvella::test::workflows
