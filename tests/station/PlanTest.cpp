// Plans as the station reads them: a good one into its steps and requests,
// and broken ones refused with where and what.
#include "station/Plan.h"

#include "codec/HexBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Writes the given text to plan.toml in a temporary folder named only by the process id, so every
// PlanFile in one process uses the same path, and the destructor removes that whole folder with
// everything in it.
class PlanFile {
public:
    explicit PlanFile(const std::string& text)
    {
        m_folder = fs::temp_directory_path() / ("kestrel-plan-" + std::to_string(getpid()));
        fs::create_directories(m_folder);
        m_path = (m_folder / "plan.toml").string();
        // The ofstream is a temporary, so it flushes and closes at the end of this statement and
        // the file is complete before ReadPlan opens it.
        std::ofstream(m_path) << text;
    }
    ~PlanFile() { fs::remove_all(m_folder); }
    const std::string& Path() const { return m_path; }

private:
    fs::path m_folder;
    std::string m_path;
};

// Formats bytes with FormatHexBytes; the expected strings below show each byte followed by a
// space, and no request giving "".
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    return FormatHexBytes(bytes.data(), static_cast<int>(bytes.size()));
}

// One plan holding every step kind, checked three ways per step: its display name, the exact
// request bytes it becomes, and whether a failure is fatal.
TEST(Plan, ReadsEveryStepKindIntoItsRequest)
{
    PlanFile file(R"(# a plan explains itself
name = "bench"
station = "line 2"
[link]
port = "ttyUSB0"
baud = 19200
parity = "even"
addr = 3
timeout = 250
retries = 2

[[step]]
kind = "write"
register = "volume"
value = 300
[[step]]
kind = "write-multiple"
register = 0x01
values = [1, 10, 2]
[[step]]
kind = "read"
name = "defaults"
register = "mode"
count = 3
expect = [0, {min = 1, max = 30}]
fatal = false
[[step]]
kind = "send"
hex = "F0 01 06 04 05"
checksum = true
[[step]]
kind = "send"
hex = "0x01,0x03,00020001"
crc = true
[[step]]
kind = "play"
segment = 5
[[step]]
kind = "rs485"
state = "on"
[[step]]
kind = "stop"
[[step]]
kind = "status"
[[step]]
kind = "expect-no-reply"
addr = 2
[[step]]
kind = "expect-no-reply"
addr = 0
register = "volume"
value = 7
[[step]]
kind = "wait"
ms = 500
[[step]]
kind = "wait-until"
register = "status"
expect = 0
timeout = 10000
[[step]]
kind = "ask"
question = "听到提示音了吗？"
[[step]]
kind = "note"
text = "connect the next module"
pause = true
)");
    std::string error;
    const std::optional<station::Plan> plan = station::ReadPlan(file.Path(), error);
    ASSERT_TRUE(plan) << error;
    EXPECT_EQ(plan->name, "bench");
    EXPECT_EQ(plan->station, "line 2");
    EXPECT_EQ(plan->link.port, "ttyUSB0");
    EXPECT_EQ(plan->link.baud, 19200);
    // Parity "even" is read as the number 2.
    EXPECT_EQ(plan->link.parity, 2);
    EXPECT_EQ(plan->link.addr, 3);
    EXPECT_EQ(plan->link.timeoutMs, 250);
    EXPECT_EQ(plan->link.retries, 2);

    // Address 3 comes from [link] addr, passed to StepRequest below as the default.
    struct Expected {
        const char* name;
        const char* request;  // to address 3 unless the step names its own
        bool fatal;
    };
    // Worked example: "write volume = 300" becomes 03 (address), 06 (write single), 00 02
    // (volume), 01 2C (300 = 0x012C), then the CRC. A send step keeps its bytes and address as
    // given: checksum adds one byte (00 here), crc adds two, and "0x01,0x03,00020001" parses to 01
    // 03 00 02 00 01. An expect-no-reply with only addr reads register 0x02 once, with register
    // and value it writes. Wait, ask and note send nothing.
    const std::vector<Expected> expected = {
        {"write volume = 300", "03 06 00 02 01 2C 29 A5 ", true},
        {"write-multiple mode x 3", "03 10 00 01 00 03 06 00 01 00 0A 00 02 2C 04 ", true},
        {"defaults", "03 03 00 01 00 03 55 E9 ", false},
        {"send F0 01 06 04 05 00", "F0 01 06 04 05 00 ", true},
        {"send 01 03 00 02 00 01 25 CA", "01 03 00 02 00 01 25 CA ", true},
        {"play 5", "03 06 00 04 00 05 09 EA ", true},
        {"rs485-on", "03 06 00 0D 00 01 D8 2B ", true},
        {"stop", "03 06 00 0A 00 01 69 EA ", true},
        {"status", "03 03 00 01 00 04 14 2B ", true},
        {"expect-no-reply from 2", "02 03 00 02 00 01 25 F9 ", true},
        {"expect-no-reply from 0", "00 06 00 02 00 07 68 19 ", true},
        {"wait 500 ms", "", true},
        {"wait-until status = 0", "03 03 00 04 00 01 C4 29 ", true},
        {"ask: 听到提示音了吗？", "", true},
        {"note: connect the next module", "", true},
    };
    ASSERT_EQ(plan->steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan->steps[i].name, expected[i].name);
        // The second argument is the address used when the step gives no addr of its own; steps
        // with an addr, such as expect-no-reply from 2, keep theirs.
        EXPECT_EQ(Hex(station::StepRequest(plan->steps[i], 3)), expected[i].request);
        EXPECT_EQ(plan->steps[i].fatal, expected[i].fatal);
    }
    // The "defaults" step's expect list holds an exact 0 and a range; BoundText prints the range
    // as min..max, here "1..30".
    EXPECT_EQ(plan->steps[2].expect.size(), 2u);
    EXPECT_EQ(station::BoundText(plan->steps[2].expect[1]), "1..30");
    // Only the last step, the note, sets pause = true.
    EXPECT_TRUE(plan->steps.back().pause);
}

