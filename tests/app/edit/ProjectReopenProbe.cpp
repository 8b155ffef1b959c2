// A second program for the project tests: opens a saved project folder in an editor, as the
// program does after a restart, and prints one JSON object with what the editor took from it: the
// plate, the base and current looks of both layers, the sky look after "Reset all" and the mean
// colour of the preview on screen.
//   editor_project_probe FOLDER
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <iostream>

#include "app/edit/EditorViewModel.h"
#include "base/SyncPaths.h"
#include "projects/ProjectOpenerSource.h"
#include "projects/ProjectStore.h"
#include "solve/PlateSolution.h"

using namespace halvora::app;

namespace {

void Look(JsonWriter& w, const char* name, const halvora::engine::edit::LayerLook& look) {
    w.Name(name);
    ProjectStore::LookToJson(w, look);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: editor_project_probe FOLDER\n";
        return 2;
    }
    SyncPaths::SetFolderName("Halvora");
    QGuiApplication app(argc, argv);
    try {
        EditorViewModel vm(OpenProjectForEditor(argv[1], QString()));
        const bool rendered = QTest::qWaitFor([&] { return !vm.Rendering() && !vm.Preview().Image().isNull(); }, 60000);
        JsonWriter w;
        w.BeginObject();
        w.Name("plate");
        if (const auto& plate = vm.Source().Plate) {
            w.BeginObject();
            w.Name("ra");
            w.Double(plate->RaDeg);
            w.Name("dec");
            w.Double(plate->DecDeg);
            w.Name("cd");
            w.BeginArray();
            for (double v : {plate->CdXX, plate->CdXY, plate->CdYX, plate->CdYY}) w.Double(v);
            w.EndArray();
            w.Name("width");
            w.Int(plate->SensorWidth);
            w.Name("height");
            w.Int(plate->SensorHeight);
            w.EndObject();
        } else {
            w.Null();
        }
        Look(w, "baseSky", vm.BaseLook(0));
        Look(w, "baseStars", vm.BaseLook(1));
        Look(w, "sky", vm.CurrentLooks()[0]);
        Look(w, "stars", vm.CurrentLooks()[1]);
        w.Name("preview");
        w.BeginArray();
        if (rendered) {
            const QImage shown = vm.Preview().Image();
            double sum[3] = {0, 0, 0};
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb p = shown.pixel(x, y);
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                }
            for (double s : sum) w.Double(s / (double(shown.width()) * shown.height()));
        }
        w.EndArray();
        vm.ResetLook();
        Look(w, "skyAfterReset", vm.CurrentLooks()[0]);
        w.EndObject();
        std::cout << w.Text() << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
