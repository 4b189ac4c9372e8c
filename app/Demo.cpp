/*
 * Runs the simulator as a child process and turns it into a port the console can pick. Start()
 * chains four steps: make the link's folder private, spawn the simulator with its stdout and
 * stderr on one pipe, wait until that output shows the ready marker, then resolve the link to its
 * "pts/<n>" name. Any failed step ends in Stop(). Meanwhile a Forward() thread copies the output
 * to the log and to a bounded buffer, under the mutex shared with Output() and Ready(). Stop()
 * ends the child, wakes and joins that thread, then closes the pipes. A global name, set by
 * ListSimulatedPort(), puts the simulated port first in the console's list.
 */
#include "app/Demo.h"

#include "link/LinkUtil.h"
#include "proc/Descriptor.h"
#include "ui/DlgModbus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace demo {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSimulatorName = "kestrel-sim";
constexpr const char* kLinkFolderPrefix = "kestrel-demo-";
constexpr const char* kLinkName = "ttySIM0";
// kestrel-sim prints this once its end of the pair is open.
constexpr const char* kReadyMarker = "kestrel-sim: slave ";
constexpr const char* kPtsPrefix = "/dev/pts/";
constexpr const char* kDevPrefix = "/dev/";
constexpr std::size_t kChunkBytes = 4096;

std::string g_simulatedPort;

// The folder holding the link: made private to us, or already ours and
// private; someone else's folder (or a symlink) could redirect the link.
bool PrepareLinkFolder(const std::string& folder, std::string* why)
{
    // Success here means the folder was just created with mode 0700. An existing one falls through
    // to the ownership checks.
    if (mkdir(folder.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST) {
        *why = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat() does not follow links, so a symlink at this path fails S_ISDIR and is refused rather
    // than followed.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()
        || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = folder + " is not a private folder of this user; remove it and try again";
        return false;
    }
    return true;
}

}  // namespace

std::string SimulatorPath()
{
    std::error_code ec;
    // This resolves the running binary's own path. If that fails, or no executable simulator sits
    // beside it, the build's path is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / kSimulatorName;
        if (access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    return KESTREL_SIM_BUILD_PATH;
}

std::string LinkPath()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is absolute. For uid 1000 with no TMPDIR this gives
    // /tmp/kestrel-demo-1000/ttySIM0.
    const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return base + "/" + kLinkFolderPrefix + std::to_string(getuid()) + "/" + kLinkName;
}

SimulatedModule::SimulatedModule(std::string linkPath, int logFd)
    : m_linkPath(std::move(linkPath)),
      m_logFd(logFd)
{}

SimulatedModule::~SimulatedModule() { Stop(); }

std::string SimulatedModule::Output() const
{
    std::lock_guard lock(m_mutex);
    return m_output;
}

bool SimulatedModule::Ready() const
{
    std::lock_guard lock(m_mutex);
    return m_ready;
}

bool SimulatedModule::Fail(std::string* error, const std::string& why)
{
    Stop();
    if (error)
        *error = why;
    return false;
}

bool SimulatedModule::Start(std::string* error)
{
    // A simulator that is already running makes Start() return true without doing anything.
    if (m_simulator.Pid() > 0)
        return true;
    std::string why;
    // Each step runs only if the previous one succeeded. Fail() then tears down whatever part was
    // started.
    if (!PrepareLinkFolder(fs::path(m_linkPath).parent_path().string(), &why) || !StartSimulator(&why)
        || !AwaitReady(&why) || !TakePortName(&why))
        return Fail(error, why);
    return true;
}

bool SimulatedModule::StartSimulator(std::string* why)
{
    int out[2];
    int wake[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // This is stored at once so that Stop() closes it, even when a later step fails.
    m_outRead = out[0];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        close(out[1]);
        *why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];

    // SIGTERM lets the simulator stop its socat, which removes the links.
    ChildProcess::Options options;
    options.stdoutFd = out[1];
    options.stderrFd = out[1];
    options.stopGrace = std::chrono::milliseconds(kStopGraceMs);
    const bool started = m_simulator.Start({SimulatorPath(), "--link", m_linkPath}, options, why);
    // The parent drops its copy of the write end. Otherwise Forward()'s read would never see
    // end-of-file after the simulator exits.
    close(out[1]);
    if (!started)
        return false;
    m_forward = std::thread([this] { Forward(); });
    return true;
}

bool SimulatedModule::AwaitReady(std::string* why)
{
    // Forward() sets the flag polled here when the marker arrives.
    if (m_simulator.WaitUntil([this] { return Ready(); }, std::chrono::milliseconds(kReadyTimeoutMs)))
        return true;
    *why = (m_simulator.Running() ? "the simulator did not open its pair in time:\n"
                                  : "the simulator ended at start-up:\n")
           + Output();
    return false;
}

bool SimulatedModule::TakePortName(std::string* why)
{
    // The console opens the pseudo-terminal itself: the link lives outside
    // /dev, where the port list does not look.
    char target[PATH_MAX];
    if (realpath(m_linkPath.c_str(), target) == nullptr
        || std::strncmp(target, kPtsPrefix, std::strlen(kPtsPrefix)) != 0) {
        *why = m_linkPath + " does not lead to a pseudo-terminal";
        return false;
    }
    // Skipping "/dev/" turns "/dev/pts/5" into "pts/5".
    m_portName = target + std::strlen(kDevPrefix);
    return true;
}

void SimulatedModule::Forward()
{
    char chunk[kChunkBytes];
    pollfd fds[2] = {{m_outRead, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    for (;;) {
        // This waits with no time limit. Only output, a wake byte or a poll error ends the wait.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked before reading, so Stop() ends the thread even while output is
        // still pending.
        if (fds[1].revents != 0)
            return;
        const ssize_t n = read(m_outRead, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the simulator and its socat have ended
        if (m_logFd >= 0)
            WriteAll(m_logFd, chunk, static_cast<std::size_t>(n));
        std::lock_guard lock(m_mutex);
        m_output.append(chunk, static_cast<std::size_t>(n));
        // The marker is searched for before trimming, so it cannot be cut away before it is seen.
        if (!m_ready && m_output.find(kReadyMarker) != std::string::npos)
            m_ready = true;
        if (m_output.size() > kKeptOutputBytes)
            m_output.erase(0, m_output.size() - kKeptOutputBytes);
    }
}

void SimulatedModule::Stop()
{
    m_simulator.Stop();
    if (m_forward.joinable()) {
        const char stop = 0;
        // The thread is woken and joined before the descriptors close, so it never polls a closed
        // one.
        WriteAll(m_wakeWrite, &stop, 1);
        m_forward.join();
    }
    for (int* fd : {&m_outRead, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    m_portName.clear();
    std::lock_guard lock(m_mutex);
    // Clearing the flag makes a later Start() wait for a fresh marker.
    m_ready = false;
}

std::vector<std::string> PortCandidates()
{
    std::vector<std::string> names = ListComPortCandidates();
    if (!g_simulatedPort.empty()) {
        // Any copy from the machine's list is removed first, so the name appears once. For
        // example, {"ttyS0","pts/5"} becomes {"pts/5","ttyS0"}.
        names.erase(std::remove(names.begin(), names.end(), g_simulatedPort), names.end());
        names.insert(names.begin(), g_simulatedPort);
    }
    return names;
}

void ListSimulatedPort(const std::string& portName)
{
    g_simulatedPort = portName;
    // Passing null hands the console back its normal list.
    CDlgModbus::SetPortCandidates(portName.empty() ? nullptr : &PortCandidates);
}

}  // namespace demo
