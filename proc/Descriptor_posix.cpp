/*
 * Calls write() until every byte is out, retrying interruptions and waiting in poll() while a
 * non-blocking descriptor is full.
 */
#include "proc/Descriptor.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

bool WriteAll(int fd, const void* data, std::size_t len)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (len > 0) {
        const ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, -1);
            continue;
        }
        // A write that returns 0 with bytes left would loop forever, so it fails like an error.
        if (n <= 0)
            return false;
        bytes += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}
