/*
 * Runs the demo's main window as a Win32 dialog built in memory, together with its settings, about
 * and result boxes. dialogProc hands the messages to handle(), which calls the command methods on
 * the window thread. Scan sessions and firmware updates run on threads of their own and reach the
 * controls by sending or posting messages to the window. Each thread ends by posting a message, on
 * which the window joins it and then carries out a close that had to wait. For screenshot runs,
 * timers set at start-up drive the same commands and the window tree is painted into an image
 * file.
 */
#include "DemoWindow.h"

#include "DialogLayout.h"
#include "ImageFolder.h"
#include "TemplateWriter.h"
#include "ViewRules.h"

#include "platform/FileSystem.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace demo::win {

namespace {

constexpr const char* kSampleInputCode = "12345678";
constexpr const char* kSdkErrorCaption = "二代证扫描仪演示程序";
constexpr DWORD kMainStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kBoxStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Must differ from 1, 2 and 3, which handle() treats as one-shot start-up timers; this one repeats
// until OnFirmwareEnded kills it.
constexpr UINT_PTR kProgressTimer = 4;
constexpr int kResultTextId = 1000;

void setText(HWND control, const std::string& utf8) { SetWindowTextW(control, wideText(utf8).c_str()); }

// The reported length leaves out the terminator, so the buffer is one longer and is cut back
// afterwards: "abc" gives length 3, a buffer of 4 and a string of 3.
std::string textOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return utf8Text(text);
}

// The settings dialog (template 134): the device's scan settings in Configure.ini and the
// program's own settings, handed in and, on confirmation, back.
struct SettingValues {
    int device = 0;
    std::string configureIni;
    // A copy of the window's settings: OnSettings takes it over after IDOK, so cancelling changes
    // nothing in the window.
    DemoSettings settings;
    // --settings-screenshot: a picture of the dialog as it opens, then cancelled.
    std::wstring pictureFile;
};

constexpr UINT WM_TAKE_PICTURE = WM_APP + 10;

// Declared ahead because settingProc takes its own picture, while the definition stands with the
// other drawing code at the end.
bool savePicture(HWND top, const std::wstring& file, const std::function<void(const DRAWITEMSTRUCT&)>& drawItem);

// Adds one entry per part between bars: "A|B" gives two entries, "A|" gives "A" and an empty one,
// and an empty string gives a single empty entry. A null pointer adds nothing.
void fillList(HWND list, const char* items) {
    if (items == nullptr) return;
    std::string all(items);
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t bar = all.find('|', start);
        const std::string entry = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideText(entry).c_str()));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
}

// The SettingValues pointer arrives with WM_INITDIALOG and is kept in DWLP_USER for later
// messages. Messages that come before it find a null pointer, so code outside the cases must not
// use values.
INT_PTR CALLBACK settingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* values = reinterpret_cast<SettingValues*>(GetWindowLongPtrW(dialog, DWLP_USER));
    auto check = [&](int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); };
    auto checked = [&](int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; };
    auto select = [&](int id, int index) { SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0); };
    auto selected = [&](int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)); };
    switch (message) {
    case WM_INITDIALOG: {
        values = reinterpret_cast<SettingValues*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        for (const ControlSpec& spec : settingDialogTemplate().controls)
            if (spec.kind == ControlKind::DropList) fillList(GetDlgItem(dialog, spec.id), spec.items);
        const DeviceSettings stored = readDeviceSettings(values->configureIni, values->device);
        select(1038, stored.FileFormat);
        check(1062, stored.ScanIdentity == 1);
        setText(GetDlgItem(dialog, 1061), std::to_string(stored.ScanNum));
        select(1023, stored.ScanLight);
        const int action = values->settings.ActionAfterScan;
        // An action outside 0 to 3 becomes -1, and CB_SETCURSEL with -1 clears the selection.
        select(1027, action >= 0 && action <= 3 ? action : -1);
        select(1029, stored.DPI);
        check(1025, stored.MergeImage == 1);
        check(1046, values->settings.Read2IDInfo != 0);
        check(1047, values->settings.PassoportRec != 0);
        setText(GetDlgItem(dialog, 1075), std::to_string(values->settings.ScanIntervalTime));
        // Posted and not called directly, so the picture is taken after this initialisation has
        // returned.
        if (!values->pictureFile.empty()) PostMessageW(dialog, WM_TAKE_PICTURE, 0, 0);
        return TRUE;
    }
    case WM_TAKE_PICTURE:
        if (!savePicture(dialog, values->pictureFile, {})) OutputDebugStringW(L"could not write the screenshot");
        // Ending as a cancel makes OnSettings return before it adopts or writes any settings.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            SettingDialogEntries entries;
            entries.FileFormat = selected(1038);
            entries.ScanLight = selected(1023);
            entries.ScanIdentity = checked(1062);
            entries.ScanNum = textOf(GetDlgItem(dialog, 1061));
            entries.DPI = selected(1029);
            entries.MergeImage = checked(1025);
            entries.ActionAfterScan = selected(1027);
            entries.Read2IDInfo = checked(1046);
            entries.PassoportRec = checked(1047);
            entries.ScanIntervalTime = textOf(GetDlgItem(dialog, 1075));
            // Works on the copy in values; it reaches the window's settings only once OnSettings
            // sees IDOK.
            confirmSettingDialog(entries, values->configureIni, values->device, values->settings);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    default: break;
    }
    return FALSE;
}

INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // An icon loaded with a null instance is a shared system icon, so it is not destroyed
        // after drawing.
        DrawIcon(item.hDC, item.rcItem.left, item.rcItem.top, LoadIconW(nullptr, MAKEINTRESOURCEW(32512)));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

