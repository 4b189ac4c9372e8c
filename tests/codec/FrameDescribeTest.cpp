// Verdicts on replies and descriptions of frames, from known frames.
#include "codec/FrameDescribe.h"

#include "codec/Crc16.h"
#include "codec/Frames.h"
#include "codec/ModbusRequests.h"
#include "tests/support/HexText.h"
#include "tests/support/WithCrc.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::HexText;
using testsupport::WithCrc;

// Inverts every bit of the last byte, the high byte of the CRC, so only the checksum goes wrong
// while address, function and length stay intact; the frame must not be empty, as back() on an
// empty vector is undefined.
Bytes BadCrc(Bytes frame)
{
    frame.back() ^= 0xFF;
    return frame;
}

const Bytes kRead = mb::ReadHolding(1, 0x02, 1);  // 01 03 00 02 00 01 25 CA
// Address 1, function 03, byte count 2, then the single register 0x0007, which reads back as 7;
// WithCrc appends the checksum.
const Bytes kReadReply = WithCrc({0x01, 0x03, 0x02, 0x00, 0x07});
const Bytes kStatus = mb::ReadHolding(1, 0x01, 4);
// Byte count 8 holds four registers, 0x0003, 0x0014, 0x0000 and 0x0001, that is 3, 20, 0 and 1,
// answering the four-register read of kStatus.
const Bytes kStatusReply = WithCrc({0x01, 0x03, 0x08, 0x00, 0x03, 0x00, 0x14, 0x00, 0x00, 0x00, 0x01});
// A write of one register is answered by an echo of the same frame, so the echo cases reuse this
// as the reply.
const Bytes kWrite = mb::WriteSingle(1, 0x02, 7);
const std::vector<std::uint16_t> kThree{1, 10, 2};
const Bytes kWriteThree = mb::WriteMultiple(1, 0x01, kThree);
// The reply to a multiple write repeats the start register 0x0001 and the count 3 of kThree,
// without the values.
const Bytes kWriteThreeReply = WithCrc({0x01, 0x10, 0x00, 0x01, 0x00, 0x03});
// Function 0x83 is 0x03 with the high bit set, marking an exception to a read; code 2 follows.
const Bytes kReadException = WithCrc({0x01, 0x83, 0x02});

// One row of the classification table: name labels the test and its printout, request is what was
// sent, and reply is what came back, empty when nothing did.
struct ClassifyCase {
    const char* name;
    Bytes request;
    Bytes reply;
    Outcome outcome;
};
// Lets googletest print a failing case by its name rather than dumping the byte vectors.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }

class Classify : public testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, KnownReplies)
{
    const ClassifyCase& c = GetParam();
    // Both sides go through OutcomeName, so a failure reports readable names rather than enum
    // values.
    EXPECT_EQ(OutcomeName(ClassifyReply(c.request, c.reply)), std::string(OutcomeName(c.outcome)))
        << "request " << HexText(c.request) << " reply " << HexText(c.reply);
}

