#pragma once
// The card of one saved project, shown by the Projects window and the main window's library.
// Every text is built from the kept listing entry when read; only the thumbnail changes, once its
// preview has been decoded in the background.
#include <QFuture>
#include <QImage>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "projects/ProjectStore.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class ProjectCard : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Cards are made from listed projects.")
    Q_PROPERTY(QString Folder READ Folder CONSTANT)
    Q_PROPERTY(QString Name READ Name CONSTANT)
    Q_PROPERTY(bool IsMosaic READ IsMosaic CONSTANT)
    Q_PROPERTY(QString Badge READ Badge CONSTANT)
    Q_PROPERTY(QString Subtitle READ Subtitle CONSTANT)
    Q_PROPERTY(QString SavedText READ SavedText CONSTANT)
    Q_PROPERTY(QString SizeText READ SizeText CONSTANT)
    Q_PROPERTY(QString Tip READ Tip CONSTANT)
    Q_PROPERTY(QImage Thumbnail READ Thumbnail WRITE SetThumbnail NOTIFY ThumbnailChanged)

public:
    static constexpr int kThumbnailWidth = 480;

    explicit ProjectCard(ProjectInfo info, QObject* parent = nullptr);

    QString Folder() const;
    QString Name() const;
    bool IsMosaic() const;
    QString Badge() const;
    QString Subtitle() const;
    QString SavedText() const;
    QString SizeText() const;
    QString Tip() const;
    QImage Thumbnail() const { return thumbnail_; }
    void SetThumbnail(const QImage& value);

    const ProjectInfo& Info() const { return info_; }
    // The inputs that existed when the card was made.
    const QStringList& Inputs() const { return inputs_; }

    // Decodes the preview on a worker and sets Thumbnail back on this card's thread; a preview
    // that cannot be decoded leaves Thumbnail as it was.
    QFuture<void> LoadThumbnailAsync();

    // "1 MB" … "1023 MB" below 1 GiB, then "1.0 GB" in the locale's number form.
    static QString Size(int64_t bytes, const QLocale& locale = QLocale());
    static QImage DecodeThumbnail(const QString& path);
    // A picture file decoded at `width` pixels wide (height to scale), read through a descriptor known to
    // be a regular file; a null image when it cannot be read.
    static QImage DecodeAtWidth(const QString& path, int width);
    // A stored local date and time as the toolkit's own.
    static QDateTime ToDateTime(const DateTime& t);

signals:
    void ThumbnailChanged();

private:
    ProjectInfo info_;
    QStringList inputs_;
    QImage thumbnail_;
};

}  // namespace halvora::app