// The verification-code result box: the whole text in a read-only field that wraps the long
// hexadecimal runs (room for the validation result's 256 data characters), and an OK button.
constexpr ControlSpec kResultBoxControls[] = {
    {kResultTextId, ControlKind::ReadOnlyText, 7, 7, 216, 112, {false, Text::Welcome, nullptr}},
    {IDOK, ControlKind::Button, 87, 125, 56, 15, {false, Text::Welcome, "OK"}},
};

// Lives on showAnswer's stack for as long as the modal box runs; resultBoxProc reads it through
// the pointer in lParam.
struct ResultBoxText {
    std::wstring caption;
    std::wstring text;  // lines broken by CR LF, as the edit control takes them
};

// Adds a CR only where an LF has none before it: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as
// it is. Going byte by byte suits UTF-8, whose multi-byte characters contain no CR or LF byte.
std::wstring withCrLf(const std::string& utf8) {
    std::string lines;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) lines += '\r';
        lines += utf8[i];
    }
    return wideText(lines);
}

INT_PTR CALLBACK resultBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto& box = *reinterpret_cast<const ResultBoxText*>(lParam);
        SetWindowTextW(dialog, box.caption.c_str());
        SetDlgItemTextW(dialog, kResultTextId, box.text.c_str());
        SetFocus(GetDlgItem(dialog, IDOK));
        // FALSE tells the dialog manager that the focus has been set here; with TRUE it would move
        // the focus to its own default control.
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

} // namespace

MainWindow::MainWindow(const DemoPaths& paths) : paths_(paths), jobs_(sdk_, settings_, paths_) {}

// A std::thread destroyed while still joinable ends the program, so both are joined here. The stop
// flag goes first, or the join could wait for a session that nobody has stopped. An update has no
// such flag and is waited out.
MainWindow::~MainWindow() {
    // Closing waits for the worker; joining here is the last line of defence for an abnormal end.
    if (scanThread_.joinable()) {
        scanStopped_.store(true);
        scanThread_.join();
    }
    if (firmwareThread_.joinable()) firmwareThread_.join();
    if (statusFont_ != nullptr) DeleteObject(statusFont_);
}

INT_PTR MainWindow::run() {
    // The template must stay in memory until the modal call returns. It is built in Chinese
    // because the language setting is read later, in OnInitDialog, after which setCaptions
    // replaces the translated captions.
    const DialogTemplateMemory memory(mainDialogTemplate(), Language::Chinese, kMainStyle);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), memory.get(), nullptr, &MainWindow::dialogProc,
                                   reinterpret_cast<LPARAM>(this));
}

// Some messages arrive before WM_INITDIALOG, while DWLP_USER is still zero; they get FALSE and so
// the default handling. hwnd_ is set before handle() runs, since OnInitDialog already looks up
// controls through the window.
INT_PTR CALLBACK MainWindow::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<MainWindow*>(lParam)->hwnd_ = dialog;
    }
    auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return window == nullptr ? FALSE : window->handle(message, wParam, lParam);
}

INT_PTR MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // Ending the dialog during its initialisation keeps it from appearing at all; run() then
        // returns 0.
        if (!OnInitDialog()) EndDialog(hwnd_, 0);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == 1004) {
            refreshImageView();
        } else if (HIWORD(wParam) == CBN_EDITCHANGE && LOWORD(wParam) == 1004) {
            refreshImageView();
        } else if (HIWORD(wParam) == BN_CLICKED) {
            OnCommand(LOWORD(wParam));
        }
        return TRUE;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a WM_SYSCOMMAND code itself, so they are masked off:
        // 0x0013 compares as 0x0010. kAboutCommand must have those bits clear to match.
        if ((wParam & 0xFFF0) == kAboutCommand) {
            OnAbout();
            return TRUE;
        }
        // FALSE leaves moving, minimising and the system menu's other commands to the default
        // handling.
        return FALSE;
    case WM_CLOSE: OnClose(); return TRUE;
    case WM_DRAWITEM: drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    // The message carries only the ok flag. The text is fetched from the mailbox when the message
    // is handled, so a sender must put it there first.
    case WM_SCAN_STATUS: ShowStatus(wParam != 0, mailbox_.copy()); return TRUE;
    case WM_SCAN_CODE: ShowCodeText(static_cast<int>(wParam)); return TRUE;
    // Reading the card and the image runs here on the window thread, while the worker waits in
    // SendMessageW; that is why these jobs may touch the controls directly.
    case WM_READ_CARD_INFO: jobs_.readCardInfo(static_cast<int>(wParam), *this); return TRUE;
    case WM_READ_IMAGE: jobs_.readImage(static_cast<int>(wParam), *this); return TRUE;
    case WM_COUNTER_TEXT: {
        // Takes over the string that postCounterText released into the message, and frees it when
        // the case ends.
        const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
        setText(item(1070), *text);
        return TRUE;
    }
    case WM_APPLY_BUTTONS: applyButtons(static_cast<Situation>(wParam)); return TRUE;
    case WM_SESSION_ENDED: OnSessionEnded(); return TRUE;
    case WM_FIRMWARE_ENDED: OnFirmwareEnded(static_cast<int>(wParam)); return TRUE;
    case WM_TIMER:
        if (wParam == kProgressTimer) {
            // Moves while the update runs; the bar stays full from its last step on.
            if (fwBusy_.load() == 1)
                SendMessageW(item(1069), PBM_SETPOS, static_cast<WPARAM>(firmwareProgress(++progressPosition_)), 0);
            return TRUE;
        }
        // The start-up timers fire once. They are killed before their work because that work may
        // open a modal dialog, whose message loop would let the timer fire again.
        KillTimer(hwnd_, wParam);
        if (wParam == 1) {
            OnEnumerate();
            // OnEnumerate has just set the buttons, so the Start button's state tells whether
            // there is a device to scan with.
            if (IsWindowEnabled(item(1051))) {
                scanNumOverride = scanAtStart;
                OnStartScan();
            }
            // With a session running, the picture waits for OnSessionEnded; if none could be
            // started, it is taken at once so that the program still exits.
            if (!screenshotFile.empty() && scanThread_.joinable()) screenshotPending_ = true;
            else if (!screenshotFile.empty()) takeScreenshotAndExit();
        } else if (wParam == 2) {
            takeScreenshotAndExit();
        } else if (wParam == 3) {
            // OnSettings passes on the picture file, so its dialog photographs itself and cancels;
            // the program then leaves through the normal exit.
            OnEnumerate();
            OnSettings();
            OnExit();
        }
        return TRUE;
    default: return FALSE;
    }
}

