// kestrel-cli from outside, as a script runs it: its exit status, standard
// output (human, --quiet, --json) and standard error, against real peers:
// the simulator and a libmodbus RTU server on socat pairs, a libmodbus
// Modbus TCP server on 127.0.0.1.
#include "codec/Crc16.h"
#include "codec/Requests.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/ModbusTcpPeer.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ModbusPeer.h"
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SimProcess.h"
#include "tests/support/WithCrc.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using clitest::CliResult;
using clitest::RunCli;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using testsupport::SimProcess;
using testsupport::WithCrc;

// Peer options holding only register values, indexed by register number: {0, 0, 7} puts 7 in
// register 2, the one "read volume" reads.
testsupport::ModbusPeerOptions Registers(std::vector<std::uint16_t> values)
{
    testsupport::ModbusPeerOptions options;
    options.registers = std::move(values);
    return options;
}

// Peer options that make the peer reply with exactly these bytes, whatever the request was.
testsupport::ModbusPeerOptions Raw(Bytes reply)
{
    testsupport::ModbusPeerOptions options;
    options.rawReply = std::move(reply);
    return options;
}

// Parses one standard-output line as JSON. A missing line gives a null value, and parsing with
// exceptions off turns bad text into a discarded value, so a caller's is_object check fails
// instead of throwing.
json Record(const CliResult& r, std::size_t line = 0)
{
    const std::vector<std::string> lines = r.Lines();
    if (line >= lines.size())
        return json();
    return json::parse(lines[line], nullptr, false);
}

