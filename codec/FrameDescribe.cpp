/*
 * Checks a Modbus RTU reply against the request that caused it and turns any one frame into a line
 * of English. ClassifyReply tests in a fixed order: broadcast, empty, too short, CRC, address,
 * exception or function, and finally the per-function fields, so the first failure found is the
 * outcome reported. ReplyValues pulls the register words out of a 03/04 reply without looking at
 * any request. DescribeFrame tries the module's plain frame first, then the RTU checks, then hands
 * the frame to a reader, single-write or multiple-write describer by function code. A role hint
 * settles frames whose length fits both a request and a reply. Register names come from the read
 * and write tables.
 */
#include "codec/FrameDescribe.h"

#include "codec/Frames.h"
#include "codec/RegisterKeys.h"
#include "codec/RegisterMap.h"
#include "codec/RtuFrames.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::size_t kExceptionLen = 5;
constexpr std::size_t kFixedLen = 8;                // 05, 06 requests and replies; 0F, 10 replies
// A reply to a read of 3 registers carries 6 data bytes, so it is 5 + 6 = 11 bytes long.
constexpr std::size_t kCountedReplyOverhead = 5;    // address, function, byte count, CRC
// A 10 request for 2 registers carries 4 data bytes, so it is 9 + 4 = 13 bytes long.
constexpr std::size_t kCountedRequestOverhead = 9;  // address, function, register, count, byte count, CRC
// The byte count of a 0F/10 request follows address (0), function (1), first register (2-3) and
// count (4-5).
constexpr std::size_t kRequestByteCountAt = 6;
constexpr std::size_t kCrcLen = 2;

// Big-endian, as Modbus sends words. The caller must keep at + 1 inside the span.
std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Compares the bytes in [from, to) only, and gives false when either span is shorter than to.
bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t from,
               std::size_t to)
{
    return a.size() >= to && b.size() >= to && std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

bool CountsRegisters(std::uint8_t function) { return function == 0x03 || function == 0x04; }
bool CountsBits(std::uint8_t function) { return function == 0x01 || function == 0x02; }

// The byte count a read of `quantity` items answers with.
std::size_t ExpectedByteCount(std::uint8_t function, std::uint16_t quantity)
{
    // Registers take 2 bytes each, and bits are packed eight to a byte, rounding up. A read of 10
    // coils answers with (10 + 7) / 8 = 2 bytes, and a read of 3 registers with 6 bytes.
    return CountsRegisters(function) ? 2u * quantity : (quantity + 7u) / 8u;
}

// A reply held against nothing but itself: as long as its first bytes say.
Outcome SelfConsistent(std::span<const std::uint8_t> reply)
{
    // An announced length of 0 is taken as Ok. Any other announced length must equal the size
    // received.
    const std::size_t announced = rtu::ReplyLength(reply);
    return announced == 0 || announced == reply.size() ? Outcome::Ok : Outcome::Malformed;
}

Outcome ClassifyFields(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply)
{
    const std::uint8_t function = reply[1];
    if (CountsRegisters(function) || CountsBits(function)) {
        // For a 03 read of 2 registers, reply[2] is 4 and the reply must be 9 bytes. The request's
        // quantity at bytes 4-5, which is 2, must also give 4.
        if (reply.size() != kCountedReplyOverhead + reply[2])
            return Outcome::Malformed;
        // A request shorter than 6 bytes has no quantity to compare against, so only the reply's
        // own byte count is checked.
        if (request.size() >= 6 && reply[2] != ExpectedByteCount(function, WordAt(request, 4)))
            return Outcome::Malformed;
        return Outcome::Ok;
    }
    // These replies echo the request's bytes 2..5, and their length is fixed.
    if (function == 0x05 || function == 0x06 || function == 0x0F || function == 0x10) {
        if (reply.size() != kFixedLen)
            return Outcome::Malformed;
        // Register or coil and value (05, 06) or first register and count (0F, 10).
        if (request.size() >= 6 && !SameBytes(request, reply, 2, 6))
            return Outcome::Malformed;
        return Outcome::Ok;
    }
    // Functions not known here are held only to the length their own head announces.
    return SelfConsistent(reply);
}

}  // namespace

const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok: return "ok";
    case Outcome::Exception: return "exception";
    case Outcome::CrcError: return "crc-error";
    case Outcome::WrongAddress: return "wrong-address";
    case Outcome::WrongFunction: return "wrong-function";
    case Outcome::Malformed: return "malformed";
    case Outcome::NoReply: return "no-reply";
    case Outcome::Broadcast: return "broadcast";
    }
    // Only reached for a value outside the enumerators.
    return "malformed";
}

