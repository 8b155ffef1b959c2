#include "pictures/PictureWriting.h"

#include <stdexcept>
#include <utility>

#include <QImageWriter>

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
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
    QImageWriter writer(&file, format);
    if (format == "jpg") writer.setQuality(95);
    if (!writer.write(picture)) {
        file.cancelWriting();
        throw std::runtime_error(writer.errorString().toStdString());
    }
    if (WriteFault()) WriteFault()(file);
    if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace halvora::app