// As the rows show, the checks run in order: no bytes gives NoReply; address 0 in the request
// gives Broadcast whether or not a reply came; three bytes or one are Malformed, while four are
// already judged by their CRC; then the CRC, so a wrong address with a bad CRC is CrcError; then
// address, then function, with an exception held against its base function; last the length and
// echo contents. A function with no known layout and a good CRC passes as Ok.
INSTANTIATE_TEST_SUITE_P(
    Replies, Classify,
    testing::Values(
        ClassifyCase{"ReadOfOne", kRead, kReadReply, Outcome::Ok},
        ClassifyCase{"ReadOfFour", kStatus, kStatusReply, Outcome::Ok},
        ClassifyCase{"WriteEcho", kWrite, kWrite, Outcome::Ok},
        ClassifyCase{"WriteMultipleReply", kWriteThree, kWriteThreeReply, Outcome::Ok},
        ClassifyCase{"UnknownFunctionWithGoodCrc", WithCrc({0x01, 0x2B, 0x0E}),
                     WithCrc({0x01, 0x2B, 0x0E, 0x01}), Outcome::Ok},
        ClassifyCase{"IllegalDataAddress", kRead, kReadException, Outcome::Exception},
        ClassifyCase{"ExceptionToAWrite", kWrite, WithCrc({0x01, 0x86, 0x03}), Outcome::Exception},
        ClassifyCase{"Nothing", kRead, {}, Outcome::NoReply},
        ClassifyCase{"BroadcastUnanswered", mb::WriteSingle(0, 0x02, 7), {}, Outcome::Broadcast},
        ClassifyCase{"BroadcastAnsweredAnyway", mb::WriteSingle(0, 0x02, 7), kWrite, Outcome::Broadcast},
        ClassifyCase{"BrokenCrc", kRead, BadCrc(kReadReply), Outcome::CrcError},
        ClassifyCase{"GarbageAtAWrongRate", kRead, {0xFF, 0x00, 0xFE, 0x80, 0x7F}, Outcome::CrcError},
        // The CRC goes first: a frame cut short fails it before its length is judged.
        ClassifyCase{"CutShort", kRead, {0x01, 0x03, 0x02, 0x00}, Outcome::CrcError},
        ClassifyCase{"OtherAddress", kRead, WithCrc({0x02, 0x03, 0x02, 0x00, 0x07}), Outcome::WrongAddress},
        ClassifyCase{"OtherAddressAndBadCrc", kRead, BadCrc(WithCrc({0x02, 0x03, 0x02, 0x00, 0x07})),
                     Outcome::CrcError},
        ClassifyCase{"OtherFunction", kRead, WithCrc({0x01, 0x04, 0x02, 0x00, 0x07}), Outcome::WrongFunction},
        ClassifyCase{"ExceptionOfAnotherFunction", kRead, WithCrc({0x01, 0x86, 0x02}),
                     Outcome::WrongFunction},
        ClassifyCase{"EchoOfAnotherRequest", kRead, kWrite, Outcome::WrongFunction},
        ClassifyCase{"TooShortForAFrame", kRead, {0x01, 0x03, 0x02}, Outcome::Malformed},
        ClassifyCase{"OneByte", kRead, {0x01}, Outcome::Malformed},
        ClassifyCase{"ByteCountForTwoRegisters", kRead, WithCrc({0x01, 0x03, 0x04, 0x00, 0x07, 0x00, 0x08}),
                     Outcome::Malformed},
        ClassifyCase{"ByteCountBeyondTheData", kRead, WithCrc({0x01, 0x03, 0x02, 0x00}), Outcome::Malformed},
        ClassifyCase{"ExceptionWithAnExtraByte", kRead, WithCrc({0x01, 0x83, 0x02, 0x00}),
                     Outcome::Malformed},
        ClassifyCase{"EchoOfAnotherValue", kWrite, mb::WriteSingle(1, 0x02, 8), Outcome::Malformed},
        ClassifyCase{"EchoOfAnotherRegister", kWrite, mb::WriteSingle(1, 0x03, 7), Outcome::Malformed},
        ClassifyCase{"EchoTooLong", kWrite, WithCrc({0x01, 0x06, 0x00, 0x02, 0x00, 0x07, 0x00}),
                     Outcome::Malformed},
        ClassifyCase{"WriteMultipleReplyOfAnotherCount", kWriteThree,
                     WithCrc({0x01, 0x10, 0x00, 0x01, 0x00, 0x02}), Outcome::Malformed},
        // Without a request to hold it against, a reply must still be as long as it says.
        ClassifyCase{"NoRequestAndAWholeReply", {}, kReadReply, Outcome::Ok},
        ClassifyCase{
            "NoRequestAndAnExceptionTooLong", {}, WithCrc({0xFF, 0xFF, 0x00, 0x00}), Outcome::Malformed},
        ClassifyCase{"RequestOfAnAddressAloneAndAReplyTooShort",
                     {0x01},
                     WithCrc({0x01, 0x03, 0x04, 0x00}),
                     Outcome::Malformed},
        ClassifyCase{"WriteMultipleReplyOfAnotherRegister", kWriteThree,
                     WithCrc({0x01, 0x10, 0x00, 0x02, 0x00, 0x03}), Outcome::Malformed}),
    [](const testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });

