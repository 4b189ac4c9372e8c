/*
 * Runs kestrel-cli as a child process for tests, in one of two ways. StationProcess feeds standard
 * input through a named pipe in a folder of its own under /tmp and sends standard output and
 * standard error to files there, which are read back whenever asked. StationTerminal gives the
 * program a pseudo-terminal from forkpty and collects what it shows in memory, reading it as the
 * test polls. Both end with Wait, which returns the output and the exit status; the status stays
 * -1 when the program did not end by itself. RunStation chains the pipe steps: type, end the
 * input, wait.
 */
#include "tests/station/StationRun.h"

#include "tests/support/FileText.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace stationtest {

using testsupport::FileText;

StationProcess::StationProcess(const std::vector<std::string>& args)
{
    // The process id plus a per-process counter keeps folders apart, both between objects and
    // between test programs run side by side; the second object in process 4100 gets "...-4100-1".
    static std::atomic<int> serial{0};
    m_folder = "/tmp/kestrel-station-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    std::filesystem::create_directories(m_folder);
    const std::string fifo = m_folder + "/input";
    if (mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    const int out = open((m_folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open((m_folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The shell gives the program the pipe as its standard input, then becomes it.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" < '" + fifo + "'", KESTREL_CLI_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const bool started = m_process.Start(argv, {.stdoutFd = out, .stderrFd = err}, &error);
    close(out);
    close(err);
    if (!started)
        throw std::runtime_error("kestrel-cli did not start: " + error);
    // Opening a pipe for writing blocks until a reader opens it, and the shell's redirection is
    // that reader. If the open fails, m_input is -1 and Type then does nothing.
    m_input = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once the shell opens its end
}

StationProcess::~StationProcess()
{
    // The input is closed first so the program sees end of input, then the process is killed, and
    // then the folder goes with the out and err files. Results must therefore be taken through
    // Wait or Out before the object is destroyed.
    EndInput();
    m_process.Kill();
    std::filesystem::remove_all(m_folder);
}

// A program that refuses its plan may end before it reads a line: the write
// then meets EPIPE (not a SIGPIPE that would end the test), and what the
// program did is for the test's own checks.
void StationProcess::Type(const std::string& text)
{
    // As a static local this runs once per process, the first time any Type is called, and from
    // then on SIGPIPE is ignored for the whole test process.
    static const bool ignoring = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignoring;
    if (m_input < 0)
        return;
    // A short write counts as a failure too.
    if (write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
        return;
    // EPIPE means the program closed its end. The input is then closed, so later calls to Type
    // return at once.
    if (errno == EPIPE) {
        EndInput();
        return;
    }
    throw std::runtime_error("the program's input is closed");
}

void StationProcess::EndInput()
{
    if (m_input >= 0)
        close(m_input);
    // Resetting to -1 lets EndInput run more than once: RunStation calls it, and so does the
    // destructor.
    m_input = -1;
}

bool StationProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    // The predicate rereads the whole out file on each call and matches the text anywhere in it,
    // so text shown earlier also counts, unlike StationTerminal's wait.
    return m_process.WaitUntil([&] { return Out().find(text) != std::string::npos; }, limit);
}

void StationProcess::Interrupt()
{
    if (m_process.Pid() > 0)
        kill(m_process.Pid(), SIGINT);
}

RunResult StationProcess::Wait(std::chrono::milliseconds limit)
{
    RunResult r;
    int status = 0;
    // The exit code is taken only for a normal exit. Death by a signal leaves -1, and so does a
    // timeout, after which the process is killed. The output is read in every case.
    if (m_process.WaitForExit(limit, &status) && WIFEXITED(status))
        r.exit = WEXITSTATUS(status);
    else
        m_process.Kill();
    r.out = Out();
    r.err = FileText(m_folder + "/err");
    return r;
}

std::string StationProcess::Out() const { return FileText(m_folder + "/out"); }

StationTerminal::StationTerminal(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{KESTREL_CLI_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // The argument array is built before the fork, so the child only has to call execv or _exit.
    // The parent keeps the terminal's master side in m_terminal.
    m_pid = forkpty(&m_terminal, nullptr, nullptr, nullptr);
    if (m_pid == 0) {
        // An ignored SIGINT would stay ignored across exec, so the default is restored for the
        // program.
        signal(SIGINT, SIG_DFL);
        execv(cargv[0], cargv.data());
        // When exec fails, Wait then reports exit 127.
        _exit(127);
    }
    if (m_pid < 0)
        throw std::runtime_error("forkpty failed");
}

StationTerminal::~StationTerminal()
{
    if (m_pid > 0) {
        // The pid is reaped after SIGKILL so that no zombie is left behind. m_pid is -1 once Wait
        // has already reaped the process.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_terminal >= 0)
        close(m_terminal);
}

void StationTerminal::Type(const std::string& text)
{
    if (write(m_terminal, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the terminal is closed");
}

void StationTerminal::ReadSome(int timeoutMs)
{
    pollfd p{m_terminal, POLLIN, 0};
    // On a timeout or an error nothing is read. Otherwise one read takes at most 4096 bytes.
    if (poll(&p, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    const ssize_t n = read(m_terminal, buffer, sizeof buffer);
    if (n > 0)
        m_out.append(buffer, static_cast<std::size_t>(n));
}

bool StationTerminal::WaitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // The search starts past the last match. With m_out "P A S S\nP A S S", the first wait
        // finds it at 0 and sets m_seen to 7; the second finds it at 8.
        const std::size_t at = m_out.find(text, m_seen);
        if (at != std::string::npos) {
            m_seen = at + text.size();
            return true;
        }
        // Reading in 20 ms slices lets the deadline be checked between reads.
        ReadSome(20);
    }
    return false;
}

RunResult StationTerminal::Wait(std::chrono::milliseconds limit)
{
    RunResult r;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        ReadSome(20);
        // WNOHANG lets the loop keep draining the terminal while the program runs.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
    }
    // One last read without waiting picks up a chunk the program showed just before it ended. On a
    // timeout the program is still running here, and the destructor kills it.
    ReadSome(0);
    r.out = m_out;
    return r;
}

RunResult RunStation(const std::vector<std::string>& args, const std::string& input)
{
    StationProcess run(args);
    run.Type(input);
    run.EndInput();
    return run.Wait();
}

}  // namespace stationtest
