// Requests with full 16-bit fields, and the Modbus TCP framing of RTU frames.
#include "codec/ModbusRequests.h"

#include "codec/Frames.h"
#include "tests/support/HexText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::HexText;

// Each case pairs a frame that a builder in mb produced with the spaced hex text it must print as;
// name becomes the test's suffix and is what PrintTo shows for a failing parameter.
struct BuildCase {
    const char* name;
    Bytes frame;
    const char* text;
};
// Found by argument-dependent lookup when a parameter is printed, so a failure names the case
// instead of dumping its bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// Gives a braced list the type std::vector<std::uint16_t>, so the list can be handed to
// WriteMultiple as a vector of words.
std::vector<std::uint16_t> Words(std::initializer_list<std::uint16_t> w) { return w; }

class Build : public testing::TestWithParam<BuildCase> {};

// Compared as HexText so a mismatch reads as hex; each expected string ends in a space because
// every byte in these strings is followed by one.
TEST_P(Build, KnownFrames) { EXPECT_EQ(HexText(GetParam().frame), GetParam().text); }

// CRCs from an independent Modbus CRC-16; the first two are the console's
// own worked frames, which small values leave unchanged.
INSTANTIATE_TEST_SUITE_P(
    Requests, Build,
    testing::Values(
        BuildCase{"WriteVolume7", mb::WriteSingle(1, 0x02, 7), "01 06 00 02 00 07 69 C8 "},
        BuildCase{"ReadVolume", mb::ReadHolding(1, 0x02, 1), "01 03 00 02 00 01 25 CA "},
        BuildCase{"Value300IsTwoBytes", mb::WriteSingle(1, 0x02, 300), "01 06 00 02 01 2C 28 47 "},
        BuildCase{"EveryFieldAtItsMost", mb::WriteSingle(1, 0xFFFF, 0xFFFF), "01 06 FF FF FF FF 88 5E "},
        BuildCase{"ReadFourFromOne", mb::ReadHolding(1, 0x01, 4), "01 03 00 01 00 04 15 C9 "},
        BuildCase{"HighestAddress", mb::ReadHolding(247, 0x02, 1), "F7 03 00 02 00 01 31 5C "},
        BuildCase{"WriteThreeWithAWideValue", mb::WriteMultiple(1, 0x01, Words({1, 300, 2})),
                  "01 10 00 01 00 03 06 00 01 01 2C 00 02 CB 71 "}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

// WriteMultiple takes 16-bit words, while the console's BuildWriteMultipleFrame takes a count and
// int values. When every value fits one byte, the two frames must match byte for byte.
TEST(WriteMultiple, SameAsTheConsoleForByteValues)
{
    // The same three values as Words({1, 10, 2}); 0x0A is 10.
    const std::vector<int> console{0x01, 0x0A, 0x02};
    EXPECT_EQ(HexText(mb::WriteMultiple(1, 0x01, Words({1, 10, 2}))),
              HexText(BuildWriteMultipleFrame(1, 0x01, 3, console)));
}

// Both an empty list and kMaxWriteCount + 1 words give an empty frame, while exactly
// kMaxWriteCount words are built.
TEST(WriteMultiple, NothingForCountsNoRequestCarries)
{
    EXPECT_TRUE(mb::WriteMultiple(1, 1, {}).empty());
    const std::vector<std::uint16_t> most(mb::kMaxWriteCount, 0x1234);
    const Bytes f = mb::WriteMultiple(1, 1, most);
    // The fixed part is 9 bytes: address, function, two start bytes, two count bytes, the byte
    // count and two CRC bytes. Each word adds two more, so three words give 15, as in
    // WriteThreeWithAWideValue.
    ASSERT_EQ(f.size(), 9 + 2 * mb::kMaxWriteCount);
    // Index 6 holds the byte count (06 in "01 10 00 01 00 03 06 ..."), so twice the largest count
    // has to fit in that one byte.
    EXPECT_EQ(f[6], 2 * mb::kMaxWriteCount);
    const std::vector<std::uint16_t> tooMany(mb::kMaxWriteCount + 1, 0);
    EXPECT_TRUE(mb::WriteMultiple(1, 1, tooMany).empty());
}

// RtuToMbap drops the CRC and puts six header bytes in front: the transaction id big-endian
// (0x1234 gives 12 34), protocol 00 00, and the count of bytes that follow. Here the 8-byte frame
// less its 2 CRC bytes gives 6.
TEST(Mbap, RtuFrameAndBack)
{
    const Bytes rtu = mb::WriteSingle(1, 0x02, 7);
    const Bytes adu = mb::RtuToMbap(rtu, 0x1234);
    EXPECT_EQ(HexText(adu), "12 34 00 00 00 06 01 06 00 02 00 07 ");
    // MbapLength reads the whole ADU size from the header: 6 plus the length field, so 6 + 6 = 12
    // here.
    EXPECT_EQ(mb::MbapLength(adu), adu.size());
    EXPECT_EQ(mb::MbapTransactionId(adu), 0x1234);
    // The result is optional; the MalformedMbap cases below show which headers give nullopt.
    const std::optional<Bytes> back = mb::MbapToRtu(adu);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(HexText(*back), HexText(rtu));
    // The CRC is computed afresh: a wrong one in the RTU frame is not carried.
    Bytes broken = rtu;
    // Inverts every bit of the CRC's last byte so that the frame no longer checks.
    broken.back() ^= 0xFF;
    // RtuToMbap discards the received CRC and MbapToRtu appends a new one, so the round trip gives
    // back the correct original frame.
    EXPECT_EQ(HexText(*mb::MbapToRtu(mb::RtuToMbap(broken, 1))), HexText(rtu));
    // An exception reply (5 bytes) and the shortest frame that has an address.
    EXPECT_EQ(HexText(mb::RtuToMbap(Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1}, 7)), "00 07 00 00 00 03 01 83 02 ");
    // Three bytes are an address and a CRC, so the header's length is 1 (the unit id alone);
    // transaction id 0 gives 00 00.
    EXPECT_EQ(HexText(mb::RtuToMbap(Bytes{0x01, 0x00, 0x00}, 0)), "00 00 00 00 00 01 01 ");
    // Two bytes cannot hold both an address and a CRC, so no ADU is built.
    EXPECT_TRUE(mb::RtuToMbap(Bytes{0x01, 0x00}, 0).empty());
}

// With fewer than the six header bytes the length is 0. Otherwise it is 6 plus bytes 4 and 5 read
// big-endian: 0x0005 gives 11, 0x0100 = 256 gives 262. The value comes from the header alone, even
// when only 7 bytes are present.
TEST(Mbap, LengthFromTheHeader)
{
    EXPECT_EQ(mb::MbapLength(Bytes{}), 0u);
    EXPECT_EQ(mb::MbapLength(Bytes{0x00, 0x01, 0x00, 0x00, 0x00}), 0u);
    EXPECT_EQ(mb::MbapLength(Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x05}), 11u);
    EXPECT_EQ(mb::MbapLength(Bytes{0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01}), 262u);
}

