// What the POSIX sources of the serial link share: the held port, the
// exclusive open the port list's probe also uses, and the release of the
// port and its lock at every end of the process.
#pragma once

#include <csignal>

namespace posix_link {

// The held serial port, -1 when none. Also read by the end-of-process
// release in a signal handler, hence the type.
extern volatile sig_atomic_t g_hComPort;

constexpr const char* kDevDir = "/dev/";

// Opens a tty for reading and writing so that nobody else can open it while
// we hold it; -1 with the reason recorded on failure. (SerialPort_posix.cpp)
int OpenExclusive(const char* path);
// Releases a descriptor that OpenExclusive returned; close()'s result.
int CloseExclusive(int fd);

// Keeps the line settings `fd` has now, to be put back when the port is
// released, as other serial programs leave a line as they found it.
// (PortRelease_posix.cpp)
void KeepLineToRestore(int fd);

// Takes the lock file of `path` for the port about to be opened: false when
// another running process holds it. (PortRelease_posix.cpp)
bool LockPort(const char* path);
void UnlockPort();
// Lets go of the held port and its lock, the line's settings put back as
// they were found at open; close()'s result, 0 when nothing
// was held.
int ReleasePort(bool purge);
// Once, at the first open: the port and its lock are released at the
// process's normal end and at the catchable ends (SIGTERM, SIGINT, SIGHUP).
void ReleaseAtEnd();

}  // namespace posix_link