// Each of the eight outcomes has a fixed lowercase, hyphenated name; these are the words the CLI
// output carries, such as no-reply.
TEST(Classify, OutcomeNames)
{
    const std::pair<Outcome, std::string> names[] = {
        {Outcome::Ok, "ok"},
        {Outcome::Exception, "exception"},
        {Outcome::CrcError, "crc-error"},
        {Outcome::WrongAddress, "wrong-address"},
        {Outcome::WrongFunction, "wrong-function"},
        {Outcome::Malformed, "malformed"},
        {Outcome::NoReply, "no-reply"},
        {Outcome::Broadcast, "broadcast"},
    };
    for (const auto& [outcome, name] : names)
        EXPECT_EQ(OutcomeName(outcome), name);
}

// Codes 01 to 06, 08, 0A and 0B have names; the gaps 07 and 09 and the ends 00 and FF fall back to
// one generic text.
TEST(ExceptionName, StandardCodes)
{
    const std::pair<std::uint8_t, std::string> names[] = {
        {0x01, "illegal function"},
        {0x02, "illegal data address"},
        {0x03, "illegal data value"},
        {0x04, "server device failure"},
        {0x05, "acknowledge"},
        {0x06, "server device busy"},
        {0x08, "memory parity error"},
        {0x0A, "gateway path unavailable"},
        {0x0B, "gateway target device failed to respond"},
        {0x00, "unknown exception"},
        {0x07, "unknown exception"},
        {0x09, "unknown exception"},
        {0xFF, "unknown exception"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(ExceptionName(code), name) << int(code);
}

// Values come only from a reply with a good CRC, function 03 or 04, and a byte count that is even
// and equal to the data after it: 0x012C gives 300 under function 04. A bad CRC, an exception, a
// write echo, a request, no bytes, the odd count 3 and a count of 4 over two data bytes each give
// an empty list.
TEST(ReplyValues, OnlyFromAValidRegisterReply)
{
    EXPECT_EQ(ReplyValues(kReadReply), std::vector<std::uint16_t>{7});
    EXPECT_EQ(ReplyValues(kStatusReply), (std::vector<std::uint16_t>{3, 20, 0, 1}));
    EXPECT_EQ(ReplyValues(WithCrc({0x01, 0x04, 0x02, 0x01, 0x2C})), std::vector<std::uint16_t>{300});
    for (const Bytes& not_values :
         {BadCrc(kReadReply), kReadException, kWrite, kRead, Bytes{},
          WithCrc({0x01, 0x03, 0x03, 0x00, 0x07, 0x00}), WithCrc({0x01, 0x03, 0x04, 0x00, 0x07})})
        EXPECT_TRUE(ReplyValues(not_values).empty()) << HexText(not_values);
}

// One row of the description table: the frame, the role the caller claims for it, and the exact
// text expected.
struct DescribeCase {
    const char* name;
    Bytes frame;
    FrameRole role;
    const char* text;
};
void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.name; }

// Copies a built plain frame into a byte vector so it can sit in the table beside the Modbus
// frames.
Bytes Plain(int addr, int command, int segment)
{
    const PlainFrame f = BuildPlainFrame(addr, command, segment);
    return {f.begin(), f.end()};
}

class Describe : public testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, SaysWhatTheFrameSays)
{
    EXPECT_EQ(DescribeFrame(GetParam().frame, GetParam().role), GetParam().text);
}

// Shorthand for rows that leave it to DescribeFrame to decide between request and reply.
constexpr FrameRole kGuess = FrameRole::Guess;

