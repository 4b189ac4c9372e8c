/*
 * Times and cuts RTU frames. A frame's first bytes give its length: AnnouncedLength for requests,
 * ReplyLength for replies. SplitFrames trusts an announced length only where the CRC checks, and
 * otherwise searches for the first length that checks, so requests that ran together without a
 * silence still come apart. Silence times are derived from 11-bit characters at the baud rate,
 * each with a floor. Judge and Note give the simulated module's decision on a frame and the log
 * text for it.
 */
#include "codec/RtuFrames.h"

#include "codec/Crc16.h"

#include <algorithm>

namespace rtu {

namespace {
constexpr int kBitsPerChar = 11;
constexpr std::uint8_t kBroadcastAddress = 0;
constexpr std::size_t kFixedRequestLen = 8;  // address, function, 2 words, CRC
constexpr std::size_t kByteCountAt = 6;      // of a 0F or 10 request
constexpr std::size_t kCountedRequestOverhead = 9;
constexpr std::size_t kExceptionReplyLen = 5;  // address, function | 80, code, CRC
constexpr std::size_t kFixedReplyLen = 8;      // an echo of address and two words
constexpr std::size_t kCountedReplyOverhead = 5;
constexpr std::size_t kReplyByteCountAt = 2;
constexpr std::uint8_t kExceptionFlag = 0x80;
// It is held in tenths of a character so the arithmetic stays in integers.
constexpr long long kSilenceTenthChars = 35;  // 3.5 characters

// The CRC is stored low byte first.
std::uint16_t CrcAt(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The first length from kMinFrameLen on at which a CRC checks, or 0.
std::size_t FirstCheckingLength(std::span<const std::uint8_t> bytes)
{
    // `crc` holds the CRC of bytes[0, body). Each pass tests whether the next two bytes hold it,
    // then takes in one more byte, so each candidate length costs one step rather than a full
    // recount.
    std::uint16_t crc = CalcCrc16(nullptr, 0, nullptr);
    for (std::size_t body = 0; body + 2 <= bytes.size(); ++body) {
        // Lengths below kMinFrameLen are skipped: in a 10-byte run the first length tried is 4
        // (body 2) and the last is 10.
        if (body + 2 >= kMinFrameLen && crc == CrcAt(&bytes[body]))
            return body + 2;
        crc = CrcStep(bytes[body], crc);
    }
    return 0;
}

// 3.5 character times in microseconds, rounded up; 0 for a rate <= 0.
long long RawSilenceUs(int baud)
{
    if (baud <= 0)
        return 0;
    // At 9600 baud this is 35 × 11 × 1,000,000 / 96,000 = 4010.4, rounded up to 4011 µs.
    return (kSilenceTenthChars * kBitsPerChar * 1'000'000 + 10LL * baud - 1) / (10LL * baud);
}
}  // namespace

bool CrcChecks(std::span<const std::uint8_t> frame)
{
    return frame.size() >= 2
           && CalcCrc16(frame.data(), static_cast<int>(frame.size() - 2), nullptr)
                  == CrcAt(&frame[frame.size() - 2]);
}

int CharTimeUs(int baud)
{
    if (baud <= 0)
        return 0;
    // At 9600 baud, 11,000,000 / 9600 = 1145.8, so 1146 µs.
    return static_cast<int>((kBitsPerChar * 1'000'000LL + baud - 1) / baud);
}

int InterFrameSilenceUs(int baud)
{
    // The floor wins above 19200 baud: at 115200 the raw 335 µs becomes 2000.
    return static_cast<int>(std::max<long long>(RawSilenceUs(baud), kMinInterFrameSilenceUs));
}

int SilenceMs(int baud)
{
    // The time is rounded up to whole milliseconds, then floored: 9600 baud gives 5 ms, raised to
    // 10, and 1200 baud gives 33 ms.
    const long long ms = (RawSilenceUs(baud) + 999) / 1000;
    return static_cast<int>(std::max<long long>(ms, kMinSilenceMs));
}

std::size_t AnnouncedLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2)
        return 0;
    const std::uint8_t function = bytes[1];
    // Functions 01 to 06 all carry two words after the function code, so their requests are a
    // fixed 8 bytes.
    if (function >= 0x01 && function <= 0x06)
        return kFixedRequestLen;
    if (function == 0x0F || function == 0x10)
        return bytes.size() > kByteCountAt ? kCountedRequestOverhead + bytes[kByteCountAt] : 0;
    return 0;
}

std::size_t ReplyLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2)
        return 0;
    const std::uint8_t function = bytes[1];
    // Any function with the high bit set is taken as an exception reply, before the switch looks
    // at the function.
    if (function & kExceptionFlag)
        return kExceptionReplyLen;
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    // A 03 reply for one register has byte count 2, so it is 5 + 2 = 7 bytes.
    case 0x04: return bytes.size() > kReplyByteCountAt ? kCountedReplyOverhead + bytes[kReplyByteCountAt] : 0;
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10: return kFixedReplyLen;
    default: return 0;
    }
}

std::vector<std::vector<std::uint8_t>> SplitFrames(std::span<const std::uint8_t> bytes)
{
    std::vector<std::vector<std::uint8_t>> frames;
    while (!bytes.empty()) {
        std::size_t len = AnnouncedLength(bytes);
        // The announced length is used only when it is at least kMinFrameLen, fits the bytes at
        // hand and its CRC checks; otherwise the CRC search decides.
        if (len < kMinFrameLen || len > bytes.size() || !CrcChecks(bytes.first(len)))
            len = FirstCheckingLength(bytes);
        // When no length checks, the whole rest is one frame. Each pass therefore consumes at
        // least one byte, and the loop ends.
        if (len == 0)
            len = bytes.size();
        frames.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
        bytes = bytes.subspan(len);
    }
    return frames;
}

Verdict Judge(std::span<const std::uint8_t> frame, int slave)
{
    if (frame.size() < kMinFrameLen)
        return Verdict::TooShort;
    // A bad CRC first: then the address byte itself cannot be trusted.
    if (!CrcChecks(frame))
        return Verdict::BadCrc;
    // A broadcast is carried out but never answered, so it is told apart before the address is
    // matched.
    if (frame[0] == kBroadcastAddress)
        return Verdict::Broadcast;
    return frame[0] == slave ? Verdict::Answer : Verdict::OtherSlave;
}

const char* Note(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Answer: return nullptr;
    case Verdict::Broadcast: return "   (not answered: a broadcast, carried out without a reply)";
    case Verdict::OtherSlave: return "   (ignored: a frame for another slave address)";
    case Verdict::BadCrc: return "   (ignored: a frame with a bad CRC)";
    case Verdict::TooShort: return "   (ignored: too short for a frame)";
    }
    // This is reached only for a value outside the enumerators.
    return nullptr;
}

}  // namespace rtu
