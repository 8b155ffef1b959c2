// The workflow window's drawing paths: laying out a 40-step graph (under 100 µs), rebuilding its
// 40 cards in the window's graph (under 16 ms), and mapping a 4 MP review picture for the night
// palette and drawing it into the review area (under 30 ms).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>
#include <string>

#include "app/workflows/GraphLayout.h"
#include "app/workflows/WorkflowGraph.h"
#include "app/workflows/WorkflowItem.h"
#include "app/workflows/WorkflowStates.h"
#include "frames/FitsImage.h"
#include "shell/NightVision.h"

// Statically linked QML modules have to be named like this, or the linker may drop them and the
// import in GraphWindow would fail.
Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_WorkflowsPlugin)

using namespace halvora::engine::workflow;

namespace {

// Ten filter stacks (three groups), then a chain of steps with side inputs: 40 steps.
std::shared_ptr<Workflow> FortySteps() {
    auto flow = std::make_shared<Workflow>();
    flow->Id = "bench";
    flow->Title = "Bench";
    const char* filters[] = {"Ha", "OIII", "SII", "L", "R", "G", "B"};
    // The seven inputs made here and the 33 steps of the next loop add up to 40 nodes.
    for (int i = 0; i < 7; ++i) {
        WorkNode step;
        step.Id = std::string("stack") + filters[i];
        step.Title = std::string("Stack ") + filters[i];
        step.Kind = NodeKind::Input;
        flow->Nodes.push_back(step);
    }
    for (int i = 0; i < 33; ++i) {
        WorkNode step;
        step.Id = "s" + std::to_string(i);
        // Every fifth step gets a filter's name in its title: step 5 is "Sharpen G", step 6 is
        // "Step 6".
        step.Title = i % 5 == 0 ? "Sharpen " + std::string(filters[i % 7]) : "Step " + std::to_string(i);
        step.Kind = i % 3 == 0 ? NodeKind::Tool : NodeKind::Process;
        step.Optional = i % 4 == 0;
        // The chain starts at stackHa, and each later step reads the one before it. The two side
        // inputs also point only to earlier nodes, so there is no cycle: s8 also reads stackL and
        // s10 also reads s7. No step below 33 meets both conditions, so none has more than two
        // inputs.
        step.Inputs.Set("in", Edge{i == 0 ? "stackHa" : "s" + std::to_string(i - 1), "main"});
        if (i % 6 == 2) step.Inputs.Set("ref", Edge{"stackL", "main"});
        if (i % 7 == 3) step.Inputs.Set("stars", Edge{i > 3 ? "s" + std::to_string(i - 3) : "stackR", "stars"});
        flow->Nodes.push_back(step);
    }
    flow->ResultId = flow->Nodes.back().Id;
    return flow;
}

// The window's graph component in an offscreen window, or null with the reason.
std::unique_ptr<QObject> GraphWindow(QQmlEngine& engine, halvora::app::WorkflowGraph** graph, QString* error) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Orvella.Workflows\nWindow { width: 1200; height: 800; visible: true\n"
                      "StepGraph { objectName: \"Graph\" } }",
                      QUrl());
    // The component hands ownership of the new object to the caller. It returns null when the QML
    // text cannot be loaded, and then the graph pointer is null as well.
    std::unique_ptr<QObject> made(component.create());
    *graph = made ? made->findChild<halvora::app::WorkflowGraph*>(QStringLiteral("Graph")) : nullptr;
    if (!*graph) *error = component.errorString();
    // The graph pointer belongs to this window and dies with it. The window must go before the
    // engine, which the callers ensure by declaring the engine first.
    return made;
}

// A 4 MP review picture (2000 × 2000 BGRA).
std::shared_ptr<halvora::engine::PreviewImage> ReviewPicture() {
    auto preview = std::make_shared<halvora::engine::PreviewImage>();
    preview->Width = 2000;
    preview->Height = 2000;
    preview->Bgra.resize(size_t(preview->Width) * preview->Height * 4);
    // A repeating byte pattern over all four channels, beginning 0, 4, 9, 13, so the picture is
    // not one flat colour.
    for (size_t i = 0; i < preview->Bgra.size(); ++i) preview->Bgra[i] = uint8_t((i * 37) >> 3);
    return preview;
}

