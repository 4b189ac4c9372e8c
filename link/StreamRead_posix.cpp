// Reads for a master on Linux: they return as soon as bytes are in, with a
// deadline the caller chooses, so that a frame's end can be told by its
// length or by the silence after it rather than by a fixed wait.
#include "link/StreamRead_posix.h"

#include "link/LinkDetail.h"
#include "link/LinkUtil.h"
#include "link/SerialPort_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <unistd.h>

namespace posix_link {

namespace {

using Clock = std::chrono::steady_clock;

// 1 once `fd` has something to read (or its far end went away, which the
// read then tells), 0 at the deadline, -1 with the reason on failure.
int WaitReadable(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (r > 0)
            return 1;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return Fail(-1, LinkFailure::TransferFailed, errno);
    }
}

}  // namespace

int ReadSome(int fd, void* buffer, int size, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (const int ready = WaitReadable(fd, deadline); ready <= 0)
            return ready;
        const ssize_t n = read(fd, buffer, static_cast<std::size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return Fail(-1, LinkFailure::HungUp);
        if (errno == EINTR || errno == EAGAIN)
            continue;  // woken without bytes: wait out the rest
        const int error = errno;
        const bool gone = error == EIO || error == ECONNRESET;
        return Fail(-1, gone ? LinkFailure::HungUp : LinkFailure::TransferFailed, error);
    }
}

}  // namespace posix_link

int ComReadSome(void* buffer, int size, int timeoutMs)
{
    if (RefuseTransfer(posix_link::g_hComPort >= 0, buffer, size) != 0)
        return -1;
    if (size == 0)
        return 0;
    return posix_link::ReadSome(posix_link::g_hComPort, buffer, size, timeoutMs);
}
