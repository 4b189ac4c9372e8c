// kestrel-cli.exe under Wine, run as a script runs it: over a COM port that
// is a socat pair with the native libmodbus peer behind it, and over TCP on
// 127.0.0.1 against a WinSock peer answering Modbus TCP.
#include "tests/support/WinLoopback.h"
#include "tests/support/WinRun.h"
#include "tests/support/WinePeer.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using testsupport::WinRunResult;

// Runs the CLI executable, its path passed through WinePath, with one argument string, and returns
// the exit code and captured output that every test below checks.
WinRunResult RunCli(const std::string& args)
{
    return testsupport::RunProgram(testsupport::WinePath(KESTREL_CLI_EXE), args);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliOnComPort : public testing::Test {
protected:
    // Skips every test of the fixture, giving the reason Unavailable returns, whenever that reason
    // is not empty; the peer then starts with register 2 holding 7, the value read volume expects.
    void SetUp() override
    {
        const std::string why = testsupport::WinePeer::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        m_peer = std::make_unique<testsupport::WinePeer>("registers=0000,0000,0007");
    }
    std::string Port() const { return "-p " + m_peer->PortName() + " "; }
    std::unique_ptr<testsupport::WinePeer> m_peer;
};

// Exit codes checked here: 0 for a proper reply, 4 for an exception reply, 5 when no reply comes
// at all.
TEST_F(CliOnComPort, OutcomesAndExitCodes)
{
    const WinRunResult ok = RunCli(Port() + "--json read volume");
    EXPECT_EQ(ok.exit, 0u) << ok.err;
    EXPECT_TRUE(Has(ok.out, R"("reply":"01 03 02 00 07 F9 86")")) << ok.out;
    EXPECT_TRUE(Has(ok.out, R"("registers":[{"register":2,"name":"volume","value":7}])")) << ok.out;

    const WinRunResult written = RunCli(Port() + "volume 300");
    EXPECT_EQ(written.exit, 0u) << written.err;
    EXPECT_EQ(m_peer->Register(2), 300);

    const WinRunResult exception = RunCli(Port() + "--json read 0x1000");
    EXPECT_EQ(exception.exit, 4u);
    EXPECT_TRUE(Has(exception.out, R"("exception":{"code":2,"name":"illegal data address"})"))
        << exception.out;

    // The peer's replies carry address 1, so a request to slave 2 goes unanswered and the CLI
    // reports no-reply.
    const WinRunResult silent = RunCli(Port() + "-a 2 read volume");
    EXPECT_EQ(silent.exit, 5u);
    EXPECT_TRUE(Has(silent.out, "no-reply")) << silent.out;
}

TEST_F(CliOnComPort, BadUseSendsNothing)
{
    // A value above 65535 is refused while the arguments are parsed, with exit 2 and this exact
    // message; the peer's wait for one request then runs out, showing nothing went on the line.
    const WinRunResult r = RunCli(Port() + "write volume 70000");
    EXPECT_EQ(r.exit, 2u);
    EXPECT_EQ(r.err, "kestrel-cli: VALUE: '70000' is outside 0..65535\r\n");
    EXPECT_FALSE(m_peer->WaitForRequests(1, 100));
}

TEST(Cli, MissingComPortExitsThree)
{
    // Exit 3 means the port could not be opened.
    const WinRunResult r = RunCli("-p COM250 status");
    EXPECT_EQ(r.exit, 3u);
    // Wine refuses the open of a COM port it does not map as access denied.
    EXPECT_TRUE(r.err == "kestrel-cli: COM250: no such port\r\n"
                || r.err == "kestrel-cli: COM250: busy (another program has it open)\r\n")
        << r.err;
}

TEST(Cli, ModbusTcpOnLoopback)
{
    testsupport::WinListener listener;
    ASSERT_TRUE(listener.Ok());
    // One connection, one request: the reply of a read of one register, 7.
    std::thread peer([&] {
        const SOCKET c = listener.Accept(5000ms);
        if (c == INVALID_SOCKET)
            return;
        char request[64];
        const int n = testsupport::Readable(c, 5000ms) ? recv(c, request, sizeof request, 0) : 0;
        if (n >= 2) {
            const char reply[] = {request[0], request[1], 0, 0, 0, 5, 1, 3, 2, 0, 7};
            send(c, reply, sizeof reply, 0);
        }
    });
    const WinRunResult r = RunCli("--modbus-tcp 127.0.0.1:" + listener.PortText() + " --json read volume");
    // Joined before any check, so the thread ends whether or not the CLI connected; Accept gives
    // up after 5000 ms.
    peer.join();
    EXPECT_EQ(r.exit, 0u) << r.err;
    // Transaction id 1, protocol 0, length 6, unit 1, function 03, register 2, count 1.
    EXPECT_TRUE(Has(r.out, R"("request":"00 01 00 00 00 06 01 03 00 02 00 01")")) << r.out;
    EXPECT_TRUE(Has(r.out, R"("value":7)")) << r.out;
}

TEST(Cli, FramesAndHelp)
{
    // Prints one write of register 4 per value, 1 and 2, each with its CRC, under a Modbus
    // heading, every line closed by CRLF.
    const WinRunResult frames = RunCli("frames --crlf 1 2");
    EXPECT_EQ(frames.exit, 0u);
    EXPECT_EQ(frames.out, "Modbus:\r\n01 06 00 04 00 01 09 CB \r\n01 06 00 04 00 02 49 CA \r\n");
    const WinRunResult help = RunCli("read --help");
    EXPECT_EQ(help.exit, 0u);
    EXPECT_TRUE(Has(help.out, "5  no reply within the time-out")) << help.out;
}

}  // namespace
