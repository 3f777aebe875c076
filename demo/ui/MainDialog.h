#pragma once
// The program's main window: device control, scan sessions, card data, the image view, settings,
// maintenance and verification-code commands (those two in MaintenanceCommands.cpp). The rules
// live in the core; this class wires them to widgets and runs the workers.
#include "ButtonRules.h"
#include "CardJobs.h"
#include "CardView.h"
#include "DemoSettings.h"
#include "MaintenanceRules.h"
#include "ScanSession.h"
#include "ScannerSdk.h"
#include "Texts.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace demo::ui {

class ImageView;

class CKV27DLLDemo_VCDlg : public QDialog, public CardView, public ScanHost {
    Q_OBJECT
public:
    explicit CKV27DLLDemo_VCDlg(const DemoPaths& paths, QWidget* parent = nullptr);
    ~CKV27DLLDemo_VCDlg() override;

    // Start-up: loads the scanner SDK (false, after the error box, when it fails: the program
    // then ends with code 0), reads the settings and sets the texts in the configured language.
    bool OnInitDialog();

    // The window's parts, for the program's options and for tests.
    QWidget* control(int id) const;
    QPushButton* button(int id) const;
    int DeviceNumber() const;
    void ShowStatus(bool ok, const QString& text);
    void ShowCodeText(int code);
    bool sessionRunning() const { return !scanStopped_.load() || scanThread_ != nullptr; }
    bool firmwareRunning() const { return fwBusy_.load() != 0 || firmwareThread_ != nullptr; }
    const DemoSettings& settings() const { return settings_; }
    Language language() const { return language_; }
    QString statusText() const;
    bool statusOk() const { return statusOk_; }
    const CardJobs& cardJobs() const { return jobs_; }

    // Where the firmware file comes from (an open-file dialog unless a test replaces it).
    std::function<QString(QWidget*)> chooseFirmwareFile;
    // Length of one progress step of a firmware update (1 s).
    int progressStepMs = 1000;
    // Cards in a session started by the program's --scan option, in place of "ScanNum".
    std::optional<int> scanNumOverride;
    // How the scan worker waits (tests shorten it).
    std::function<void(std::chrono::milliseconds)> workerSleep;

    // Raises and restores the window (a second start of the program asks for it).
    void bringToFront();

    // Commands, as their buttons run them.
    void OnEnumerate();
    void OnStartScan();
    void OnStopScan();
    void OnClearInfo();
    void OnSettings();
    void OnExit();
    void OnFirmwareUpdate();
    void OnCisCalibrate();
    void OnSensorCalibrate();
    void OnCtrlVersion();
    void OnInputCode();
    void OnValidation();
    void OnAbout();

signals:
    // Every text the status line shows, with its icon (for the program's observers and tests).
    void statusShown(bool ok, const QString& text);
    // A scan session's worker has ended and its thread is gone.
    void sessionFinished();
    // A firmware update has ended.
    void firmwareFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    // CardView, on the window's thread.
    void setField(int field, const std::string& utf8) override;
    void showPhoto(const std::string& path) override;
    void removePhoto() override;
    void showStatus(bool ok, const std::string& utf8) override;
    void showCode(int code) override;
    void clearImageList() override;
    void addImage(const std::string& path) override;
    void selectLastImage() override;

    // ScanHost, from the worker's thread.
    void sendStatus(bool ok) override;
    void postStatus(bool ok) override;
    void sendCode(int code) override;
    void sendReadCardInfo(int device) override;
    void sendReadImage(int device) override;
    void postCounterText(const std::string& text) override;
    void postButtons(Situation situation) override;

    void buildTemplate();
    void setCaptions();
    void applyButtons(Situation situation);
    void refreshImageView();
    void onScanStatus(bool ok);
    void deleteImagesIfConfigured();
    void beginSession();
    void runCalibration(bool cis);
    // An SDK call made from the window's thread outside the worker's requests, under the gate.
    template <class Call> int gated(Call&& sdkCall);
    // True while a firmware update holds the SDK, with the status text that says so where the
    // command's rule has one.
    bool refusedDuringUpdate(MainCommand command);
    bool openForVerification(int device);
    void finishFirmwareCommand(int device);
    void showAnswer(const VerificationAnswer& answer);
    const char* tr2(Text id) const { return text(id, language_); }

    DemoPaths paths_;
    DemoSettings settings_;
    Language language_ = Language::Chinese;
    scannersdk::ScannerSdk sdk_;
    CardJobs jobs_;
    StatusMailbox mailbox_;
    SdkGate gate_;
    std::atomic<bool> scanStopped_{true};
    std::atomic<int> fwBusy_{0};
    QThread* scanThread_ = nullptr;
    QThread* firmwareThread_ = nullptr;
    QTimer progressTimer_;
    int progressPosition_ = 0;
    bool closeWhenIdle_ = false;
    // Start was pressed while the last session's worker was still in its end steps: the next
    // session begins once that worker has ended.
    bool startWhenIdle_ = false;
    bool statusOk_ = true;

    std::map<int, QWidget*> controls_;
    ImageView* imageView_ = nullptr;
    QLabel* photo_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLineEdit* statusLine_ = nullptr;
    QComboBox* imageList_ = nullptr;
    QComboBox* deviceList_ = nullptr;
    QLineEdit* counter_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* inputCode_ = nullptr;
    QPlainTextEdit* verificationResult_ = nullptr;
};

} // namespace demo::ui