void BM_GraphLayout40Steps(benchmark::State& state) {
    const auto flow = FortySteps();
    for (auto _ : state) {
        auto layout = halvora::app::GraphLayout::Arrange(*flow, "s10", 1200, 700);
        benchmark::DoNotOptimize(layout);
    }
}
BENCHMARK(BM_GraphLayout40Steps)->Unit(benchmark::kMicrosecond);

void BM_Rebuild40Cards(benchmark::State& state) {
    QQmlEngine engine;
    halvora::app::WorkflowGraph* graph = nullptr;
    QString error;
    const auto window = GraphWindow(engine, &graph, &error);
    if (!graph) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    halvora::app::WorkflowItem item(FortySteps());
    graph->SetAvailableWidth(1200);
    graph->SetAvailableHeight(700);
    int n = 0;
    for (auto _ : state) {
        // A different selection each time, as a click would give.
        graph->Show(&item, QString::fromStdString("s" + std::to_string(n++ % 33)), -1);
        // Runs what Show left in the event queue inside the same pass, so that work is timed and
        // does not pile up over the iterations.
        QCoreApplication::processEvents();
    }
    // Reported so that a reader can see the time really belongs to 40 cards.
    state.counters["cards"] = double(graph->Cards().size());
}
BENCHMARK(BM_Rebuild40Cards)->Unit(benchmark::kMillisecond);

// Another recipe chosen: every card item is made anew (for comparison; not the redraw path).
void BM_Create40CardsForAnotherRecipe(benchmark::State& state) {
    QQmlEngine engine;
    halvora::app::WorkflowGraph* graph = nullptr;
    QString error;
    const auto window = GraphWindow(engine, &graph, &error);
    if (!graph) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    halvora::app::WorkflowItem first(FortySteps());
    auto other = FortySteps();
    // Every id must differ from the first recipe's so that no card can be matched by id. The edges
    // in the next loop get the same ending, since they name steps by id: s3 becomes s3x in both
    // places.
    for (auto& step : other->Nodes) step.Id += "x";
    for (auto& step : other->Nodes)
        for (auto& [port, edge] : step.Inputs) edge.From += "x";
    halvora::app::WorkflowItem second(other);
    int n = 0;
    for (auto _ : state) {
        // The two recipes take turns, so each pass shows a different one from the pass before.
        graph->Show(n++ % 2 ? &second : &first, QString(), -1);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Create40CardsForAnotherRecipe)->Unit(benchmark::kMillisecond);

void BM_MapAndDrawReviewPicture(benchmark::State& state) {
    // The setting is global to the process, so it is switched off again after the loop; otherwise
    // benchmarks that run later would be measured with it on.
    halvora::app::NightVision::SetEnabled(true);
    const auto preview = ReviewPicture();
    QImage area(1100, 760, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Made anew in each pass, so the time covers both the mapping and the drawing.
        const auto bitmap = halvora::app::WorkflowStates::BitmapOf(preview);
        QPainter painter(&area);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The 2000 × 2000 picture is scaled to a 760-pixel square, the full height of the area;
        // the smooth transform set above is part of the cost.
        painter.drawImage(QRectF(0, 0, 760, 760), bitmap.Image());
        painter.end();
        benchmark::DoNotOptimize(area.bits());
    }
    halvora::app::NightVision::SetEnabled(false);
}
BENCHMARK(BM_MapAndDrawReviewPicture)->Unit(benchmark::kMillisecond);

// The mapping without the drawing: the difference from the benchmark above is the cost of the
// scaled draw.
void BM_MapReviewPicture(benchmark::State& state) {
    halvora::app::NightVision::SetEnabled(true);
    const auto preview = ReviewPicture();
    for (auto _ : state) {
        const auto bitmap = halvora::app::WorkflowStates::BitmapOf(preview);
        // Read through constBits, which never detaches the image, so no copy of the 16 MB of
        // pixels gets into the time.
        benchmark::DoNotOptimize(bitmap.Image().constBits());
    }
    halvora::app::NightVision::SetEnabled(false);
}
BENCHMARK(BM_MapReviewPicture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both variables must be set before the application object exists. They replace whatever the
    // environment holds, so the window is drawn in memory by the software renderer and needs
    // neither a display nor a graphics card.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
