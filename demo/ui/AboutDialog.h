#pragma once
// The about box: the program icon, its name and version, and an OK button.
#include <QDialog>

namespace demo::ui {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent);
};

} // namespace demo::ui
