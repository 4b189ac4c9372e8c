// The TCP client connection on Linux, over BSD sockets.
#include "link/LinkUtil.h"

#include "link/LinkDetail.h"
#include "link/StreamRead_posix.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_hSocket = -1;        // socket of the latest TCP attempt, -1 when none
bool g_connected = false;  // whether that attempt succeeded

// What a connect() that failed with `error` says. The send time-out ends an
// unanswered connect with EINPROGRESS (EAGAIN on older kernels).
LinkFailure ConnectFailure(int error)
{
    switch (error) {
    case ECONNREFUSED: return LinkFailure::ConnectRefused;
    case EINPROGRESS:
    case EAGAIN:
    case ETIMEDOUT: return LinkFailure::ConnectTimedOut;
    default: return LinkFailure::ConnectFailed;
    }
}

}  // namespace

int TcpConnect(std::string ip, std::string port)
{
    ClearLinkFailure();
    g_connected = false;
    // The socket a new attempt replaces is never used again: close it, so
    // repeated attempts leak no descriptors.
    if (g_hSocket >= 0)
        close(g_hSocket);
    g_hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (g_hSocket < 0)
        return Fail(0, LinkFailure::SocketFailed, errno);

    // On Linux the send time-out also bounds a blocking connect(), so a peer
    // that never answers fails after it instead of the kernel's minutes.
    timeval tv{};
    tv.tv_sec = link_cfg::kTcpTimeoutMs / 1000;
    tv.tv_usec = (link_cfg::kTcpTimeoutMs % 1000) * 1000;
    setsockopt(g_hSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(g_hSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr(ip.c_str());
    addr.sin_port = htons(TcpPortFromText(port));
    // Text inet_addr cannot read gives INADDR_NONE, the broadcast address,
    // which TCP cannot reach: fail without sending anything.
    if (addr.sin_addr.s_addr == INADDR_NONE)
        return Fail(0, LinkFailure::BadAddress);

    if (connect(g_hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return Fail(0, ConnectFailure(errno), errno);
    g_connected = true;
    return 1;
}

int TcpClose()
{
    ClearLinkFailure();
    if (g_hSocket < 0)
        return Fail(-1, LinkFailure::NoSocket);  // nothing to close: never close stdin
    const int rc = close(g_hSocket);
    if (rc != 0)
        SetLinkFailure(LinkFailure::CloseFailed, errno);
    g_hSocket = -1;
    g_connected = false;
    return rc;
}

int TcpSend(const void* data, int len)
{
    if (RefuseTransfer(g_connected, data, len, LinkFailure::NoSocket) != 0)
        return -1;
    const auto* bytes = static_cast<const char*>(data);
    int done = 0;
    while (done < len) {
        // MSG_NOSIGNAL: a closed peer is an error to report, not a SIGPIPE.
        const ssize_t n = send(g_hSocket, bytes + done, static_cast<std::size_t>(len - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Fail(done, LinkFailure::WriteTimedOut);  // the send time-out
        const int error = errno;
        const bool gone = error == EPIPE || error == ECONNRESET;
        return Fail(-1, gone ? LinkFailure::HungUp : LinkFailure::TransferFailed, error);
    }
    return done;
}

int TcpReceiveSome(void* buffer, int size, int timeoutMs)
{
    if (RefuseTransfer(g_connected, buffer, size, LinkFailure::NoSocket) != 0)
        return -1;
    if (size == 0)
        return 0;
    return posix_link::ReadSome(g_hSocket, buffer, size, timeoutMs);
}
