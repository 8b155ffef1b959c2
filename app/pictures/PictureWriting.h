#pragma once
// Pictures written whole or not at all: through a save file, so an old file of the same name stays
// as it was when writing fails.
#include <functional>

#include <QByteArray>
#include <QImage>
#include <QSaveFile>
#include <QString>

namespace halvora::app {

// Writes the picture through a save file (JPEG at quality 95, PNG with the encoder's defaults);
// throws with the reason when it fails, leaving any old file untouched.
void WritePictureFile(const QImage& picture, const QString& path, const QByteArray& format);
// Tests break a write between the encoding and the commit.
void SetPictureWriteFault(std::function<void(QSaveFile&)> fault);

}  // namespace halvora::app
