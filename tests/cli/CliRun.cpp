/*
 * Runs kestrel-cli as a child process with its standard output and standard error sent to scratch
 * files under /tmp, then reads those files back into a CliResult. RunCli waits up to a limit and
 * kills the process if it has not ended, which leaves exit at -1. CliProcess starts a run that
 * keeps going until Interrupt sends SIGINT and waits up to five seconds for it. Both name their
 * files through ScratchPath. RunCli removes its files before returning; CliProcess kills its
 * process and removes its files in its destructor.
 */
#include "tests/cli/CliRun.h"

#include "tests/support/FileText.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {
namespace {

using testsupport::FileText;

std::string ScratchPath(const char* what)
{
    // The process id separates test processes, and the atomic counter separates calls within one
    // process, even concurrent ones. So the first call in process 4242 gets
    // "/tmp/kestrel-cli-test-4242-0.out".
    static std::atomic<int> serial{0};
    return "/tmp/kestrel-cli-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "." + what;
}

int Open(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

std::vector<std::string> Argv(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{KESTREL_CLI_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void Start(ChildProcess& process, const std::vector<std::string>& args, const std::string& out,
           const std::string& err)
{
    const int outFd = Open(out);
    const int errFd = Open(err);
    std::string error;
    const bool started = process.Start(Argv(args), {.stdoutFd = outFd, .stderrFd = errFd}, &error);
    // The parent's copies are closed once Start has returned, whether or not the child started, so
    // a failed start leaks no descriptor.
    close(outFd);
    close(errFd);
    if (!started)
        throw std::runtime_error("kestrel-cli did not start: " + error);
}

// A run that ended by a signal, such as a kill after the limit, gives -1, the same value CliResult
// starts with.
int ExitOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::vector<std::string> CliResult::Lines() const
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

CliResult RunCli(const std::vector<std::string>& args, std::chrono::milliseconds limit)
{
    const std::string out = ScratchPath("out"), err = ScratchPath("err");
    ChildProcess process;
    Start(process, args, out, err);
    CliResult result;
    int status = 0;
    if (process.WaitForExit(limit, &status))
        result.exit = ExitOf(status);
    else
        process.Kill();
    result.out = FileText(out);
    result.err = FileText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return result;
}

CliProcess::CliProcess(const std::vector<std::string>& args)
    : m_outPath(ScratchPath("out")),
      m_errPath(ScratchPath("err"))
{
    Start(m_process, args, m_outPath, m_errPath);
}

CliProcess::~CliProcess()
{
    m_process.Kill();
    std::remove(m_outPath.c_str());
    std::remove(m_errPath.c_str());
}

std::string CliProcess::Out() const { return FileText(m_outPath); }

CliResult CliProcess::Interrupt()
{
    CliResult result;
    // Only a started process is signalled; otherwise the wait runs and the result keeps exit -1.
    if (m_process.Pid() > 0)
        kill(m_process.Pid(), SIGINT);
    int status = 0;
    if (m_process.WaitForExit(std::chrono::milliseconds(5000), &status))
        result.exit = ExitOf(status);
    result.out = FileText(m_outPath);
    result.err = FileText(m_errPath);
    return result;
}

}  // namespace clitest
