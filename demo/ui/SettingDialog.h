#pragma once
// The settings dialog: the selected device's scan settings in Configure.ini and four of the
// program's own settings. Values are handed in before exec() and read back after it is accepted.
#include "DemoSettings.h"
#include "Texts.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace demo::ui {

class CSettingDlg : public QDialog {
    Q_OBJECT
public:
    CSettingDlg(QWidget* parent, Language language);

    // Handed in by the main window.
    int device = 0;
    std::string configureIni;
    // Handed in and, on confirmation, back.
    int Read2IDInfo = 1;
    int PassoportRec = 0;
    int ActionAfterScan = 0;
    int ScanIntervalTime = 0;
    // Handed back on confirmation.
    int FileFormat = 0;

    // Writes "Read2IDInfo", "PassoportRec", "ActionAfterScan" and "ScanIntervalTime" into the
    // program's settings file, in this order.
    void writeProgramSettings(const std::string& demoIni) const;

    int exec() override;
    void accept() override;

private:
    void initialise();
    // The values handed in (or back) as a settings record.
    DemoSettings handedIn() const;

    Language language_;
    QComboBox* format_;
    QComboBox* light_;
    QComboBox* afterScan_;
    QComboBox* dpi_;
    QLineEdit* scanNum_;
    QLineEdit* interval_;
    QCheckBox* readCard_;
    QCheckBox* merge_;
    QCheckBox* passport_;
    QCheckBox* scanIdentity_;
};

} // namespace demo::ui
