/*
 * Turns template controls into Qt widgets at pixel positions. A DialogUnits object measures one
 * font's em and converts template rectangles with it, while createControl picks a widget class by
 * control kind and passes the new widget to setControlCaption for its text. Creation and placement
 * are separate steps, so a new widget has no template position until the caller places it.
 */
#include "DialogUnits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "ImageView.h"
#include <QFontInfo>

namespace demo::ui {

QFont templateFont() {
    QFont font;
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    // Candidates are kept in order of preference; with none installed, the application's default
    // family is used at 9 pt.
    for (const char* name : {"宋体", "SimSun", "AR PL UMing CN", "Noto Sans CJK SC", "Noto Serif CJK SC"})
        if (installed.contains(QString::fromUtf8(name))) families << QString::fromUtf8(name);
    if (!families.isEmpty()) font.setFamilies(families);
    font.setPointSize(9);
    return font;
}

// QFontInfo describes the font really matched, so a size in points comes back as pixels of the
// face in use.
DialogUnits::DialogUnits(const QFont& font) : emPixels_(QFontInfo(font).pixelSize()) {
    if (emPixels_ <= 0) emPixels_ = 12;
}

// Adding 4 before dividing by 8 rounds to the nearest pixel: with a 12-pixel em, 5 units give (60
// + 4) / 8 = 8.
int DialogUnits::x(int units) const { return (units * emPixels_ + 4) / 8; }
int DialogUnits::y(int units) const { return (units * emPixels_ + 4) / 8; }

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    // Both edges are converted and the size is their difference, so neighbours in the template
    // meet exactly. With a 12-pixel em, left 1 and width 1 give x(1) = 2 and x(2) = 3, a width of
    // 1; x(1) as the width would overlap the next control.
    return QRect(x(left), y(top), x(left + width) - x(left), y(top + height) - y(top));
}

void DialogUnits::place(QWidget* widget, int left, int top, int width, int height) const {
    widget->setGeometry(rect(left, top, width, height));
}

QWidget* createControl(QWidget* parent, const ControlSpec& spec, Language language) {
    QWidget* widget = nullptr;
    switch (spec.kind) {
    case ControlKind::Group: widget = new QGroupBox(parent); break;
    case ControlKind::Label: widget = new QLabel(parent); break;
    case ControlKind::ReadOnlyLine:
    case ControlKind::Line:
    case ControlKind::Digits: {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(spec.kind == ControlKind::ReadOnlyLine);
        // The pattern also accepts an empty field, and the edit owns the validator.
        if (spec.kind == ControlKind::Digits)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        widget = edit;
        break;
    }
    case ControlKind::ReadOnlyText: {
        auto* edit = new QPlainTextEdit(parent);
        edit->setReadOnly(true);
        widget = edit;
        break;
    }
    case ControlKind::Button: widget = new QPushButton(parent); break;
    case ControlKind::CheckBox: widget = new QCheckBox(parent); break;
    case ControlKind::DropList:
    case ControlKind::EditableList: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(spec.kind == ControlKind::EditableList);
        if (spec.items != nullptr) combo->addItems(QString::fromUtf8(spec.items).split('|'));
        widget = combo;
        break;
    }
    case ControlKind::Picture: {
        auto* picture = new QLabel(parent);
        picture->setFrameShape(QFrame::Box);
        widget = picture;
        break;
    }
    case ControlKind::ImageView: widget = new ImageView(parent); break;
    case ControlKind::Icon: {
        auto* icon = new QLabel(parent);
        icon->setAlignment(Qt::AlignCenter);
        widget = icon;
        break;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        widget = bar;
        break;
    }
    }
    setControlCaption(widget, spec, language);
    // An explicit hide keeps the child hidden when its parent is shown later.
    if (spec.hidden) widget->hide();
    return widget;
}

void setControlCaption(QWidget* widget, const ControlSpec& spec, Language language) {
    const char* caption = captionText(spec.caption, language);
    // An empty caption leaves the widget's present text alone.
    if (*caption == '\0') return;
    const QString value = QString::fromUtf8(caption);
    if (auto* g = qobject_cast<QGroupBox*>(widget)) g->setTitle(value);
    else if (auto* b = qobject_cast<QAbstractButton*>(widget)) b->setText(value);
    else if (auto* l = qobject_cast<QLabel*>(widget)) l->setText(value);
}

} // namespace demo::ui
