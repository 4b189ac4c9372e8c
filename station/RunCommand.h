// The `run` command on kestrel-cli's command line: its options, and the
// global link options read from the same command line as overrides of the
// plan's link.
#pragma once

#include "station/Runner.h"

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace station {

class RunCommand {
public:
    // Adds `run PLAN [--report DIR] [--units N] [--serial-prompt TEXT]
    // [--dry-run] [--answer yes|no]` to the program's command line.
    explicit RunCommand(CLI::App& app);

    // After the command line was read: whether `run` was chosen, and running it.
    bool Chosen() const;
    int Run(std::function<bool()> interrupted);

private:
    CLI::App& m_app;
    CLI::App* m_run = nullptr;
    RunOptions m_options;
    long m_units = 0;
    std::string m_answer;
};

}  // namespace station
