// KV27DLLDemo_VC.exe as the operator meets it: started in a program folder of its own, its main
// window found by caption and every control reached by identifier (BM_CLICK, WM_GETTEXT,
// CB_GETCOUNT, ...), against the scanner simulator's recorded cards. The simulator's call trace
// shows whether the program ever called the SDK from two threads at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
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

std::wstring textOf(HWND control) {
    wchar_t buffer[1024] = {};
    SendMessageW(control, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
    return buffer;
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

// A copy of the built program folder, in a folder named "Søren" (no GBK form), with a scenario
// whose cards come quickly, the call trace on, and the program's language.
class ProgramCopy {
public:
    explicit ProgramCopy(int language) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"demo-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter_));
        folder_ = root_ / wide("Søren") / L"KV27DLLDemo_VC";
        fs::remove_all(root_);
        fs::create_directories(folder_.parent_path());
        fs::copy(fs::path(DEMO_FOLDER), folder_, fs::copy_options::recursive);
        std::ofstream(folder_ / L"demo.ini") << "[config]\r\nLanguage=" << language << "\r\n";
        std::string scenario = readFile(folder_ / L"Lib" / L"kv27-sim.ini");
        scenario += "\r\n";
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
