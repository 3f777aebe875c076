#include "DialogUnits.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace demo::ui {

QFont templateFont() {
    QFont font;
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const char* name : {"宋体", "SimSun", "AR PL UMing CN", "Noto Sans CJK SC", "Noto Serif CJK SC"})
        if (installed.contains(QString::fromUtf8(name))) families << QString::fromUtf8(name);
    if (!families.isEmpty()) font.setFamilies(families);
    font.setPointSize(9);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) : emPixels_(QFontInfo(font).pixelSize()) {
    if (emPixels_ <= 0) emPixels_ = 12;
}

int DialogUnits::x(int units) const { return (units * emPixels_ + 4) / 8; }
int DialogUnits::y(int units) const { return (units * emPixels_ + 4) / 8; }

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return QRect(x(left), y(top), x(left + width) - x(left), y(top + height) - y(top));
}

void DialogUnits::place(QWidget* widget, int left, int top, int width, int height) const {
    widget->setGeometry(rect(left, top, width, height));
}

} // namespace demo::ui
