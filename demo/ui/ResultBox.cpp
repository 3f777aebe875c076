/*
 * Shows a finished text in a dialog that OK closes. The constructor names the text field
 * "resultText" and text() finds it again by that name, so both places must use the same string.
 */
#include "ResultBox.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace demo::ui {

ResultBox::ResultBox(QWidget* parent, const QString& caption, const QString& text) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    auto* field = new QPlainTextEdit(text, this);
    field->setObjectName("resultText");
    field->setReadOnly(true);
    field->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(field);
    layout->addWidget(buttons);
    // Room for the validation result's 256 data characters and its lines without scrolling.
    const QFontMetrics metrics(field->font());
    // With 48 digits to a line, 256 data characters wrap into six lines (five full ones hold 240),
    // which leaves eight of the 14 line heights for the other lines.
    resize(metrics.horizontalAdvance(QString(48, '0')) + 48, metrics.lineSpacing() * 14 + 64);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
}

QString ResultBox::text() const { return findChild<QPlainTextEdit*>("resultText")->toPlainText(); }

} // namespace demo::ui
