#pragma once
// The image area's picture: draws one bitmap file fitted into the picture, aspect kept, at its
// top-left corner. The file is loaded when it is set and freed when another replaces it.
#include <QImage>
#include <QWidget>

namespace demo::ui {

class ImageView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Shows the file, or nothing when it cannot be loaded; an empty path shows nothing.
    void setFile(const QString& path);
    const QString& file() const { return file_; }
    bool hasImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString file_;
    QImage image_;
};

} // namespace demo::ui
