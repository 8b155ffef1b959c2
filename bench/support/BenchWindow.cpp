/*
 * Drives one MainViewModel for the benchmarks, nearly every call going straight to the model the
 * constructor makes. Frames come in by two roads: TakeResults queues finished results and drains
 * them into rows, while ChooseFolder followed by StartScan has the model read them from disk.
 * JudgedAsTheySay needs no model; its outcome is what ShowVerdicts puts on the rows.
 */
#include "support/BenchWindow.h"

#include <type_traits>

#include "screening/FrameRow.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::bench {

using app::MainViewModel;

// The header only forward-declares MainViewModel and spells this type out itself; the build stops
// here if the two drift apart.
static_assert(std::is_same_v<BenchWindow::Outcome, MainViewModel::PassOutcome>);

const int BenchWindow::kSortFwhm = MainViewModel::Fwhm;
const int BenchWindow::kSortStars = MainViewModel::Stars;

BenchWindow::BenchWindow() : vm_(std::make_unique<MainViewModel>()) {}

// Defined here because the unique_ptr can only delete a complete type.
BenchWindow::~BenchWindow() = default;

QObject* BenchWindow::Model() const { return vm_.get(); }

app::ShellViewModel& BenchWindow::Shell() const { return *vm_; }

const app::ScreeningSource& BenchWindow::Screening() const { return *vm_; }

app::FrameRowsModel* BenchWindow::Rows() const { return vm_->Rows(); }

// The loop compares all rows with this batch, so it expects a model without rows: with 100 there
// already, 100 new results would not be drained.
void BenchWindow::TakeResults(const std::vector<engine::FramePtr>& results) {
    for (const engine::FramePtr& r : results) vm_->Enqueue(r, vm_->ScanGeneration());
    // The view model takes its results in slices, as a scan's drain ticks hand them over.
    while (vm_->AllRows().size() < results.size()) vm_->DrainPending();
}

BenchWindow::Outcome BenchWindow::JudgedAsTheySay(const std::vector<engine::FramePtr>& results) {
    Outcome outcome;
    outcome.reserve(results.size());
    for (const engine::FramePtr& r : results) outcome.emplace_back(r, app::FrameRow::Judged::Of(*r));
    return outcome;
}

void BenchWindow::ShowVerdicts(const Outcome& outcome) { vm_->ShowVerdicts(outcome); }

void BenchWindow::RebuildTargets() { vm_->RebuildTargets(); }

void BenchWindow::RebuildSessions() { vm_->RebuildSessions(); }

void BenchWindow::ApplyFilter() { vm_->ApplyFilter(); }

void BenchWindow::SetViewMode(int mode) { vm_->SetViewMode(mode); }

void BenchWindow::SetSortIndex(int key) { vm_->SetSortIndex(key); }

void BenchWindow::SetSort(int key, bool descending) { vm_->SetSort(key, descending); }

void BenchWindow::SetFilter(const QString& verdict) { vm_->SetFilter(verdict); }

// Sets both options before the path, so they already hold when the folder changes.
void BenchWindow::ChooseFolder(const std::string& folder, bool calculateMetrics) {
    vm_->SetCalculateMetrics(calculateMetrics);
    vm_->SetScanSubfolders(false);
    vm_->SetFolderPath(QString::fromStdString(folder));
}

void BenchWindow::StartScan() { vm_->AnalyseAsync(); }

bool BenchWindow::IsListing() const { return vm_->IsListing(); }

bool BenchWindow::IsRunning() const { return vm_->IsRunning(); }

void BenchWindow::ClearScan() { vm_->ClearScan(); }

}  // namespace halvora::bench
