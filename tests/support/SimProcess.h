// kestrel-sim as the tests run it: a real process with its output in a
// file of the test's own, read back as it grows. The including test target
// defines KESTREL_SIM_EXE, the built simulator's path.
//
//   testsupport::SimProcess sim({"--device", pair.PathB()});
//   ASSERT_TRUE(sim.WaitFor("slave 1 on")) << sim.Log();
#pragma once

#include "proc/ChildProcess.h"
#include "tests/support/FileText.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args)
    {
        m_log =
            "/tmp/kestrel-sim-test-" + std::to_string(getpid()) + "-" + std::to_string(++s_count) + ".log";
        const int fd = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        args.insert(args.begin(), KESTREL_SIM_EXE);
        m_started = fd >= 0 && m_process.Start(args, {.stdoutFd = fd, .stderrFd = fd});
        if (fd >= 0)
            close(fd);
    }
    ~SimProcess()
    {
        Stop();
        std::remove(m_log.c_str());
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Ends it (the module goes silent); its log stays readable.
    void Stop() { m_process.Stop(); }
    std::string Log() const { return FileText(m_log); }
    bool WaitFor(const std::string& text, std::chrono::milliseconds wait = std::chrono::milliseconds(5000))
    {
        return m_started && m_process.WaitUntil([&] { return Log().find(text) != std::string::npos; }, wait);
    }
    // The port it listens on, from its first line ("... on tcp 127.0.0.1:PORT").
    std::string Port()
    {
        if (!WaitFor(" on tcp 127.0.0.1:"))
            return "";
        std::smatch m;
        const std::string log = Log();
        return std::regex_search(log, m, std::regex("127\\.0\\.0\\.1:([0-9]+)")) ? m[1].str() : "";
    }

private:
    static inline int s_count = 0;
    std::string m_log;
    ChildProcess m_process;
    bool m_started = false;
};

}  // namespace testsupport
