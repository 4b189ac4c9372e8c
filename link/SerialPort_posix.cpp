// The serial port's line I/O on Linux: exclusive open, termios settings and
// raw transfers. Total time-outs are kept here and enforced with ppoll()
// against a monotonic deadline; the descriptor stays non-blocking throughout.
#include "link/LinkUtil.h"

#include "link/LinkBaud.h"
#include "link/LinkDetail.h"
#include "link/SerialPort_posix.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace posix_link {

volatile sig_atomic_t g_hComPort = -1;

// Releases a descriptor that OpenExclusive returned. TIOCEXCL outlives our
// descriptor while someone else (socat, for one) keeps the tty open, and
// would then lock out a later non-root open: clear it first.
int CloseExclusive(int fd)
{
    ioctl(fd, TIOCNXCL);
    return close(fd);  // also drops the flock
}

namespace {

// What an open, flock() or TIOCEXCL that failed with `error` says of the port.
LinkFailure OpenFailure(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return LinkFailure::PortMissing;
    case EACCES:
    case EPERM: return LinkFailure::NoPermission;
    case EBUSY:
    case EWOULDBLOCK: return LinkFailure::PortBusy;
    case ENOTTY:
    case EISDIR: return LinkFailure::NotAPort;
    default: return LinkFailure::OpenFailed;
    }
}

// Closes `fd` after a failed step of the open, recording that step's errno.
int FailOpen(int fd)
{
    const int error = errno;
    close(fd);
    return Fail(-1, OpenFailure(error), error);
}

}  // namespace

// Opens a tty for reading and writing so that nobody else can open it while
// we hold it. flock() is honoured by root and also conflicts with a second
// open in this same process; TIOCEXCL keeps out other non-root programs.
// The descriptor stays O_NONBLOCK: waits are done with ppoll(). -1 on failure.
int OpenExclusive(const char* path)
{
    if (path == nullptr || *path == '\0')
        return Fail(-1, path == nullptr ? LinkFailure::BadArgument : LinkFailure::BadPortName);
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(-1, OpenFailure(errno), errno);
    // Lock the open file itself: a symlink (socat's link=) resolves to the
    // same tty as its target, so both names share one lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return FailOpen(fd);
    // TIOCEXCL fails with ENOTTY on anything that is not a terminal: that is
    // not a serial port either.
    if (ioctl(fd, TIOCEXCL) != 0)
        return FailOpen(fd);
    return fd;
}

}  // namespace posix_link

using namespace posix_link;

