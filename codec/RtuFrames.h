// Frames on an RTU line: how long a frame is by its first bytes, the
// silence that ends one, and (for the simulated module) how bytes that came
// without a silence are cut into frames and what the module does with each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rtu {

constexpr std::size_t kMinFrameLen = 4;  // address, function, CRC
// Longer than any frame: bytes that keep coming without a silence are cut
// into frames at this size rather than collected without end.
constexpr std::size_t kMaxBurstLen = 1024;
// How long a frame whose announced length has not arrived yet may take to
// complete, as libmodbus waits between the bytes of one frame.
constexpr int kByteTimeoutMs = 500;
// The silence that ends a frame: 3.5 character times, but no less than this,
// as a pseudo-terminal passes a write on in one piece after a scheduling delay.
constexpr int kMinSilenceMs = 10;

// Whether the last two bytes hold the CRC of those before them (low byte
// first); false for fewer than two bytes.
bool CrcChecks(std::span<const std::uint8_t> frame);

// One character's time on the wire at `baud`, in microseconds (rounded up):
// 11 bits, the most that 8 data bits with parity take. 0 for a rate <= 0.
int CharTimeUs(int baud);

// The silence that ends a frame for a master's read: 3.5 character times,
// but at least 2 ms (the standard's floor above 19200 baud, and a scheduler's
// tick), in microseconds. The floor for a rate <= 0.
constexpr int kMinInterFrameSilenceUs = 2000;
int InterFrameSilenceUs(int baud);

// The silence after which the simulated module cuts what came into frames:
// 3.5 character times, at least kMinSilenceMs, in whole milliseconds.
int SilenceMs(int baud);

// The length a request announces by its first bytes: 8 for functions 01 to
// 06, 9 plus its byte count for 0F and 10; 0 when they do not tell (yet).
std::size_t AnnouncedLength(std::span<const std::uint8_t> bytes);

// The complete length a reply announces by its first bytes: 5 for an
// exception (function | 0x80), 5 plus its byte count for 01 to 04, 8 for 05,
// 06, 0F and 10; 0 when they do not tell (yet): fewer than 2 bytes, fewer
// than 3 for a byte-count reply, or a function of another layout.
std::size_t ReplyLength(std::span<const std::uint8_t> bytes);

// Cuts bytes that came without a silence into frames: a frame ends at its
// announced length when its CRC checks there, else at the first length from
// kMinFrameLen on at which a CRC checks; bytes where none checks are one frame.
std::vector<std::vector<std::uint8_t>> SplitFrames(std::span<const std::uint8_t> bytes);

enum class Verdict { Answer, Broadcast, OtherSlave, BadCrc, TooShort };

// What the module at address `slave` does with a frame.
Verdict Judge(std::span<const std::uint8_t> frame, int slave);

// The log's note for a frame that is not answered; nullptr for Answer.
const char* Note(Verdict verdict);

}  // namespace rtu
