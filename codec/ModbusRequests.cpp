/*
 * Builds standard Modbus RTU requests with full 16-bit big-endian fields, and converts frames
 * between RTU and Modbus TCP. Requests are assembled in a vector word by word and closed with
 * AppendCrc16. Going to TCP drops the CRC and puts in front a six-byte header whose length field
 * counts the unit id and PDU. Coming back strips that header and computes a new CRC. MbapLength
 * and MbapTransactionId read only the header's fields.
 */
#include "codec/ModbusRequests.h"

#include "codec/Crc16.h"
#include "codec/Frames.h"

namespace mb {

namespace {

constexpr std::size_t kCrcLen = 2;
constexpr std::uint16_t kProtocolModbus = 0;

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t word)
{
    out.push_back(static_cast<std::uint8_t>(word >> 8));  // high byte first, as Modbus fields go
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

// Reads the big-endian word at `at`; the caller must ensure that at + 1 is in range.
std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Address, function and two words make six bytes, so with the CRC each of these requests is 8
// bytes.
std::vector<std::uint8_t> TwoWordRequest(std::uint8_t addr, std::uint8_t function, std::uint16_t first,
                                         std::uint16_t second)
{
    std::vector<std::uint8_t> f{addr, function};
    PutWord(f, first);
    PutWord(f, second);
    AppendCrc16(f);
    return f;
}

}  // namespace

std::vector<std::uint8_t> WriteSingle(std::uint8_t addr, std::uint16_t reg, std::uint16_t value)
{
    return TwoWordRequest(addr, frame::kFuncWriteSingleRegister, reg, value);
}

std::vector<std::uint8_t> ReadHolding(std::uint8_t addr, std::uint16_t reg, std::uint16_t count)
{
    return TwoWordRequest(addr, frame::kFuncReadHoldingRegisters, reg, count);
}

std::vector<std::uint8_t> WriteMultiple(std::uint8_t addr, std::uint16_t reg,
                                        std::span<const std::uint16_t> values)
{
    // The limit keeps the byte count within one byte: 123 registers give 246.
    if (values.empty() || values.size() > kMaxWriteCount)
        return {};
    // Three values give 2 + 2 + 2 + 1 + 6 + 2 = 15 bytes.
    std::vector<std::uint8_t> f{addr, frame::kFuncWriteMultipleRegisters};
    PutWord(f, reg);
    PutWord(f, static_cast<std::uint16_t>(values.size()));
    f.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (std::uint16_t v : values)
        PutWord(f, v);
    AppendCrc16(f);
    return f;
}

std::vector<std::uint8_t> RtuToMbap(std::span<const std::uint8_t> rtuFrameWithCrc,
                                    std::uint16_t transactionId)
{
    // The frame needs at least its address byte before the CRC, because that byte becomes the unit
    // id.
    if (rtuFrameWithCrc.size() < 1 + kCrcLen)
        return {};
    // For an 8-byte 06 frame the body is 6 bytes, giving a 12-byte ADU with length field 6.
    const std::span<const std::uint8_t> body = rtuFrameWithCrc.first(rtuFrameWithCrc.size() - kCrcLen);
    std::vector<std::uint8_t> adu;
    adu.reserve(kMbapLengthEnd + body.size());
    PutWord(adu, transactionId);
    PutWord(adu, kProtocolModbus);
    PutWord(adu, static_cast<std::uint16_t>(body.size()));  // unit id and PDU
    adu.insert(adu.end(), body.begin(), body.end());        // the address byte is the unit id
    return adu;
}

std::optional<std::vector<std::uint8_t>> MbapToRtu(std::span<const std::uint8_t> adu)
{
    if (adu.size() < kMbapHeaderLen)
        return std::nullopt;
    const std::size_t length = WordAt(adu, 4);
    // A length below 2 would leave no function code. The ADU must hold exactly the announced
    // bytes, so a buffer with more after it is refused; it has to be cut at MbapLength first.
    if (WordAt(adu, 2) != kProtocolModbus || length < 2 || length > kMaxMbapLength
        || adu.size() != kMbapLengthEnd + length)
        return std::nullopt;
    // The unit id becomes the RTU address byte, and the PDU follows it.
    std::vector<std::uint8_t> rtu(adu.begin() + kMbapLengthEnd, adu.end());
    AppendCrc16(rtu);
    return rtu;
}

std::uint16_t MbapTransactionId(std::span<const std::uint8_t> adu)
{
    // 0 is also a valid id, so the result alone does not tell a short ADU from a real one.
    return adu.size() < 2 ? 0 : WordAt(adu, 0);
}

std::size_t MbapLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kMbapLengthEnd)
        return 0;
    // The length field is not range-checked here: a header announcing 0xFFFF gives 65541, which
    // MbapToRtu then refuses.
    return kMbapLengthEnd + WordAt(bytes, 4);
}

}  // namespace mb
