// Modal over the console on Win32 under Wine: a tool dialog opened from the
// console is owned by it and the console takes no input (real mouse clicks,
// through the system's input queue) until the dialog closes; a box the tool
// dialog raises is owned by the tool dialog.
// The framework's own names first (<windows.h> makes macros of IDOK, MB_OK).
#include "framework/WinApp.h"
#include "ui/DlgDJCQ.h"
#include "ui/DlgModbus.h"
#include "ui/DlgPLSC.h"

#include "framework/win32/DialogTemplate.h"
#include "framework/win32/Native.h"
#include "tests/win32/NativeWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace {

using wintest::Pump;

// Only the main window pointer matters here.
class ModalApp : public CWinApp {};

// A left click at the middle of `control`, as the mouse makes it: Windows
// decides which window gets it.
void MouseClick(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
}

// The visible top-level windows of this process.
std::set<HWND> OurWindows()
{
    std::set<HWND> found;
    EnumWindows(
        [](HWND hwnd, LPARAM p) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd))
                reinterpret_cast<std::set<HWND>*>(p)->insert(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The one window that shows beside `known`, waited for up to 10 s; nullptr
// if none.
HWND WaitForNew(const std::set<HWND>& known)
{
    for (int i = 0; i < 200; ++i) {
        std::set<HWND> added;
        for (HWND w : OurWindows())
            if (!known.count(w))
                added.insert(w);
        if (added.size() == 1)
            return *added.begin();
        Sleep(50);
    }
    return nullptr;
}

// Closes every visible window of this process but `keep` until `done`
// holds: a dialog with Cancel, a box with OK. A test that fails must not leave
// a modal loop running that nobody ends.
void CloseAllBut(HWND keep, const std::atomic<bool>& done)
{
    while (!done) {
        struct Sweep {
            HWND keep;
        } sweep{keep};
        EnumWindows(
            [](HWND hwnd, LPARAM p) -> BOOL {
                DWORD pid = 0;
                GetWindowThreadProcessId(hwnd, &pid);
                if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd)
                    && hwnd != reinterpret_cast<Sweep*>(p)->keep)
                    PostMessageW(hwnd, WM_COMMAND, DialogOf(hwnd) ? IDCANCEL : IDOK, 0);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&sweep));
        Sleep(100);
    }
}

// Waits until `hwnd` is gone (at most 10 s).
bool WaitGone(HWND hwnd)
{
    for (int i = 0; i < 200 && IsWindow(hwnd); ++i)
        Sleep(50);
    return !IsWindow(hwnd);
}

std::string Text(HWND hwnd) { return win32::Narrow(win32::WindowText(hwnd)); }

struct ToolCase {
    const char* name;
    int button;        // the console's button that opens it
    int press;         // the tool dialog's button that, with empty entries, raises a box
    const char* kind;  // what DialogOf says the tool dialog is
};

class ModalToolDialog : public ::testing::TestWithParam<ToolCase> {
protected:
    static void SetUpTestSuite() { AfxWinInit(); }
};

TEST_P(ModalToolDialog, ConsoleTakesNoInputUntilItClosesAndItsBoxesAreItsOwn)
{
    const ToolCase& c = GetParam();
    ModalApp app;
    CDlgModbus console;
    ASSERT_TRUE(console.Create());
    app.m_pMainWnd = &console;
    const HWND window = NativeWindow(console);
    // Top left, the tool dialog bottom right: the console's buttons stay uncovered.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    Pump();
    const int consoleButtons[] = {IDC_BTN_OPENPORT, IDC_BTN_WRITEMULTI, IDC_BTN_BATCH};

    std::atomic<bool> consoleEnabled{true};
    std::atomic<bool> otherWindows{false};
    std::atomic<bool> clicked{false};
    std::string stateDuring, boxOwner, toolKind, toolOwner;
    bool toolDisabledUnderBox = false;
    std::thread driver([&] {
        const HWND tool = WaitForNew({window});
        if (!tool) {
            ADD_FAILURE() << "no tool dialog showed";
            CloseAllBut(window, clicked);
            return;
        }
        CDialog* dlg = DialogOf(tool);
        toolKind = dlg ? (dynamic_cast<CDlgDJCQ*>(dlg)   ? "DJCQ"
                          : dynamic_cast<CDlgPLSC*>(dlg) ? "PLSC"
                                                         : "other")
                       : "none";
        toolOwner = GetWindow(tool, GW_OWNER) == window ? "console" : "not the console";
        consoleEnabled = IsWindowEnabled(window) != FALSE;
        RECT tr{};
        GetWindowRect(tool, &tr);
        SetWindowPos(tool, HWND_TOP, GetSystemMetrics(SM_CXSCREEN) - (tr.right - tr.left),
                     GetSystemMetrics(SM_CYSCREEN) - (tr.bottom - tr.top), 0, 0, SWP_NOSIZE);
        for (int id : consoleButtons) {
            MouseClick(GetDlgItem(window, id));
            Sleep(300);
        }
        otherWindows = OurWindows() != std::set<HWND>{window, tool};
        stateDuring = Text(GetDlgItem(window, IDC_BTN_OPENPORT));

        // A box the tool dialog raises: over the tool dialog, which waits for it.
        const std::set<HWND> before = OurWindows();
        PostMessageW(GetDlgItem(tool, c.press), BM_CLICK, 0, 0);
        if (const HWND box = WaitForNew(before)) {
            boxOwner = GetWindow(box, GW_OWNER) == tool ? "tool dialog" : "not the tool dialog";
            toolDisabledUnderBox = IsWindowEnabled(tool) == FALSE;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            WaitGone(box);
        }
        CloseAllBut(window, clicked);
    });
    SendMessageW(GetDlgItem(window, c.button), BM_CLICK, 0, 0);  // returns when the tool dialog closed
    clicked = true;
    driver.join();

    EXPECT_EQ(toolKind, c.kind);
    EXPECT_EQ(toolOwner, "console");
    EXPECT_FALSE(consoleEnabled) << "the console is disabled while " << c.name << " runs";
    EXPECT_FALSE(otherWindows) << "a click on the console opened something";
    EXPECT_EQ(stateDuring, "打开串口") << "the open button took a click";
    EXPECT_EQ(boxOwner, "tool dialog");
    EXPECT_TRUE(toolDisabledUnderBox);
    EXPECT_TRUE(IsWindowEnabled(window)) << "enabled again after";
    EXPECT_EQ(GetActiveWindow(), window) << "and active again";

    // The console takes clicks again: 批量生成 opens the generator.
    std::atomic<bool> opened{false}, closed{false};
    std::thread closer([&] {
        opened = WaitForNew({window}) != nullptr;
        CloseAllBut(window, closed);
    });
    MouseClick(GetDlgItem(window, IDC_BTN_BATCH));
    for (int i = 0; i < 100 && !opened; ++i) {
        Pump();
        Sleep(50);
    }
    closed = true;
    closer.join();
    Pump();
    EXPECT_TRUE(opened) << "a click on 批量生成 after the dialog closed opened nothing";
    app.m_pMainWnd = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Tools, ModalToolDialog,
                         ::testing::Values(ToolCase{"写多寄存器", IDC_BTN_WRITEMULTI, IDC_DJCQ_WRITE, "DJCQ"},
                                           ToolCase{"批量生成", IDC_BTN_BATCH, IDC_PLSC_GENERATE, "PLSC"}),
                         [](const auto& info) { return std::string(info.param.kind); });

}  // namespace
