/*
 * Gives the master a serial read that returns whatever has arrived within a wait, the system's
 * port list and the pid written in a port's lock file. The read uses the link's shared port
 * descriptor, so the port must already be open through the link.
 */
#include "master/LinkInterim.h"

#include "link/LinkUtil.h"
#include "link/PortLock.h"
#include "link/SerialPort_posix.h"

#include <cstdio>
#include <poll.h>
#include <unistd.h>

int ComReadSome(void* buffer, int size, int timeoutMs)
{
    const int fd = posix_link::g_hComPort;
    if (fd < 0)
        return -1;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    // POLLNVAL means the descriptor is not open, so it counts as a link failure, like a poll
    // error.
    if (r < 0 || (r > 0 && (p.revents & POLLNVAL)))
        return -1;
    if (r == 0)
        return 0;
    const ssize_t n = read(fd, buffer, static_cast<std::size_t>(size));
    return n < 0 ? -1 : static_cast<int>(n);
}

// The link keeps its socket to itself: no TCP stream here yet.
int TcpSend(const void*, int) { return -1; }
int TcpReceiveSome(void*, int, int) { return -1; }

std::vector<std::string> ListSystemSerialPorts() { return ListComPortCandidates(); }

int PortLockOwner(const std::string& path)
{
    std::FILE* f = std::fopen(portlock::PathFor(path).c_str(), "r");
    if (!f)
        return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // A missing, empty or unreadable lock file, or one naming no positive pid, gives -1.
    const int pid = read ? static_cast<int>(portlock::OwnerOf(line)) : -1;
    return pid > 0 ? pid : -1;
}