namespace {

using Clock = std::chrono::steady_clock;

struct BaudEntry {
    int baud;
    speed_t code;
};

constexpr BaudEntry kStandardBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool StandardBaud(int baud, speed_t* code)
{
    for (const BaudEntry& e : kStandardBauds) {
        if (e.baud == baud) {
            *code = e.code;
            return true;
        }
    }
    return false;
}
// The settings a raw line takes over from the port; everything else (CRTSCTS
// among them) stays as the port reports it.
constexpr tcflag_t kRawIflag =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK;
constexpr tcflag_t kRawOflag = OPOST | ONLCR | OCRNL;
constexpr tcflag_t kRawLflag = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kRawCflag = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CLOCAL | CREAD;

// Raw 8-bit line: a tty's defaults would alter binary frames (CR/LF
// translation, XON/XOFF eating 0x11 and 0x13, echo, line editing).
void MakeRawLine(termios* t, int parity)
{
    t->c_iflag &= ~kRawIflag;
    t->c_oflag &= ~kRawOflag;
    t->c_lflag &= ~kRawLflag;
    t->c_cflag &= ~kRawCflag;
    t->c_cflag |= CS8 | CLOCAL | CREAD;
    if (parity == link_cfg::kParityOdd)
        t->c_cflag |= PARENB | PARODD;
    if (parity == link_cfg::kParityEven)
        t->c_cflag |= PARENB;
    // VMIN 1 keeps a read with no data at EAGAIN, so a read of 0 means hang-up.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

// A driver may accept tcsetattr() and quietly drop what it cannot do (a
// pseudo-terminal drops parity): compare what we asked for with what it kept.
// None when all of it was kept, else the first setting that was not.
LinkFailure SettingNotKept(const termios& want, const termios& got)
{
    const auto differs = [&](tcflag_t termios::*field, tcflag_t mask) {
        return (want.*field & mask) != (got.*field & mask);
    };
    if (differs(&termios::c_cflag, PARENB | PARODD | CMSPAR))
        return LinkFailure::ParityNotKept;
    if (differs(&termios::c_cflag, CSIZE))
        return LinkFailure::DataBitsNotKept;
    if (differs(&termios::c_cflag, CSTOPB))
        return LinkFailure::StopBitsNotKept;
    if (differs(&termios::c_iflag, kRawIflag) || differs(&termios::c_oflag, kRawOflag)
        || differs(&termios::c_lflag, kRawLflag) || differs(&termios::c_cflag, kRawCflag)
        || want.c_cc[VMIN] != got.c_cc[VMIN] || want.c_cc[VTIME] != got.c_cc[VTIME]) {
        return LinkFailure::RawLineNotKept;
    }
    return LinkFailure::None;
}

// Rate, 8 data bits, one stop bit, parity and a raw line. false when the
// device refuses any of it.
bool ConfigureLine(int fd, int baud, int parity)
{
    if (baud <= 0)
        return Fail(false, LinkFailure::BadBaud);
    if (parity != link_cfg::kParityNone && parity != link_cfg::kParityOdd
        && parity != link_cfg::kParityEven) {
        return Fail(false, LinkFailure::BadParity);
    }
    termios want{};
    if (tcgetattr(fd, &want) != 0)
        return Fail(false, LinkFailure::SettingRefused, errno);
    MakeRawLine(&want, parity);
    speed_t code = 0;
    const bool standard = StandardBaud(baud, &code);
    if (standard && (cfsetispeed(&want, code) != 0 || cfsetospeed(&want, code) != 0))
        return Fail(false, LinkFailure::SettingRefused, errno);
    if (tcsetattr(fd, TCSANOW, &want) != 0)
        return Fail(false, LinkFailure::SettingRefused, errno);
    if (!standard && !SetArbitraryBaud(fd, baud))
        return Fail(false, LinkFailure::SettingRefused, errno);

    termios got{};
    if (tcgetattr(fd, &got) != 0)
        return Fail(false, LinkFailure::SettingRefused, errno);
    if (const LinkFailure lost = SettingNotKept(want, got); lost != LinkFailure::None)
        return Fail(false, lost);
    if (ReadBaud(fd) != baud)
        return Fail(false, LinkFailure::BaudNotKept);
    return true;
}

// Time left until `deadline` as a timespec for ppoll(); false when none is left.
bool Remaining(Clock::time_point deadline, timespec* ts)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    ts->tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts->tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (ts->tv_sec == 0 && ts->tv_nsec == 0)
        ts->tv_nsec = 1;
    return true;
}

Clock::time_point Deadline(int len, int multiplierMs, int constantMs)
{
    return Clock::now()
           + std::chrono::milliseconds(static_cast<std::int64_t>(len) * multiplierMs + constantMs);
}

// What a transfer that stopped early reports: the bytes moved so far, or -1
// when none moved (the line hung up or the platform refused). Either way the
// reason is kept: `reason` with `error`, EIO being a tty's hang-up.
int PartialOrFailure(int done, LinkFailure reason, int error = 0)
{
    if (reason == LinkFailure::TransferFailed && error == EIO)
        reason = LinkFailure::HungUp;
    SetLinkFailure(reason, error);
    return done > 0 ? done : -1;
}

// Moves `len` bytes on the held port, `step(done)` being one read() or
// write() from offset `done`, waiting in ppoll() for `event` whenever the
// descriptor has nothing to give or no room. Ends when all moved, at the
// deadline (the count so far) or when the line fails (PartialOrFailure).
template <class Step>
int Transfer(int len, Clock::time_point deadline, short event, Step step)
{
    int done = 0;
    while (done < len) {
        const ssize_t n = step(done);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n == 0 && event == POLLIN)
            return PartialOrFailure(done, LinkFailure::HungUp);  // end of file
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return PartialOrFailure(done, LinkFailure::TransferFailed, errno);
        timespec ts{};
        if (!Remaining(deadline, &ts))
            break;
        pollfd p{g_hComPort, event, 0};
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno != EINTR)
            return PartialOrFailure(done, LinkFailure::TransferFailed, errno);
        // A hang-up without the awaited event: nothing more will move.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & event)) {
            return PartialOrFailure(done, LinkFailure::HungUp);
        }
    }
    // Only a write that ends short has failed at something; a short read is
    // the read time-out doing its work.
    if (done < len && event == POLLOUT)
        SetLinkFailure(LinkFailure::WriteTimedOut);
    return done;
}

}  // namespace

int OpenComPort(const char* path, int baud, int parity)
{
    ClearLinkFailure();
    ReleasePort(false);  // no purge when reopening
    ReleaseAtEnd();
    if (path == nullptr)
        return Fail(0, LinkFailure::BadArgument);
    if (!LockPort(path))
        return 0;
    const int fd = OpenExclusive(path);
    if (fd < 0) {
        UnlockPort();
        return 0;
    }
    g_hComPort = fd;
    KeepLineToRestore(fd);

    // Time-outs: link_cfg's totals, applied by ComRead/ComWrite themselves.

    if (!ConfigureLine(fd, baud, parity)) {
        ReleasePort(false);
        return 0;
    }

    // Queue sizes: Linux has no driver queue sizes to set; the kernel's tty
    // buffer (64 KiB of flip buffers) stands in for the input queue.

    tcflush(fd, TCIOFLUSH);
    return 1;
}

int CloseComPort()
{
    ClearLinkFailure();
    if (g_hComPort < 0)
        return Fail(0, LinkFailure::NoPortHeld);
    if (ReleasePort(true) != 0)
        return Fail(0, LinkFailure::CloseFailed, errno);
    return 1;
}

bool IsComPortOpen() { return g_hComPort >= 0; }

int ComWrite(const void* data, int len)
{
    if (RefuseTransfer(g_hComPort >= 0, data, len) != 0)
        return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto deadline = Deadline(len, link_cfg::kWriteTotalMultiplierMs, link_cfg::kWriteTotalConstantMs);
    return Transfer(len, deadline, POLLOUT, [&](int done) {
        return write(g_hComPort, bytes + done, static_cast<std::size_t>(len - done));
    });
}

// A hang-up of the far end (a pseudo-terminal whose master went away, a USB
// adapter pulled out) ends the read at once rather than spinning until the
// deadline: it returns what arrived, or -1 when nothing did.
int ComRead(void* buffer, int size)
{
    if (RefuseTransfer(g_hComPort >= 0, buffer, size) != 0)
        return -1;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const auto deadline = Deadline(size, link_cfg::kReadTotalMultiplierMs, link_cfg::kReadTotalConstantMs);
    return Transfer(size, deadline, POLLIN, [&](int done) {
        return read(g_hComPort, bytes + done, static_cast<std::size_t>(size - done));
    });
}
