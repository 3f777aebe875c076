// The main window's maintenance commands (firmware update, calibrations) and its verification-code
// commands. Every SDK call here takes the gate that the scan worker holds around each of its own
// calls, and the firmware worker holds it for the whole update, so no two calls ever overlap. A
// command that would have to wait for an update says so instead of freezing the window.
#include "MainDialog.h"

#include "ResultBox.h"
#include "SdkPaths.h"

#include "platform/Gbk.h"

#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <string>

namespace demo::ui {

namespace {

// The verification requests of the scanner's protocol: command byte (0x31 input code, 0x32
// validation), protocol version 1, an 86-byte challenge and an XOR check byte, as hexadecimal.
constexpr const char* kInputRequest =
    "31014668E0FF2F7C035317513390070FC821A92E6A8638010058F12DC115A396188F4668E0FF2F7C035317513390070FC821A92E6A"
    "8638010058F12DC115A396188F4668E0FF2F7C035317513390070FC821A92E6A86380154";
constexpr const char* kValidationRequest =
    "32013F55FB8E9D64915A6505C659A14CDCFCB136B51342DA60300F535C7F0F1375223F55FB8E9D64915A6505C659A14CDCFCB136B5"
    "1342DA60300F535C7F0F1375223F55FB8E9D64915A6505C659A14CDCFCB136B51342DA95";
static_assert(std::char_traits<char>::length(kInputRequest) == 178);
static_assert(std::char_traits<char>::length(kValidationRequest) == 178);
constexpr const char* kRequestLength = "178";

QString fromGbk(const char* bytes, std::size_t size) {
    return QString::fromStdString(platform::gbkFieldToUtf8(bytes, size));
}

} // namespace

template <class Call> int CKV27DLLDemo_VCDlg::gated(Call&& sdkCall) {
    std::lock_guard lock(gate_);
    return sdkCall();
}

bool CKV27DLLDemo_VCDlg::refusedDuringUpdate() {
    if (firmwareThread_ == nullptr) return false;
    ShowStatus(false, tr2(Text::WaitForFirmwareUpdate));
    return true;
}

// ---- Firmware update ------------------------------------------------------------------------

void CKV27DLLDemo_VCDlg::OnFirmwareUpdate() {
    if (fwBusy_.load() == 1 || firmwareThread_ != nullptr) return;
    const int device = DeviceNumber();
    const int opened = gated([&] { return sdk_.OpenConnection(device); });
    if (opened != 0 && opened != 23) {
        ShowStatus(false, tr2(Text::OpenPortFailed));
        finishFirmwareCommand(device);
        return;
    }
    QThread::msleep(500);
    if (opened != 23) {
        char version[32] = {};
        if (gated([&] { return sdk_.GetFWVersion(device, version); }) != 0) {
            gated([&] { return sdk_.CloseConnection(device); });
            ShowStatus(false, tr2(Text::FwVersionFailed));
            finishFirmwareCommand(device);
            return;
        }
        ShowStatus(true, QString::fromUtf8(tr2(Text::CurrentFwVersion)).replace("%s", fromGbk(version, sizeof version)));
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
        progress_->setValue(40);
        finishFirmwareCommand(device);
        emit firmwareFinished();
        if (closeWhenIdle_) close();
    });
    progress_->setRange(0, 40);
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
    if (refusedDuringUpdate()) return;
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
    if (refusedDuringUpdate()) return false;
    if (gated([&] { return sdk_.OpenConnection(device); }) != 0) {
        ShowStatus(false, tr2(Text::OpenPortFailed));
        return false;
    }
    verificationResult_->clear();
    return true;
}

void CKV27DLLDemo_VCDlg::showCodeBox(int code) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8("错误码"), QString::number(code), QMessageBox::Ok, this);
    box.exec();
}

void CKV27DLLDemo_VCDlg::showResultBox(const QString& caption, const QString& text) {
    ResultBox box(this, caption, text);
    box.exec();
    verificationResult_->setPlainText(text);
}

void CKV27DLLDemo_VCDlg::OnCtrlVersion() {
    const int device = DeviceNumber();
    if (!openForVerification(device)) return;
    char version[32] = {};
    const int result = gated([&] { return sdk_.DNCode_CtrlVersion(device, version); });
    if (result != 0) return showCodeBox(result);
    showResultBox("DNCode_CtrlVersion()",
                  QString::fromUtf8("控件版本号：%1        \n").arg(fromGbk(version, sizeof version)));
}

void CKV27DLLDemo_VCDlg::OnInputCode() {
    const int device = DeviceNumber();
    if (!openForVerification(device)) return;
    char request[512] = {};
    std::strncpy(request, kInputRequest, sizeof request - 1);
    char input[16] = {};
    // At most 8 characters of the field, then cut at a character boundary to the 8 bytes the
    // command takes.
    const std::string typed = platform::utf8ToGbk(inputCode_->text().left(8).toStdString());
    std::memcpy(input, typed.data(), platform::gbkPrefixLength(typed, 8));
    char output[1024] = {};
    const int result =
        gated([&] { return sdk_.DNCode_Input(device, kRequestLength, request, input, output); });
    if (result != 0) return showCodeBox(result);
    const std::size_t outputLength = strnlen(output, sizeof output);
    showResultBox("DNCode_Input()", QString::fromUtf8("认证码数据\n\n输入参数 = %1  字节数 = %2\n\n\n%3")
                                        .arg(fromGbk(input, sizeof input), QString::number(outputLength),
                                             fromGbk(output, sizeof output)));
}

void CKV27DLLDemo_VCDlg::OnValidation() {
    const int device = DeviceNumber();
    if (!openForVerification(device)) return;
    char request[512] = {};
    std::strncpy(request, kValidationRequest, sizeof request - 1);
    char flag[8] = "0";
    char fileName[1024] = {};
    char reserved[2048] = {};
    char verification[2048] = {};
    const int result = gated([&] {
        return sdk_.DNCode_Validation(device, kRequestLength, request, "0", "0", "1", flag, fileName, reserved,
                                      verification);
    });
    if (result != 0 && result != 2) return showCodeBox(result);
    const std::size_t total = strnlen(fileName, sizeof fileName) + strnlen(reserved, sizeof reserved) +
                              strnlen(verification, sizeof verification) + 2;
    showResultBox("DNCode_Validation()",
                  QString::fromUtf8("身份证副本文件名|ID验证数据|保留字段\n\n字节数 = %1\n\n\n%2|%3|%4")
                      .arg(QString::number(total), fromGbk(fileName, sizeof fileName),
                           fromGbk(verification, sizeof verification), fromGbk(reserved, sizeof reserved)));
}

} // namespace demo::ui