// A named ADU that MbapToRtu must turn down.
struct MalformedCase {
    const char* name;
    Bytes adu;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedMbap : public testing::TestWithParam<MalformedCase> {};

// Each case must give nullopt rather than a frame.
TEST_P(MalformedMbap, NoFrame) { EXPECT_FALSE(mb::MbapToRtu(GetParam().adu).has_value()); }

INSTANTIATE_TEST_SUITE_P(
    Headers, MalformedMbap,
    testing::Values(MalformedCase{"Empty", {}}, MalformedCase{"HeaderOnly", {0, 1, 0, 0, 0, 6}},
                    MalformedCase{"OtherProtocol", {0, 1, 0, 1, 0, 3, 1, 3, 2}},
                    MalformedCase{"LengthLongerThanTheBytes", {0, 1, 0, 0, 0, 4, 1, 3, 2}},
                    MalformedCase{"LengthShorterThanTheBytes", {0, 1, 0, 0, 0, 2, 1, 3, 2}},
                    MalformedCase{"UnitIdWithoutFunction", {0, 1, 0, 0, 0, 1, 1}},
                    MalformedCase{"LengthBeyondAnyPdu",
                                  [] {
                                      // Here the length field (255) and the bytes after the header
                                      // (255) agree, so only the size that the length announces
                                      // sets this case apart.
                                      Bytes b{0, 1, 0, 0, 0, 255};
                                      b.resize(6 + 255, 0x01);
                                      return b;
                                  }()}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

}  // namespace
