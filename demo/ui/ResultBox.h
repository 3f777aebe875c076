#pragma once
// The verification-code commands' result: a caption, the whole text in a read-only field that
// wraps anywhere (the data are long unbroken hexadecimal runs), and an OK button; no icon.
#include <QDialog>

namespace demo::ui {

class ResultBox : public QDialog {
    Q_OBJECT
public:
    ResultBox(QWidget* parent, const QString& caption, const QString& text);
    QString text() const;
};

} // namespace demo::ui
