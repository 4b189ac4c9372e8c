// Which serial ports this machine has, on Windows: COM1 to COM29, and the
// probe that tells whether one can be opened now.
#include "link/LinkUtil.h"

#include "link/LinkDetail.h"
#include "link/SerialPort_win.h"

#include <windows.h>

using namespace win_link;

namespace {

constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 29;

}  // namespace

std::vector<std::string> ListComPortCandidates()
{
    std::vector<std::string> names;
    for (int n = kFirstComPort; n <= kLastComPort; ++n)
        names.push_back("COM" + std::to_string(n));
    return names;
}

std::string ComPortPath(const std::string& name) { return "\\\\.\\" + name; }

int ProbeComPort(const std::string& name)
{
    ClearLinkFailure();
    HANDLE h = OpenExclusive(ComPortPath(name).c_str());
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(h);
    return 1;
}

int ProbeComPort(int n) { return ProbeComPort("COM" + std::to_string(n)); }
