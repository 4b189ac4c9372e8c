// The POSIX reads and writes a master's stream calls share, serial port and
// TCP socket alike.
#pragma once

namespace posix_link {

// Waits up to `timeoutMs` for `fd` to have bytes and reads what it has, up
// to `size`: the count, 0 when nothing came in time, -1 with the reason
// recorded on failure (HungUp at end of file, EIO or a reset).
int ReadSome(int fd, void* buffer, int size, int timeoutMs);

}  // namespace posix_link