bool MainWindow::OnInitDialog() {
    std::string message;
    if (!sdk_.load(paths_.sdkLibrary, message)) {
        MessageBoxW(hwnd_, wideText(message).c_str(), wideText(kSdkErrorCaption).c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    readStartupSettings(settings_, paths_.demoIni);
    language_ = languageFromSetting(settings_.Language);

    // FALSE asks for this window's own copy of the system menu, which may be changed without
    // affecting other windows.
    HMENU system = GetSystemMenu(hwnd_, FALSE);
    if (system != nullptr) {
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, kAboutCommand, wideText("关于 KV27DLLDemo_VC(&A)...").c_str());
    }
    // MAKELPARAM packs the range into two 16-bit halves, so kFirmwareProgressEnd must not exceed
    // 65535.
    SendMessageW(item(1069), PBM_SETRANGE, 0, MAKELPARAM(0, kFirmwareProgressEnd));
    SendMessageW(item(1069), PBM_SETPOS, 0, 0);
    // The status line's face: bold "楷体" (a Kai face where it is missing), 18 pixels.
    statusFont_ = CreateFontW(-18, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, wideText("楷体").c_str());
    // The control uses the font but does not own it, so statusFont_ is kept until the destructor
    // deletes it.
    SendMessageW(item(1027), WM_SETFONT, reinterpret_cast<WPARAM>(statusFont_), FALSE);
    SendMessageW(item(1070), EM_SETREADONLY, TRUE, 0);
    applyButtons(Situation::StartUp);
    ShowStatus(true, tr2(Text::Welcome));
    setText(item(1073), kSampleInputCode);
    setCaptions();
    // The work is left to timers because the dialog is not yet on the screen here. At most one
    // timer is set, and a scan comes first: its own branch in handle() also sees to the
    // screenshot.
    if (scanAtStart) SetTimer(hwnd_, 1, 0, nullptr);
    else if (!screenshotFile.empty()) SetTimer(hwnd_, 2, 300, nullptr);
    else if (!settingsScreenshotFile.empty()) SetTimer(hwnd_, 3, 300, nullptr);
    return true;
}

void MainWindow::setCaptions() {
    for (const ControlSpec& spec : mainDialogTemplate().controls)
        if (spec.caption.translated) setText(item(spec.id), captionText(spec.caption, language_));
}

void MainWindow::OnCommand(int id) {
    switch (id) {
    case 1041: OnEnumerate(); break;
    case 1051: OnStartScan(); break;
    case 1052: OnStopScan(); break;
    case 1017: OnClearInfo(); break;
    case 1054: OnSettings(); break;
    case 1053: OnExit(); break;
    case 1057: runCalibration(true); break;
    case 1059: runCalibration(false); break;
    case 1058: OnFirmwareUpdate(); break;
    case 1060: OnCtrlVersion(); break;
    case 1067: OnInputCode(); break;
    case 1072: OnValidation(); break;
    default: break;
    }
}

// Commands read the number once and use it from open to close, so a new choice in the list
// meanwhile cannot make them close a different device.
int MainWindow::DeviceNumber() const { return deviceNumberFromText(textOf(item(1038))); }

void MainWindow::ShowStatus(bool ok, const std::string& utf8) {
    // Set before the icon is invalidated, because drawItem picks tick or cross from this flag when
    // the repaint comes.
    statusOk_ = ok;
    setText(item(1027), utf8);
    InvalidateRect(item(1032), nullptr, TRUE);
}

void MainWindow::ShowCodeText(int code) { ShowStatus(isOkCode(code), codeText(code, language_)); }

void MainWindow::applyButtons(Situation situation) {
    const ButtonStates s = buttonStates(situation);
    // The clear button (1017) and the verification commands (1060, 1067, 1072) are not in the
    // table, so no situation changes them.
    const std::pair<int, bool> states[] = {{1041, s.enumerate},       {1051, s.startScan},     {1052, s.stopScan},
                                           {1054, s.settings},        {1053, s.exit},          {1057, s.cisCalibrate},
                                           {1059, s.sensorCalibrate}, {1058, s.firmwareUpdate}};
    for (auto [id, enabled] : states) EnableWindow(item(id), enabled ? TRUE : FALSE);
}

// ---- Device control -------------------------------------------------------------------------

void MainWindow::OnEnumerate() {
    HWND list = item(1038);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // Array and count start at zero, so a call that fills in nothing ends as "no device". The loop
    // below also stops at the array's size, should the count be larger.
    int devices[KV27_MAX_DEVICES] = {};
    unsigned int count = 0;
    sdk_.EnumScannerDevice(devices, &count);
    if (count == 0) {
        ShowStatus(false, tr2(Text::NoDevice));
        applyButtons(Situation::NoDevices);
        return;
    }
    std::vector<std::string> numbers;
    for (unsigned int i = 0; i < std::min<unsigned int>(count, KV27_MAX_DEVICES); ++i)
        numbers.push_back(std::to_string(devices[i]));
    std::sort(numbers.begin(), numbers.end());  // the list sorts as text: "10" before "2"
    for (const std::string& number : numbers)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideText(number).c_str()));
    // Selects the first entry in text order: with devices 2 and 10 that is "10".
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    SetFocus(list);
    ShowStatus(true, tr2(Text::GetDeviceOk));
    applyButtons(Situation::Ready);
}

