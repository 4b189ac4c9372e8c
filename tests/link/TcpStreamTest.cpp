// The master's TCP stream on Linux: a Modbus TCP exchange with a real
// libmodbus server on 127.0.0.1, silence, a peer that hangs up, and calls
// without a connection.
#include "link/LinkUtil.h"

#include "codec/FrameDescribe.h"
#include "codec/ModbusRequests.h"
#include "tests/link/LinkTestUtil.h"
#include "tests/support/LoopbackListener.h"

#include <gtest/gtest.h>

#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A libmodbus TCP server on 127.0.0.1 answering one connection at a time
// until destroyed; register 1 holds 300.
class ModbusTcpServer {
public:
    // Takes a loopback port that nothing listens on and binds the server to it; when any step
    // fails, m_listen stays -1 and Ok() is false.
    ModbusTcpServer()
    {
        const std::string port = testsupport::ClosedLoopbackPortText();
        m_port = std::atoi(port.c_str());
        m_ctx = modbus_new_tcp("127.0.0.1", m_port);
        // In libmodbus the third count is holding registers: 16 of them, addresses 0 to 15, with
        // no coils, discrete inputs or input registers.
        m_map = modbus_mapping_new(0, 0, 16, 0);
        if (!m_ctx || !m_map)
            return;
        m_map->tab_registers[1] = 300;
        // Listens with a backlog of one connection.
        m_listen = modbus_tcp_listen(m_ctx, 1);
        // The serving thread starts only once listening works, which is why the destructor checks
        // joinable().
        if (m_listen >= 0)
            m_thread = std::thread([this] { Serve(); });
    }
    // The order matters: the stop flag ends Serve's polling, the join makes sure the thread no
    // longer uses m_ctx and m_map, and only then are the socket, mapping and context released.
    ~ModbusTcpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
        if (m_map)
            modbus_mapping_free(m_map);
        if (m_ctx)
            modbus_free(m_ctx);
    }
    bool Ok() const { return m_listen >= 0; }
    std::string PortText() const { return std::to_string(m_port); }

private:
    // Waits in short slices so that the destructor ends it promptly.
    bool Readable(int fd)
    {
        // Polls in 50 ms slices and checks m_stop between them; false once stop is set, which ends
        // both of Serve's loops.
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }
    void Serve()
    {
        while (Readable(m_listen)) {
            // The listening socket is passed to the accept call through a copy by pointer, keeping
            // m_listen out of the call's reach.
            int s = m_listen;
            if (modbus_tcp_accept(m_ctx, &s) < 0)
                continue;
            std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            // Serves the accepted client until it goes quiet at shutdown or an error ends the
            // connection.
            while (Readable(modbus_get_socket(m_ctx))) {
                // A positive count is a whole request, answered from m_map; a CRC error keeps the
                // connection; 0 just loops; any other error, such as the client closing, ends this
                // client.
                const int n = modbus_receive(m_ctx, query);
                if (n > 0)
                    modbus_reply(m_ctx, query, n, m_map);
                else if (n < 0 && errno != EMBBADCRC)
                    break;
            }
            // Closes the client's socket and goes back to waiting for the next connection, so only
            // one is served at a time.
            close(modbus_get_socket(m_ctx));
        }
    }

    int m_port = 0;
    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_map = nullptr;
    int m_listen = -1;
    // Atomic because the destructor writes it while the serving thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class TcpStream : public ::testing::Test {
protected:
    // Closes the link after each test so no connection carries over into the next.
    void TearDown() override { TcpClose(); }
};

int SendAll(const Bytes& bytes) { return TcpSend(bytes.data(), static_cast<int>(bytes.size())); }

// Pieces until the ADU's header says it is complete, or `timeoutMs` of nothing.
Bytes ReceiveAdu(int timeoutMs)
{
    Bytes adu;
    // 260 bytes is the largest Modbus TCP ADU.
    std::uint8_t piece[260];
    for (;;) {
        const int n = TcpReceiveSome(piece, sizeof piece, timeoutMs);
        if (n <= 0)
            return adu;
        adu.insert(adu.end(), piece, piece + n);
        // A `want` of 0 means the MBAP header is not complete yet, so reading goes on.
        if (const std::size_t want = mb::MbapLength(adu); want != 0 && adu.size() >= want)
            return adu;
    }
}

