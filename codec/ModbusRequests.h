// Requests with the Modbus standard's full 16-bit big-endian fields (the
// console's own frames keep their low-byte rule, in Frames.h), and the
// Modbus TCP framing of RTU frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mb {

// The most registers one request may read (03) or write (10).
constexpr std::size_t kMaxReadCount = 125;
constexpr std::size_t kMaxWriteCount = 123;

// Modbus TCP's header: transaction id, protocol id (0), length of what
// follows it (unit id and PDU), unit id.
constexpr std::size_t kMbapHeaderLen = 7;
constexpr std::size_t kMbapLengthEnd = 6;    // the header up to its length field
constexpr std::size_t kMaxMbapLength = 254;  // unit id and the longest PDU (253)

// Function 06: address, 06, register, value, CRC.
std::vector<std::uint8_t> WriteSingle(std::uint8_t addr, std::uint16_t reg, std::uint16_t value);

// Function 03: address, 03, first register, count, CRC.
std::vector<std::uint8_t> ReadHolding(std::uint8_t addr, std::uint16_t reg, std::uint16_t count);

// Function 10: address, 10, first register, count, byte count, values, CRC.
// Empty when the values do not fit one request (none, or more than
// kMaxWriteCount): no such request exists.
std::vector<std::uint8_t> WriteMultiple(std::uint8_t addr, std::uint16_t reg,
                                        std::span<const std::uint16_t> values);

// An RTU frame (with its CRC) as a Modbus TCP ADU: the CRC dropped, the
// header put in front, its unit id the frame's address byte. Empty for a
// frame shorter than an address and a CRC.
std::vector<std::uint8_t> RtuToMbap(std::span<const std::uint8_t> rtuFrameWithCrc,
                                    std::uint16_t transactionId);

// A Modbus TCP ADU as the RTU frame it carries, with a freshly computed CRC,
// so that RTU's checks judge it; nullopt when the header is malformed: a
// protocol id other than 0, a length that disagrees with the bytes, or one
// outside 2 .. kMaxMbapLength.
std::optional<std::vector<std::uint8_t>> MbapToRtu(std::span<const std::uint8_t> adu);

// The transaction id of an ADU (0 with fewer than 2 bytes).
std::uint16_t MbapTransactionId(std::span<const std::uint8_t> adu);

// The complete length an ADU announces by its header (6 plus its length
// field), 0 while fewer than 6 bytes are in.
std::size_t MbapLength(std::span<const std::uint8_t> bytes);

}  // namespace mb