// clearImageList also refreshes the view, and with an empty list that hides the picture control
// and drops the loaded image.
void MainWindow::OnClearInfo() {
    for (int id : {1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1020, 1015}) setField(id, {});
    removePhoto();
    ShowWindow(item(1045), SW_HIDE);
    clearImageList();
}

void MainWindow::refreshImageView() {
    HWND list = item(1004);
    if (SendMessageW(list, CB_GETCOUNT, 0, 0) <= 0) {
        ShowWindow(item(1002), SW_HIDE);
        view_.reset();
        return;
    }
    ShowWindow(item(1002), SW_SHOW);
    std::string current;
    const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    // While a list choice is being reported, the edit field still holds the old text, so a
    // selected entry is read from the list itself. Text typed by hand has no index and comes from
    // the edit field.
    if (index >= 0) {
        const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        // A failed length query returns -1; raising it to 0 gives an empty string where the cast
        // would otherwise ask for a huge buffer.
        std::wstring entry(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(entry.data()));
        entry.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
        current = utf8Text(entry);
    } else {
        current = textOf(list);
    }
    const std::optional<std::string> file = imageFileToShow(current, paths_.imagesFolder, platform::fileExists);
    // Dropped before loading, so a missing or unreadable file leaves a blank area and not the
    // previous picture.
    view_.reset();
    if (file) {
        if (auto image = platform::readImageFile(*file)) view_ = std::move(*image);
    }
    InvalidateRect(item(1002), nullptr, TRUE);
}

