#include "SettingDialog.h"

#include "DemoSettings.h"
#include "DialogUnits.h"

#include "platform/Ini.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>

namespace demo::ui {

CSettingDlg::CSettingDlg(QWidget* parent, Language language) : QDialog(parent), language_(language) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const DialogTemplate& dialog = settingDialogTemplate();
    setWindowTitle(QString::fromUtf8(dialog.caption));
    setFont(templateFont());
    const DialogUnits du(font());
    std::map<int, QWidget*> controls;
    for (const ControlSpec& spec : dialog.controls) {
        QWidget* widget = createControl(this, spec, language);
        widget->setObjectName(QString("ctl%1").arg(spec.id));
        du.place(widget, spec.x, spec.y, spec.width, spec.height);
        if (spec.id != 0) controls[spec.id] = widget;
    }
    format_ = static_cast<QComboBox*>(controls.at(1038));
    light_ = static_cast<QComboBox*>(controls.at(1023));
    afterScan_ = static_cast<QComboBox*>(controls.at(1027));
    dpi_ = static_cast<QComboBox*>(controls.at(1029));
    scanNum_ = static_cast<QLineEdit*>(controls.at(1061));
    interval_ = static_cast<QLineEdit*>(controls.at(1075));
    readCard_ = static_cast<QCheckBox*>(controls.at(1046));
    merge_ = static_cast<QCheckBox*>(controls.at(1025));
    passport_ = static_cast<QCheckBox*>(controls.at(1047));
    scanIdentity_ = static_cast<QCheckBox*>(controls.at(1062));

    auto* ok = static_cast<QPushButton*>(controls.at(1));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSettingDlg::accept);
    auto* cancel = static_cast<QPushButton*>(controls.at(2));
    connect(cancel, &QPushButton::clicked, this, &CSettingDlg::reject);
    setFixedSize(du.x(dialog.width), du.y(dialog.height));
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