std::size_t LineCount(const std::string& text)
{
    // Counts newline characters, so a final line without '\n' is not counted.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// ---- Each outcome, provoked by a real peer ----

struct OutcomeCase {
    const char* name;
    std::vector<std::string> args;  // the command, after the link
    std::optional<Bytes> rawReply;  // the peer's bytes; none: libmodbus answers
    const char* status;
    int exit;
};

class Outcomes : public testing::TestWithParam<OutcomeCase> {};

// Each case runs with --json against a peer on the far end of a pty pair, with 7 in register 2. It
// checks that the one output line reports the case's status and exit code, the link with its 9600
// 8N1 setting, attempt 1 (even when the reply is missing) and a time ending in Z.
TEST_P(Outcomes, StatusAndExitCode)
{
    const OutcomeCase& c = GetParam();
    testsupport::PtyPair pair;
    testsupport::ModbusPeerOptions options;
    options.registers = {0, 0, 7};
    options.rawReply = c.rawReply;
    testsupport::ModbusPeer peer(pair.PathB(), options);
    std::vector<std::string> args{"--json", "-p", pair.PathA()};
    args.insert(args.end(), c.args.begin(), c.args.end());

    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
    const json record = Record(r);
    ASSERT_TRUE(record.is_object()) << r.out;
    EXPECT_EQ(record["status"], c.status);
    EXPECT_EQ(record["link"], pair.PathA() + " 9600 8N1");
    EXPECT_EQ(record["attempt"], 1);
    EXPECT_TRUE(record["time"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(LineCount(r.out), 1u);
}

const Bytes kVolumeReply = {0x01, 0x03, 0x02, 0x00, 0x07};  // read of register 02 of slave 1: 7

// Exit 0 for ok and broadcast; 4 for a reply that came but is an exception or is wrong; 5 for no
// reply. crc_error changes only the last byte of the good reply 01 03 02 00 07 F9 86.
// wrong_address, wrong_function, byte_count_wrong and short_reply carry a valid CRC, so the check
// that fails is the later one. silent_peer asks slave 2, which the peer does not answer.
INSTANTIATE_TEST_SUITE_P(
    Cli, Outcomes,
    testing::Values(
        OutcomeCase{"ok", {"read", "volume"}, std::nullopt, "ok", 0},
        OutcomeCase{"exception", {"read", "1000"}, std::nullopt, "exception", 4},
        OutcomeCase{"silent_peer", {"-a", "2", "read", "volume"}, std::nullopt, "no-reply", 5},
        OutcomeCase{"broadcast", {"-a", "0", "volume", "9"}, std::nullopt, "broadcast", 0},
        OutcomeCase{
            "crc_error", {"read", "volume"}, Bytes{0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x87}, "crc-error", 4},
        OutcomeCase{
            "wrong_address", {"read", "volume"}, WithCrc({0x02, 0x03, 0x02, 0x00, 0x07}), "wrong-address", 4},
        OutcomeCase{"wrong_function",
                    {"read", "volume"},
                    WithCrc({0x01, 0x04, 0x02, 0x00, 0x07}),
                    "wrong-function",
                    4},
        OutcomeCase{"byte_count_wrong",
                    {"read", "volume"},
                    WithCrc({0x01, 0x03, 0x04, 0x00, 0x07, 0x00, 0x08}),
                    "malformed",
                    4},
        OutcomeCase{"short_reply", {"read", "volume"}, WithCrc({0x01, 0x03}), "malformed", 4},
        OutcomeCase{"garbage", {"read", "volume"}, Bytes{0xFF, 0x00, 0xE0, 0x1C, 0xFC}, "crc-error", 4}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST(Cli, ReadRecordCarriesTheTransaction)
{
    testsupport::PtyPair pair;
    testsupport::ModbusPeer peer(pair.PathB(), Registers({0, 0, 7}));
    const CliResult r = RunCli({"read", "volume", "--json", "-p", pair.PathA()});
    ASSERT_EQ(r.exit, 0) << r.err;
    const json record = Record(r);
    EXPECT_EQ(record["addr"], 1);
    EXPECT_EQ(record["command"], "read");
    // The request and reply are spaced hex without a trailing space, unlike the console's fields.
    EXPECT_EQ(record["request"], "01 03 00 02 00 01 25 CA");
    EXPECT_EQ(record["reply"], "01 03 02 00 07 F9 86");
    EXPECT_TRUE(record["exception"].is_null());
    EXPECT_EQ(record["registers"], json::parse(R"([{"register":2,"name":"volume","value":7}])"));
    // The read ends with the complete frame, not at the time-out (109 ms at 9600).
    EXPECT_LT(record["ms"].get<double>(), 100.0);
}

TEST(Cli, ExceptionNamesItsCode)
{
    testsupport::PtyPair pair;
    testsupport::ModbusPeer peer(pair.PathB());
    // 0x1000 is taken as hexadecimal; the peer answers exception code 2. The plain-text run of the
    // same read must name code and meaning the same way.
    const CliResult r = RunCli({"--json", "-p", pair.PathA(), "read", "0x1000"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_EQ(Record(r)["exception"], json::parse(R"({"code":2,"name":"illegal data address"})"));
    const CliResult human = RunCli({"-p", pair.PathA(), "read", "0x1000"});
    EXPECT_NE(human.out.find("exception 02 (illegal data address)"), std::string::npos) << human.out;
}

TEST(Cli, WritesGoOutAsFullSixteenBitFields)
{
    testsupport::PtyPair pair;
    testsupport::ModbusPeer peer(pair.PathB());
    const CliResult r = RunCli({"-p", pair.PathA(), "--json", "write", "volume", "300"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // 300 is 0x012C, so the value field goes out as 01 2C.
    EXPECT_EQ(Record(r)["request"], "01 06 00 02 01 2C 28 47");
    EXPECT_EQ(peer.Register(2), 300);

    // write-multiple starting at mode writes registers 1, 2 and 3 in turn; 0x0A and 1 show that
    // hexadecimal and decimal mix, and the record gives 10.
    const CliResult multi =
        RunCli({"-p", pair.PathA(), "--json", "write-multiple", "mode", "1", "0x0A", "2"});
    ASSERT_EQ(multi.exit, 0) << multi.err;
    EXPECT_EQ(
        Record(multi)["registers"],
        json::parse(R"([{"register":1,"name":"mode","value":1},{"register":2,"name":"volume","value":10},)"
                    R"({"register":3,"name":"eq","value":2}])"));
    EXPECT_EQ(peer.Register(1), 1);
    EXPECT_EQ(peer.Register(2), 10);
    EXPECT_EQ(peer.Register(3), 2);
}

TEST(Cli, RetriesUntilTheLastAttempt)
{
    testsupport::PtyPair pair;
    // The reply ends in 00 00 where the CRC belongs, so every attempt fails.
    testsupport::ModbusPeer peer(pair.PathB(), Raw(Bytes{0x01, 0x03, 0x02, 0x00, 0x07, 0x00, 0x00}));
    // With -r 2 there are 1 + 2 = 3 attempts. The record reports the last one, and the peer must
    // have seen three requests.
    const CliResult r = RunCli({"-p", pair.PathA(), "--json", "-r", "2", "read", "volume"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_EQ(Record(r)["attempt"], 3);
    EXPECT_TRUE(peer.WaitForRequests(3, 1000ms));
}

TEST(Cli, CountRepeatsAndQuietPrintsValuesAlone)
{
    testsupport::PtyPair pair;
    testsupport::ModbusPeer peer(pair.PathB(), Registers({0, 4, 7, 2, 1}));
    // -n 3 reads three times and -q prints each value alone on its own line.
    const CliResult r = RunCli({"-p", pair.PathA(), "-q", "-n", "3", "read", "volume"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "7\n7\n7\n");

    // status reads registers 1 to 4, so with {0, 4, 7, 2, 1} it reports mode 4, volume 7, eq 2 and
    // status 1.
    const CliResult status = RunCli({"-p", pair.PathA(), "status"});
    EXPECT_EQ(status.exit, 0) << status.err;
    for (const char* line : {"mode (01) = 4", "volume (02) = 7", "eq (03) = 2", "status (04) = 1"})
        EXPECT_NE(status.out.find(line), std::string::npos) << line << "\n" << status.out;
}

TEST(Cli, CtrlCEndsAnEndlessCountWithASummary)
{
    testsupport::PtyPair pair;
    testsupport::ModbusPeer peer(pair.PathB(), Registers({0, 0, 7}));
    // -n 0 with a 20 ms interval keeps reading until the interrupt.
    clitest::CliProcess run({"-p", pair.PathA(), "-q", "-n", "0", "-i", "20", "read", "volume"});
    // Four requests seen means at least three finished reads before Ctrl+C.
    ASSERT_TRUE(peer.WaitForRequests(4, 3000ms));
    const CliResult r = run.Interrupt();
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::vector<std::string> lines = r.Lines();
    ASSERT_GE(lines.size(), 3u);  // the one in flight at Ctrl+C is not reported
    for (const std::string& line : lines)
        EXPECT_EQ(line, "7");
    // The summary on standard error counts exactly the reported lines, all successful.
    EXPECT_NE(r.err.find(std::to_string(lines.size()) + " transactions, 0 failed"), std::string::npos)
        << r.err;
    // The port was let go: it opens again at once.
    EXPECT_EQ(RunCli({"-p", pair.PathA(), "-q", "read", "volume"}).out, "7\n");
}

TEST(Cli, WorstOutcomeOfTheCountWins)
{
    testsupport::PtyPair pair;
    testsupport::ModbusPeer peer(pair.PathB(), Registers({0, 0, 7}));
    // -t 50 sets a short time-out, so each unanswered read ends quickly.
    clitest::CliProcess run({"-p", pair.PathA(), "-q", "-n", "0", "-i", "20", "-t", "50", "read", "volume"});
    ASSERT_TRUE(peer.WaitForRequests(2, 3000ms));
    // After the peer stops, the 400 ms wait leaves room for several reads that get no reply.
    peer.Stop();  // the module goes silent: the next reads get no reply
    std::this_thread::sleep_for(400ms);
    const CliResult r = run.Interrupt();
    // Exit 5 even though the first reads succeeded: the worst outcome of the run decides the exit
    // status.
    EXPECT_EQ(r.exit, 5) << r.err;
    EXPECT_TRUE(r.out.starts_with("7\n")) << r.out;
    EXPECT_NE(r.err.find("kestrel-cli: read volume (02) x 1: no-reply"), std::string::npos) << r.err;
}

TEST(Cli, PortsMarksOneHeldByAnotherProcess)
{
    // Skipped unless pty links can be made in /dev, because only those are listed.
    if (!testsupport::PtyPair::CanLinkInDev())
        GTEST_SKIP() << "needs root: only links in /dev are listed, and only root may make them";
    testsupport::PtyPair pair(testsupport::PtyPair::Links::InDev);
    testsupport::PortHolder other(pair.PathA());
    ASSERT_TRUE(other.Holding());
    const CliResult r = RunCli({"ports"});
    EXPECT_EQ(r.exit, 0) << r.err;
    const bool locked = r.out.find(pair.NameA() + "  (locked by process " + std::to_string(other.Pid()) + ")")
                        != std::string::npos;
    // Either form is accepted: locked, naming the holder's pid, or simply busy.
    EXPECT_TRUE(locked || r.out.find(pair.NameA() + "  (busy)") != std::string::npos) << r.out;
    EXPECT_NE(r.out.find(pair.NameB() + "\n"), std::string::npos) << r.out;  // free: the name alone
}

TEST(Cli, PortsAsJsonRecords)
{
    const CliResult r = RunCli({"ports", "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Each line must be a record with a port, a path and one of five states. A machine with no
    // ports gives no lines, and the loop then checks nothing.
    for (const std::string& line : r.Lines()) {
        const json record = json::parse(line, nullptr, false);
        ASSERT_TRUE(record.is_object()) << line;
        EXPECT_TRUE(record["port"].is_string());
        EXPECT_TRUE(record["path"].is_string());
        EXPECT_TRUE(record["state"] == "free" || record["state"] == "busy" || record["state"] == "locked"
                    || record["state"] == "no-permission" || record["state"] == "unavailable")
            << line;
    }
}

TEST(Cli, NoReplyWaitsTheTimeoutOnly)
{
    // Nothing answers on the far end, so both reads wait out the 300 ms time-out.
    testsupport::PtyPair pair;  // nobody on the far end
    const CliResult r = RunCli({"-p", pair.PathA(), "--json", "-t", "300", "-n", "2", "read", "volume"});
    EXPECT_EQ(r.exit, 5);
    ASSERT_EQ(r.Lines().size(), 2u);
    // The first record's time lies between 300 and 600 ms, so the wait is the time-out and not
    // much more.
    const double ms = Record(r)["ms"].get<double>();
    EXPECT_GE(ms, 300.0);
    EXPECT_LT(ms, 600.0);
}

// ---- The simulator: verbs, send, scan ----

TEST(Cli, VerbsAgainstTheSimulator)
{
    testsupport::PtyPair pair;
    // The simulator serves the far end; WaitFor holds off until its log contains " on ".
    SimProcess sim({"--device", pair.PathB()});
    ASSERT_TRUE(sim.WaitFor(" on ")) << sim.Log();
    const std::string port = pair.PathA();
    EXPECT_EQ(RunCli({"-p", port, "volume", "7"}).exit, 0);
    EXPECT_EQ(RunCli({"-p", port, "play", "3"}).exit, 0);
    const CliResult status = RunCli({"-p", port, "-q", "status"});
    EXPECT_EQ(status.exit, 0) << status.err;
    // After "play 3", the quiet status shows four values, the last being 1.
    EXPECT_EQ(status.out, "0\n7\n0\n1\n");  // mode, volume, eq, playing

    // send --crc appends the CRC to the given bytes, which make the same volume read as above, so
    // the reply matches ReadRecordCarriesTheTransaction's.
    const CliResult raw = RunCli({"-p", port, "--json", "send", "--crc", "01", "03", "00", "02", "00", "01"});
    EXPECT_EQ(raw.exit, 0) << raw.err;
    EXPECT_EQ(Record(raw)["reply"], "01 03 02 00 07 F9 86");
}

TEST(Cli, ReadEndsWithTheFrameOnAPacedLine)
{
    // One character every 1.15 ms after a 5 ms turnaround: the read ends when
    // the seventh is in, not at a silence or the time-out.
    testsupport::PtyPair pair;
    SimProcess sim({"--device", pair.PathB(), "--pace"});
    ASSERT_TRUE(sim.WaitFor(" on ")) << sim.Log();
    const CliResult r = RunCli({"-p", pair.PathA(), "--json", "-n", "5", "read", "volume"});
    EXPECT_EQ(r.exit, 0) << r.err;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Record(r, i)["reply"], "01 03 02 00 14 B8 4B");
        // Each of the five reads must end well under the time-out.
        EXPECT_LT(Record(r, i)["ms"].get<double>(), 60.0);
    }
}

TEST(Cli, ReplyHeldBackMidFrameIsWaitedFor)
{
    // A USB adapter's latency timer, or a busy machine, can hold the rest of
    // a frame back far beyond 3.5 characters: once its first bytes announce
    // its length, the read waits for the rest until the time-out.
    testsupport::PtyPair pair;
    const int fd = open(pair.PathB().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Raw mode so the request and reply bytes pass through the pty unchanged.
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    // Reads the whole 8-byte request, then sends the reply in three parts, each after a 30 ms
    // pause. That is far beyond 3.5 characters at 9600 baud (about 4 ms) but within the 500 ms
    // time-out.
    std::thread device([fd] {
        std::uint8_t request[8];
        std::size_t got = 0;
        while (got < sizeof request) {
            const ssize_t n = read(fd, request + got, sizeof request - got);
            if (n <= 0)
                return;
            got += static_cast<std::size_t>(n);
        }
        for (const Bytes& part : {Bytes{0x01}, Bytes{0x03, 0x02}, Bytes{0x00, 0x07, 0xF9, 0x86}}) {
            std::this_thread::sleep_for(30ms);
            if (write(fd, part.data(), part.size()) != static_cast<ssize_t>(part.size()))
                return;
        }
    });
    const CliResult r = RunCli({"-p", pair.PathA(), "--json", "-t", "500", "read", "volume"});
    // Joined before the descriptor is closed, so the thread never writes to a closed descriptor.
    device.join();
    close(fd);
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(Record(r)["reply"], "01 03 02 00 07 F9 86");
}

TEST(Cli, RtuOverTcpAgainstTheSimulator)
{
    // Port 0 lets the simulator pick a free TCP port, read back through sim.Port().
    SimProcess sim({"--tcp-listen", "0"});
    ASSERT_TRUE(sim.WaitFor(" on ")) << sim.Log();
    const std::string address = "127.0.0.1:" + sim.Port();
    const CliResult r = RunCli({"--tcp", address, "--json", "status"});
    EXPECT_EQ(r.exit, 0) << r.err << sim.Log();
    EXPECT_EQ(Record(r)["link"], "tcp://" + address);
    // Over --tcp the frame is still RTU with its CRC: status reads four registers from register 1.
    EXPECT_EQ(Record(r)["request"], "01 03 00 01 00 04 15 C9");
    EXPECT_EQ(Record(r)["registers"][1]["value"], 20);
    // Slave 9 does not exist on the simulator, so the read gets no reply and exits 5.
    const CliResult other = RunCli({"--tcp", address, "-a", "9", "-t", "200", "read", "volume"});
    EXPECT_EQ(other.exit, 5);
}

TEST(Cli, SendAppendsThePlainChecksum)
{
    testsupport::PtyPair pair;
    testsupport::ModbusPeer peer(pair.PathB(), Raw(Bytes{0xAA}));
    // Comma-separated bytes are accepted. The appended byte is the low byte of the sum: 0xF0 +
    // 0x01 + 0x06 + 0x04 + 0x05 = 0x100, giving 00.
    const CliResult r = RunCli({"-p", pair.PathA(), "--json", "send", "--checksum", "F0,01,06,04,05"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Record(r)["request"], "F0 01 06 04 05 00");
    EXPECT_EQ(Record(r)["reply"], "AA");
}

TEST(Cli, ScanFindsTheModule)
{
    testsupport::PtyPair pair;
    // The simulator answers only as slave 5.
    SimProcess sim({"--device", pair.PathB(), "--slave", "5"});
    ASSERT_TRUE(sim.WaitFor(" on ")) << sim.Log();
    const CliResult r = RunCli({"-p", pair.PathA(), "--json", "scan", "--addrs", "1-8"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Only the responding address gets a record.
    ASSERT_EQ(r.Lines().size(), 1u) << r.out;
    EXPECT_EQ(Record(r)["addr"], 5);
    EXPECT_EQ(Record(r)["status"], "ok");

    const CliResult first = RunCli({"-p", pair.PathA(), "-q", "scan", "--addrs", "5,6", "--first"});
    // --first prints the first hit as address, baud and parity.
    EXPECT_EQ(first.out, "5 9600 none\n");
}

TEST(Cli, ScanTellsNothingFromBytesAtAWrongSetting)
{
    testsupport::PtyPair pair;
    {
        // With nothing on the line the scan finds nothing and exits 5, as with no reply.
        const CliResult nobody = RunCli({"-p", pair.PathA(), "scan", "--addrs", "1-3"});
        EXPECT_EQ(nobody.exit, 5);
        EXPECT_NE(nobody.out.find("0 modules found"), std::string::npos) << nobody.out;
    }
    testsupport::ModbusPeer peer(pair.PathB(), Raw(Bytes{0xFF, 0x00, 0xE0, 0x1C}));
    // Bytes that come back but make no frame count as an invalid answer, exit 4, reported with the
    // address and line setting tried.
    const CliResult garbage = RunCli({"-p", pair.PathA(), "scan", "--addrs", "1"});
    EXPECT_EQ(garbage.exit, 4);
    EXPECT_NE(garbage.out.find("invalid bytes address 1 at 9600 none"), std::string::npos) << garbage.out;
}

// ---- The monitor listens and never writes ----

TEST(Cli, MonitorShowsEachFrameAndCountsCrcErrors)
{
    testsupport::PtyPair pair;
    clitest::CliProcess monitor({"-p", pair.PathA(), "monitor"});
    // O_NONBLOCK lets the final read return at once instead of blocking when the monitor wrote
    // nothing.
    const int fd = open(pair.PathB().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    // Gives the monitor time to open its end before the first frame is written.
    std::this_thread::sleep_for(300ms);  // the monitor opens its end
    // A write request, its echo-style reply's counterpart, and the same reply with the last CRC
    // byte changed, spaced 100 ms apart so each is a separate frame.
    for (const Bytes& frame :
         {Bytes{0x01, 0x06, 0x00, 0x02, 0x00, 0x07, 0x69, 0xC8},
          Bytes{0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86}, Bytes{0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x87}}) {
        ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        std::this_thread::sleep_for(100ms);
    }
    // A reply held back after its first bytes, far beyond 3.5 characters, is still one frame.
    for (const Bytes& part : {Bytes{0x01, 0x03}, Bytes{0x02, 0x00, 0x07, 0xF9, 0x86}}) {
        ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(100ms);
    const CliResult r = monitor.Interrupt();
    std::uint8_t scrap[16];
    // A negative or zero result means the line held no bytes from the monitor.
    EXPECT_LE(read(fd, scrap, sizeof scrap), 0) << "the monitor wrote to the line";
    close(fd);
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::vector<std::string> lines = r.Lines();
    // Four lines: the split reply of the second loop counts as one frame, not two.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_NE(lines[0].find("01 06 00 02 00 07 69 C8"), std::string::npos);
    EXPECT_NE(lines[0].find("CRC ok"), std::string::npos);
    EXPECT_NE(lines[0].find("(volume) = 7"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("reply 03 from slave 1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("CRC bad"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("01 03 02 00 07 F9 86"), std::string::npos) << lines[3];
    // Only the third frame had a bad CRC.
    EXPECT_NE(r.err.find("4 frames, 1 CRC errors"), std::string::npos) << r.err;
}

// ---- Modbus TCP and the link that cannot be opened ----

TEST(Cli, ModbusTcpOnLoopback)
{
    clitest::ModbusTcpPeer peer({0, 0, 7});
    const CliResult r = RunCli({"--modbus-tcp", peer.Address(), "--json", "read", "volume"});
    EXPECT_EQ(r.exit, 0) << r.err;
    const json record = Record(r);
    EXPECT_EQ(record["link"], "modbus-tcp://" + peer.Address());
    // Modbus TCP frames carry a header before the request and no CRC; the first transaction is
    // numbered 1.
    EXPECT_EQ(record["request"], "00 01 00 00 00 06 01 03 00 02 00 01");
    EXPECT_EQ(record["registers"][0]["value"], 7);

    const CliResult exception = RunCli({"--modbus-tcp", peer.Address(), "--json", "read", "0x1000"});
    EXPECT_EQ(exception.exit, 4);
    EXPECT_EQ(Record(exception)["status"], "exception");
}

TEST(Cli, LinkThatCannotBeOpenedExitsThree)
{
    testsupport::PtyPair pair;
    // Another process keeps the port open, so kestrel-cli cannot open it.
    testsupport::PortHolder other(pair.PathA());
    ASSERT_TRUE(other.Holding());
    const CliResult held = RunCli({"-p", pair.PathA(), "status"});
    EXPECT_EQ(held.exit, 3);
    const bool locked =
        held.err.find("locked by process " + std::to_string(other.Pid())) != std::string::npos;
    EXPECT_TRUE(locked || held.err.find("busy") != std::string::npos) << held.err;

    const CliResult missing = RunCli({"-p", "/dev/ttyKESTRELNONE", "status"});
    EXPECT_EQ(missing.exit, 3);
    // A missing device gets this exact single line.
    EXPECT_EQ(missing.err, "kestrel-cli: /dev/ttyKESTRELNONE: no such port\n");

    const CliResult refused =
        RunCli({"--tcp", "127.0.0.1:" + testsupport::ClosedLoopbackPortText(), "status"});
    EXPECT_EQ(refused.exit, 3);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
}

// ---- frames: the console generator's text ----

TEST(Cli, FramesAreTheGeneratorsLines)
{
    const CliResult modbus = RunCli({"frames", "--crlf", "1", "2"});
    EXPECT_EQ(modbus.exit, 0);
    // --crlf 1 ends every line with CR LF. Values 1 and 2 go into the 16-bit field of the
    // function-6 frame written to register 04.
    EXPECT_EQ(modbus.out, "Modbus:\r\n01 06 00 04 00 01 09 CB \r\n01 06 00 04 00 02 49 CA \r\n");
    const CliResult plain = RunCli({"frames", "--command", "loop", "--type", "plain", "1", "2"});
    // The plain type frames carry a trailing sum byte instead of a CRC: 0xF0 + 0x01 + 0x06 + 0x0B
    // + 0x01 = 0x103, whose low byte is 03.
    EXPECT_EQ(plain.out, "普通:\nF0 01 06 0B 01 03 \nF0 01 06 0B 02 04 \n");
    const CliResult all = RunCli({"frames", "-a", "3", "--crlf", "0", "200"});
    // The full range 0 to 200 at address 3 must match the console generator's own text.
    EXPECT_EQ(all.out, "Modbus:\r\n" + BatchFrameLines(3, 0x04, BatchKind::Modbus, 0, 200));
}

TEST(Cli, HelpDocumentsExitCodes)
{
    for (const char* command : {"write", "scan", "monitor"}) {
        const CliResult r = RunCli({command, "--help"});
        EXPECT_EQ(r.exit, 0);
        // Each command's help lists the exit codes, including 5.
        EXPECT_NE(r.out.find("5  no reply within the time-out"), std::string::npos) << command << r.out;
    }
    EXPECT_EQ(RunCli({"--version"}).out, "kestrel-cli 3.0.0\n");
}

// ---- Bad use: exit 2, one line naming what is wrong and what is allowed, nothing sent ----

struct BadUse {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // a part of the one line
    // False for cases whose arguments already name their link or test its absence, so no -p is
    // added.
    bool withPort = true;
};

class BadInputs : public testing::TestWithParam<BadUse> {};

// 124 values, one more than the 123 the error message allows.
std::vector<std::string> TooManyValues()
{
    std::vector<std::string> args{"write-multiple", "mode"};
    args.insert(args.end(), 124, "1");
    return args;
}

TEST_P(BadInputs, RefusedBeforeAnythingIsSent)
{
    const BadUse& c = GetParam();
    testsupport::PtyPair pair;
    testsupport::ModbusPeer peer(pair.PathB());
    std::vector<std::string> args = c.args;
    if (c.withPort) {
        args.push_back("-p");
        args.push_back(pair.PathA());
    }
    // The peer sits on the far end, so any request sent before refusing would be seen.
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exit, 2) << r.err;
    // Exactly one line on standard error, and nothing on standard output.
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_TRUE(r.err.starts_with("kestrel-cli: ")) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // No request may reach the peer within 50 ms.
    EXPECT_FALSE(peer.WaitForRequests(1, 50ms));
}

// Ranges are checked per option: count 126 exceeds 1..125, address 248 exceeds 0..247, and a zero
// time-out is below 1. two_links gets -p appended after --tcp, so two links are named and refused
// as excluding each other.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadInputs,
    testing::Values(
        BadUse{"no_command", {}, "a command is required (one of: ports write read"},
        BadUse{"unknown_command", {"fly"}, "unknown command 'fly' (one of: ports write read"},
        BadUse{"unknown_option", {"--bogus", "status"}, "--bogus"},
        BadUse{"no_link", {"read", "volume"}, "read needs a link: one of --port NAME, --tcp", false},
        BadUse{"two_links", {"--tcp", "127.0.0.1:502", "status"}, "excludes"},
        BadUse{"value_too_big", {"write", "volume", "70000"}, "'70000' is outside 0..65535"},
        BadUse{"value_negative", {"write", "volume", "-1"}, "'-1' is outside 0..65535"},
        BadUse{"value_not_a_number",
               {"write", "volume", "7x"},
               "'7x' is not a number (decimal, or hexadecimal with 0x"},
        BadUse{"unknown_register",
               {"write", "loudness", "7"},
               "'loudness' is not a register (write registers: mode volume eq play"},
        BadUse{"write_name_for_read", {"read", "play"}, "(read registers: mode volume eq status;"},
        BadUse{"count_too_big", {"read", "volume", "126"}, "'126' is outside 1..125"},
        BadUse{"missing_value", {"write", "volume"}, "VALUE is required"},
        BadUse{"too_many_values", TooManyValues(), "write-multiple: 124 values, at most 123"},
        BadUse{"address_too_big", {"-a", "248", "status"}, "'248' is outside 0..247"},
        BadUse{"read_from_broadcast",
               {"-a", "0", "read", "volume"},
               "address 0 is a broadcast, which nobody answers"},
        BadUse{"baud_not_a_number", {"--baud", "fast", "status"}, "'fast' is not a number"},
        BadUse{
            "parity_unknown", {"--parity", "mark", "status"}, "'mark' is not a parity (none, odd or even)"},
        BadUse{"timeout_zero", {"-t", "0", "status"}, "'0' is outside 1..600000"},
        BadUse{"count_negative", {"-n", "-1", "status"}, "--count: '-1' is outside 0..1000000000"},
        BadUse{"json_and_quiet", {"--json", "-q", "status"}, "excludes"},
        BadUse{"segment_too_big", {"play", "201"}, "'201' is outside 0..200"},
        BadUse{"on_off", {"rs485", "maybe"}, "maybe"},
        BadUse{"hex_digit", {"send", "01", "0G"}, "'0G' is not hexadecimal bytes"},
        BadUse{"hex_odd_digits", {"send", "010"}, "'010' is not hexadecimal bytes"},
        BadUse{"crc_and_checksum", {"send", "--crc", "--checksum", "01"}, "excludes"},
        BadUse{"frames_reversed", {"frames", "5", "3"}, "FROM 5 is above TO 3"},
        BadUse{"frames_past_200", {"frames", "0", "201"}, "'201' is outside 0..200"},
        BadUse{"frames_type", {"frames", "--type", "ascii", "1", "2"}, "ascii"},
        BadUse{"tcp_without_port", {"--tcp", "localhost", "status"}, "'localhost' is not HOST:PORT", false},
        BadUse{"tcp_port_too_big", {"--tcp", "127.0.0.1:99999", "status"}, "'99999' is not a port", false},
        BadUse{"tcp_host_name",
               {"--modbus-tcp", "plc.local:502", "status"},
               "'plc.local' is not an IPv4 address",
               false},
        BadUse{"scan_address_zero", {"scan", "--addrs", "0-10"}, "'0' is outside 1..247"},
        BadUse{"scan_reversed", {"scan", "--addrs", "10-5"}, "'10-5' is a reversed range"},
        BadUse{"scan_bauds", {"scan", "--bauds", "fast"}, "--bauds: 'fast' is not a number"},
        BadUse{"scan_parities", {"scan", "--parities", "none,mark"}, "--parities: 'mark' is not a parity"},
        BadUse{
            "monitor_modbus_tcp", {"--modbus-tcp", "127.0.0.1:502", "monitor"}, "not --modbus-tcp", false}),
    [](const testing::TestParamInfo<BadUse>& info) { return std::string(info.param.name); });

}  // namespace
