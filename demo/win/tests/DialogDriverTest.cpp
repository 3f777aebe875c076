// KV27DLLDemo_VC.exe as the operator meets it: started in a program folder of its own, its main
// window found by caption and every control reached by identifier (BM_CLICK, WM_GETTEXT,
// CB_GETCOUNT, ...), against the scanner simulator's recorded cards. The simulator's call trace
// shows whether the program ever called the SDK from two threads at once.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const wchar_t* kDesktop = L"KV27DLLDemo_VC-tests";

std::wstring wide(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string utf8Of(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring textOf(HWND control) {
    const auto length = static_cast<std::size_t>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    const auto copied = static_cast<std::size_t>(
        SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(std::min(copied, length));
    return text;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A copy of the built program folder, in a folder named "Søren-한글", which neither GBK nor
// Windows-1252 can write: the SDK's paths go through its work folder, and the program's own file
// calls work only with UTF-8 as its ANSI code page (its manifest's). With the call trace on, the
// program's language and what the test adds to the simulator's scenario.
class ProgramCopy {
public:
    explicit ProgramCopy(int language, const std::string& scenarioChanges = {}) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"demo-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter_));
        folder_ = root_ / wide("Søren-한글") / L"KV27DLLDemo_VC";
        fs::remove_all(root_);
        fs::create_directories(folder_.parent_path());
        fs::copy(fs::path(DEMO_FOLDER), folder_, fs::copy_options::recursive);
        std::ofstream(folder_ / L"demo.ini") << "[config]\r\nLanguage=" << language << "\r\n";
        std::string scenario = readFile(folder_ / L"Lib" / L"kv27-sim.ini");
        scenario += "\r\n" + scenarioChanges;
        std::ofstream(folder_ / L"Lib" / L"kv27-sim.ini", std::ios::binary) << scenario;
        fs::remove_all(folder_ / L"Images");
        fs::create_directories(folder_ / L"Images" / L"bmp");
    }
    ~ProgramCopy() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& folder() const { return folder_; }
    fs::path trace() const { return root_ / L"trace.txt"; }
    // Replaces a line of the simulator's scenario.
    void changeScenario(const std::string& from, const std::string& to) const {
        const fs::path file = folder_ / L"Lib" / L"kv27-sim.ini";
        std::string scenario = readFile(file);
        const std::size_t at = scenario.find(from);
        if (at != std::string::npos) scenario.replace(at, from.size(), to);
        std::ofstream(file, std::ios::binary) << scenario;
    }

private:
    static inline int counter_ = 0;
    fs::path root_;
    fs::path folder_;
};

// The running program and its main window.
class Program {
public:
    explicit Program(const ProgramCopy& copy, const std::wstring& arguments = {}) {
        SetEnvironmentVariableW(L"KV27_SIM_TRACE", copy.trace().c_str());
        std::wstring command = L"\"" + (copy.folder() / L"KV27DLLDemo_VC.exe").wstring() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring desktop = std::wstring(L"WinSta0\\") + kDesktop;
        startup.lpDesktop = desktop.data();
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  copy.folder().c_str(), &startup, &process_) != FALSE;
        if (started_) {
            waitFor([&] {
                // Shown once its initialisation has run.
                window_ = FindWindowW(nullptr, L"LM-KV27 DLL Demo");
                return window_ != nullptr && IsWindowVisible(window_);
            }, 30s);
        }
    }
    ~Program() {
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            PostMessageW(window_, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process_.hProcess, 10000) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 9);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }
    std::wstring text(int id) const { return textOf(control(id)); }
    bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }
    // A click as the operator's: the window handles it when its thread gets to it.
    void click(int id) const { PostMessageW(control(id), BM_CLICK, 0, 0); }
    // The window answers within the time (it is not stuck).
    bool responds(std::chrono::milliseconds limit = 10s) const {
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(limit.count()),
                                   &ignored) != 0;
    }
    bool ended(std::chrono::milliseconds limit, DWORD* code = nullptr) const {
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return false;
        if (code != nullptr) GetExitCodeProcess(process_.hProcess, code);
        return true;
    }
    DWORD processId() const { return process_.dwProcessId; }