TEST_F(TcpStream, ModbusTcpReadOfARealServer)
{
    ModbusTcpServer server;
    ASSERT_TRUE(server.Ok());
    ASSERT_EQ(TcpConnect(kLoopback, server.PortText()), 1);

    const Bytes request = mb::ReadHolding(1, 1, 1);
    // The transaction id 0x0102 must come back unchanged in the reply (checked below).
    const Bytes adu = mb::RtuToMbap(request, 0x0102);
    ASSERT_EQ(SendAll(adu), static_cast<int>(adu.size()));
    const auto start = Clock::now();
    const Bytes replyAdu = ReceiveAdu(2000);
    // ReceiveAdu waits up to 2000 ms per read, so finishing under 1000 ms shows the header length
    // ended the read.
    EXPECT_LT(Clock::now() - start, 1000ms) << "the read waited for its time-out";
    EXPECT_EQ(mb::MbapTransactionId(replyAdu), 0x0102);
    const std::optional<Bytes> reply = mb::MbapToRtu(replyAdu);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(ClassifyReply(request, *reply), Outcome::Ok);
    EXPECT_EQ(ReplyValues(*reply), std::vector<std::uint16_t>{300});

    // An address beyond the server's registers: its exception comes back the same way.
    const Bytes beyond = mb::ReadHolding(1, 100, 1);
    // 12 = the 7-byte MBAP header plus a 5-byte PDU: the 8-byte RTU request without its address
    // byte and 2 CRC bytes.
    ASSERT_EQ(SendAll(mb::RtuToMbap(beyond, 2)), 12);
    const std::optional<Bytes> exception = mb::MbapToRtu(ReceiveAdu(2000));
    ASSERT_TRUE(exception.has_value());
    EXPECT_EQ(ClassifyReply(beyond, *exception), Outcome::Exception);
    // Byte 2 follows the address and function bytes; Modbus exception code 0x02 is an illegal data
    // address, since 100 is past the 16 mapped registers.
    EXPECT_EQ((*exception)[2], 0x02);
}

TEST_F(TcpStream, SilenceIsZeroAfterTheCallersTimeout)
{
    ModbusTcpServer server;
    ASSERT_TRUE(server.Ok());
    ASSERT_EQ(TcpConnect(kLoopback, server.PortText()), 1);
    std::uint8_t buf[16];
    // 0 checks an immediate poll; 60 checks that a real wait lasts at least that long and ends
    // within 150 ms more.
    for (const int timeoutMs : {0, 60}) {
        const auto start = Clock::now();
        EXPECT_EQ(TcpReceiveSome(buf, sizeof buf, timeoutMs), 0);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeoutMs));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(timeoutMs) + 150ms);
        EXPECT_EQ(LastReason(), LinkFailure::None);
    }
    EXPECT_EQ(TcpReceiveSome(buf, 0, 1000), 0) << "an empty read asks for nothing";
}

TEST_F(TcpStream, PeerThatHangsUp)
{
    testsupport::LoopbackListener peer;
    ASSERT_TRUE(peer.Ok());
    ASSERT_EQ(TcpConnect(kLoopback, peer.PortText()), 1);
    // The listener closes the connection as soon as it accepts it.
    ASSERT_TRUE(peer.AcceptOne(1s));  // accepted and closed at once
    std::uint8_t buf[16];
    const auto start = Clock::now();
    // -1 rather than 0 tells a hang-up apart from silence.
    EXPECT_EQ(TcpReceiveSome(buf, sizeof buf, 2000), -1);
    EXPECT_EQ(LastReason(), LinkFailure::HungUp);
    EXPECT_LT(Clock::now() - start, 1000ms) << "a closed peer ends the read at once";
    // The first send may still leave before the peer's reset comes back.
    int result = 0;
    // Sends up to ten times, 20 ms apart, stopping at the first failure; a result of 0 or more
    // keeps the loop going.
    for (int i = 0; i < 10 && result >= 0; ++i) {
        result = SendAll(mb::ReadHolding(1, 1, 1));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(LastReason(), LinkFailure::HungUp);
}

TEST_F(TcpStream, NothingWithoutAConnection)
{
    std::uint8_t buf[16] = {};
    // Both a send and a read must fail with NoSocket at each point named by `when`.
    const auto expectNoSocket = [&](const char* when) {
        EXPECT_EQ(TcpSend(buf, sizeof buf), -1) << when;
        EXPECT_EQ(LastReason(), LinkFailure::NoSocket) << when;
        EXPECT_EQ(TcpReceiveSome(buf, sizeof buf, 10), -1) << when;
        EXPECT_EQ(LastReason(), LinkFailure::NoSocket) << when;
    };
    // Starts from no connection, whatever an earlier step left.
    TcpClose();
    expectNoSocket("never connected");
    // A refused attempt must not leave a socket behind.
    ASSERT_EQ(TcpConnect(kLoopback, testsupport::ClosedLoopbackPortText()), 0);
    expectNoSocket("after a refused attempt");
    testsupport::LoopbackListener peer;
    // Connected now, so a null buffer reaches the argument check and gives BadArgument instead of
    // NoSocket.
    ASSERT_EQ(TcpConnect(kLoopback, peer.PortText()), 1);
    EXPECT_EQ(TcpSend(nullptr, 4), -1);
    EXPECT_EQ(LastReason(), LinkFailure::BadArgument);
    // After the close, the link is back to having no socket.
    TcpClose();
    expectNoSocket("after close");
}

}  // namespace
