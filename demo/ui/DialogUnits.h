#pragma once
// Windows dialog templates place controls in dialog units. The templates of this program use the
// "宋体" face at 9 pt, whose Latin letters are half an em wide and whose line is one em high, so a
// unit is an eighth of the em across and down: 1.5 pixels with 9 pt at 96 dpi. Computing it from
// the em rather than from whatever face stands in keeps the template's proportions on every system.
#include <QFont>
#include <QRect>
#include <QWidget>

namespace demo::ui {

// The template font: "宋体" 9 pt where it exists, else a CJK face of the system.
QFont templateFont();

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int x(int units) const;
    int y(int units) const;
    QRect rect(int left, int top, int width, int height) const;
    // Places a child at a template rectangle.
    void place(QWidget* widget, int left, int top, int width, int height) const;

private:
    int emPixels_;
};

} // namespace demo::ui

#include "DialogLayout.h"

namespace demo::ui {

// The Qt widget of a template control, with its initial caption (in the language), list entries
// and visibility; the caller places it.
QWidget* createControl(QWidget* parent, const ControlSpec& spec, Language language);

// Sets the control's caption in the language (group title, button, check box or label text).
void setControlCaption(QWidget* widget, const ControlSpec& spec, Language language);

} // namespace demo::ui
