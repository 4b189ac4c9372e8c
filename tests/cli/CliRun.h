// kestrel-cli run as a script runs it: a process with arguments, its
// standard output, standard error and exit status.
//
//   const CliResult r = RunCli({"read", "volume", "-p", pair.PathA(), "--json"});
//   EXPECT_EQ(r.exit, 0) << r.err;
//   const auto record = nlohmann::json::parse(r.Lines().at(0));
#pragma once

#include "proc/ChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

namespace clitest {

struct CliResult {
    int exit = -1;  // the exit status, -1 when it did not end by itself
    std::string out;
    std::string err;
    std::vector<std::string> Lines() const;  // standard output's lines
};

// Runs the program to its end (killed after `limit`).
CliResult RunCli(const std::vector<std::string>& args,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// A run that goes on until Interrupt(): the monitor, a count of 0.
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    std::string Out() const;
    // Ctrl+C, then the end: what it printed and its exit status.
    CliResult Interrupt();

private:
    ChildProcess m_process;
    std::string m_outPath;
    std::string m_errPath;
};

}  // namespace clitest
