// The commands, run after the command line was read and checked: each
// returns the exit status.
#pragma once

#include "cli/Report.h"
#include "master/Master.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The global options, read.
struct Settings {
    std::optional<master::Endpoint> endpoint;  // none when no link was named
    int addr = 1;
    std::optional<int> timeoutMs;  // none: the reply's wire time + 100 ms
    int retries = 0;
    long count = 1;  // 0: until Ctrl+C
    int intervalMs = 0;
    Mode mode = Mode::Human;
};

// One request and what it carries, repeated --count times.
struct Job {
    std::string command;
    std::string what;
    std::vector<std::uint8_t> request;  // RTU, with its CRC
    std::vector<RegisterValue> writes;  // the values a write sends
    int readFirst = -1;                 // a read's first register
    bool readNames = true;              // reads name their registers (read registers)
};

int RunJob(const Settings& settings, const Job& job);
int RunPorts(Mode mode);
int RunFrames(Mode mode, int addr, bool loop, bool plain, int from, int to, bool crlf);

struct ScanPlan {
    std::vector<int> addrs;
    std::vector<int> bauds;
    std::vector<int> parities;
    bool first = false;
};
int RunScan(const Settings& settings, const ScanPlan& plan);
int RunMonitor(const Settings& settings);

// Ctrl+C: the first ends the run after the current step, the second at once.
void CatchInterrupt();
bool Interrupted();

}  // namespace cli
