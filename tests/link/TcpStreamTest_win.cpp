// The master's TCP stream over WinSock, on 127.0.0.1 only: bytes each way
// with a real socket at the far end, silence, a peer that hangs up, and
// calls without a connection.
#include "link/LinkUtil.h"

#include "codec/ModbusRequests.h"
#include "link/LinkDetail.h"
#include "tests/link/LinkTestUtil.h"
#include "tests/link/WinsockSuite_win.h"
#include "tests/support/WinLoopback.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class TcpStream : public WinsockSuite {
protected:
    // The link connected to a listener on 127.0.0.1; `*peer`: the far end.
    void Connect(SOCKET* peer)
    {
        // ASSERTs in a void helper return only from the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(m_listener.Ok());
        ASSERT_EQ(TcpConnect(kLoopback, m_listener.PortText()), 1);
        *peer = m_listener.Accept(1s);
        ASSERT_NE(*peer, INVALID_SOCKET);
    }

    testsupport::WinListener m_listener;
};

// What the far end received within `wait`, up to `n` bytes.
Bytes Received(SOCKET s, std::size_t n, std::chrono::milliseconds wait)
{
    // Stops once `n` bytes are in, when nothing becomes readable within `wait` (counted again for
    // each piece), or when recv reports a close or an error.
    Bytes got;
    while (got.size() < n && testsupport::Readable(s, wait)) {
        char piece[256];
        const int r = recv(s, piece, sizeof piece, 0);
        if (r <= 0)
            break;
        got.insert(got.end(), piece, piece + r);
    }
    return got;
}

TEST_F(TcpStream, BytesEachWay)
{
    SOCKET peer = INVALID_SOCKET;
    ASSERT_NO_FATAL_FAILURE(Connect(&peer));

    const Bytes request = mb::ReadHolding(1, 2, 1);
    // The RTU request is 8 bytes, all of which must go out in one call.
    EXPECT_EQ(TcpSend(request.data(), static_cast<int>(request.size())), 8);
    EXPECT_EQ(Received(peer, request.size(), 1s), request);

    const Bytes reply{0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86};
    // The far end writes seven raw bytes straight onto its socket.
    ASSERT_EQ(send(peer, reinterpret_cast<const char*>(reply.data()), static_cast<int>(reply.size()), 0), 7);
    std::uint8_t buf[64];
    const auto start = Clock::now();
    // The read may return as soon as the first bytes arrive, well before its 2000 ms time-out.
    const int n = TcpReceiveSome(buf, sizeof buf, 2000);
    EXPECT_LT(Clock::now() - start, 1000ms) << "the read waited for its time-out";
    ASSERT_GT(n, 0);
    // A single read may return only part of what was sent, so only its `n` bytes are compared with
    // the start of `reply`.
    EXPECT_EQ(Bytes(buf, buf + n), Bytes(reply.begin(), reply.begin() + n));
}

TEST_F(TcpStream, SilenceIsZeroAfterTheCallersTimeout)
{
    SOCKET peer = INVALID_SOCKET;
    ASSERT_NO_FATAL_FAILURE(Connect(&peer));
    std::uint8_t buf[16];
    for (const int timeoutMs : {0, 60}) {
        const auto start = Clock::now();
        EXPECT_EQ(TcpReceiveSome(buf, sizeof buf, timeoutMs), 0);
        // The lower bound lets the call end up to 2 ms before the requested time-out.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeoutMs) - 2ms);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(timeoutMs) + 150ms);
        EXPECT_EQ(LastReason(), LinkFailure::None);
    }
}

TEST_F(TcpStream, PeerThatHangsUp)
{
    SOCKET peer = INVALID_SOCKET;
    ASSERT_NO_FATAL_FAILURE(Connect(&peer));
    // Shutting down both directions sends the end of the stream, which the link's next read has to
    // report as -1 with HungUp.
    shutdown(peer, SD_BOTH);
    std::uint8_t buf[16];
    EXPECT_EQ(TcpReceiveSome(buf, sizeof buf, 2000), -1);
    EXPECT_EQ(LastReason(), LinkFailure::HungUp);
}

TEST_F(TcpStream, NothingWithoutAConnection)
{
    std::uint8_t buf[16] = {};
    // Starts with no connection, so both calls fail before touching a socket.
    TcpClose();
    EXPECT_EQ(TcpSend(buf, sizeof buf), -1);
    EXPECT_EQ(LastReason(), LinkFailure::NoSocket);
    EXPECT_EQ(TcpReceiveSome(buf, sizeof buf, 10), -1);
    EXPECT_EQ(LastReason(), LinkFailure::NoSocket);
    // A refused connect must leave the link with no socket.
    ASSERT_EQ(TcpConnect(kLoopback, testsupport::ClosedPortText()), 0);
    EXPECT_EQ(TcpSend(buf, sizeof buf), -1);
    EXPECT_EQ(LastReason(), LinkFailure::NoSocket) << "after a refused attempt";
}

// The registry's list of serial ports: each COM name a driver registered,
// in natural order, once. A value of our own stands in for a driver's.
TEST(SystemSerialPorts, FromTheRegistry)
{
    HKEY key = nullptr;
    // Creates the key as volatile, so it does not outlive a restart; writing under
    // HKEY_LOCAL_MACHINE needs the right to do so, otherwise this assertion fails.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Two devices claim COM209, to check that a name appears once; the COM210 device comes first,
    // so the order cannot simply be insertion order.
    const struct {
        const char* device;
        const char* name;
    } added[] = {{"\\Device\\KestrelTest10", "COM210"},
                 {"\\Device\\KestrelTest9", "COM209"},
                 {"\\Device\\KestrelTest9b", "COM209"}};
    // The data size includes the terminating NUL.
    for (const auto& a : added)
        RegSetValueExA(key, a.device, 0, REG_SZ, reinterpret_cast<const BYTE*>(a.name),
                       static_cast<DWORD>(std::strlen(a.name) + 1));
    const std::vector<std::string> ports = ListSystemSerialPorts();
    // The values are removed right after listing, before any assertion can end the test and leave
    // them behind.
    for (const auto& a : added)
        RegDeleteValueA(key, a.device);
    RegCloseKey(key);

    // Gives the index of `name` in `ports`, or `ports.size()` when it is absent.
    const auto at = [&](const char* name) {
        return std::find(ports.begin(), ports.end(), name) - ports.begin();
    };
    ASSERT_LT(at("COM209"), static_cast<std::ptrdiff_t>(ports.size()));
    // COM210 directly after COM209 only holds if COM209 appears once and sorts first.
    EXPECT_EQ(at("COM210"), at("COM209") + 1) << "209 before 210, and 209 once";
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        return NaturalLess(a, b);
    })) << "natural order";
    EXPECT_EQ(PortLockOwner("COM209"), -1) << "Windows has no lock files";
}

}  // namespace