// Values print in decimal, registers without a name as four hex digits, and coil bytes as hex.
// Under the Guess role a write of one register reads as to/from, since an echo equals its request.
// Address 0 reads as a broadcast to all slaves. A bad CRC wins even over a plain frame. A frame
// whose length fits no layout falls back to a count of the data bytes between function and CRC: 01
// 03 09 00 plus CRC leaves 2.
INSTANTIATE_TEST_SUITE_P(
    Frames, Describe,
    testing::Values(
        DescribeCase{"WriteRequest", kWrite, FrameRole::Request,
                     "request 06 to slave 1: 写入模块音量 (volume) = 7"},
        DescribeCase{"WriteEcho", kWrite, FrameRole::Reply,
                     "reply 06 from slave 1: 写入模块音量 (volume) = 7"},
        DescribeCase{"WriteEitherWay", kWrite, kGuess, "06 to/from slave 1: 写入模块音量 (volume) = 7"},
        DescribeCase{"WideValue", mb::WriteSingle(3, 0x04, 300), FrameRole::Request,
                     "request 06 to slave 3: 播放一段音频 (play) = 300"},
        DescribeCase{"Broadcast", mb::WriteSingle(0, 0x0A, 0), FrameRole::Request,
                     "request 06 to all slaves (broadcast): 停止播放 (stop) = 0"},
        DescribeCase{"WriteOfAnUnknownRegister", mb::WriteSingle(1, 0x0120, 1), kGuess,
                     "06 to/from slave 1: register 0x0120 = 1"},
        DescribeCase{"ReadRequest", kRead, kGuess, "request 03 to slave 1: 读取音量 (volume) x 1"},
        DescribeCase{"StatusRequest", kStatus, kGuess, "request 03 to slave 1: 读取内置播放模式 (mode) x 4"},
        // Byte count 3 would fit a reply's length, but registers come in pairs.
        DescribeCase{"ReadOfRegister0300", mb::ReadHolding(1, 0x0300, 1), kGuess,
                     "request 03 to slave 1: register 0x0300 x 1"},
        DescribeCase{"ReadReply", kReadReply, kGuess, "reply 03 from slave 1: 2 bytes: 7"},
        DescribeCase{"StatusReply", kStatusReply, FrameRole::Reply,
                     "reply 03 from slave 1: 8 bytes: 3 20 0 1"},
        DescribeCase{"CoilsReply", WithCrc({0x01, 0x01, 0x01, 0x05}), kGuess,
                     "reply 01 from slave 1: 1 byte: 05"},
        DescribeCase{"Exception", kReadException, kGuess,
                     "exception 02 from slave 1: illegal data address (function 03)"},
        DescribeCase{"WriteMultipleRequest", kWriteThree, kGuess,
                     "request 10 to slave 1: 内置播放模式 (mode) x 3 = 1 10 2"},
        DescribeCase{"WriteMultipleReply", kWriteThreeReply, kGuess,
                     "reply 10 from slave 1: 内置播放模式 (mode) x 3 written"},
        DescribeCase{"PlainPlay", Plain(1, frame::kCmdPlay, 5), kGuess,
                     "plain frame to slave 1: 播放一段音频 (play) segment 5"},
        DescribeCase{"PlainLoop", Plain(2, frame::kCmdLoopPlay, 200), kGuess,
                     "plain frame to slave 2: 循环播放一段语音 (loop) segment 200"},
        DescribeCase{"BadCrc", BadCrc(kReadReply), kGuess, "bad CRC"},
        DescribeCase{"PlainWithABadChecksumIsNoPlainFrame", BadCrc(Plain(1, frame::kCmdPlay, 5)), kGuess,
                     "bad CRC"},
        DescribeCase{"OtherFunction", WithCrc({0x01, 0x2B, 0x0E}), kGuess,
                     "function 2B to/from slave 1: 1 data byte"},
        DescribeCase{"ReadOfNoLayout", WithCrc({0x01, 0x03, 0x09, 0x00}), kGuess,
                     "function 03 to/from slave 1: 2 data bytes"},
        DescribeCase{"WriteMultipleCutShort", WithCrc({0x01, 0x10}), kGuess,
                     "function 10 to/from slave 1: 0 data bytes"},
        DescribeCase{"TooShort", Bytes{0x01, 0x03}, kGuess, "too short for a frame (2 bytes)"},
        DescribeCase{"Nothing", Bytes{}, kGuess, "nothing"}),
    [](const testing::TestParamInfo<DescribeCase>& info) { return std::string(info.param.name); });

}  // namespace