Outcome ClassifyReply(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply)
{
    // The order of these checks matters. A broadcast is Ok whatever came back. The CRC is tested
    // before the address, so a reply whose address byte was corrupted counts as a CRC error, not a
    // wrong address.
    if (!request.empty() && request[0] == 0)
        return Outcome::Broadcast;
    if (reply.empty())
        return Outcome::NoReply;
    if (reply.size() < rtu::kMinFrameLen)
        return Outcome::Malformed;
    if (!rtu::CrcChecks(reply))
        return Outcome::CrcError;
    // This is reached only when there is no request to compare against, so only the reply's own
    // announced length is checked.
    if (request.empty())
        return SelfConsistent(reply);  // nothing else to hold it against
    if (reply[0] != request[0])
        return Outcome::WrongAddress;
    if (request.size() < 2)
        return SelfConsistent(reply);
    const std::uint8_t asked = request[1];
    // If the request was 06 and the reply's function is 86, a 5-byte reply is an Exception and a
    // 6-byte one is Malformed. A request whose own function already has the top bit set is never
    // matched this way.
    if (reply[1] == (asked | kExceptionFlag) && !(asked & kExceptionFlag))
        return reply.size() == kExceptionLen ? Outcome::Exception : Outcome::Malformed;
    if (reply[1] != asked)
        return Outcome::WrongFunction;
    return ClassifyFields(request, reply);
}

// Codes 07 and 09 are not listed, so they fall to the default.
const char* ExceptionName(std::uint8_t code)
{
    switch (code) {
    case 0x01: return "illegal function";
    case 0x02: return "illegal data address";
    case 0x03: return "illegal data value";
    case 0x04: return "server device failure";
    case 0x05: return "acknowledge";
    case 0x06: return "server device busy";
    case 0x08: return "memory parity error";
    case 0x0A: return "gateway path unavailable";
    case 0x0B: return "gateway target device failed to respond";
    default: return "unknown exception";
    }
}

std::vector<std::uint16_t> ReplyValues(std::span<const std::uint8_t> reply)
{
    // Gives an empty list unless the frame is a 03/04 reply with a good CRC, a matching length and
    // an even byte count.
    if (reply.size() < kCountedReplyOverhead || !CountsRegisters(reply[1]) || !rtu::CrcChecks(reply)
        || reply.size() != kCountedReplyOverhead + reply[2] || reply[2] % 2 != 0)
        return {};
    std::vector<std::uint16_t> values;
    // For the reply 01 03 04 00 07 00 02 plus CRC, the size is 9 and the loop reads words at 3 and
    // 5, giving {7, 2}. It stops at 7, where the CRC starts.
    for (std::size_t at = 3; at + 1 < reply.size() - kCrcLen; at += 2)
        values.push_back(WordAt(reply, at));
    return values;
}

namespace {

std::string Hex2(unsigned byte)
{
    char text[3];
    // Masked to one byte, so the two digits and the terminator always fit in text[3].
    std::snprintf(text, sizeof text, "%02X", byte & 0xFFu);
    return text;
}

std::string Slave(std::uint8_t addr)
{
    return addr == 0 ? std::string("all slaves (broadcast)") : "slave " + std::to_string(addr);
}

// "写入模块音量 (volume)" for a register of the module's map, else
// "register 0x0020".
std::string RegisterLabel(std::span<const RegisterEntry> table, std::string_view key, std::uint16_t reg)
{
    // Linear search by register number. The key is shown only when the register is in the table.
    for (const RegisterEntry& e : table) {
        if (e.reg == reg)
            return std::string(e.name) + " (" + std::string(key) + ")";
    }
    char text[16];
    std::snprintf(text, sizeof text, "register 0x%04X", static_cast<unsigned>(reg));
    return text;
}

std::string WriteLabel(std::uint16_t reg)
{
    return RegisterLabel(WriteRegisterTable(), WriteRegisterKey(reg), reg);
}
std::string ReadLabel(std::uint16_t reg)
{
    return RegisterLabel(ReadRegisterTable(), ReadRegisterKey(reg), reg);
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : " ") + p;
    return out;
}

std::string Values(std::span<const std::uint8_t> data, bool words)
{
    std::vector<std::string> parts;
    if (words) {
        // Pairs are read as big-endian words, and an odd last byte is dropped. Without words,
        // every byte is shown in hexadecimal.
        for (std::size_t at = 0; at + 1 < data.size(); at += 2)
            parts.push_back(std::to_string(WordAt(data, at)));
    } else {
        for (std::uint8_t b : data)
            parts.push_back(Hex2(b));
    }
    return Joined(parts);
}

std::string Head(const char* kind, std::uint8_t function, std::uint8_t addr)
{
    const std::string_view k = kind;
    // An empty kind, used when the role is unknown, reads "to/from". Head("reply", 0x03, 1) gives
    // "reply 03 from slave 1: ".
    const char* direction = k == "request" ? " to " : k == "reply" ? " from " : " to/from ";
    return std::string(kind) + (k.empty() ? "" : " ") + Hex2(function) + direction + Slave(addr) + ": ";
}

bool IsPlainFrame(std::span<const std::uint8_t> f)
{
    // A plain frame has a fixed length, a start byte, a function byte at 2, and a last byte that
    // is the additive checksum of all the bytes before it.
    return f.size() == frame::kPlainFrameLen && f[0] == frame::kPlainStart && f[2] == frame::kPlainFunction
           && f[5] == AdditiveChecksum(f.first(frame::kPlainFrameLen - 1));
}