// Paints the owner-drawn controls into whatever device context it is given: the screen's for
// WM_DRAWITEM, or the memory bitmap's when takeScreenshotAndExit makes its picture.
void MainWindow::drawItem(const DRAWITEMSTRUCT& draw) {
    const RECT& r = draw.rcItem;
    auto drawImage = [&](const platform::Image& image, int width, int height) {
        const platform::Image bgr = platform::toBgr(image);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = bgr.width;
        // A negative height marks the rows as running from the top down, the order in which they
        // are copied below.
        info.bmiHeader.biHeight = -bgr.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        // Bitmap rows are padded to a multiple of four bytes: five pixels take 15 bytes but a row
        // of 16. Rows are therefore copied singly, each to its own padded start.
        const auto stride = static_cast<std::size_t>(platform::dibRowBytes(bgr.width, 24));
        std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(bgr.height));
        for (int y = 0; y < bgr.height; ++y)
            std::copy_n(bgr.row(y), bgr.rowBytes(), bits.data() + stride * static_cast<std::size_t>(y));
        SetStretchBltMode(draw.hDC, COLORONCOLOR);
        StretchDIBits(draw.hDC, r.left, r.top, width, height, 0, 0, bgr.width, bgr.height, bits.data(), &info,
                      DIB_RGB_COLORS, SRCCOPY);
    };
    // Cleared first, because a fitted picture may be smaller than its control and would leave
    // parts of the last one visible beside it.
    FillRect(draw.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
    switch (draw.CtlID) {
    case 1002:
        if (view_) {
            // The scan keeps its proportions inside the control, whereas the photo in case 1045 is
            // stretched to fill its frame.
            const FittedSize size = fitKeepingAspect(r.right - r.left, r.bottom - r.top, view_->width, view_->height);
            drawImage(*view_, size.width, size.height);
        }
        break;
    case 1045:
        if (photo_) drawImage(*photo_, r.right - r.left, r.bottom - r.top);
        FrameRect(draw.hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        break;
    case 1032: {
        // The status icon: a green disc with a tick, or a red disc with a cross.
        const int size = std::min(r.right - r.left, r.bottom - r.top) - 2;
        const int left = r.left + (r.right - r.left - size) / 2, top = r.top + (r.bottom - r.top - size) / 2;
        HBRUSH fill = CreateSolidBrush(statusOk_ ? RGB(0, 160, 60) : RGB(210, 30, 30));
        HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
        HGDIOBJ oldBrush = SelectObject(draw.hDC, fill);
        // Without a pen the disc gets no outline; the white pen is selected only afterwards, for
        // the mark.
        HGDIOBJ oldPen = SelectObject(draw.hDC, GetStockObject(NULL_PEN));
        Ellipse(draw.hDC, left, top, left + size, top + size);
        SelectObject(draw.hDC, pen);
        if (statusOk_) {
            // The points are fractions of the disc, so the tick scales with the control: for size
            // 18 they lie at (4, 9), (8, 13) and (13, 4) from its corner.
            const POINT tick[] = {{left + size / 4, top + size / 2}, {left + size * 4 / 9, top + size * 3 / 4},
                                  {left + size * 3 / 4, top + size / 4}};
            Polyline(draw.hDC, tick, 3);
        } else {
            MoveToEx(draw.hDC, left + size / 4, top + size / 4, nullptr);
            LineTo(draw.hDC, left + size * 3 / 4, top + size * 3 / 4);
            MoveToEx(draw.hDC, left + size * 3 / 4, top + size / 4, nullptr);
            LineTo(draw.hDC, left + size / 4, top + size * 3 / 4);
        }
        // The old objects go back first, since a pen or brush must not be deleted while it is
        // selected into a device context.
        SelectObject(draw.hDC, oldPen);
        SelectObject(draw.hDC, oldBrush);
        DeleteObject(pen);
        DeleteObject(fill);
        break;
    }
    default: break;
    }
}

// ---- Scan session ---------------------------------------------------------------------------

void MainWindow::OnStartScan() {
    if (refusedDuringUpdate(MainCommand::StartScan)) return;
    // The end steps of a session enable Start before its worker has finished them; a start in
    // that gap waits for the worker, so that one session's thread is never taken for another's.
    if (scanThread_.joinable()) {
        startWhenIdle_ = true;
        return;
    }
    beginSession();
}

void MainWindow::beginSession() {
    const int device = DeviceNumber();
    readScanStartFormat(settings_, paths_.configureIni, device);
    // Applied after the settings have been read, so a number given for this run has the last word.
    if (scanNumOverride) settings_.ScanNum = *scanNumOverride;
    if (sdk_.OpenConnection(device) != 0) {
        ShowStatus(false, tr2(Text::StartScanFailed));
        return;
    }
    readScanInterval(settings_, paths_.demoIni);
    // Cleared before the thread starts; otherwise the new session could find the stop request of
    // the last one.
    scanStopped_.store(false);
    scanThread_ = std::thread([this, device] {
        ScanSessionContext context{sdk_, settings_, language_, scanStopped_, mailbox_, *this, gate_,
                                   [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }};
        runScanSession(device, context);
        // The worker's last act, so the join in OnSessionEnded is short. It must be posted: a sent
        // message would keep the worker waiting for the window while the window waits in join for
        // the worker.
        PostMessageW(hwnd_, WM_SESSION_ENDED, 0, 0);
    });
    // The worker's messages are handled only after this method has returned, so its later texts
    // and button states replace these and not the other way round.
    ShowStatus(true, tr2(Text::StartScanOk));
    applyButtons(Situation::Scanning);
}

// Once the worker is joined, a pending close comes before a waiting start, and that before a
// screenshot. The start and screenshot flags are cleared as they are read, so neither is carried
// out twice.
void MainWindow::OnSessionEnded() {
    if (scanThread_.joinable()) scanThread_.join();
    if (closeWhenIdle_) {
        startWhenIdle_ = false;
        OnClose();
    } else if (std::exchange(startWhenIdle_, false)) {
        beginSession();
    } else if (std::exchange(screenshotPending_, false)) {
        takeScreenshotAndExit();
    }
}

void MainWindow::OnStopScan() {
    // A Start that waits for the last session's worker is taken back: Stop is the operator's last word.
    startWhenIdle_ = false;
    if (scanStopped_.load()) {
        mailbox_.put("未启动扫描");
        ShowStatus(false, mailbox_.copy());
        return;
    }
    // This only asks. Joining here could deadlock, because the worker may be waiting in
    // SendMessageW for this very thread; its end is handled in OnSessionEnded.
    scanStopped_.store(true);
}

// The send variants hold the worker until the window has handled the message, while the post
// variants return at once. The window thread must therefore not wait for a worker that may still
// be sending.
void MainWindow::sendStatus(bool ok) { SendMessageW(hwnd_, WM_SCAN_STATUS, ok ? 1 : 0, 0); }
void MainWindow::postStatus(bool ok) { PostMessageW(hwnd_, WM_SCAN_STATUS, ok ? 1 : 0, 0); }
void MainWindow::sendCode(int code) { SendMessageW(hwnd_, WM_SCAN_CODE, static_cast<WPARAM>(code), 0); }
void MainWindow::sendReadCardInfo(int device) { SendMessageW(hwnd_, WM_READ_CARD_INFO, static_cast<WPARAM>(device), 0); }
void MainWindow::sendReadImage(int device) { SendMessageW(hwnd_, WM_READ_IMAGE, static_cast<WPARAM>(device), 0); }
void MainWindow::postCounterText(const std::string& text) {
    // The caller's text may be gone before the message is handled, so a heap copy travels with it.
    // If posting fails, the copy is still owned and freed here; otherwise handle() frees it.
    auto copy = std::make_unique<std::string>(text);
    if (PostMessageW(hwnd_, WM_COUNTER_TEXT, 0, reinterpret_cast<LPARAM>(copy.get()))) copy.release();
}
void MainWindow::postButtons(Situation situation) {
    PostMessageW(hwnd_, WM_APPLY_BUTTONS, static_cast<WPARAM>(situation), 0);
}

// ---- Card view ------------------------------------------------------------------------------

void MainWindow::setField(int field, const std::string& utf8) {
    HWND control = item(field);
    // A multi-line edit control breaks lines at CR LF only.
    if ((GetWindowLongW(control, GWL_STYLE) & ES_MULTILINE) != 0) SetWindowTextW(control, withCrLf(utf8).c_str());
    else setText(control, utf8);
}

// An empty path or an unreadable file still shows the control, and drawItem then paints the frame
// without a photo.
void MainWindow::showPhoto(const std::string& path) {
    ShowWindow(item(1045), SW_SHOW);
    photo_.reset();
    if (!path.empty()) {
        if (auto image = platform::readImageFile(path)) photo_ = std::move(*image);
    }
    InvalidateRect(item(1045), nullptr, TRUE);
}

void MainWindow::removePhoto() {
    photo_.reset();
    InvalidateRect(item(1045), nullptr, TRUE);
}

void MainWindow::showStatus(bool ok, const std::string& utf8) { ShowStatus(ok, utf8); }
void MainWindow::showCode(int code) { ShowCodeText(code); }

void MainWindow::clearImageList() {
    SendMessageW(item(1004), CB_RESETCONTENT, 0, 0);
    refreshImageView();
}

// Leaves the view alone; selectLastImage refreshes it, so adding several images loads just the one
// that ends up selected.
void MainWindow::addImage(const std::string& path) {
    SendMessageW(item(1004), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideText(path).c_str()));
}

