// Which serial ports this machine has, on Windows: COM1 to COM29 for the
// console, the registry's list of every port for a master, and the probe
// that tells whether one can be opened now.
#include "link/LinkUtil.h"

#include "link/LinkDetail.h"
#include "link/SerialPort_win.h"

#include <algorithm>

#include <windows.h>

using namespace win_link;

namespace {

constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 29;
// Each serial port driver names its ports here: value name the device,
// value data the COM name.
constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr DWORD kMaxValueChars = 256;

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

std::vector<std::string> ListSystemSerialPorts()
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;  // no serial port driver has registered a port
    for (DWORD i = 0;; ++i) {
        char valueName[kMaxValueChars];
        DWORD nameLen = kMaxValueChars;
        BYTE data[kMaxValueChars];
        DWORD dataLen = sizeof data - 1;
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key, i, valueName, &nameLen, nullptr, &type, data, &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;  // too long for a COM name, or not a name at all
        data[dataLen] = 0;
        const std::string name(reinterpret_cast<const char*>(data));
        if (!name.empty())
            names.push_back(name);
    }
    RegCloseKey(key);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

int PortLockOwner(const std::string&)
{
    ClearLinkFailure();
    return -1;
}