// The expected message begins with line:column in the TOML text; "UnknownKind" gives 2:8 because
// `kind = "blink"` has its opening quote in column 8.
struct Broken {
    const char* name;
    const char* toml;
    const char* message;  // after "plan.toml:"
};

class BrokenPlan : public testing::TestWithParam<Broken> {};

// rfind with position 0 only matches at the start, so this checks the error begins with the file
// path and a colon before the rest is compared exactly.
TEST_P(BrokenPlan, IsRefusedWithWhereAndWhat)
{
    PlanFile file(GetParam().toml);
    std::string error;
    EXPECT_FALSE(station::ReadPlan(file.Path(), error));
    const std::string prefix = file.Path() + ":";
    ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_EQ(error.substr(prefix.size()), GetParam().message);
}

const char* const kStep = "[[step]]\nkind = \"stop\"\n";

INSTANTIATE_TEST_SUITE_P(
    Plan, BrokenPlan,
    testing::Values(
        Broken{"UnknownKind", "[[step]]\nkind = \"blink\"\n",
               "2:8: step 1: unknown step kind \"blink\" (one of: ask eq expect-no-reply id-return loop mode "
               "next note pause play prev read rs485 send status stop stop-loop volume volume-down volume-up "
               "wait wait-until write write-multiple)"},
        Broken{"MissingKind", "[[step]]\nname = \"x\"\n",
               "1:1: step 1: missing field \"kind\" (one of: ask eq expect-no-reply id-return loop mode next "
               "note pause play prev read rs485 send status stop stop-loop volume volume-down volume-up wait "
               "wait-until write write-multiple)"},
        Broken{"MissingValue",
               "[[step]]\nkind = \"stop\"\n[[step]]\nkind = \"write\"\nregister = \"volume\"\n",
               "3:1: step 2: write: missing field \"value\""},
        Broken{"BadWriteRegisterName", "[[step]]\nkind = \"write\"\nregister = \"volumee\"\nvalue = 3\n",
               "3:12: step 1: write: unknown register name \"volumee\" (write registers: mode volume eq play "
               "volume-up volume-down next prev pause stop loop stop-loop rs485-on rs485-off id-return-on "
               "id-return-off; or a code such as 0x02)"},
        Broken{
            "WriteNameOnARead", "[[step]]\nkind = \"read\"\nregister = \"play\"\n",
            "3:12: step 1: read: unknown register name \"play\" (read registers: mode volume eq status; or "
            "a code such as 0x02)"},
        Broken{"ValueOutOfRange", "[[step]]\nkind = \"volume\"\nvalue = 70000\n",
               "3:9: step 1: volume: value 70000 is out of range (0..65535)"},
        Broken{"SegmentOutOfRange", "[[step]]\nkind = \"play\"\nsegment = 201\n",
               "3:11: step 1: play: segment 201 is out of range (0..200)"},
        Broken{"ValueNotANumber", "[[step]]\nkind = \"write\"\nregister = 2\nvalue = \"7\"\n",
               "4:9: step 1: write: value must be a whole number 0..65535"},
        Broken{"UnknownKeyInStep", "[[step]]\nkind = \"write\"\nregister = 2\nvalu = 7\n",
               "4:8: step 1: write: unknown key \"valu\" (a write step takes: name, fatal, addr, register, "
               "value)"},
        Broken{"TooManyExpectations", "[[step]]\nkind = \"read\"\nregister = \"volume\"\nexpect = [1, 2]\n",
               "4:10: step 1: read: expect has 2 values for 1 register(s) read"},
        Broken{"RangeUpsideDown",
               "[[step]]\nkind = \"read\"\nregister = \"volume\"\nexpect = {min = 9, max = 3}\n",
               "4:10: step 1: read: min 9 is above max 3"},
        Broken{"ReadCountOutOfRange", "[[step]]\nkind = \"read\"\nregister = 1\ncount = 126\n",
               "4:9: step 1: read: count 126 is out of range (1..125)"},
        Broken{"BadHex", "[[step]]\nkind = \"send\"\nhex = \"01 0G\"\ncrc = true\n",
               "3:7: step 1: send: hex: '0G' is not hexadecimal bytes (two digits a byte: 01 06 00 02, "
               "010600020007 or 01,06,00,02)"},
        Broken{"CrcAndChecksum", "[[step]]\nkind = \"send\"\nhex = \"01\"\ncrc = true\nchecksum = true\n",
               "5:12: step 1: send: give crc or checksum, not both"},
        Broken{"BadState", "[[step]]\nkind = \"rs485\"\nstate = \"yes\"\n",
               "3:9: step 1: rs485: state \"yes\" is not \"on\" or \"off\""},
        Broken{"WaitUntilWithoutTimeout",
               "[[step]]\nkind = \"wait-until\"\nregister = \"status\"\nexpect = 0\n",
               "1:1: step 1: wait-until: missing field \"timeout\""},
        Broken{"AddrOutOfRange", "[[step]]\nkind = \"expect-no-reply\"\naddr = 248\n",
               "3:8: step 1: expect-no-reply: addr 248 is out of range (0..247)"},
        Broken{"ReadFromBroadcast", "[[step]]\nkind = \"read\"\nregister = \"volume\"\naddr = 0\n",
               "4:8: step 1: read: addr 0 is a broadcast, which gets no reply: a read cannot go there"},
        Broken{
            "SilentBroadcastRead", "[[step]]\nkind = \"expect-no-reply\"\naddr = 0\n",
            "3:8: step 1: expect-no-reply: addr 0 is a broadcast, which must be a write: give register and "
            "value"},
        Broken{"FatalNotBoolean", "[[step]]\nkind = \"stop\"\nfatal = \"no\"\n",
               "3:9: step 1: stop: fatal must be true or false"},
        Broken{"LinkParity", "[link]\nparity = \"mark\"\n[[step]]\nkind = \"stop\"\n",
               "2:10: link: parity: 'mark' is not a parity (none, odd or even)"},
        Broken{"LinkTwoPlaces",
               "[link]\nport = \"ttyS0\"\ntcp = \"127.0.0.1:502\"\n[[step]]\nkind = \"stop\"\n",
               "3:7: link: give one of port, tcp and modbus-tcp, not two"},
        Broken{
            "LinkBadHostPort", "[link]\nmodbus-tcp = \"127.0.0.1\"\n[[step]]\nkind = \"stop\"\n",
            "2:14: link: modbus-tcp: '127.0.0.1' is not HOST:PORT (HOST:PORT, an IPv4 address or localhost "
            "and a port 1..65535)"},
        Broken{"LinkUnknownKey", "[link]\nbaudrate = 9600\n[[step]]\nkind = \"stop\"\n",
               "2:12: link: unknown key \"baudrate\" (allowed: port, tcp, modbus-tcp, baud, parity, addr, "
               "timeout, retries)"},
        Broken{"UnknownTopLevelKey", "nmae = \"x\"\n[[step]]\nkind = \"stop\"\n",
               "1:8: unknown key \"nmae\" (a plan has name, station, [link] and [[step]])"},
        Broken{"NoSteps", "name = \"empty\"\n", "1:1: the plan has no steps (add [[step]] tables)"},
        Broken{"NotToml", "[[step]]\nkind = stop\n",
               "2:8: not valid TOML: bad format: unknown value appeared"},
        Broken{"UnclosedString", "[[step]]\nkind = \"note\"\ntext = \"hello\n",
               "3:8: not valid TOML: the next token is not a valid string"},
        Broken{"TableTwice", "[link]\naddr = 1\n[link]\naddr = 2\n[[step]]\nkind = \"stop\"\n",
               "3:1: not valid TOML: table (\"link\") already exists."}),
    [](const testing::TestParamInfo<Broken>& info) { return info.param.name; });

// A file that cannot be opened is reported by its path and reason alone, with no line and column.
TEST(Plan, MissingFileIsRefusedWithItsPath)
{
    std::string error;
    EXPECT_FALSE(station::ReadPlan("/nonexistent/plan.toml", error));
    EXPECT_EQ(error, "/nonexistent/plan.toml: cannot be read (no such file)");
}

}  // namespace
