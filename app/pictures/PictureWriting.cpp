/*
 * Encodes a picture into a save file that replaces its target only on commit, so a failure before
 * that throws with the old file in place.
 */
#include "pictures/PictureWriting.h"

#include <utility>

#include <QImageWriter>

#include "core/Error.h"

namespace halvora::app {

namespace {

std::function<void(QSaveFile&)>& WriteFault() {
    static std::function<void(QSaveFile&)> fault;
    return fault;
}

}  // namespace

void SetPictureWriteFault(std::function<void(QSaveFile&)> fault) { WriteFault() = std::move(fault); }

void WritePictureFile(const QImage& picture, const QString& path, const QByteArray& format) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw engine::IoError(file.errorString().toStdString());
    QImageWriter writer(&file, format);
    if (format == "jpg") writer.setQuality(95);
    if (!writer.write(picture)) {
        file.cancelWriting();
        throw engine::IoError(writer.errorString().toStdString());
    }
    // An empty function, the initial state, skips this step.
    if (WriteFault()) WriteFault()(file);
    // Commit also fails when an earlier write to the file went wrong.
    if (!file.commit()) throw engine::IoError(file.errorString().toStdString());
}

}  // namespace halvora::app
