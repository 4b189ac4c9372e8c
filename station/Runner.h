// `kestrel-cli run PLAN`: a test plan run for unit after unit, each unit's
// serial number read from the input (a barcode scanner types it), every
// step shown as it runs, a PASS or FAIL line per unit, reports written as
// each unit ends and a summary at the end.
#pragma once

#include "station/Plan.h"

#include <functional>
#include <optional>
#include <string>

namespace station {

// Exit status of a run.
namespace runexit {
constexpr int kAllPassed = 0;
constexpr int kSomeFailed = 1;  // at least one unit failed or was aborted
constexpr int kBadUse = 2;      // a bad plan, a bad option, a report folder that cannot be written
constexpr int kNoLink = 3;      // the port or connection could not be opened
}  // namespace runexit

struct RunOptions {
    std::string planPath;
    std::string reportDir = ".";
    std::optional<long> units;  // at most this many units
    std::string serialPrompt = "serial number (Enter alone or q ends): ";
    bool dryRun = false;
    std::optional<bool> answer;  // for ask steps when the input is not a terminal
    LinkSettings overrides;      // the command line's link options, over the plan's
    std::function<bool()> interrupted = [] { return false; };  // Ctrl+C was pressed
};

int Run(const RunOptions& options);

}  // namespace station
