// The main window's maintenance commands (firmware update, calibrations) and its verification-code
// commands. Every SDK call here takes the gate that the scan worker holds around each of its own
// calls, and the firmware worker holds it for the whole update, so no two calls ever overlap. A
// command that would have to wait for an update says so instead of freezing the window.
#include "MainDialog.h"

#include "MaintenanceRules.h"
#include "ResultBox.h"
#include "SdkPaths.h"

#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>

#include <string>
#include <utility>

namespace demo::ui {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

} // namespace

template <class Call> int CKV27DLLDemo_VCDlg::gated(Call&& sdkCall) {
    return gatedCall(gate_, std::forward<Call>(sdkCall));
}

bool CKV27DLLDemo_VCDlg::refusedDuringUpdate(MainCommand command) {
    if (firmwareThread_ == nullptr) return false;
    if (duringFirmwareUpdate(command) != DuringUpdate::Ignored) ShowStatus(false, tr2(Text::WaitForFirmwareUpdate));
    return true;
}

// ---- Firmware update ------------------------------------------------------------------------

void CKV27DLLDemo_VCDlg::OnFirmwareUpdate() {
    if (fwBusy_.load() == 1 || refusedDuringUpdate(MainCommand::FirmwareUpdate)) return;
    const int device = DeviceNumber();
    const FirmwareOpening opening = openForFirmwareUpdate(
        sdk_, device, gate_, language_, [](std::chrono::milliseconds ms) { QThread::msleep(static_cast<unsigned long>(ms.count())); });
    if (!opening.status.empty()) ShowStatus(opening.ok, fromUtf8(opening.status));
    if (!opening.chooseFile) {
        finishFirmwareCommand(device);
        return;
    }
    const QString path = chooseFirmwareFile(this);
    if (path.isEmpty()) {
        finishFirmwareCommand(device);
        return;
    }
    // The SDK reads the file by its GBK path (a copy in the work folder when GBK cannot say it).
    const SdkPath firmware = sdkFileToRead(path.toStdString(), jobs_.workFolder());
    if (firmware.gbk.empty()) {
        ShowStatus(false, tr2(Text::FileNotPassable));
        finishFirmwareCommand(device);
        return;
    }
    applyButtons(Situation::Maintaining);
    fwBusy_.store(1);
    firmwareThread_ = QThread::create([this, device, firmwarePath = firmware.gbk] {
        const int result = gated([&] { return sdk_.UpdateOnLine(device, firmwarePath.c_str()); });
        if (result == 0) {
            mailbox_.put(tr2(Text::FwDownloadFinished));
            postStatus(true);
        } else {
            QMetaObject::invokeMethod(this, [this, result] { ShowCodeText(result); }, Qt::QueuedConnection);
        }
        fwBusy_.store(0);
    });
    connect(firmwareThread_, &QThread::finished, this, [this, device] {
        firmwareThread_->deleteLater();
        firmwareThread_ = nullptr;
        progressTimer_.stop();
        progress_->setValue(kFirmwareProgressEnd);
        finishFirmwareCommand(device);
        emit firmwareFinished();
        if (closeWhenIdle_) close();
    });
    progress_->setRange(0, kFirmwareProgressEnd);
    progressPosition_ = 0;
    progress_->setValue(0);
    progressTimer_.start(progressStepMs);
    firmwareThread_->start(QThread::HighPriority);
}

void CKV27DLLDemo_VCDlg::finishFirmwareCommand(int device) {
    gated([&] { return sdk_.CloseConnection(device); });
    applyButtons(Situation::Ready);
}

// ---- Calibrations ---------------------------------------------------------------------------

void CKV27DLLDemo_VCDlg::runCalibration(bool cis) {
    if (refusedDuringUpdate(MainCommand::Calibration)) return;
    const int device = DeviceNumber();
    if (gated([&] { return sdk_.OpenConnection(device); }) != 0) {
        ShowStatus(false, tr2(Text::OpenPortFailed));
        return;
    }
    applyButtons(Situation::Maintaining);
    const int result = gated([&] { return cis ? sdk_.CISCalibrate(device) : sdk_.SensorCalibrate(device); });
    if (result != 0) ShowCodeText(result);
    else ShowStatus(true, tr2(cis ? Text::CisCalibrateOk : Text::SensorCalibrateOk));
    gated([&] { return sdk_.CloseConnection(device); });
    applyButtons(Situation::Ready);
}

void CKV27DLLDemo_VCDlg::OnCisCalibrate() { runCalibration(true); }
void CKV27DLLDemo_VCDlg::OnSensorCalibrate() { runCalibration(false); }

// ---- Verification codes ---------------------------------------------------------------------
// These commands stay available during a session and during a firmware update. In a session
// their calls wait at the gate for the worker's current call; during an update they are refused
// with a status text, since the update holds the gate for its whole length.

bool CKV27DLLDemo_VCDlg::openForVerification(int device) {
    if (refusedDuringUpdate(MainCommand::VerificationCode)) return false;
    if (gated([&] { return sdk_.OpenConnection(device); }) != 0) {
        ShowStatus(false, tr2(Text::OpenPortFailed));
        return false;
    }
    verificationResult_->clear();
    return true;
}

void CKV27DLLDemo_VCDlg::showAnswer(const VerificationAnswer& answer) {
    if (!answer.succeeded) {
        QMessageBox box(QMessageBox::NoIcon, fromUtf8(answer.caption), fromUtf8(answer.text), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    ResultBox box(this, fromUtf8(answer.caption), fromUtf8(answer.text));
    box.exec();
    verificationResult_->setPlainText(fromUtf8(answer.text));
}

void CKV27DLLDemo_VCDlg::OnCtrlVersion() {
    const int device = DeviceNumber();
    if (openForVerification(device)) showAnswer(queryControlVersion(sdk_, device, gate_));
}

void CKV27DLLDemo_VCDlg::OnInputCode() {
    const int device = DeviceNumber();
    if (openForVerification(device)) showAnswer(sendInputCode(sdk_, device, inputCode_->text().toStdString(), gate_));
}

void CKV27DLLDemo_VCDlg::OnValidation() {
    const int device = DeviceNumber();
    if (openForVerification(device)) showAnswer(requestValidation(sdk_, device, gate_));
}

} // namespace demo::ui
