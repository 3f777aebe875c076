#include "AboutDialog.h"

#include "DialogUnits.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace demo::ui {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8("关于 KV27DLLDemo_VC"));
    setFont(templateFont());
    const DialogUnits du(font());
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/icons/128.svg").pixmap(32, 32));
    du.place(icon, 14, 14, 21, 20);
    auto* name = new QLabel("KV27DLLDemo_VC V1.20", this);
    du.place(name, 42, 18, 114, 8);
    // Eight dialog units are less than the line height of some faces, which would cut the
    // underscore off: the label is at least as tall as its font's lines.
    name->resize(name->width(), std::max(name->height(), name->fontMetrics().height()));
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setDefault(true);
    du.place(ok, 113, 41, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(du.x(170), du.y(62));
}

} // namespace demo::ui
