#pragma once
// The sky over what is on screen: plate solving of the frames on screen and which solution counts
// as shown (the frame viewer builds the sky overlay's data from it), measuring a frame scanned
// without measuring when the overlay is switched on, and the ".wcs" file of a solution. It reads
// the rows and the selection through ScreeningSource and what is on show through the stacking view
// model; the status line, the scan cache, the verdicts and measuring in place are the host's.
#include <memory>
#include <optional>
#include <string>

#include <QFuture>
#include <QObject>
#include <QString>

#include "shell/Async.h"

namespace halvora::engine {
struct FrameResult;
}

namespace halvora::engine::solve {
class PlateSolution;
}

namespace halvora::app {

class FrameViewer;
class ScanCache;
class ScreeningSource;
class StackingViewModel;

// What the sky asks of the window it lives in.
class SkyHost {
public:
    virtual ~SkyHost() = default;
    // The window's status line: one sentence, and whether it tells of a failure.
    virtual void SetStatus(const QString& text, bool isError) = 0;
    // The scan cache a new solution is stored in (null without one).
    virtual ScanCache* Cache() const = 0;
    // The verdicts judged again (a solution changes what they read); done when the future is.
    virtual QFuture<void> RefreshVerdicts() = 0;
    // Measures and solves the frame at `path` where it stands, its row taking the result, and
    // selects it; done when the future is.
    virtual QFuture<void> MeasureInPlace(const std::string& path) = 0;

protected:
    SkyHost() = default;
    SkyHost(const SkyHost&) = delete;
    SkyHost& operator=(const SkyHost&) = delete;
};

class SkyViewModel : public QObject {
    Q_OBJECT

public:
    // The overlay of `viewer` is built again whenever what it draws over may have another sky.
    SkyViewModel(const ScreeningSource& screening, StackingViewModel& stacking, FrameViewer& viewer,
                 std::unique_ptr<SkyHost> host, QObject* parent);
    ~SkyViewModel() override;

    // Solving and the sky overlay's data.
    void SolveFrame(engine::FrameResult& result);
    Async SolveScannedFramesAsync();
    void UpdateSkyOverlay();  // the viewer's overlay data, built again for what is on screen
    // Another frame on show: its overlay, and with the overlay switched on over a frame that has
    // no place on the sky yet, that frame measured and solved, as switching it on would.
    void OnShownFrameChanged();
    std::optional<engine::solve::PlateSolution> ShownSolution() const;
    bool HasSkyData() const;

    // The frame on show measured for the sky: no stack shown, a star database open, no stack being
    // made, and the selected row a light frame without an error and without a sky solution.
    bool NeedsMeasuringForSky() const;
    Async MeasureShownForSkyAsync();

    // The sky solution on screen as a ".wcs" header file, and a solution in one line.
    Q_INVOKABLE void SaveWcsFile(const QString& path);
    static QString DescribeSolution(const engine::solve::PlateSolution& solution);

private:
    const ScreeningSource& screening_;
    StackingViewModel& stacking_;
    FrameViewer& viewer_;
    std::unique_ptr<SkyHost> host_;
    bool measuringForSky_ = false;
};

}  // namespace halvora::app
