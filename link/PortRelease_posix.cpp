// The lock file of the held port, and the release of port and lock at every
// end of the process: normal end, SIGTERM, SIGINT, SIGHUP.
#include "link/LinkDetail.h"
#include "link/PortLock.h"
#include "link/SerialPort_posix.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Our lock file while g_lockHeld: a plain buffer, as the signal handler reads it.
char g_lockPath[PATH_MAX];
volatile sig_atomic_t g_lockHeld = 0;

// The settings the held port had when it was opened, while g_foundLineKept.
termios g_foundLine;
volatile sig_atomic_t g_foundLineKept = 0;

// tcsetattr is async-signal-safe: the signal handler restores the line too.
void RestoreFoundLine(int fd)
{
    if (!g_foundLineKept)
        return;
    tcsetattr(fd, TCSANOW, &g_foundLine);
    g_foundLineKept = 0;
}

}  // namespace

namespace posix_link {

void KeepLineToRestore(int fd) { g_foundLineKept = tcgetattr(fd, &g_foundLine) == 0 ? 1 : 0; }

// Takes the lock of `path` for the port about to be opened: false when
// another running process holds it. A folder that takes no lock of ours
// leaves the port to the exclusive open alone.
bool LockPort(const char* path)
{
    const std::string lock = portlock::PathFor(path);
    switch (portlock::Acquire(lock)) {
    case portlock::Take::Held: return Fail(false, LinkFailure::PortLocked);
    case portlock::Take::Unwritable: return true;
    case portlock::Take::Taken: break;
    }
    if (lock.size() >= sizeof g_lockPath) {
        unlink(lock.c_str());  // too long to keep for the release at the end
        return true;
    }
    std::memcpy(g_lockPath, lock.c_str(), lock.size() + 1);
    g_lockHeld = 1;
    return true;
}

void UnlockPort()
{
    if (!g_lockHeld)
        return;
    unlink(g_lockPath);
    g_lockHeld = 0;
}

// Lets go of the held port and its lock. The state is cleared only after the
// release, so a signal in between repeats harmless steps rather than skipping
// one. close()'s result, 0 when nothing was held.
int ReleasePort(bool purge)
{
    const int fd = g_hComPort;
    int rc = 0;
    if (fd >= 0) {
        if (purge)
            tcflush(fd, TCIOFLUSH);
        RestoreFoundLine(fd);
        rc = CloseExclusive(fd);
    }
    g_hComPort = -1;
    const int closeError = errno;
    UnlockPort();
    errno = closeError;  // a failed close is reported by its own errno, not the unlink's
    return rc;
}

namespace {

// What the process leaves behind when it ends with the port open: TIOCEXCL
// outlives it on a tty that someone else keeps open (a socat pair, the
// simulator), so no later non-root program could open the port; and a lock
// file would outlive it too. Normal end and the catchable ends release both.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previousAction[std::size(kEndSignals)];

// Only async-signal-safe calls: tcsetattr, ioctl, close, unlink, sigaction, raise.
void ReleaseOnSignal(int sig)
{
    const int saved = errno;
    const int fd = g_hComPort;
    if (fd >= 0) {
        RestoreFoundLine(fd);
        ioctl(fd, TIOCNXCL);
        close(fd);
        g_hComPort = -1;
    }
    if (g_lockHeld) {
        unlink(g_lockPath);
        g_lockHeld = 0;
    }
    // Then whatever the signal did before we were here: the default ends the
    // process by this signal as soon as the handler returns.
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        if (kEndSignals[i] == sig)
            sigaction(sig, &g_previousAction[i], nullptr);
    }
    raise(sig);
    errno = saved;
}

// Once, at the first open; a signal the process ignores stays ignored.
}  // namespace

void ReleaseAtEnd()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        struct sigaction current {};
        if (sigaction(kEndSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        g_previousAction[i] = current;
        struct sigaction ours {};
        ours.sa_handler = ReleaseOnSignal;
        sigemptyset(&ours.sa_mask);
        for (int other : kEndSignals)
            sigaddset(&ours.sa_mask, other);
        sigaction(kEndSignals[i], &ours, nullptr);
    }
    static struct AtExit {
        ~AtExit() { ReleasePort(false); }
    } atExit;
}

}  // namespace posix_link
