// kestrel-sim's other lines and its timing: RTU frames and Modbus TCP on
// 127.0.0.1, replies paced as on a wire, and the command line that sets them.
#include "codec/FrameDescribe.h"
#include "codec/ModbusRequests.h"
#include "codec/RtuFrames.h"
#include "link/LinkUtil.h"
#include "proc/ChildProcess.h"
#include "sim/ModuleState.h"
#include "tests/support/HexText.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using testsupport::HexText;
using testsupport::SimProcess;

// Pieces until `complete` says the bytes are whole, or `timeoutMs` of nothing.
template <class Receive, class Complete>
Bytes ReceiveWhole(Receive receive, Complete complete, int timeoutMs)
{
    Bytes got;
    std::uint8_t piece[300];
    for (;;) {
        const int n = receive(piece, static_cast<int>(sizeof piece), timeoutMs);
        if (n <= 0)
            return got;
        got.insert(got.end(), piece, piece + n);
        if (const std::size_t want = complete(got); want != 0 && got.size() >= want)
            return got;
    }
}

Bytes TcpExchange(const Bytes& request)
{
    EXPECT_EQ(TcpSend(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    return ReceiveWhole(
        TcpReceiveSome, [](const Bytes& b) { return rtu::ReplyLength(b); }, 1000);
}

Bytes ModbusTcpExchange(const Bytes& rtuRequest, std::uint16_t id)
{
    const Bytes adu = mb::RtuToMbap(rtuRequest, id);
    EXPECT_EQ(TcpSend(adu.data(), static_cast<int>(adu.size())), static_cast<int>(adu.size()));
    return ReceiveWhole(
        TcpReceiveSome, [](const Bytes& b) { return mb::MbapLength(b); }, 1000);
}

class SimulatorTcp : public testing::Test {
protected:
    void TearDown() override { TcpClose(); }
};

TEST_F(SimulatorTcp, RtuFramesOverTcpAndTheStateOutlivesAConnection)
{
    SimProcess sim({"--tcp-listen", "0"});
    const std::string port = sim.Port();
    ASSERT_FALSE(port.empty()) << sim.Log();
    ASSERT_EQ(TcpConnect("127.0.0.1", port), 1);
    const Bytes write = mb::WriteSingle(1, 0x02, 9);
    EXPECT_EQ(HexText(TcpExchange(write)), HexText(write));
    EXPECT_TRUE(TcpExchange(mb::WriteSingle(2, 0x02, 3)).empty()) << "another slave's frame";
    TcpClose();
    // A master leaving is logged as the end of its session, not as a failure.
    EXPECT_TRUE(sim.WaitFor("kestrel-sim: the master on tcp 127.0.0.1:" + port + " went away\n"))
        << sim.Log();
    EXPECT_EQ(sim.Log().find("hung up"), std::string::npos) << sim.Log();

    // The next master finds the module as the last one left it.
    ASSERT_EQ(TcpConnect("127.0.0.1", port), 1);
    const Bytes read = mb::ReadHolding(1, 0x02, 1);
    const Bytes reply = TcpExchange(read);
    EXPECT_EQ(ClassifyReply(read, reply), Outcome::Ok) << HexText(reply);
    EXPECT_EQ(ReplyValues(reply), std::vector<std::uint16_t>{9});
    // The reply is on the wire before its log line is written.
    EXPECT_TRUE(sim.WaitFor("reply 03 from slave 1: 2 bytes: 9\n")) << sim.Log();
    EXPECT_NE(sim.Log().find("(ignored: a frame for another slave address)"), std::string::npos) << sim.Log();
}

TEST_F(SimulatorTcp, ModbusTcpWithTheUnitIdAsSlaveAddress)
{
    SimProcess sim({"--modbus-tcp-listen", "0", "--slave", "5"});
    const std::string port = sim.Port();
    ASSERT_FALSE(port.empty()) << sim.Log();
    ASSERT_EQ(TcpConnect("127.0.0.1", port), 1);

    const Bytes read = mb::ReadHolding(5, 0x01, 4);
    const Bytes replyAdu = ModbusTcpExchange(read, 0xBEEF);
    EXPECT_EQ(mb::MbapTransactionId(replyAdu), 0xBEEF) << HexText(replyAdu);
    const std::optional<Bytes> reply = mb::MbapToRtu(replyAdu);
    ASSERT_TRUE(reply.has_value()) << HexText(replyAdu);
    EXPECT_EQ(ClassifyReply(read, *reply), Outcome::Ok);
    EXPECT_EQ(ReplyValues(*reply), (std::vector<std::uint16_t>{0, 20, 0, 0}));

    // An exception travels the same way; another unit id gets nothing.
    const Bytes beyond = mb::ReadHolding(5, 0x01, 0);
    const std::optional<Bytes> exception = mb::MbapToRtu(ModbusTcpExchange(beyond, 2));
    ASSERT_TRUE(exception.has_value());
    EXPECT_EQ(ClassifyReply(beyond, *exception), Outcome::Exception);
    EXPECT_TRUE(ModbusTcpExchange(mb::ReadHolding(1, 0x01, 1), 3).empty());

    // A header that is not Modbus TCP ends the connection.
    const Bytes bad{0x00, 0x04, 0x00, 0x07, 0x00, 0x02, 0x05, 0x03};
    ASSERT_EQ(TcpSend(bad.data(), static_cast<int>(bad.size())), static_cast<int>(bad.size()));
    std::uint8_t buf[16];
    EXPECT_EQ(TcpReceiveSome(buf, sizeof buf, 2000), -1);
    EXPECT_EQ(LinkLastFailure().reason, LinkFailure::HungUp);
    EXPECT_TRUE(sim.WaitFor("<- 00 04 00 07 00 02 05 03  malformed Modbus TCP header\n")) << sim.Log();
}

// The time from the first to the last byte of a reply that went out a
// character at a time, and the pieces it came in.
struct Arrival {
    Bytes bytes;
    Clock::duration firstByte{};
    Clock::duration spread{};
    int pieces = 0;
};

Arrival ReadPaced(const Bytes& request)
{
    Arrival a;
    EXPECT_EQ(ComWrite(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    const auto sent = Clock::now();
    Clock::time_point first;
    std::uint8_t piece[64];
    for (;;) {
        const int n = ComReadSome(piece, sizeof piece, 1000);
        if (n <= 0)
            break;
        const auto now = Clock::now();
        if (a.bytes.empty()) {
            first = now;
            a.firstByte = now - sent;
        }
        a.spread = now - first;
        ++a.pieces;
        a.bytes.insert(a.bytes.end(), piece, piece + n);
        if (const std::size_t want = rtu::ReplyLength(a.bytes); want != 0 && a.bytes.size() >= want)
            break;
    }
    return a;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST(SimulatorPace, ReplyGoesOutACharacterAtATimeAfterTheTurnaround)
{
    testsupport::PtyPair pair;
    SimProcess sim({"--device", pair.PathB(), "--baud", "9600", "--pace", "--turnaround", "30"});
    ASSERT_TRUE(sim.WaitFor("slave 1 on")) << sim.Log();
    ASSERT_EQ(OpenComPort(pair.PathA().c_str(), 9600, link_cfg::kParityNone), 1);

    const Bytes read = mb::ReadHolding(1, 0x01, 4);  // a 13-byte reply
    const Arrival a = ReadPaced(read);
    CloseComPort();
    std::printf("paced 13-byte reply at 9600: first byte after %.1f ms, last %.1f ms later, %d pieces\n",
                Ms(a.firstByte), Ms(a.spread), a.pieces);
    EXPECT_EQ(ClassifyReply(read, a.bytes), Outcome::Ok) << HexText(a.bytes);
    // Bounds that only a late reader could miss the other way: the request's
    // 8 characters as on a wire, the turnaround, each reply character when
    // it would be complete on the line.
    const auto charTime = std::chrono::microseconds(rtu::CharTimeUs(9600));
    EXPECT_GE(a.firstByte, 8 * charTime + 30ms + charTime - 1ms)
        << "the request, the turnaround, a character";
    EXPECT_GE(a.firstByte + a.spread, 8 * charTime + 30ms + 13 * charTime - 1ms)
        << "13 characters of 1.146 ms";
    EXPECT_LT(a.firstByte, 40ms + 200ms) << "a complete request is answered without its silence";
    EXPECT_GT(a.pieces, 1);
}

// Without --pace the reply goes out in one write, as it always has.
TEST(SimulatorPace, UnpacedReplyIsOneWrite)
{
    testsupport::PtyPair pair;
    SimProcess sim({"--device", pair.PathB()});
    ASSERT_TRUE(sim.WaitFor("slave 1 on")) << sim.Log();
    ASSERT_EQ(OpenComPort(pair.PathA().c_str(), 9600, link_cfg::kParityNone), 1);
    const Arrival a = ReadPaced(mb::ReadHolding(1, 0x01, 4));
    CloseComPort();
    EXPECT_EQ(a.bytes.size(), 13u);
    EXPECT_EQ(a.pieces, 1);
}

struct BadArgsCase {
    const char* name;
    std::vector<std::string> args;
};
void PrintTo(const BadArgsCase& c, std::ostream* os) { *os << c.name; }

class SimulatorArguments : public testing::TestWithParam<BadArgsCase> {};

// Bad use ends at once with status 2 and the help on stderr, listening nowhere.
TEST_P(SimulatorArguments, BadUseIsRefused)
{
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin(), KESTREL_SIM_EXE);
    ChildProcess sim;
    ASSERT_TRUE(sim.Start(args));
    int status = 0;
    ASSERT_TRUE(sim.WaitForExit(5000ms, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimulatorArguments,
    testing::Values(BadArgsCase{"PortNotANumber", {"--tcp-listen", "http"}},
                    BadArgsCase{"PortBeyond65535", {"--modbus-tcp-listen", "65536"}},
                    BadArgsCase{"NegativePort", {"--tcp-listen", "-1"}},
                    BadArgsCase{"PortWithoutValue", {"--tcp-listen"}},
                    BadArgsCase{"TwoLines", {"--tcp-listen", "0", "--modbus-tcp-listen", "0"}},
                    BadArgsCase{"DeviceAndTcp", {"--device", "/dev/null", "--tcp-listen", "0"}},
                    BadArgsCase{"LinkAndTcp", {"--link", "/tmp/kestrel-sim-x", "--tcp-listen", "0"}},
                    BadArgsCase{"DeviceAndLink", {"--device", "/dev/null", "--link", "/tmp/kestrel-sim-x"}},
                    BadArgsCase{"NegativeTurnaround", {"--turnaround", "-5"}},
                    BadArgsCase{"TurnaroundNotANumber", {"--turnaround", "5ms"}}),
    [](const testing::TestParamInfo<BadArgsCase>& info) { return std::string(info.param.name); });

TEST(SimulatorArguments, HelpNamesTheNewOptions)
{
    const std::string help = SimulatorHelp();
    for (const char* option : {"--tcp-listen PORT", "--modbus-tcp-listen PORT", "--pace", "--turnaround MS"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
