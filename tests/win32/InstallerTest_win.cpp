// The Windows installer under Wine, as an administrator runs it: a silent
// install puts the programs and the help page under Program Files, the
// Start-menu entries and the "Apps & features" entry in place; the installed
// console starts and shows its window; the silent uninstall leaves nothing.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrel";
constexpr const wchar_t* kConsoleTitle = L"Modbus调试软件 V3";
// The name in "Apps & features", and of the Start-menu folder.
constexpr const wchar_t* kDisplayName = L"Kestrel (Modbus调试软件 V3)";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    CoTaskMemFree(path);
    return result;
}

// Runs `command` and returns its exit code, or -1 when it did not start or
// did not end within `limit`.
long RunToEnd(std::wstring command, std::chrono::milliseconds limit)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(code);
}

// A text value of the uninstall entry, or "" when the entry or the value is missing.
std::wstring EntryValue(const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size)
        != ERROR_SUCCESS)
        return {};
    return value;
}

bool EntryPresent()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The Start-menu folder the installer filled, all users' or the user's; "" when none.
std::wstring StartMenuFolder()
{
    for (REFKNOWNFOLDERID id : {FOLDERID_CommonPrograms, FOLDERID_Programs}) {
        const std::wstring folder = KnownFolder(id) + L"\\" + kDisplayName;
        if (Exists(folder))
            return folder;
    }
    return {};
}

struct Found {
    DWORD pid;
    HWND window = nullptr;
};

// The visible window titled as the console, of process `pid`, waited for.
HWND WaitForConsole(DWORD pid, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    Found found{pid};
    while (!found.window && std::chrono::steady_clock::now() < end) {
        EnumWindows(
            [](HWND hwnd, LPARAM p) -> BOOL {
                auto* f = reinterpret_cast<Found*>(p);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                wchar_t title[64] = {};
                GetWindowTextW(hwnd, title, 64);
                if (owner != f->pid || !IsWindowVisible(hwnd) || wcscmp(title, kConsoleTitle) != 0)
                    return TRUE;
                f->window = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        std::this_thread::sleep_for(100ms);
    }
    return found.window;
}

TEST(Installer, InstallsStartsAndUninstallsSilently)
{
    const std::wstring installer = L"" KESTREL_INSTALLER;
    ASSERT_TRUE(Exists(installer))
        << "no installer: scripts/build-windows.sh makes it (cpack -G NSIS in build-win)";
    const std::wstring folder = KnownFolder(FOLDERID_ProgramFiles) + L"\\Kestrel";
    ASSERT_FALSE(Exists(folder)) << "the prefix is not fresh";

    ASSERT_EQ(RunToEnd(L"\"" + installer + L"\" /S", 120s), 0);
    std::vector<std::wstring> files = {L"Kestrel.exe", L"Kestrel.html", L"Uninstall.exe"};
#ifdef KESTREL_HAS_CLI
    files.push_back(L"kestrel-cli.exe");
#endif
    for (const std::wstring& file : files)
        EXPECT_TRUE(Exists(folder + L"\\" + file))
            << "missing after the install: " << testing::PrintToString(file);

    EXPECT_EQ(EntryValue(L"DisplayName"), kDisplayName);
    EXPECT_EQ(EntryValue(L"DisplayVersion"), L"" KESTREL_VERSION);
    EXPECT_EQ(EntryValue(L"Publisher"), L"Kestrel developers");
    const std::wstring uninstaller = EntryValue(L"UninstallString");
    EXPECT_NE(uninstaller.find(L"Uninstall.exe"), std::wstring::npos) << testing::PrintToString(uninstaller);

    const std::wstring menu = StartMenuFolder();
    ASSERT_FALSE(menu.empty()) << "no Start-menu folder "
                               << testing::PrintToString(std::wstring(kDisplayName));
    EXPECT_TRUE(Exists(menu + L"\\Modbus调试软件 V3.lnk")) << "no entry for the console";
    EXPECT_TRUE(Exists(menu + L"\\Modbus调试软件 V3 帮助.lnk")) << "no entry for the help page";

    // The installed console shows its window, and closes as the operator closes it.
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring command = L"\"" + folder + L"\\Kestrel.exe\"";
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.c_str(), &si, &pi));
        const HWND window = WaitForConsole(pi.dwProcessId, 30s);
        EXPECT_NE(window, nullptr) << "the installed console showed no window";
        if (window)
            PostMessageW(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the console did not end after its window was closed";
            TerminateProcess(pi.hProcess, 1);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }

    // The uninstaller copies itself elsewhere and returns at once: its copy
    // removes the files and the entry a moment later.
    ASSERT_EQ(RunToEnd(L"\"" + folder + L"\\Uninstall.exe\" /S", 60s), 0);
    for (int i = 0; i < 300 && (Exists(folder) || EntryPresent() || !StartMenuFolder().empty()); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Exists(folder)) << "files left after the uninstall";
    EXPECT_FALSE(EntryPresent()) << "the Apps & features entry is left";
    EXPECT_TRUE(StartMenuFolder().empty()) << "Start-menu entries left";
}

}  // namespace
