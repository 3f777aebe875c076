#include "ImageView.h"

#include "ViewRules.h"

#include <QPainter>

namespace demo::ui {

void ImageView::setFile(const QString& path) {
    file_ = path;
    image_ = path.isEmpty() ? QImage() : QImage(path);
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    const FittedSize size = fitKeepingAspect(width(), height(), image_.width(), image_.height());
    // A plain stretch, pixel for pixel, as the scanner's images are shown everywhere else.
    QPainter painter(this);
    painter.drawImage(QRect(0, 0, size.width, size.height), image_);
}

} // namespace demo::ui
