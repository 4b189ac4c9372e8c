// Which serial ports this machine has, on Linux: the kernel's serial
// devices and the virtual null-modem links under /dev, and the probe that
// tells whether one can be opened now.
#include "link/LinkUtil.h"

#include "link/LinkDetail.h"
#include "link/PortLock.h"
#include "link/SerialPort_posix.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace posix_link;

namespace {

constexpr const char* kSysTtyDir = "/sys/class/tty/";
constexpr std::string_view kPtsPrefix = "/dev/pts/";

// A ttyS entry that the 8250 driver registered without finding a UART.
bool IsGhostSerialPort(const std::string& name)
{
    if (name.rfind("ttyS", 0) != 0)
        return false;
    const std::string path = kDevDir + name;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;  // cannot tell; the probe decides
    serial_struct info{};
    const bool ghost = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
    close(fd);
    return ghost;
}

// Calls `visit` with the name of each entry of `folder` that does not begin
// with a dot; nothing when the folder cannot be read.
template <class Visit>
void ForEachEntry(const char* folder, Visit visit)
{
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (!name.empty() && name[0] != '.')
            visit(name);
    }
    closedir(dir);
}

// Serial devices as the kernel enumerates them: tty class entries that
// belong to a device with a driver (virtual consoles and ptys have none).
void AddSysfsSerialPorts(std::set<std::string>* names)
{
    ForEachEntry(kSysTtyDir, [names](const std::string& name) {
        const std::string driver = kSysTtyDir + name + "/device/driver";
        struct stat st {};
        if (stat(driver.c_str(), &st) != 0)
            return;
        if (IsGhostSerialPort(name))
            return;
        names->insert(name);
    });
}

bool IsPtsTarget(std::string_view target)
{
    if (target.substr(0, kPtsPrefix.size()) != kPtsPrefix)
        return false;
    const std::string_view number = target.substr(kPtsPrefix.size());
    return !number.empty()
           && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Virtual null-modem ends: symlinks directly under /dev whose own target is
// a pseudo-terminal, as socat's link= makes them. Only the link itself is
// read, so /dev/stdin (-> /proc/self/fd/0) never counts.
void AddPtyLinks(std::set<std::string>* names)
{
    ForEachEntry(kDevDir, [names](const std::string& name) {
        const std::string path = kDevDir + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return;
        if (!IsPtsTarget(std::string_view(target, static_cast<std::size_t>(n))))
            return;
        if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            return;  // dangling
        names->insert(name);
    });
}

}  // namespace

std::vector<std::string> ListComPortCandidates()
{
    std::set<std::string> names;
    AddSysfsSerialPorts(&names);
    AddPtyLinks(&names);
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    return sorted;
}

std::string ComPortPath(const std::string& name) { return kDevDir + name; }

int ProbeComPort(const std::string& name)
{
    ClearLinkFailure();
    // Names are entries directly under /dev, or a pseudo-terminal "pts/<n>"
    // (the demo's simulated module); anything else is no port.
    const bool pts = IsPtsTarget(kDevDir + name);
    if (!pts && (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")) {
        return Fail(0, LinkFailure::BadPortName);
    }
    const std::string path = ComPortPath(name);
    if (portlock::HeldByOther(portlock::PathFor(path)))
        return Fail(0, LinkFailure::PortLocked);
    const int fd = OpenExclusive(path.c_str());
    if (fd < 0)
        return 0;
    CloseExclusive(fd);
    return 1;
}

// COM<n> is ttyS<n-1> here, the numbering Linux compatibility layers (Cygwin,
// WSL) use for the same ports.
int ProbeComPort(int n)
{
    if (n < 1)
        return Fail(0, LinkFailure::BadPortName);
    return ProbeComPort("ttyS" + std::to_string(n - 1));
}

std::vector<std::string> ListSystemSerialPorts() { return ListComPortCandidates(); }

int PortLockOwner(const std::string& path)
{
    ClearLinkFailure();
    const std::string device = path.empty() || path[0] == '/' ? path : ComPortPath(path);
    return static_cast<int>(portlock::LiveOwner(portlock::PathFor(device)));
}
