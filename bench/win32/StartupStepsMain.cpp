// kestrel-startup-steps: run under Wine, times each step of the console's
// start-up once, cold, in the order Kestrel.exe takes them: the process's
// own start, the common controls, the dialog font's lookup, the template in
// memory, the probe of COM1 to COM29, and the console's window (created from
// the template and shown, without a second probe), with the console's own
// start-up step (filling its lists and fields) timed apart. With a count, it runs
// itself that many times in turn: the first run is cold, the others find
// Wine's caches warm.
//
//   wine kestrel-startup-steps.exe 3
#include "bench/BenchStats.h"
#include "link/LinkUtil.h"
#include "ui/DlgModbus.h"

#include "framework/win32/DialogTemplate.h"
#include "framework/win32/Impl.h"
#include "res/DialogTemplates.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Ms;

template <class F>
void Step(const char* name, F&& f)
{
    const auto t0 = Clock::now();
    f();
    std::printf("  %-52s %7.2f ms\n", name, Ms(Clock::now() - t0));
}

// The console with its start-up step timed: the rest of the window's
// creation is Windows'.
class TimedConsole : public CDlgModbus {
public:
    double startupMs = 0;

protected:
    BOOL OnInitDialog() override
    {
        const auto t0 = Clock::now();
        const BOOL rc = CDlgModbus::OnInitDialog();
        startupMs = Ms(Clock::now() - t0);
        return rc;
    }
};

std::vector<std::string> NoPorts() { return {}; }

INT_PTR CALLBACK PassiveDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

int RunSelf(int times)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (int i = 1; i <= times; ++i) {
        std::printf("run %d of %d%s:\n", i, times, i == 1 ? " (cold)" : "");
        std::fflush(stdout);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring command = L"\"" + std::wstring(self) + L"\"";
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
            return 1;
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 1)
        return RunSelf(std::atoi(argv[1]));
    // From the process's creation (as Windows records it) to here.
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimePreciseAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    std::printf("  %-52s %7.2f ms\n", "process created to main (loader, C++ run-time)",
                static_cast<double>(ticks(now) - ticks(created)) / 10000.0);
    Step("common controls (AfxWinInit)", [] { AfxWinInit(); });
    const res::DialogTemplate& console = *res::FindDialogTemplate(IDD_MODBUS);
    std::wstring face;
    Step("dialog font lookup (宋体 / SimSun / YaHei)",
         [&] { face = win32::DialogFontFace(console.fontFace); });
    Step("console template in memory", [&] { win32::DialogTemplateBuffer buffer(console, face); });
    Step("probe of COM1 to COM29", [] {
        for (int n = 1; n <= 29; ++n)
            ProbeComPort(n);
    });
    const win32::DialogTemplateBuffer buffer(console, face);
    Step("the template's window and controls, by Windows alone", [&] {
        DestroyWindow(CreateDialogIndirectParamW(GetModuleHandleW(nullptr), buffer.Get(), nullptr,
                                                 PassiveDialogProc, 0));
    });
    CDlgModbus::SetPortCandidates(NoPorts);
    TimedConsole dlg;
    Step("the console's window, made again (no probe)", [&] { dlg.Create(); });
    std::printf("  %-52s %7.2f ms\n", "  of which the console's start-up step", dlg.startupMs);
    Step("its first paint", [&] { UpdateWindow(NativeWindow(dlg)); });
    std::fflush(stdout);
    return 0;
}
