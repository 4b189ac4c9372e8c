// kestrel-cli run as a line would run it: the program with a plan, serial
// numbers typed into its standard input (a pipe, as from a scanner's
// script), its output, standard error and exit status.
//
//   StationProcess run({"run", plan, "-p", pair.PathA(), "--report", folder});
//   run.Type("SN-1\n");
//   run.WaitForOutput("P A S S");
//   run.EndInput();
//   const RunResult r = run.Wait();
#pragma once

#include "proc/ChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

namespace stationtest {

struct RunResult {
    int exit = -1;  // -1 when it did not end by itself
    std::string out;
    std::string err;
};

class StationProcess {
public:
    explicit StationProcess(const std::vector<std::string>& args);
    ~StationProcess();
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    void Type(const std::string& text);
    void EndInput();
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    void Interrupt();  // Ctrl+C
    RunResult Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(30000));
    std::string Out() const;

private:
    ChildProcess m_process;
    std::string m_folder;
    int m_input = -1;
};

// The same program at an operator's terminal: its input and output on a
// pseudo-terminal of its own, as when someone types at it.
class StationTerminal {
public:
    explicit StationTerminal(const std::vector<std::string>& args);
    ~StationTerminal();
    StationTerminal(const StationTerminal&) = delete;
    StationTerminal& operator=(const StationTerminal&) = delete;

    void Type(const std::string& text);
    // Waits until `text` has been shown since the last wait that found its text.
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    RunResult Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

private:
    void ReadSome(int timeoutMs);

    int m_terminal = -1;
    pid_t m_pid = -1;
    std::string m_out;
    std::size_t m_seen = 0;
};

// The whole run: `input` typed, the input ended, the program's end awaited.
RunResult RunStation(const std::vector<std::string>& args, const std::string& input);

}  // namespace stationtest
