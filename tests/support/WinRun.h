// A program run under Wine as a script runs it: standard input from a file
// or the test's own, standard output and error into files that are read
// back once it has ended.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

struct WinRunOptions {
    std::optional<std::string> input;  // standard input's text; none: the test's own
    bool errorsWithOutput = false;     // standard error into the same text as the output
    unsigned long timeoutMs = 20000;   // then the program is ended and the exit is 999
    std::string folder;                // where the files go; empty: the temporary folder
};

struct WinRunResult {
    unsigned long exit = 999;  // the exit code, as GetExitCodeProcess gives it
    std::string out;
    std::string err;
};

// `unixPath`, a path of the build, as Wine shows it on its Z: drive.
std::string WinePath(const std::string& unixPath);
WinRunResult RunProgram(const std::string& program, const std::string& args,
                        const WinRunOptions& options = {});

}  // namespace testsupport
