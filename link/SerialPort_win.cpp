// The serial port's line I/O on Windows: Win32 serial communications. The
// driver enforces the total time-outs (COMMTIMEOUTS) here.
#include "link/LinkUtil.h"

#include "link/LinkDetail.h"
#include "link/SerialPort_win.h"

#include <windows.h>

using namespace win_link;

namespace {

HANDLE g_hComPort = nullptr;  // the held serial port, null when none

constexpr DWORD kInQueueBytes = 102400;
constexpr DWORD kOutQueueBytes = 512;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// What a CreateFileA of a port that failed with `error` says of it. Windows
// answers a port that another handle holds with access denied.
LinkFailure OpenFailure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return LinkFailure::PortMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return LinkFailure::PortBusy;
    case ERROR_INVALID_NAME: return LinkFailure::BadPortName;
    default: return LinkFailure::OpenFailed;
    }
}

}  // namespace

HANDLE win_link::OpenExclusive(const char* path)
{
    const HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        SetLinkFailure(OpenFailure(error), static_cast<int>(error));
    }
    return h;
}

namespace {

bool KnownParity(int parity)
{
    return parity == link_cfg::kParityNone || parity == link_cfg::kParityOdd
           || parity == link_cfg::kParityEven;
}

BYTE ParityCode(int parity)
{
    if (parity == link_cfg::kParityOdd)
        return ODDPARITY;
    if (parity == link_cfg::kParityEven)
        return EVENPARITY;
    return NOPARITY;
}

void Release()
{
    CloseHandle(g_hComPort);
    g_hComPort = nullptr;
}

}  // namespace

int OpenComPort(const char* path, int baud, int parity)
{
    ClearLinkFailure();
    if (g_hComPort != nullptr)
        Release();  // no purge when reopening
    if (path == nullptr)
        return Fail(0, LinkFailure::BadArgument);
    HANDLE h = OpenExclusive(path);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    g_hComPort = h;

    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = link_cfg::kReadTotalMultiplierMs;
    timeouts.ReadTotalTimeoutConstant = link_cfg::kReadTotalConstantMs;
    timeouts.WriteTotalTimeoutMultiplier = link_cfg::kWriteTotalMultiplierMs;
    timeouts.WriteTotalTimeoutConstant = link_cfg::kWriteTotalConstantMs;
    SetCommTimeouts(h, &timeouts);

    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = ParityCode(parity);
    dcb.StopBits = ONESTOPBIT;
    // Codes beyond even (mark, space) are not ours to pass on: refused as on Linux.
    if (baud <= 0 || !KnownParity(parity)) {
        Release();
        return Fail(0, baud <= 0 ? LinkFailure::BadBaud : LinkFailure::BadParity);
    }
    if (!SetCommState(h, &dcb)) {
        const int error = LastError();
        Release();
        return Fail(0, LinkFailure::SettingRefused, error);
    }
    if (!SetupComm(h, kInQueueBytes, kOutQueueBytes)) {
        const int error = LastError();
        Release();
        return Fail(0, LinkFailure::QueueRefused, error);
    }
    PurgeComm(h, kPurgeAll);
    return 1;
}

int CloseComPort()
{
    ClearLinkFailure();
    if (g_hComPort == nullptr)
        return Fail(0, LinkFailure::NoPortHeld);
    PurgeComm(g_hComPort, kPurgeAll);
    const BOOL rc = CloseHandle(g_hComPort);
    g_hComPort = nullptr;
    return rc ? 1 : Fail(0, LinkFailure::CloseFailed, LastError());
}

bool IsComPortOpen() { return g_hComPort != nullptr; }

int ComWrite(const void* data, int len)
{
    if (RefuseTransfer(g_hComPort != nullptr, data, len) != 0)
        return -1;
    DWORD written = 0;
    if (!WriteFile(g_hComPort, data, static_cast<DWORD>(len), &written, nullptr))
        return Fail(-1, LinkFailure::TransferFailed, LastError());
    if (static_cast<int>(written) < len)
        SetLinkFailure(LinkFailure::WriteTimedOut);
    return static_cast<int>(written);
}

int ComRead(void* buffer, int size)
{
    if (RefuseTransfer(g_hComPort != nullptr, buffer, size) != 0)
        return -1;
    DWORD got = 0;
    if (!ReadFile(g_hComPort, buffer, static_cast<DWORD>(size), &got, nullptr))
        return Fail(-1, LinkFailure::TransferFailed, LastError());
    return static_cast<int>(got);
}

namespace {

// One ReadFile under the given read time-outs (the write time-outs kept).
bool ReadUnder(const COMMTIMEOUTS& base, DWORD interval, DWORD constant, void* into, int size, DWORD* got)
{
    COMMTIMEOUTS t = base;
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = constant;
    *got = 0;
    return SetCommTimeouts(g_hComPort, &t)
           && ReadFile(g_hComPort, into, static_cast<DWORD>(size), got, nullptr);
}

}  // namespace

// Three reads, as the driver's time-outs allow (and Wine's follow): what is
// there already, without waiting (interval MAXDWORD, no total); else one
// byte, waiting up to the time-out; then what came with it. The console's
// time-outs are put back after.
int ComReadSome(void* buffer, int size, int timeoutMs)
{
    if (RefuseTransfer(g_hComPort != nullptr, buffer, size) != 0)
        return -1;
    if (size == 0)
        return 0;
    COMMTIMEOUTS saved = {};
    GetCommTimeouts(g_hComPort, &saved);
    auto* bytes = static_cast<BYTE*>(buffer);
    DWORD got = 0;
    bool ok = ReadUnder(saved, MAXDWORD, 0, bytes, size, &got);
    if (ok && got == 0 && timeoutMs > 0) {
        ok = ReadUnder(saved, 0, static_cast<DWORD>(timeoutMs), bytes, 1, &got);
        DWORD more = 0;
        if (ok && got == 1 && size > 1) {
            ok = ReadUnder(saved, MAXDWORD, 0, bytes + 1, size - 1, &more);
            got += more;
        }
    }
    const int error = LastError();
    SetCommTimeouts(g_hComPort, &saved);
    if (!ok)
        return Fail(-1, LinkFailure::TransferFailed, error);
    return static_cast<int>(got);
}