std::string DescribeRead(std::span<const std::uint8_t> f, FrameRole role)
{
    const std::uint8_t function = f[1];
    // Registers come in pairs of bytes: an odd count is no register reply.
    const bool replyShape =
        f.size() == kCountedReplyOverhead + f[2] && !(CountsRegisters(function) && f[2] % 2);
    const bool requestShape = f.size() == kFixedLen;
    if (requestShape && role != FrameRole::Reply && (role == FrameRole::Request || !replyShape)) {
        const std::uint16_t reg = WordAt(f, 2);
        const std::string what =
            CountsRegisters(function) ? ReadLabel(reg) : "from 0x" + Hex2(reg >> 8) + Hex2(reg);
        return Head("request", function, f[0]) + what + " x " + std::to_string(WordAt(f, 4));
    }
    if (replyShape && role != FrameRole::Request) {
        const std::size_t count = f[2];
        const std::span<const std::uint8_t> data = f.subspan(3, count);
        const bool words = CountsRegisters(function) && count % 2 == 0;
        return Head("reply", function, f[0]) + std::to_string(count) + (count == 1 ? " byte" : " bytes")
               + (count ? ": " + Values(data, words) : std::string());
    }
    // An empty string sends DescribeFrame on to its generic description.
    return {};
}

std::string DescribeWriteSingle(std::span<const std::uint8_t> f, FrameRole role)
{
    // With no role given, the empty kind yields "to/from", since a 05/06 request and its reply
    // look the same.
    const char* kind = role == FrameRole::Request ? "request" : role == FrameRole::Reply ? "reply" : "";
    const std::uint16_t reg = WordAt(f, 2);
    const std::uint16_t value = WordAt(f, 4);
    if (f[1] == 0x06)
        return Head(kind, f[1], f[0]) + WriteLabel(reg) + " = " + std::to_string(value);
    // Any nonzero coil value is shown as on.
    return Head(kind, f[1], f[0]) + "coil 0x" + Hex2(reg >> 8) + Hex2(reg) + (value ? " on" : " off");
}

std::string DescribeWriteMultiple(std::span<const std::uint8_t> f, FrameRole role)
{
    const std::uint16_t reg = WordAt(f, 2);
    const std::uint16_t count = WordAt(f, 4);
    const bool registers = f[1] == 0x10;
    const std::string what = registers ? WriteLabel(reg) : "coils from 0x" + Hex2(reg >> 8) + Hex2(reg);
    // A 10 request writing 2 registers has 4 at index 6 and must be 13 bytes long. An 8-byte frame
    // whose index 6 is not 0xFF fails this, so it can only be a reply.
    const bool requestShape =
        f.size() > kRequestByteCountAt && f.size() == kCountedRequestOverhead + f[kRequestByteCountAt];
    if (requestShape && role != FrameRole::Reply) {
        const std::span<const std::uint8_t> data = f.subspan(kRequestByteCountAt + 1, f[kRequestByteCountAt]);
        return Head("request", f[1], f[0]) + what + " x " + std::to_string(count) + " = "
               + Values(data, registers && data.size() % 2 == 0);
    }
    if (f.size() == kFixedLen && role != FrameRole::Request)
        return Head("reply", f[1], f[0]) + what + " x " + std::to_string(count) + " written";
    return {};
}

}  // namespace

std::string DescribeFrame(std::span<const std::uint8_t> f, FrameRole role)
{
    // The plain frame is tested before the length and CRC, because it carries an additive checksum
    // instead of a CRC.
    if (f.empty())
        return "nothing";
    if (IsPlainFrame(f)) {
        // Its command codes are the write registers of the same meaning (04 play, 0B loop).
        return "plain frame to " + Slave(f[1]) + ": " + WriteLabel(f[3]) + " segment " + std::to_string(f[4]);
    }
    if (f.size() < rtu::kMinFrameLen)
        return "too short for a frame (" + std::to_string(f.size()) + (f.size() == 1 ? " byte)" : " bytes)");
    if (!rtu::CrcChecks(f))
        return "bad CRC";
    const std::uint8_t function = f[1];
    // A flagged function of any other length is not taken as an exception and goes on to the
    // describers below.
    if ((function & kExceptionFlag) && f.size() == kExceptionLen) {
        return "exception " + Hex2(f[2]) + " from " + Slave(f[0]) + ": " + ExceptionName(f[2]) + " (function "
               + Hex2(function & ~kExceptionFlag) + ")";
    }
    std::string said;
    if (CountsRegisters(function) || CountsBits(function))
        said = DescribeRead(f, role);
    else if ((function == 0x05 || function == 0x06) && f.size() == kFixedLen)
        said = DescribeWriteSingle(f, role);
    else if ((function == 0x0F || function == 0x10) && f.size() >= kFixedLen)
        said = DescribeWriteMultiple(f, role);
    if (!said.empty())
        return said;
    // Address, function and CRC take 4 bytes, so a 7-byte frame reports 3 data bytes.
    const std::size_t data = f.size() - 2 - kCrcLen;
    return Head("function", function, f[0]) + std::to_string(data)
           + (data == 1 ? " data byte" : " data bytes");
}