void MainWindow::selectLastImage() {
    const LRESULT count = SendMessageW(item(1004), CB_GETCOUNT, 0, 0);
    // For an empty list this is -1, which clears the selection, and the refresh then hides the
    // picture.
    SendMessageW(item(1004), CB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
    refreshImageView();
    InvalidateRect(hwnd_, nullptr, FALSE);
}

// ---- Maintenance and verification codes ---------------------------------------------------------
// Every SDK call here takes the gate that the scan worker holds around each of its own calls, and
// the firmware worker holds it for the whole update, so no two calls ever overlap.

bool MainWindow::refusedDuringUpdate(MainCommand command) {
    // The thread stays joinable until OnFirmwareEnded has joined it. That also covers the short
    // time after fwBusy_ is cleared, when the connection is still waiting to be closed.
    if (!firmwareThread_.joinable()) return false;
    if (duringFirmwareUpdate(command) != DuringUpdate::Ignored) ShowStatus(false, tr2(Text::WaitForFirmwareUpdate));
    return true;
}

std::wstring MainWindow::chooseFirmwareFile() {
    // A preset answer takes the place of the file dialog; an empty one acts like a cancelled
    // choice.
    if (firmwareFileAnswer) return *firmwareFileAnswer;
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = hwnd_;
    // The filter is a list of label and pattern pairs that ends with two null characters; the
    // second one is the literal's own terminator.
    dialog.lpstrFilter = L"RV File (*.rv)\0*.rv\0All Files (*.*)\0*.*\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    if (GetOpenFileNameW(&dialog) == FALSE) return {};
    return file.data();
}

// Opens the device, lets the operator choose a file and starts the update on its own thread. Each
// way out after the opening step passes through finishFirmwareCommand, either here or in
// OnFirmwareEnded, so the connection is closed and the buttons come back.
void MainWindow::OnFirmwareUpdate() {
    if (fwBusy_.load() == 1 || refusedDuringUpdate(MainCommand::FirmwareUpdate)) return;
    const int device = DeviceNumber();
    const FirmwareOpening opening = openForFirmwareUpdate(
        sdk_, device, gate_, language_, [](std::chrono::milliseconds ms) { Sleep(static_cast<DWORD>(ms.count())); });
    if (!opening.status.empty()) ShowStatus(opening.ok, opening.status);
    if (!opening.chooseFile) return finishFirmwareCommand(device);
    const std::wstring path = chooseFirmwareFile();
    if (path.empty()) return finishFirmwareCommand(device);
    // The SDK reads the file by its GBK path (a copy in the work folder when GBK cannot say it).
    const SdkPath firmware = sdkFileToRead(utf8Text(path), jobs_.workFolder());
    if (firmware.gbk.empty()) {
        ShowStatus(false, tr2(Text::FileNotPassable));
        return finishFirmwareCommand(device);
    }
    applyButtons(Situation::Maintaining);
    // Set before the thread is created: the worker clears it at its end, and a later store here
    // could mark a finished update as running.
    fwBusy_.store(1);
    progressPosition_ = 0;
    SendMessageW(item(1069), PBM_SETRANGE, 0, MAKELPARAM(0, kFirmwareProgressEnd));
    SendMessageW(item(1069), PBM_SETPOS, 0, 0);
    SetTimer(hwnd_, kProgressTimer, 1000, nullptr);
    // The path is copied into the thread, because the local it comes from is gone as soon as this
    // method returns.
    firmwareThread_ = std::thread([this, device, firmwarePath = firmware.gbk] {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
        // The gate is held for the entire update. A command on the window thread must therefore
        // ask refusedDuringUpdate before it makes a gated call, or the window would freeze until
        // the update ends.
        const int result = gatedCall(gate_, [&] { return sdk_.UpdateOnLine(device, firmwarePath.c_str()); });
        if (result == 0) {
            mailbox_.put(tr2(Text::FwDownloadFinished));
            postStatus(true);
        } else {
            PostMessageW(hwnd_, WM_SCAN_CODE, static_cast<WPARAM>(result), 0);
        }
        fwBusy_.store(0);
        // Comes last and is posted, so OnFirmwareEnded can join without a deadlock and finds
        // fwBusy_ already cleared.
        PostMessageW(hwnd_, WM_FIRMWARE_ENDED, static_cast<WPARAM>(device), 0);
    });
}

void MainWindow::OnFirmwareEnded(int device) {
    // Joined before anything else: a later command would still be refused while the thread is
    // joinable, and assigning a new thread to a joinable one ends the program.
    if (firmwareThread_.joinable()) firmwareThread_.join();
    KillTimer(hwnd_, kProgressTimer);
    SendMessageW(item(1069), PBM_SETPOS, kFirmwareProgressEnd, 0);
    finishFirmwareCommand(device);
    // The flag is cleared before OnClose runs, which sets it again if a scan worker still has to
    // finish.
    if (std::exchange(closeWhenIdle_, false)) OnClose();
}

void MainWindow::finishFirmwareCommand(int device) {
    gatedCall(gate_, [&] { return sdk_.CloseConnection(device); });
    applyButtons(Situation::Ready);
}

void MainWindow::runCalibration(bool cis) {
    if (refusedDuringUpdate(MainCommand::Calibration)) return;
    const int device = DeviceNumber();
    if (gatedCall(gate_, [&] { return sdk_.OpenConnection(device); }) != 0) {
        ShowStatus(false, tr2(Text::OpenPortFailed));
        return;
    }
    // The buttons change only once the port is open, so a failed open leaves them untouched. From
    // here on, a failed calibration takes the same path as a good one: close the connection, then
    // restore the buttons.
    applyButtons(Situation::Maintaining);
    const int result =
        gatedCall(gate_, [&] { return cis ? sdk_.CISCalibrate(device) : sdk_.SensorCalibrate(device); });
    if (result != 0) ShowCodeText(result);
    else ShowStatus(true, tr2(cis ? Text::CisCalibrateOk : Text::SensorCalibrateOk));
    gatedCall(gate_, [&] { return sdk_.CloseConnection(device); });
    applyButtons(Situation::Ready);
}

// These commands stay available during a session (their calls wait at the gate for the worker's
// current call) and leave the connection open.
bool MainWindow::openForVerification(int device) {
    if (refusedDuringUpdate(MainCommand::VerificationCode)) return false;
    if (gatedCall(gate_, [&] { return sdk_.OpenConnection(device); }) != 0) {
        ShowStatus(false, tr2(Text::OpenPortFailed));
        return false;
    }
    // The previous result is cleared only after the port has opened, so a refused or failed
    // command leaves it on view.
    setField(1016, {});
    return true;
}

void MainWindow::showAnswer(const VerificationAnswer& answer) {
    if (!answer.succeeded) {
        MessageBoxW(hwnd_, wideText(answer.text).c_str(), wideText(answer.caption).c_str(), MB_OK);
        return;
    }
    // Sizes are in dialog units and fit kResultBoxControls: the text ends at 7 + 216 = 223 and the
    // button at 125 + 15 = 140, which leaves 7 at the right and at the bottom. The button is
    // centred, with 87 on either side of its 56.
    const DialogTemplate box{0, 230, 147, "", mainDialogTemplate().face, mainDialogTemplate().points, kResultBoxControls};
    const DialogTemplateMemory memory(box, language_, kBoxStyle);
    ResultBoxText text{wideText(answer.caption), withCrLf(answer.text)};
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), memory.get(), hwnd_, resultBoxProc,
                            reinterpret_cast<LPARAM>(&text));
    // Kept in the main window after the box is closed. A failed answer returns earlier, so the
    // field stays as openForVerification cleared it.
    setField(1016, answer.text);
}

