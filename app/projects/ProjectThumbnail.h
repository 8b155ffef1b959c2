#pragma once
// A card's decoded preview drawn to fill its box, the overflow cropped (uniform to fill), smoothly
// scaled. Empty while there is no picture.
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "projects/ProjectCard.h"

namespace halvora::app {

class ProjectThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The card whose thumbnail is drawn; it follows the card's changes.
    Q_PROPERTY(halvora::app::ProjectCard* card READ Card WRITE SetCard NOTIFY CardChanged)

public:
    explicit ProjectThumbnail(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}
    ProjectCard* Card() const { return card_; }
    void SetCard(ProjectCard* card);
    QImage Image() const { return card_ ? card_->Thumbnail() : QImage(); }
    void paint(QPainter* painter) override;

signals:
    void CardChanged();

private:
    QPointer<ProjectCard> card_;
    QMetaObject::Connection connection_;
};

}  // namespace halvora::app
