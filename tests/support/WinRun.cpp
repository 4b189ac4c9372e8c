/*
 * Starts a program through the Windows API with its standard handles redirected to files named
 * after this process, in the temporary folder or the chosen one. It waits up to the timeout,
 * terminates the program with code 999 if the timeout passes, and reads the output files back
 * after closing the handles. WinePath maps a Unix path onto Wine's Z: drive.
 */
#include "tests/support/WinRun.h"

#include "tests/support/FileText.h"

#include <windows.h>

#include <fstream>

namespace testsupport {

namespace {

HANDLE Inheritable(const std::string& path, bool forWriting)
{
    // The handle is marked inheritable because CreateProcessA is called with handle inheritance
    // on.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // CREATE_ALWAYS truncates an output file left by an earlier run.
    return CreateFileA(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &sa,
                       forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string TempFolder()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

}  // namespace

std::string WinePath(const std::string& unixPath)
{
    // "/home/b/x" becomes "Z:\home\b\x".
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

WinRunResult RunProgram(const std::string& program, const std::string& args, const WinRunOptions& options)
{
    // Named after this process: test programs that ctest runs side by side
    // share the temporary folder.
    std::string base = options.folder.empty() ? TempFolder() : options.folder + "\\";
    // Every run in one process uses the same names, so each run overwrites the files of the one
    // before it.
    base += "run-" + std::to_string(GetCurrentProcessId());
    const std::string inPath = base + ".in", outPath = base + ".out", errPath = base + ".err";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    if (options.input) {
        std::ofstream(inPath, std::ios::binary) << *options.input;
        si.hStdInput = Inheritable(inPath, false);
    } else {
        // Without input the program shares the test's own standard input.
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    si.hStdOutput = Inheritable(outPath, true);
    // Both handles can be the same one; that is why standard error is closed only when it is
    // separate.
    si.hStdError = options.errorsWithOutput ? si.hStdOutput : Inheritable(errPath, true);
    // Only the program path is quoted; `args` is passed exactly as given.
    std::string command = "\"" + program + "\" " + args;
    PROCESS_INFORMATION pi{};
    WinRunResult run;
    // If the start fails, exit stays at its default of 999 and out is read from the empty file
    // already created.
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // After a timeout, exit keeps its default of 999, which matches the code given to
        // TerminateProcess.
        if (WaitForSingleObject(pi.hProcess, options.timeoutMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &run.exit);
        else
            TerminateProcess(pi.hProcess, 999);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (options.input)
        CloseHandle(si.hStdInput);
    CloseHandle(si.hStdOutput);
    if (!options.errorsWithOutput)
        CloseHandle(si.hStdError);
    // The files are read after every handle is closed, so all that was written is there.
    run.out = FileText(outPath);
    if (!options.errorsWithOutput)
        run.err = FileText(errPath);
    return run;
}

}  // namespace testsupport