void MainWindow::OnCtrlVersion() {
    const int device = DeviceNumber();
    if (openForVerification(device)) showAnswer(queryControlVersion(sdk_, device, gate_));
}

void MainWindow::OnInputCode() {
    const int device = DeviceNumber();
    if (openForVerification(device)) showAnswer(sendInputCode(sdk_, device, textOf(item(1073)), gate_));
}

void MainWindow::OnValidation() {
    const int device = DeviceNumber();
    if (openForVerification(device)) showAnswer(requestValidation(sdk_, device, gate_));
}

// ---- Settings, about and closing --------------------------------------------------------------

void MainWindow::OnSettings() {
    SettingValues values;
    values.device = DeviceNumber();
    values.configureIni = paths_.configureIni;
    values.settings = settings_;
    values.pictureFile = settingsScreenshotFile;
    const DialogTemplateMemory memory(settingDialogTemplate(), language_, kBoxStyle);
    if (DialogBoxIndirectParamW(GetModuleHandleW(nullptr), memory.get(), hwnd_, settingProc,
                                reinterpret_cast<LPARAM>(&values)) != IDOK)
        return;
    settings_ = values.settings;
    writeProgramSettings(settings_, paths_.demoIni);
}

void MainWindow::OnAbout() {
    const DialogTemplateMemory memory(aboutDialogTemplate(), Language::Chinese, kBoxStyle);
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), memory.get(), hwnd_, aboutProc, 0);
}

void MainWindow::deleteImagesIfConfigured() {
    // The setting is read from the file at this moment, so a change made while the program was
    // running still counts.
    if (deleteImagesAtExit(paths_.demoIni)) deleteFilesKeepingFolders(paths_.imagesFolder);
}

void MainWindow::OnExit() {
    // The button is disabled during an update; should its command come all the same, the
    // update is not cut short.
    if (firmwareThread_.joinable()) return OnClose();
    deleteImagesIfConfigured();
    EndDialog(hwnd_, 0);
}

// Goes through the obstacles in order: a session not yet stopped refuses the close with a message,
// while an update or a worker in its end steps puts it off through closeWhenIdle_. OnFirmwareEnded
// or OnSessionEnded then calls this again, and only with both threads joined does the dialog end.
void MainWindow::OnClose() {
    if (!scanStopped_.load()) {
        MessageBoxW(hwnd_, wideText(tr2(Text::ScanThreadOn)).c_str(), L"LM-KV27 DLL Demo", MB_OK | MB_ICONWARNING);
        return;
    }
    if (firmwareThread_.joinable()) {
        // An update must not be cut short: the window closes once it has ended.
        if (duringFirmwareUpdate(MainCommand::Close) == DuringUpdate::Deferred)
            ShowStatus(false, tr2(Text::WaitForFirmwareUpdate));
        closeWhenIdle_ = true;
        return;
    }
    if (scanThread_.joinable()) {
        // The worker is finishing its end steps (they still talk to the window): close once it has.
        closeWhenIdle_ = true;
        return;
    }
    deleteImagesIfConfigured();
    EndDialog(hwnd_, 0);
}

