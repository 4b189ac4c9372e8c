// Frames on an RTU line: lengths announced by the first bytes, the silence
// that ends a frame, and how the simulated module cuts and judges frames.
#include "codec/RtuFrames.h"

#include "codec/Crc16.h"
#include "codec/Frames.h"
#include "tests/support/HexText.h"
#include "tests/support/WithCrc.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::HexText;
using testsupport::WithCrc;

// Copies a request frame's bytes into a vector so it can be joined and compared like the others.
Bytes Frame(const RtuRequest& f) { return {f.begin(), f.end()}; }

// Puts the frames one after another in order, as a burst would arrive on the line with no silence
// between them.
Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Addressed to slave 2, so Judge with own address 1 gives OtherSlave.
const Bytes kWriteForTwo = Frame(BuildWriteRegisterFrame(2, 0x02, 9));
// An 8-byte read of one register from slave 1; the module answers it.
const Bytes kReadForOne = Frame(BuildReadRegistersFrame(1, 0x02, 1));
const Bytes kReadReply = WithCrc({0x01, 0x03, 0x02, 0x00, 0x07});  // 7 bytes, announces nothing
// A function 0x10 write of two registers: 9 fixed bytes plus 2 × 2 gives the 13 that
// CountedRequest expects.
const Bytes kWriteTwoRegisters = BuildWriteMultipleFrame(1, 0x01, 2, std::vector<int>{3, 2});
// kReadForOne with its last CRC byte inverted.
const Bytes kBadCrc = [] {
    Bytes b = kReadForOne;
    b.back() ^= 0xFF;
    return b;
}();

