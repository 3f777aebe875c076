// KV27DLLDemo_VC for Windows: one running copy (a second start raises the first copy's window),
// the options --scan N, --screenshot FILE, --settings-screenshot FILE and --firmware-file FILE, then
// the main dialog until it ends.
#include "DemoWindow.h"
#include "TemplateWriter.h"

#include "platform/ModulePath.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::optional<int> scan;
    std::wstring screenshot;
    std::wstring settingsScreenshot;
    std::optional<std::wstring> firmwareFile;
    for (int i = 1; argv != nullptr && i + 1 < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--scan") scan = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        else if (option == L"--screenshot") screenshot = argv[++i];
        else if (option == L"--settings-screenshot") settingsScreenshot = argv[++i];
        else if (option == L"--firmware-file") firmwareFile = argv[++i];
    }
    if (argv != nullptr) LocalFree(argv);

    // The mutex is named after the program's file name; the first copy holds it until it ends.
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring name = module;
    name = name.substr(name.find_last_of(L"\\/") + 1);
    if (name.size() > 4) name.resize(name.size() - 4);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        if (HWND first = FindWindowW(nullptr, L"LM-KV27 DLL Demo")) {
            if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
            SetForegroundWindow(first);
        }
        CloseHandle(mutex);
        return 0;
    }

    demo::win::MainWindow window(demo::DemoPaths::forProgramFolder(platform::programFolder()));
    window.scanAtStart = scan;
    window.screenshotFile = screenshot;
    window.settingsScreenshotFile = settingsScreenshot;
    window.firmwareFileAnswer = firmwareFile;
    window.run();
    if (mutex != nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return 0;
}
