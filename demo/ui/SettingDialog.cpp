#include "SettingDialog.h"

#include "DemoSettings.h"
#include "DialogUnits.h"

#include "platform/Ini.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace demo::ui {

CSettingDlg::CSettingDlg(QWidget* parent, Language language) : QDialog(parent), language_(language) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8("参数设置"));
    setFont(templateFont());
    const DialogUnits du(font());
    auto named = [&](QWidget* widget, int id, int x, int y, int w, int h) {
        widget->setObjectName(QString("ctl%1").arg(id));
        du.place(widget, x, y, w, h);
        return widget;
    };
    auto label = [&](int id, Text caption, int x, int y) {
        named(new QLabel(QString::fromUtf8(text(caption, language)), this), id, x, y + 2, 56, 10);
    };
    auto list = [&](int id, const QStringList& items, int x, int y) {
        auto* combo = new QComboBox(this);
        combo->addItems(items);
        named(combo, id, x, y, 70, 14);
        return combo;
    };
    auto digits = [&](int id, int x, int y, int w) {
        auto* edit = new QLineEdit(this);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        named(edit, id, x, y, w, 13);
        return edit;
    };
    auto check = [&](int id, const QString& caption, int x, int y) {
        auto* box = new QCheckBox(caption, this);
        named(box, id, x, y, 120, 12);
        return box;
    };

    label(1087, Text::LabelImageFormat, 8, 10);
    format_ = list(1038, {"BMP", "JPG", "PNG"}, 66, 10);
    label(1088, Text::LabelScanLight, 146, 10);
    light_ = list(1023, {"red", "green", "blue", "white", "color"}, 204, 10);
    label(1089, Text::LabelAfterScan, 8, 32);
    afterScan_ = list(1027, {"BackAndHold", "Back", "Retain", "BackIdCardToRerec"}, 66, 32);
    label(1090, Text::LabelResolution, 146, 32);
    dpi_ = list(1029, {"150", "200", "300"}, 204, 32);
    label(1091, Text::LabelScanTimes, 8, 54);
    scanNum_ = digits(1061, 66, 54, 70);
    named(new QLabel(QString::fromUtf8("扫描间隔时间："), this), 0, 146, 56, 56, 10);
    interval_ = digits(1075, 204, 54, 50);
    named(new QLabel("(ms)", this), 0, 256, 56, 20, 10);
    readCard_ = check(1046, QString::fromUtf8(text(Text::CheckReadCardInfo, language)), 8, 78);
    merge_ = check(1025, QString::fromUtf8(text(Text::CheckMerge, language)), 146, 78);
    // Carried through unchanged: these are only changed by editing the settings files.
    passport_ = check(1047, {}, 8, 94);
    scanIdentity_ = check(1062, {}, 146, 94);
    QCheckBox* unused = check(1056, QString::fromUtf8("自动检测身份证正面"), 8, 106);
    for (QCheckBox* hidden : {passport_, scanIdentity_, unused}) hidden->hide();

    auto* ok = new QPushButton(QString::fromUtf8(text(Text::ButtonOk, language)), this);
    named(ok, 1, 158, 116, 54, 15);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSettingDlg::accept);
    auto* cancel = new QPushButton(QString::fromUtf8(text(Text::ButtonCancel, language)), this);
    named(cancel, 2, 218, 116, 54, 15);
    connect(cancel, &QPushButton::clicked, this, &CSettingDlg::reject);
    setFixedSize(du.x(281), du.y(137));
}

int CSettingDlg::exec() {
    initialise();
    return QDialog::exec();
}

void CSettingDlg::initialise() {
    const DeviceSettings stored = readDeviceSettings(configureIni, device);
    format_->setCurrentIndex(stored.FileFormat);
    scanIdentity_->setChecked(stored.ScanIdentity == 1);
    scanNum_->setText(QString::number(stored.ScanNum));
    light_->setCurrentIndex(stored.ScanLight);
    afterScan_->setCurrentIndex(ActionAfterScan >= 0 && ActionAfterScan <= 3 ? ActionAfterScan : -1);
    dpi_->setCurrentIndex(stored.DPI);
    merge_->setChecked(stored.MergeImage == 1);
    readCard_->setChecked(Read2IDInfo != 0);
    passport_->setChecked(PassoportRec != 0);
    interval_->setText(QString::number(ScanIntervalTime));
}

void CSettingDlg::accept() {
    const std::string section = deviceSection(device);
    platform::writeProfileInt(section, "FileFormat", format_->currentIndex(), configureIni);
    platform::writeProfileInt(section, "ScanLight", light_->currentIndex(), configureIni);
    platform::writeProfileString(section, "ScanIdentity", scanIdentity_->isChecked() ? "1" : "0", configureIni);
    platform::writeProfileString(section, "ScanNum", scanNumToWrite(scanNum_->text().toStdString()), configureIni);
    platform::writeProfileInt(section, "DPI", dpi_->currentIndex(), configureIni);
    platform::writeProfileInt(section, "MergeImage", merge_->isChecked() ? 1 : 0, configureIni);

    // An action list left without a selection (the stored value was out of range) keeps that value.
    if (afterScan_->currentIndex() >= 0) ActionAfterScan = afterScan_->currentIndex();
    Read2IDInfo = readCard_->isChecked() ? 1 : 0;
    PassoportRec = passport_->isChecked() ? 1 : 0;
    ScanIntervalTime = editValue(interval_->text().toStdString(), 9);
    FileFormat = format_->currentIndex();
    QDialog::accept();
}

void CSettingDlg::writeProgramSettings(const std::string& demoIni) const {
    platform::writeProfileInt("config", "Read2IDInfo", Read2IDInfo, demoIni);
    platform::writeProfileInt("config", "PassoportRec", PassoportRec, demoIni);
    platform::writeProfileInt("config", "ActionAfterScan", ActionAfterScan, demoIni);
    platform::writeProfileInt("config", "ScanIntervalTime", ScanIntervalTime, demoIni);
}

} // namespace demo::ui
