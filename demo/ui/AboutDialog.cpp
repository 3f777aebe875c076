#include "AboutDialog.h"

#include "DialogUnits.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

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
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setDefault(true);
    du.place(ok, 113, 41, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(du.x(170), du.y(62));
}

} // namespace demo::ui
