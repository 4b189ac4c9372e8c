// kestrel-startup-win: run under Wine, starts Windows programs one after the
// other, alternating, and times each from CreateProcess to its first visible
// top-level window; then reads its working set a second later (Wine reports
// no private bytes) and closes the window. One unmeasured warm-up round, then
// RUNS rounds; medians, each program's ratio to the first one and, from the
// third on, to the one before it.
//
//   wine kestrel-startup-win.exe 10 bare-dialog.exe console-template.exe Kestrel.exe
#include "bench/BenchStats.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Ms;

// The result of one start. ms stays -1 when the program could not be started or showed no window
// within the limit, which wmain treats as a failure.
struct Sample {
    double ms = -1;
    double workingSetMiB = 0;
};

struct Search {
    DWORD pid;
    HWND window = nullptr;
};

// Returns the first visible top-level window owned by pid, or null. EnumWindows calls the lambda
// once per top-level window, and its FALSE stops the walk at the match. The Search travels through
// the LPARAM, so the lambda needs no capture and converts to a plain callback.
HWND ShownWindow(DWORD pid)
{
    Search s{pid};
    EnumWindows(
        [](HWND hwnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner != s->pid || !IsWindowVisible(hwnd))
                return TRUE;
            s->window = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.window;
}

Sample StartOnce(const std::wstring& program)
{
    Sample sample;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Quoted so that a program path with blanks stays one command-line word.
    std::wstring command = L"\"" + program + L"\"";
    // Taken before CreateProcessW, so process creation counts in the time.
    const auto t0 = Clock::now();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return sample;
    HWND window = nullptr;
    // Polls about once a millisecond and gives up after 20 s; the time is taken at the first poll
    // that finds the window.
    while (!window && Ms(Clock::now() - t0) < 20000) {
        window = ShownWindow(pi.dwProcessId);
        if (!window)
            Sleep(1);
    }
    if (window) {
        sample.ms = Ms(Clock::now() - t0);
        // The working set is read a second after the window appeared, so it covers the program
        // once settled rather than at first paint.
        Sleep(1000);
        PROCESS_MEMORY_COUNTERS mem{};
        mem.cb = sizeof mem;
        if (GetProcessMemoryInfo(pi.hProcess, &mem, sizeof mem))
            sample.workingSetMiB = static_cast<double>(mem.WorkingSetSize) / (1024.0 * 1024.0);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    // The program gets 5 s to close on WM_CLOSE, or to exit on its own when no window came, before
    // it is killed.
    if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return sample;
}

}  // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrel-startup-win RUNS PROGRAM...\n");
        return 2;
    }
    // A run count that does not parse gives _wtoi's 0, which is raised to one round.
    const int runs = std::max(1, _wtoi(argv[1]));
    const std::vector<std::wstring> programs(argv + 2, argv + argc);
    std::vector<std::vector<double>> ms(programs.size()), ws(programs.size());
    // round runs from 0 to runs inclusive, with round 0 as the warm-up, so 10 gives eleven starts
    // of each program and ten kept.
    for (int round = 0; round <= runs; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Sample s = StartOnce(programs[i]);
            // One failed start ends the whole benchmark, so every kept list has exactly runs
            // entries.
            if (s.ms < 0) {
                std::fprintf(stderr, "kestrel-startup-win: %ls showed no window\n", programs[i].c_str());
                return 1;
            }
            if (round == 0)
                continue;  // warm-up
            ms[i].push_back(s.ms);
            ws[i].push_back(s.workingSetMiB);
        }
    }
    std::printf("%d rounds, alternating, after one warm-up round; medians\n", runs);
    std::vector<double> t, w;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        t.push_back(bench::Summarise(ms[i]).median);
        w.push_back(bench::Summarise(ws[i]).median);
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        // Only the file name is printed. find_last_of gives npos when there is no separator, and
        // npos + 1 wraps to 0, keeping the whole text; dir\Kestrel.exe prints as Kestrel.exe.
        std::printf("%-22ls to a shown window %7.1f ms (%.2fx)  working set %5.1f MiB (%.2fx)",
                    programs[i].substr(programs[i].find_last_of(L"\\/") + 1).c_str(), t[i], t[i] / t[0], w[i],
                    w[i] / w[0]);
        // The comparison with the previous program starts at the third, since for the second it
        // equals the ratio to the first.
        if (i >= 2)
            std::printf("  over the one before: %+.1f ms (%.2fx), %+.1f MiB (%.2fx)", t[i] - t[i - 1],
                        t[i] / t[i - 1], w[i] - w[i - 1], w[i] / w[i - 1]);
        std::printf("\n");
    }
    return 0;
}
