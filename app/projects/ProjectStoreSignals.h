#pragma once
// The project store's saves as a Qt signal, for the lists of projects that must show a project
// as soon as it is saved (the rail, the start page, the Projects window).
#include <QObject>

namespace halvora::app {

class ProjectStoreSignals : public QObject {
    Q_OBJECT
public:
    // One for the program, never destroyed: a save may end on a worker while the program quits.
    static ProjectStoreSignals& Instance();

signals:
    // Emitted on the saving thread; receivers on the UI thread get it queued.
    void Saved();
    // The rail has read the projects folder again (UI thread); a shown projects page reads it too.
    void Relisted();

private:
    ProjectStoreSignals();
};

}  // namespace halvora::app