// A burst of received bytes and the frame lengths SplitFrames must cut it into, in order.
struct SplitCase {
    const char* name;
    Bytes burst;
    std::vector<std::size_t> lengths;  // of the frames it is cut into
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Split : public testing::TestWithParam<SplitCase> {};

// Only the lengths of the pieces are compared, which is enough to show where each cut fell.
TEST_P(Split, CutsABurstIntoItsFrames)
{
    std::vector<std::size_t> lengths;
    for (const Bytes& f : rtu::SplitFrames(GetParam().burst))
        lengths.push_back(f.size());
    EXPECT_EQ(lengths, GetParam().lengths);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, Split,
    testing::Values(SplitCase{"OneRequest", kReadForOne, {8}},
                    SplitCase{"TwoRequestsBackToBack", Joined({kWriteForTwo, kReadForOne}), {8, 8}},
                    SplitCase{"ReplyOfAnotherSlaveThenRequest", Joined({kReadReply, kReadForOne}), {7, 8}},
                    SplitCase{"CountedRequest", Joined({kWriteTwoRegisters, kReadForOne}), {13, 8}},
                    SplitCase{"BadCrcStaysWhole", kBadCrc, {8}}, SplitCase{"Nothing", {}, {}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// Judge is called with 1 as the module's own address. Three bytes are too few for a frame, and
// address 0 is judged a broadcast, not another slave.
TEST(Verdict, TrueReasonForEachFrame)
{
    const std::vector<std::pair<Bytes, rtu::Verdict>> cases = {
        {kReadForOne, rtu::Verdict::Answer},
        {kWriteForTwo, rtu::Verdict::OtherSlave},
        {kBadCrc, rtu::Verdict::BadCrc},
        {Frame(BuildWriteRegisterFrame(0, 0x02, 9)), rtu::Verdict::Broadcast},
        {{0x01, 0x03, 0x00}, rtu::Verdict::TooShort},
    };
    for (const auto& [frame, verdict] : cases)
        EXPECT_EQ(rtu::Judge(frame, 1), verdict) << HexText(frame);
    // An answered frame carries no note.
    EXPECT_EQ(rtu::Note(rtu::Verdict::Answer), nullptr);
}

// At 1200 baud, 3.5 characters of 11 bits take 32.08 ms, which rounds up to 33 ms. At 9600 baud
// and at 0 the result is kMinSilenceMs.
TEST(Silence, ThreeAndAHalfCharactersOrTheFloor)
{
    EXPECT_EQ(rtu::SilenceMs(9600), rtu::kMinSilenceMs);
    EXPECT_EQ(rtu::SilenceMs(1200), 33);  // 3.5 x 11 bits at 1200 baud: 32.1 ms
    EXPECT_EQ(rtu::SilenceMs(0), rtu::kMinSilenceMs);
}

// Character and silence times: 11 bits a character, rounded up to whole
// microseconds; the master's silence has a 2 ms floor, reached above 19200.
TEST(Silence, CharacterTimesAtTheConsoleRates)
{
    struct Row {
        int baud;
        int charUs;
        int silenceUs;
    };
    const Row rows[] = {
        {1200, 9167, 32084}, {9600, 1146, 4011}, {19200, 573, 2006}, {38400, 287, 2000},
        {115200, 96, 2000},  {0, 0, 2000},       {-5, 0, 2000},
    };
    // Both values are rounded up from the exact bit count, not from each other. At 1200 baud, 11
    // bits take 9166.7 µs (9167), and 38.5 bits take 32083.3 µs (32084), not 3.5 × 9167 = 32084.5.
    // At 38400 baud the silence of 1002.6 µs rises to the 2000 µs floor, and a baud rate of zero
    // or below gives a character time of 0.
    for (const Row& r : rows) {
        EXPECT_EQ(rtu::CharTimeUs(r.baud), r.charUs) << r.baud;
        EXPECT_EQ(rtu::InterFrameSilenceUs(r.baud), r.silenceUs) << r.baud;
    }
}

// The first bytes of a reply and the total frame length, CRC included, that ReplyLength must read
// from them.
struct LengthCase {
    const char* name;
    Bytes start;         // the first bytes of a reply
    std::size_t length;  // the length they announce
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class ReplyLength : public testing::TestWithParam<LengthCase> {};

// ReplyLength gives 0 until the bytes fix a length. Replies to reads (functions 01 to 04) are 5
// bytes plus the byte count in the third byte, so 0x02 gives 7 and 0xFF gives 260. Write echoes
// (05, 06, 0F, 10) are 8 bytes, known from the function alone. A function with its high bit set is
// a 5-byte exception. Unknown functions and function 0 stay at 0.
TEST_P(ReplyLength, AnnouncedByTheFirstBytes)
{
    EXPECT_EQ(rtu::ReplyLength(GetParam().start), GetParam().length) << HexText(GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyLength,
                         testing::Values(LengthCase{"Nothing", {}, 0}, LengthCase{"AddressOnly", {0x01}, 0},
                                         LengthCase{"ReadWithoutByteCountYet", {0x01, 0x03}, 0},
                                         LengthCase{"ReadOfOneRegister", {0x01, 0x03, 0x02}, 7},
                                         LengthCase{"ReadOfFourRegisters", {0x01, 0x03, 0x08, 0x00}, 13},
                                         LengthCase{"ReadInputRegisters", {0x01, 0x04, 0x04}, 9},
                                         LengthCase{"ReadCoils", {0x01, 0x01, 0x01}, 6},
                                         LengthCase{"ReadDiscreteInputs", {0x01, 0x02, 0x03}, 8},
                                         LengthCase{"ByteCountAtItsMost", {0x01, 0x03, 0xFF}, 260},
                                         LengthCase{"WriteSingleEcho", {0x01, 0x06}, 8},
                                         LengthCase{"WriteCoilEcho", {0x01, 0x05}, 8},
                                         LengthCase{"WriteMultipleReply", {0x01, 0x10}, 8},
                                         LengthCase{"WriteCoilsReply", {0x01, 0x0F}, 8},
                                         LengthCase{"ExceptionToRead", {0x01, 0x83}, 5},
                                         LengthCase{"ExceptionToWrite", {0x01, 0x86, 0x02}, 5},
                                         LengthCase{"UnknownFunction", {0x01, 0x2B, 0x0E}, 0},
                                         LengthCase{"FunctionZero", {0x01, 0x00}, 0}),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                             return std::string(info.param.name);
                         });

// The CRC is checked over the whole frame, with its last two bytes as the CRC.
TEST(CrcChecks, WholeFrameOnly)
{
    EXPECT_TRUE(rtu::CrcChecks(kReadForOne));
    EXPECT_FALSE(rtu::CrcChecks(kBadCrc));
    // Fewer than two bytes cannot hold a CRC, so one byte and no bytes both fail.
    EXPECT_FALSE(rtu::CrcChecks(Bytes{0x01}));
    EXPECT_FALSE(rtu::CrcChecks(Bytes{}));
    // The CRC of nothing is FFFF: two FF bytes alone check.
    EXPECT_TRUE(rtu::CrcChecks(Bytes{0xFF, 0xFF}));
}

}  // namespace
