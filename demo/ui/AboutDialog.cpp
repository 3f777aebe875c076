#include "AboutDialog.h"

#include "DialogUnits.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace demo::ui {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const DialogTemplate& dialog = aboutDialogTemplate();
    setWindowTitle(QString::fromUtf8(dialog.caption));
    setFont(templateFont());
    const DialogUnits du(font());
    for (const ControlSpec& spec : dialog.controls) {
        QWidget* widget = createControl(this, spec, Language::Chinese);
        du.place(widget, spec.x, spec.y, spec.width, spec.height);
        if (spec.kind == ControlKind::Icon) {
            static_cast<QLabel*>(widget)->setPixmap(QIcon(":/icons/128.svg").pixmap(32, 32));
        } else if (spec.kind == ControlKind::Label) {
            // Eight dialog units are less than the line height of some faces, which would cut the
            // underscore off: the label is at least as tall as its font's lines.
            widget->resize(widget->width(), std::max(widget->height(), widget->fontMetrics().height()));
        } else if (auto* ok = qobject_cast<QPushButton*>(widget)) {
            ok->setDefault(true);
            connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        }
    }
    setFixedSize(du.x(dialog.width), du.y(dialog.height));
}

} // namespace demo::ui