namespace {

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool hasClass(HWND window, const wchar_t* name) {
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    // Window class names do not depend on case, so "STATIC" must match "Static" as well.
    return lstrcmpiW(cls, name) == 0;
}

// Draws the window's client area and, on top of it, each visible child (a combo box's own edit
// field included) at its place: the picture is made from the windows alone, also where no
// display shows them. Controls paint themselves (WM_PRINTCLIENT); static texts, group boxes and
// the owner-drawn pictures, which Wine's controls do not print, are drawn here as they paint.
void printClientTree(HWND window, HDC dc, HWND top, const std::function<void(const DRAWITEMSTRUCT&)>& drawItem) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    MapWindowPoints(window, top, &origin, 1);
    const int saved = SaveDC(dc);
    // Moves the drawing origin so that each window is painted in its own coordinates: with origin
    // (40, 30), a point at (5, 5) lands at (45, 35) in the picture.
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    // Clip regions are in device coordinates and do not follow the viewport origin, so the offset
    // is added by hand.
    HRGN clip = CreateRectRgn(origin.x, origin.y, origin.x + client.right, origin.y + client.bottom);
    SelectClipRgn(dc, clip);
    // SelectClipRgn works with a copy, so the region can be deleted at once.
    DeleteObject(clip);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (font != nullptr) SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    if (window != top && hasClass(window, L"Static") && (style & SS_TYPEMASK) == SS_OWNERDRAW) {
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_STATIC;
        draw.CtlID = static_cast<UINT>(GetDlgCtrlID(window));
        draw.hwndItem = window;
        draw.hDC = dc;
        draw.rcItem = client;
        // Needs a callable drawItem: settingProc passes an empty one, which would throw here if
        // its dialog had an owner-drawn static.
        drawItem(draw);
    } else if (window != top && hasClass(window, L"Static")) {
        SetTextColor(dc, GetSysColor((style & WS_DISABLED) != 0 ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
        const std::wstring text = windowText(window);
        DrawTextW(dc, text.c_str(), -1, &client, DT_LEFT | DT_WORDBREAK);
    } else if (window != top && hasClass(window, L"Button") && (style & BS_TYPEMASK) == BS_GROUPBOX) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        RECT frame = client;
        // Lowers the top edge to the middle of the caption: with a text height of 16 the line runs
        // at 8.
        frame.top += metrics.tmHeight / 2;
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        const std::wstring text = windowText(window);
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        // Covers the frame line behind the caption with two pixels to spare on each side: a 60
        // pixel text runs from 10 to 70, and the cleared strip from 8 to 72.
        RECT label{8, 0, 8 + extent.cx + 4, metrics.tmHeight};
        FillRect(dc, &label, GetSysColorBrush(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        TextOutW(dc, 10, 0, text.c_str(), static_cast<int>(text.size()));
    } else if (window != top && hasClass(window, L"Button") &&
               ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX || (style & BS_TYPEMASK) == BS_CHECKBOX)) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const int box = std::min<int>(13, client.bottom);
        // Centres the box vertically: in a control 21 pixels high, a box of 13 runs from 4 to 17.
        RECT mark{0, (client.bottom - box) / 2, box, (client.bottom - box) / 2 + box};
        const bool on = SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
        DrawFrameControl(dc, &mark, DFC_BUTTON, DFCS_BUTTONCHECK | (on ? DFCS_CHECKED : 0));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        RECT label{box + 4, 0, client.right, client.bottom};
        const std::wstring text = windowText(window);
        DrawTextW(dc, text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    } else {
        SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        // A drop-down list prints its frame and button but not its selection.
        if (hasClass(window, L"ComboBox") && (style & 0x3) == CBS_DROPDOWNLIST) {
            const std::wstring text = windowText(window);
            // Starts a little inside the frame and stops short of the arrow button, taken to be as
            // wide as a vertical scroll bar.
            RECT field{4, 0, client.right - GetSystemMetrics(SM_CXVSCROLL), client.bottom};
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            DrawTextW(dc, text.c_str(), -1, &field, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    // Undoes origin, clipping, font and colours before the children are drawn. The sunken frames
    // below rely on it, as they are given in the top window's coordinates.
    RestoreDC(dc, saved);
    // Children from the bottom of the z-order up.
    for (HWND child = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDLAST); child != nullptr;
         child = GetWindow(child, GW_HWNDPREV)) {
        // Its own visibility: the dialog itself may not show yet.
        if ((GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) == 0) continue;
        // The sunken edge lies outside the child's client area, which is all that the recursive
        // call paints, so it is drawn here first.
        if ((GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0) {
            RECT frame{};
            GetWindowRect(child, &frame);
            MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&frame), 2);
            DrawEdge(dc, &frame, EDGE_SUNKEN, BF_RECT);
        }
        printClientTree(child, dc, top, drawItem);
    }
}

// A picture of the window's client area, as PNG (or BMP, by the file's extension).
bool savePicture(HWND top, const std::wstring& file, const std::function<void(const DRAWITEMSTRUCT&)>& drawItem) {
    RECT r{};
    GetClientRect(top, &r);
    const int width = r.right, height = r.bottom;
    HDC screen = GetDC(top);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height stores the rows from the top down, so row y of the bitmap is row y of the
    // image.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool saved = false;
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        printClientTree(top, memory, top, drawItem);
        // GDI may hold back drawing calls; they must be finished before the bitmap's memory is
        // read directly.
        GdiFlush();
        platform::Image image = platform::Image::blank(width, height, platform::PixelFormat::Bgr24);
        // Bitmap rows are padded to four bytes, so a width of 101 needs 303 bytes but a step of
        // 304; only the 303 are copied into the image row.
        const auto stride = static_cast<std::size_t>(platform::dibRowBytes(width, 24));
        for (int y = 0; y < height; ++y)
            std::copy_n(static_cast<const std::uint8_t*>(bits) + stride * static_cast<std::size_t>(y),
                        image.rowBytes(), image.row(y));
        // The bitmap has to be out of the device context before it can be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        std::string error;
        saved = platform::writeImageFile(image, utf8Text(file), &error);
    }
    DeleteDC(memory);
    ReleaseDC(top, screen);
    return saved;
}

} // namespace

// Exits even when the picture could not be written, so an unattended run still ends. It leaves
// through OnExit, so the images are deleted here too if that is configured.
void MainWindow::takeScreenshotAndExit() {
    if (!savePicture(hwnd_, screenshotFile, [this](const DRAWITEMSTRUCT& draw) { drawItem(draw); }))
        OutputDebugStringW(L"could not write the screenshot");
    OnExit();
}

} // namespace demo::win
