/*
 * Edits a device's scan settings and some of the program's own settings in a dialog built from a
 * control template. The caller fills the public members first; exec() then loads the controls from
 * them and from the ini file, and accept() passes the entries to confirmSettingDialog and copies
 * the outcome back into the members. Cancelling leaves the members as they were. Saving the
 * program's settings is a separate step that the caller takes with writeProgramSettings.
 */
#include "SettingDialog.h"

#include "DemoSettings.h"
#include "DialogUnits.h"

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
        // Controls with id 0 are not kept: they could not be told apart in the map, and nothing
        // looks them up.
        if (spec.id != 0) controls[spec.id] = widget;
    }
    // at() throws when the template lacks an id, so a missing control shows up here and not later
    // as a null pointer. The casts check nothing: each id must keep its kind of control in the
    // template.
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

// Loading here and not in the constructor lets the caller set device and configureIni after
// construction, and makes each run start from the file's present values.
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
    // An action outside 0 to 3 selects nothing: a stored 5 becomes -1, which empties the
    // selection.
    afterScan_->setCurrentIndex(ActionAfterScan >= 0 && ActionAfterScan <= 3 ? ActionAfterScan : -1);
    dpi_->setCurrentIndex(stored.DPI);
    merge_->setChecked(stored.MergeImage == 1);
    readCard_->setChecked(Read2IDInfo != 0);
    passport_->setChecked(PassoportRec != 0);
    interval_->setText(QString::number(ScanIntervalTime));
}

void CSettingDlg::accept() {
    SettingDialogEntries entries;
    entries.FileFormat = format_->currentIndex();
    entries.ScanLight = light_->currentIndex();
    entries.ScanIdentity = scanIdentity_->isChecked();
    entries.ScanNum = scanNum_->text().toStdString();
    entries.DPI = dpi_->currentIndex();
    entries.MergeImage = merge_->isChecked();
    entries.ActionAfterScan = afterScan_->currentIndex();
    entries.Read2IDInfo = readCard_->isChecked();
    entries.PassoportRec = passport_->isChecked();
    entries.ScanIntervalTime = interval_->text().toStdString();
    // Starting from the handed-in values means that a field which confirmSettingDialog leaves
    // alone comes back unchanged.
    DemoSettings values = handedIn();
    confirmSettingDialog(entries, configureIni, device, values);
    ActionAfterScan = values.ActionAfterScan;
    Read2IDInfo = values.Read2IDInfo;
    PassoportRec = values.PassoportRec;
    ScanIntervalTime = values.ScanIntervalTime;
    FileFormat = values.FileFormat;
    QDialog::accept();
}

DemoSettings CSettingDlg::handedIn() const {
    DemoSettings values;
    values.Read2IDInfo = Read2IDInfo;
    values.PassoportRec = PassoportRec;
    values.ActionAfterScan = ActionAfterScan;
    values.ScanIntervalTime = ScanIntervalTime;
    values.FileFormat = FileFormat;
    return values;
}

void CSettingDlg::writeProgramSettings(const std::string& demoIni) const {
    demo::writeProgramSettings(handedIn(), demoIni);
}

} // namespace demo::ui
