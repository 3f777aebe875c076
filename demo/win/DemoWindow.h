#pragma once
// The program's main window as a Win32 dialog: the core's template 102 built in memory, the
// controls driven by identifier. The scan worker asks the window for every job that touches the
// card's data, the images or the window through the user messages 1124 to 1127, sent (the worker
// waits for the job) or posted, as the Qt window does it with its blocking calls.
#include "ButtonRules.h"
#include "CardJobs.h"
#include "CardView.h"
#include "DemoSettings.h"
#include "MaintenanceRules.h"
#include "ScanSession.h"
#include "ScannerSdk.h"
#include "Texts.h"

#include "platform/Image.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace demo::win {

// The worker's requests to the window.
enum : UINT {
    WM_SCAN_STATUS = 1124,     // wParam: 1 OK icon, 0 error icon; the text is in the mailbox
    WM_SCAN_CODE = 1125,       // wParam: the scanner code
    WM_READ_CARD_INFO = 1126,  // wParam: the device
    WM_READ_IMAGE = 1127,      // wParam: the device
    WM_COUNTER_TEXT = WM_APP + 1,     // lParam: a std::string* the window takes over
    WM_APPLY_BUTTONS = WM_APP + 2,    // wParam: the Situation
    WM_SESSION_ENDED = WM_APP + 3,    // the worker has returned
    WM_FIRMWARE_ENDED = WM_APP + 4,   // the firmware worker has returned; wParam: the device
};

// The system menu's about item.
constexpr UINT kAboutCommand = 0x0010;

class MainWindow : public CardView, public ScanHost {
public:
    explicit MainWindow(const DemoPaths& paths);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Cards in a session started by --scan, in place of "ScanNum".
    std::optional<int> scanNumOverride;
    // --scan N: enumerate, select the first device and scan; --screenshot FILE: a picture of the
    // window once start-up (or that session) has finished, then exit.
    std::optional<int> scanAtStart;
    std::wstring screenshotFile;
    // --settings-screenshot FILE: enumerate, a picture of the settings dialog as it opens, exit.
    std::wstring settingsScreenshotFile;
    // --firmware-file FILE: the firmware update takes FILE (empty: as if the file dialog was
    // cancelled) instead of asking with the open-file dialog; for unattended runs and tests.
    std::optional<std::wstring> firmwareFileAnswer;

    // Shows the dialog modally; returns when it has ended.
    INT_PTR run();

private:
    static INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);

    bool OnInitDialog();
    void setCaptions();
    void OnCommand(int id);
    void OnEnumerate();
    void OnStartScan();
    void beginSession();
    void OnStopScan();
    void OnClearInfo();
    void OnSettings();
    void OnExit();
    void OnClose();
    void OnAbout();
    void OnSessionEnded();
    void OnFirmwareUpdate();
    void OnFirmwareEnded(int device);
    void finishFirmwareCommand(int device);
    std::wstring chooseFirmwareFile();
    void runCalibration(bool cis);
    void OnCtrlVersion();
    void OnInputCode();
    void OnValidation();
    bool openForVerification(int device);
    void showAnswer(const VerificationAnswer& answer);
    // True while a firmware update holds the SDK, with the status text that says so where the
    // command's rule has one.
    bool refusedDuringUpdate(MainCommand command);
    void ShowStatus(bool ok, const std::string& utf8);
    void ShowCodeText(int code);
    void applyButtons(Situation situation);
    void refreshImageView();
    void drawItem(const DRAWITEMSTRUCT& item);
    void deleteImagesIfConfigured();
    void takeScreenshotAndExit();
    int DeviceNumber() const;
    HWND item(int id) const { return GetDlgItem(hwnd_, id); }
    const char* tr2(Text id) const { return text(id, language_); }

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

    HWND hwnd_ = nullptr;
    DemoPaths paths_;
    DemoSettings settings_;
    Language language_ = Language::Chinese;
    scannersdk::ScannerSdk sdk_;
    CardJobs jobs_;
    StatusMailbox mailbox_;
    SdkGate gate_;
    std::atomic<bool> scanStopped_{true};
    std::thread scanThread_;
    std::thread firmwareThread_;
    // 1 while the firmware worker's update runs (the progress bar moves while it is).
    std::atomic<int> fwBusy_{0};
    int progressPosition_ = 0;
    bool closeWhenIdle_ = false;
    // Start was pressed while the last session's worker was still in its end steps.
    bool startWhenIdle_ = false;
    bool statusOk_ = true;
    bool screenshotPending_ = false;
    std::optional<platform::Image> photo_;
    std::optional<platform::Image> view_;
    HFONT statusFont_ = nullptr;
};

} // namespace demo::win
