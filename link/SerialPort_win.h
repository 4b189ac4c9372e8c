// What the Windows sources of the serial link share: the exclusive open that
// both the port and the port list's probe use.
#pragma once

#include <windows.h>

namespace win_link {

// Read and write, exclusive (share mode 0), synchronous; INVALID_HANDLE_VALUE
// with the reason recorded on failure.
HANDLE OpenExclusive(const char* path);

inline int LastError() { return static_cast<int>(GetLastError()); }

}  // namespace win_link
