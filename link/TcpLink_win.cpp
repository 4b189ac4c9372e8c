// The TCP client connection on Windows, over WinSock.
#include "link/LinkUtil.h"

#include "link/LinkDetail.h"

#include <cstring>

#include <winsock2.h>
#include <windows.h>

namespace {

SOCKET g_hSocket = INVALID_SOCKET;  // socket of the latest TCP attempt
bool g_connected = false;           // whether that attempt succeeded

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

// What a connect that failed with WinSock's `error` says.
bool ConnectFailed(int error)
{
    switch (error) {
    case WSAECONNREFUSED: return Fail(false, LinkFailure::ConnectRefused, error);
    case WSAETIMEDOUT: return Fail(false, LinkFailure::ConnectTimedOut, error);
    default: return Fail(false, LinkFailure::ConnectFailed, error);
    }
}

// The error a finished non-blocking connect left on `s`.
int SocketError(SOCKET s)
{
    int error = 0;
    int len = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0)
        return WSAGetLastError();
    return error;
}

// A blocking connect() to a peer that never answers waits for the stack's
// SYN retries (about 21 s); SO_SNDTIMEO does not bound it on Windows. So the
// attempt runs non-blocking and is given up after `timeoutMs`.
bool ConnectWithin(SOCKET s, const sockaddr_in& addr, int timeoutMs)
{
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return ConnectFailed(WSAGetLastError());
    if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
        if (const int error = WSAGetLastError(); error != WSAEWOULDBLOCK)
            return ConnectFailed(error);
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // Windows reports a refused attempt in the except set, others in the write set.
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready == 0)
            return Fail(false, LinkFailure::ConnectTimedOut);
        if (ready < 0)
            return ConnectFailed(WSAGetLastError());
        if (const int error = SocketError(s); FD_ISSET(s, &failed) || error != 0)
            return ConnectFailed(error);
    }
    // Connected: back to blocking, as the caller's socket was.
    nonBlocking = 0;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    return true;
}

}  // namespace

int TcpConnect(std::string ip, std::string port)
{
    ClearLinkFailure();
    WSADATA wsa = {};
    WSAStartup(kWinsockVersion, &wsa);
    g_connected = false;
    // The socket a new attempt replaces is never used again: close it.
    if (g_hSocket != INVALID_SOCKET)
        closesocket(g_hSocket);
    g_hSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (g_hSocket == INVALID_SOCKET)
        return Fail(0, LinkFailure::SocketFailed, WSAGetLastError());

    const DWORD timeoutMs = link_cfg::kTcpTimeoutMs;
    setsockopt(g_hSocket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    setsockopt(g_hSocket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);

    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr(ip.c_str());
    addr.sin_port = htons(TcpPortFromText(port));
    if (addr.sin_addr.s_addr == INADDR_NONE)
        return Fail(0, LinkFailure::BadAddress);  // unreadable text: nothing to reach

    g_connected = ConnectWithin(g_hSocket, addr, link_cfg::kTcpTimeoutMs);
    return g_connected ? 1 : 0;
}

int TcpClose()
{
    ClearLinkFailure();
    if (g_hSocket == INVALID_SOCKET)
        return Fail(SOCKET_ERROR, LinkFailure::NoSocket);
    const int rc = closesocket(g_hSocket);
    if (rc != 0)
        SetLinkFailure(LinkFailure::CloseFailed, WSAGetLastError());
    g_hSocket = INVALID_SOCKET;
    g_connected = false;
    return rc;
}

namespace {

bool PeerGone(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
}

}  // namespace

int TcpSend(const void* data, int len)
{
    if (RefuseTransfer(g_connected, data, len, LinkFailure::NoSocket) != 0)
        return -1;
    const auto* bytes = static_cast<const char*>(data);
    int done = 0;
    while (done < len) {
        const int n = send(g_hSocket, bytes + done, len - done, 0);
        if (n > 0) {
            done += n;
            continue;
        }
        const int error = WSAGetLastError();
        if (error == WSAETIMEDOUT)
            return Fail(done, LinkFailure::WriteTimedOut);  // the send time-out
        return Fail(-1, PeerGone(error) ? LinkFailure::HungUp : LinkFailure::TransferFailed, error);
    }
    return done;
}

int TcpReceiveSome(void* buffer, int size, int timeoutMs)
{
    if (RefuseTransfer(g_connected, buffer, size, LinkFailure::NoSocket) != 0)
        return -1;
    if (size == 0)
        return 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(g_hSocket, &readable);
    const int wait = timeoutMs > 0 ? timeoutMs : 0;
    timeval tv{wait / 1000, (wait % 1000) * 1000};
    const int ready = select(0, &readable, nullptr, nullptr, &tv);
    if (ready == 0)
        return 0;
    if (ready < 0)
        return Fail(-1, LinkFailure::TransferFailed, WSAGetLastError());
    const int n = recv(g_hSocket, static_cast<char*>(buffer), size, 0);
    if (n > 0)
        return n;
    if (n == 0)
        return Fail(-1, LinkFailure::HungUp);
    const int error = WSAGetLastError();
    return Fail(-1, PeerGone(error) ? LinkFailure::HungUp : LinkFailure::TransferFailed, error);
}