private:
    bool started_ = false;
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

HWND findOwnedDialog(const Program& program, const std::wstring& caption) {
    HWND found = nullptr;
    waitFor([&] {
        found = FindWindowW(L"#32770", caption.c_str());
        return found != nullptr && found != program.window();
    }, 10s);
    return found;
}

// Sets ScanNum of device 1 through the settings dialog.
void setScanNum(const Program& program, int cards, const std::wstring& caption) {
    program.click(1054);
    HWND settings = findOwnedDialog(program, caption);
    ASSERT_NE(settings, nullptr);
    const std::wstring value = std::to_wstring(cards);
    SendMessageW(GetDlgItem(settings, 1061), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
    SendMessageW(GetDlgItem(settings, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitFor([&] { return IsWindow(settings) == FALSE; }, 10s));
}

bool sessionEnded(const Program& program) { return program.enabled(1051) && !program.enabled(1052); }

void setRegistryText(HKEY root, const wchar_t* key, const std::wstring& name, const std::wstring& value) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS) return;
    RegSetValueExW(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

// The test's Wine prefix: windows without a display (Wine's null graphics driver, as the tests
// run without one), and a CJK face installed with Debian's fonts-noto-cjk in place of the
// template's "宋体" and the status line's "楷体", which Wine does not have.
class WinePrefixSettings : public ::testing::Environment {
public:
    void SetUp() override {
        setRegistryText(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", L"Graphics", L"null");
        for (const char* face : {"宋体", "SimSun", "楷体", "KaiTi"})
            setRegistryText(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                            wide(face), L"Noto Sans CJK SC");
        // A desktop of the test's own takes the driver now: the session's default desktop may
        // have been made before, by a program of another test, without one. The programs run
        // on it, and this thread looks for their windows there.
        HDESK desktop = CreateDesktopW(kDesktop, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        if (desktop != nullptr) SetThreadDesktop(desktop);
    }
};
const auto* const kWinePrefix = ::testing::AddGlobalTestEnvironment(new WinePrefixSettings);

} // namespace

TEST(DemoDialog, ScansThreeCardsShowsTheirDataAndSavesTheImages) {
    ProgramCopy copy(0);
    Program program(copy);
    ASSERT_NE(program.window(), nullptr);
    EXPECT_EQ(program.text(1027), wide("欢迎使用证件扫描仪演示程序!"));
    EXPECT_EQ(program.text(1041), wide("枚举设备(&E)"));
    EXPECT_EQ(program.text(1083), wide("扫描图像区"));
    EXPECT_FALSE(program.enabled(1051));

    program.click(1041);
    ASSERT_TRUE(waitFor([&] { return program.text(1027) == wide("获取成功"); }, 10s));
    EXPECT_EQ(SendMessageW(program.control(1038), CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(program.text(1038), L"1");
    EXPECT_TRUE(program.enabled(1051));
    EXPECT_TRUE(program.enabled(1054));

    setScanNum(program, 3, wide("参数设置"));
    EXPECT_NE(readFile(copy.folder() / L"Lib" / L"Configure.ini").find("ScanNum=3"), std::string::npos);

    program.click(1051);
    ASSERT_TRUE(waitFor([&] { return !program.enabled(1051); }, 10s));
    EXPECT_TRUE(program.enabled(1052));
    ASSERT_TRUE(waitFor([&] { return sessionEnded(program); }, 120s));

    // The recordings' first card is a resident card with its chip: fields and photo.
    EXPECT_FALSE(program.text(1005).empty());
    EXPECT_EQ(program.text(1010).size(), 18u);
    EXPECT_TRUE(IsWindowVisible(program.control(1045)));
    const LRESULT images = SendMessageW(program.control(1004), CB_GETCOUNT, 0, 0);
    EXPECT_GE(images, 2);
    EXPECT_TRUE(IsWindowVisible(program.control(1002)));
    for (const char* name : {"1-1_0.bmp", "1-1_1.bmp", "1-2_0.bmp", "1-2_1.bmp", "1-3_0.bmp", "1-3_1.bmp"})
        EXPECT_TRUE(fs::exists(copy.folder() / L"Images" / name)) << name;
    EXPECT_EQ(program.text(1070), L"");

    const std::string trace = readFile(copy.trace());
    EXPECT_NE(trace.find("StartScanIdCard 1 -> 0"), std::string::npos);
    EXPECT_EQ(trace.find("overlapped"), std::string::npos);

    PostMessageW(program.window(), WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(program.ended(10s, &code));
    EXPECT_EQ(code, 0u);
}

TEST(DemoDialog, EnglishCaptionsWhenLanguageIsNotZero) {
    ProgramCopy copy(1);
    Program program(copy);
    ASSERT_NE(program.window(), nullptr);
    EXPECT_EQ(program.text(1041), L"EnumDev");
    EXPECT_EQ(program.text(1051), L"StartScan");
    EXPECT_EQ(program.text(1083), L"ScanImage");
    EXPECT_EQ(program.text(1027), L"Welcome to use IDCard Scanner Demo.");
    // Labels that are Chinese in both languages stay so.
    program.click(1041);
    ASSERT_TRUE(waitFor([&] { return program.text(1027) == L"Get Device OK."; }, 10s));
    program.click(1054);
    HWND settings = findOwnedDialog(program, wide("参数设置"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(textOf(GetDlgItem(settings, IDOK)), L"OK");
    EXPECT_EQ(textOf(GetDlgItem(settings, 1087)), wide("ImageFormat："));
    EXPECT_EQ(SendMessageW(GetDlgItem(settings, 1023), CB_GETCOUNT, 0, 0), 5);
    SendMessageW(GetDlgItem(settings, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(waitFor([&] { return IsWindow(settings) == FALSE; }, 10s));
}

TEST(DemoDialog, CloseIsRefusedWhileASessionRunsAndAStormOfStartsNeverHangs) {
    ProgramCopy copy(0);
    Program program(copy);
    ASSERT_NE(program.window(), nullptr);
    program.click(1041);
    ASSERT_TRUE(waitFor([&] { return program.enabled(1051); }, 10s));
    setScanNum(program, 0, wide("参数设置"));  // endless

    // Start, stop and start again as fast as the clicks come, many times over.
    for (int i = 0; i < 40; ++i) {
        PostMessageW(program.control(1051), BM_CLICK, 0, 0);
        if (i % 3 == 2) PostMessageW(program.control(1052), BM_CLICK, 0, 0);
    }
    ASSERT_TRUE(program.responds());
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(program.responds());

    if (program.enabled(1052)) {
        // A session runs: closing is refused with a message box, the session goes on.
        PostMessageW(program.window(), WM_CLOSE, 0, 0);
        HWND box = findOwnedDialog(program, L"LM-KV27 DLL Demo");
        ASSERT_NE(box, nullptr);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(waitFor([&] { return IsWindow(box) == FALSE; }, 10s));
        EXPECT_FALSE(program.ended(200ms));
        program.click(1052);
    }
    ASSERT_TRUE(waitFor([&] { return sessionEnded(program); }, 60s));
    ASSERT_TRUE(program.responds());
    EXPECT_EQ(readFile(copy.trace()).find("overlapped"), std::string::npos);

    PostMessageW(program.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.ended(10s));
}

TEST(DemoDialog, ASecondCopyEndsAndLeavesTheFirst) {
    ProgramCopy copy(0);
    Program first(copy);
    ASSERT_NE(first.window(), nullptr);
    ShowWindow(first.window(), SW_MINIMIZE);
    Program second(copy);
    DWORD code = 1;
    EXPECT_TRUE(second.ended(20s, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(IsWindow(first.window()));
    EXPECT_TRUE(waitFor([&] { return IsIconic(first.window()) == FALSE; }, 10s));
}

TEST(DemoDialog, ScreenshotOption) {
    ProgramCopy copy(0);
    const fs::path picture = copy.folder() / L"window.png";
    Program program(copy, L"--screenshot \"" + picture.wstring() + L"\"");
    DWORD code = 1;
    ASSERT_TRUE(program.ended(30s, &code));
    EXPECT_EQ(code, 0u);
    const std::string bytes = readFile(picture);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

namespace {

// Lines of the simulator's trace of calls to `function`.
std::vector<std::string> callsOf(const std::string& trace, const std::string& function) {
    std::vector<std::string> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(function + " ", 0) == 0) calls.push_back(line);
    }
    return calls;
}

std::string lastCall(const std::string& trace) {
    std::istringstream lines(trace);
    std::string last;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) last = line;
    return last;
}

std::uint32_t crc32Of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A firmware file the simulator takes: its 48-byte header (magic, format 1, body length, the
// body's CRC-32, the version text) and a body.
void writeFirmware(const fs::path& file, const std::string& version) {
    const std::string body(256, '\x5A');
    std::string header(48, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; ++b) header[at + static_cast<std::size_t>(b)] = static_cast<char>(value >> (8 * b));
    };
    header.replace(0, 8, "KV27FWRV");
    put32(8, 1);
    put32(12, static_cast<std::uint32_t>(body.size()));
    put32(16, crc32Of(body));
    header.replace(20, version.size(), version);
    std::ofstream(file, std::ios::binary) << header << body;
}

void enumerate(const Program& program) {
    program.click(1041);
    ASSERT_TRUE(waitFor([&] { return program.enabled(1051); }, 10s));
}

int progressPosition(const Program& program) {
    return static_cast<int>(SendMessageW(program.control(1069), PBM_GETPOS, 0, 0));
}

// The eight buttons of the button rules, in the order 1041 1051 1052 1054 1053 1057 1059 1058.
std::vector<bool> buttonRow(const Program& program) {
    std::vector<bool> row;
    for (int id : {1041, 1051, 1052, 1054, 1053, 1057, 1059, 1058}) row.push_back(program.enabled(id));
    return row;
}
const std::vector<bool> kReady{true, true, false, true, true, true, true, true};
const std::vector<bool> kBusy(8, false);

// The texts of a dialog's static controls, in their order.
std::vector<std::wstring> staticTexts(HWND dialog) {
    std::vector<std::wstring> texts;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        if (lstrcmpiW(cls, L"Static") == 0) texts.push_back(textOf(child));
    }
    return texts;
}

} // namespace

TEST(DemoDialog, CalibrationsCallTheSdkOneAtATimeAndGiveTheButtonsBack) {
    ProgramCopy copy(0, "[results]\r\nSensorCalibrate = 16\r\n");
    Program program(copy);
    ASSERT_NE(program.window(), nullptr);
    enumerate(program);
    program.click(1057);
    ASSERT_TRUE(waitFor([&] { return program.text(1027) == wide("CIS校正成功"); }, 10s));
    EXPECT_EQ(buttonRow(program), kReady);
    program.click(1059);
    ASSERT_TRUE(waitFor([&] { return program.text(1027) == wide("传感器校验错误"); }, 10s));
    EXPECT_EQ(buttonRow(program), kReady);

    const std::string trace = readFile(copy.trace());
    EXPECT_EQ(callsOf(trace, "CISCalibrate"), std::vector<std::string>{"CISCalibrate 1 -> 0"});
    EXPECT_EQ(callsOf(trace, "SensorCalibrate"), std::vector<std::string>{"SensorCalibrate 1 -> 16"});
    // Each opens the device's connection and closes it again.
    EXPECT_EQ(callsOf(trace, "OpenConnection").size(), 2u);
    EXPECT_EQ(callsOf(trace, "CloseConnection").size(), 2u);
    EXPECT_EQ(trace.find("overlapped"), std::string::npos);
}

TEST(DemoDialog, FirmwareUpdateHoldsTheSdkFillsItsBarAndRefusesTheOtherCommands) {
    ProgramCopy copy(0);
    copy.changeScenario("updateMs = 5000", "updateMs = 2500");
    const fs::path firmware = copy.folder() / L"new.rv";
    writeFirmware(firmware, "V1.2.0");
    Program program(copy, L"--firmware-file \"" + firmware.wstring() + L"\"");
    ASSERT_NE(program.window(), nullptr);
    enumerate(program);

    program.click(1058);
    ASSERT_TRUE(waitFor([&] { return buttonRow(program) == kBusy; }, 10s));
    EXPECT_EQ(program.text(1027), wide("当前版本信息:V1.0.0"));
    // (The range's structure cannot cross processes: the two ends are read as results.)
    EXPECT_EQ(SendMessageW(program.control(1069), PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(program.control(1069), PBM_GETRANGE, FALSE, 0), 40);
    // While it runs: Start does nothing, and a verification command is refused at once with a
    // word rather than waiting for the SDK.
    program.click(1051);
    program.click(1060);
    ASSERT_TRUE(waitFor([&] { return program.text(1027) == wide("固件升级中，请在升级完成后再试。"); }, 10s));
    EXPECT_TRUE(program.responds(2s));
    EXPECT_EQ(FindWindowW(L"#32770", L"DNCode_CtrlVersion()"), nullptr);
    EXPECT_FALSE(program.enabled(1052));
    // The bar moves a step a second.
    EXPECT_TRUE(waitFor([&] { return progressPosition(program) >= 1; }, 2000ms));

    ASSERT_TRUE(waitFor([&] { return buttonRow(program) == kReady; }, 30s));
    EXPECT_EQ(program.text(1027), wide("固件升级完成。"));
    EXPECT_EQ(progressPosition(program), 40);
    std::string trace = readFile(copy.trace());
    ASSERT_EQ(callsOf(trace, "UpdateOnLine").size(), 1u);
    EXPECT_NE(callsOf(trace, "UpdateOnLine")[0].find("-> 0"), std::string::npos);
    EXPECT_TRUE(callsOf(trace, "StartScanIdCard").empty());
    EXPECT_TRUE(callsOf(trace, "DNCode_CtrlVersion").empty());
    EXPECT_EQ(lastCall(trace).rfind("CloseConnection", 0), 0u) << lastCall(trace);

    // A close request during an update says so and closes the window once the update has ended.
    program.click(1058);
    ASSERT_TRUE(waitFor([&] { return buttonRow(program) == kBusy; }, 10s));
    EXPECT_EQ(program.text(1027), wide("当前版本信息:V1.2.0"));
    PostMessageW(program.window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return program.text(1027) == wide("固件升级中，请在升级完成后再试。"); }, 10s));
    EXPECT_FALSE(program.ended(500ms));
    DWORD code = 1;
    EXPECT_TRUE(program.ended(30s, &code));
    EXPECT_EQ(code, 0u);
    trace = readFile(copy.trace());
    EXPECT_EQ(callsOf(trace, "UpdateOnLine").size(), 2u);
    EXPECT_EQ(trace.find("overlapped"), std::string::npos);
}

TEST(DemoDialog, FirmwareFileDialogCancelledKeepsTheVersionAndGivesTheButtonsBack) {
    ProgramCopy copy(1);
    Program program(copy, L"--firmware-file \"\"");
    ASSERT_NE(program.window(), nullptr);
    enumerate(program);
    program.click(1058);
    ASSERT_TRUE(waitFor([&] { return program.text(1027) == L"Current FW version :V1.0.0"; }, 10s));
    ASSERT_TRUE(waitFor([&] { return buttonRow(program) == kReady; }, 10s));
    const std::string trace = readFile(copy.trace());
    EXPECT_TRUE(callsOf(trace, "UpdateOnLine").empty());
    EXPECT_EQ(callsOf(trace, "CloseConnection").size(), 1u);
}

TEST(DemoDialog, VerificationCodesAndTheAboutBoxShowTheirTexts) {
    ProgramCopy copy(0, "[results]\r\nDNCode_Validation = 9\r\n");
    Program program(copy);
    ASSERT_NE(program.window(), nullptr);
    enumerate(program);

    struct Case {
        int button;
        const char* caption;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {1060, "DNCode_CtrlVersion()", "控件版本号：", "        \r\n"},
        {1067, "DNCode_Input()", "认证码数据\r\n\r\n输入参数 = 12345678  字节数 = ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        program.click(c.button);
        HWND box = findOwnedDialog(program, wide(c.caption));
        ASSERT_NE(box, nullptr);
        const std::wstring text = textOf(GetDlgItem(box, 1000));
        EXPECT_EQ(text.rfind(wide(c.start), 0), 0u) << utf8Of(text);
        const std::wstring end = wide(c.end);
        EXPECT_TRUE(text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
            << utf8Of(text);
        EXPECT_EQ(textOf(GetDlgItem(box, IDOK)), L"OK");
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        ASSERT_TRUE(waitFor([&] { return IsWindow(box) == FALSE; }, 10s));
        EXPECT_TRUE(waitFor([&] { return program.text(1016) == text; }, 5s));
    }

    // A failure: the code alone in a box captioned "错误码", and field 1016 emptied.
    program.click(1072);
    HWND box = findOwnedDialog(program, wide("错误码"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(GetDlgItem(box, 0xFFFF)), L"9");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return IsWindow(box) == FALSE; }, 10s));
    EXPECT_EQ(program.text(1016), L"");
    const std::string trace = readFile(copy.trace());
    EXPECT_EQ(callsOf(trace, "DNCode_Validation").size(), 1u);
    // They leave the connection open.
    EXPECT_TRUE(callsOf(trace, "CloseConnection").empty());
    EXPECT_EQ(trace.find("overlapped"), std::string::npos);

    // The system menu's about item.
    PostMessageW(program.window(), WM_SYSCOMMAND, 0x0010, 0);
    HWND about = findOwnedDialog(program, wide("关于 KV27DLLDemo_VC"));
    ASSERT_NE(about, nullptr);
    const std::vector<std::wstring> texts = staticTexts(about);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"KV27DLLDemo_VC V1.20"), texts.end());
    EXPECT_EQ(textOf(GetDlgItem(about, IDOK)), wide("确定"));
    SendMessageW(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(waitFor([&] { return IsWindow(about) == FALSE; }, 10s));
    EXPECT_TRUE(program.responds());
}

TEST(DemoDialog, StartPressedDuringAStopIsTakenOnceTheStopHasFinished) {
    ProgramCopy copy(0);
    Program program(copy);
    ASSERT_NE(program.window(), nullptr);
    enumerate(program);
    setScanNum(program, 0, wide("参数设置"));  // endless
    program.click(1051);
    ASSERT_TRUE(waitFor([&] { return program.enabled(1052); }, 10s));
    std::this_thread::sleep_for(500ms);

    // Start as soon as the stopping session's end steps give the button back, while its worker
    // may still be finishing them.
    program.click(1052);
    ASSERT_TRUE(waitFor([&] { return program.enabled(1051); }, 30s));
    program.click(1051);
    ASSERT_TRUE(program.responds());
    ASSERT_TRUE(waitFor([&] { return program.enabled(1052); }, 30s)) << "the second session did not start";
    program.click(1052);
    ASSERT_TRUE(waitFor([&] { return sessionEnded(program); }, 30s));
    ASSERT_TRUE(program.responds());

    const std::string trace = readFile(copy.trace());
    EXPECT_EQ(callsOf(trace, "OpenConnection").size(), 2u);
    EXPECT_EQ(trace.find("overlapped"), std::string::npos);
    PostMessageW(program.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.ended(10s));
}
