/*
 * Holds a simulated audio module's registers and answers Modbus requests for functions 06, 03 and
 * 10 against them. HandleRequest checks the function and the quantities, writes through
 * ModuleState::Write one register at a time in ascending order, and builds read replies from
 * ModuleState::Read. Anything else becomes an exception reply. HandleRequest neither checks nor
 * appends a CRC. SimulatorHelp describes the same register map for the command line.
 */
#include "sim/ModuleState.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalDataValue = 0x03;
constexpr int kMaxReadQuantity = 125;   // Modbus limit for function 03
constexpr int kMaxWriteQuantity = 123;  // Modbus limit for function 10

// Address, then the function with its high bit set, then the code: an unknown function 0x2B from
// slave 1 gives 01 AB 01.
std::vector<std::uint8_t> Exception(const std::uint8_t* req, std::uint8_t code)
{
    return {req[0], static_cast<std::uint8_t>(req[1] | 0x80), code};
}

// Big-endian, as Modbus sends words: bytes 01 F4 give 500.
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

void ModuleState::Write(int reg, std::uint16_t value)
{
    switch (reg) {
    case 0x01: mode = value; break;
    // Too large a value is clamped, not refused: writing 40 to volume stores kMaxVolume.
    case 0x02: volume = std::min(value, kMaxVolume); break;
    case 0x03: eq = std::min(value, kMaxEq); break;
    case 0x04:
        segment = value;
        status = PlayStatus::Playing;
        break;
    // The arithmetic is done in int, so a step cannot wrap the unsigned value: volume 0 stepped
    // down stays 0.
    case 0x05: volume = static_cast<std::uint16_t>(std::min<int>(volume + 1, kMaxVolume)); break;
    case 0x06: volume = static_cast<std::uint16_t>(std::max<int>(volume - 1, 0)); break;
    case 0x07:
        ++segment;
        status = PlayStatus::Playing;
        break;
    case 0x08:
        // Going back stops at segment 1, and segment 0 also becomes 1.
        segment = segment > 1 ? segment - 1 : 1;
        status = PlayStatus::Playing;
        break;
    case 0x09:
        // A stopped module stays stopped: only a playing, looping or paused module toggles.
        if (status == PlayStatus::Playing || status == PlayStatus::Looping)
            status = PlayStatus::Paused;
        else if (status == PlayStatus::Paused)
            status = PlayStatus::Playing;
        break;
    case 0x0A: status = PlayStatus::Stopped; break;
    case 0x0B:
        segment = value;
        status = PlayStatus::Looping;
        break;
    case 0x0C:
        // Ends only loop playback; plain playback goes on.
        if (status == PlayStatus::Looping)
            status = PlayStatus::Stopped;
        break;
    case 0x0D: rs485 = true; break;
    case 0x0E: rs485 = false; break;
    case 0x0F: idReturn = true; break;
    case 0x10: idReturn = false; break;
    default: break;  // accepted and ignored, as the module does
    }
}

std::uint16_t ModuleState::Read(int reg) const
{
    switch (reg) {
    case 0x01: return mode;
    case 0x02: return volume;
    case 0x03: return eq;
    // The status register reads the PlayStatus value as a number.
    case 0x04: return static_cast<std::uint16_t>(status);
    default: return 0;
    }
}

std::vector<std::uint8_t> HandleRequest(ModuleState& state, const std::uint8_t* req, int len)
{
    // Fewer than two bytes cannot name a function, so the reply is empty.
    if (len < 2)
        return {};
    switch (req[1]) {
    case 0x06:
        if (len < 6)
            return Exception(req, kIllegalDataValue);
        state.Write(Word(req + 2), Word(req + 4));
        // Echoes the first six bytes and leaves out any CRC the caller passed.
        return {req, req + 6};  // the standard reply echoes the request
    case 0x03: {
        if (len < 6)
            return Exception(req, kIllegalDataValue);
        // first + i may run past the known registers, which read 0.
        const int first = Word(req + 2), count = Word(req + 4);
        if (count < 1 || count > kMaxReadQuantity)
            return Exception(req, kIllegalDataValue);
        // count ≤ 125 keeps the byte count, 2 × count ≤ 250, within one byte.
        std::vector<std::uint8_t> reply{req[0], 0x03, static_cast<std::uint8_t>(2 * count)};
        for (int i = 0; i < count; ++i) {
            const std::uint16_t v = state.Read(first + i);
            reply.push_back(static_cast<std::uint8_t>(v >> 8));
            reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        return reply;
    }
    case 0x10: {
        if (len < 7)
            return Exception(req, kIllegalDataValue);
        const int first = Word(req + 2), count = Word(req + 4), bytes = req[6];
        // The byte count must match the quantity, and the frame must hold all the data: 2
        // registers need a byte count of 4 and at least 11 bytes.
        if (count < 1 || count > kMaxWriteQuantity || bytes != 2 * count || len < 7 + bytes)
            return Exception(req, kIllegalDataValue);
        // Step registers such as 05, 07 and 09 ignore the value written but still act, once each
        // time their address comes up.
        for (int i = 0; i < count; ++i)
            state.Write(first + i, Word(req + 7 + 2 * i));
        return {req, req + 6};
    }
    // Every other function, 01, 02 and 04 included, gets illegal function.
    default: return Exception(req, kIllegalFunction);
    }
}

std::string SimulatorHelp()
{
    // This table describes Write and Read above, so a change to a register's effect there needs a
    // change here too.
    return R"(kestrel-sim: a simulated audio playback module (Modbus RTU slave)

usage: kestrel-sim [--device PATH | --link PATH | --tcp-listen PORT | --modbus-tcp-listen PORT]
                   [--slave N] [--baud N] [--parity N|E|O] [--pace] [--turnaround MS]

  --device PATH    answer on this serial device (a USB adapter, or one end of a pair)
  --link PATH      make a virtual null-modem pair with socat; the module answers on
                   one end, PATH (a symlink) leads to the console's end, which the
                   simulator names as the console lists it: PATH's own name when
                   it lies in /dev, else pts/<n> (default: /tmp/kestrel-sim/ttySIM0)
  --tcp-listen PORT
                   answer RTU frames (with their CRC) over TCP on 127.0.0.1:PORT, as a
                   transparent serial-to-Ethernet gateway passes them; one master at
                   a time; PORT 0: one the system picks, printed at the start
  --modbus-tcp-listen PORT
                   answer Modbus TCP (MBAP header, unit id = slave address) on
                   127.0.0.1:PORT, as --tcp-listen otherwise
  --slave N        slave address, 1..247 (default 1)
  --baud N         baud rate (default 9600); parity N, E or O (default N); 8 data bits, 1 stop bit
  --pace           keep a wire's timing on a pseudo-terminal or TCP: a request complete
                   by its length is answered without waiting for the silence after it,
                   as ending when its last character would have on the line (11 bits a
                   character at the rate), and the reply goes out a character at a time
  --turnaround MS  pause between a request and its reply (default 5 with --pace, else 0)

Every request and reply is printed as a hexadecimal line with a time stamp and
what the frame says.
Frames with a bad CRC or another slave address get no reply, as on a real bus,
and a broadcast (address 0) is carried out without one. Every frame that
arrives is logged once, with the reason when it is not answered.

Functions: 06 write single register (standard echo), 03 read holding registers,
10 write multiple registers (standard reply). Other functions: exception 01;
bad quantities: exception 03.

Write registers (06 / 10):
  01 built-in playback mode := value        02 volume := value (0..30)
  03 EQ mode := value (0..5)                04 play segment <value>        (status 1)
  05 volume + 1                             06 volume - 1
  07 next segment (playing)                 08 previous segment (playing)
  09 pause / resume                         0A stop playback              (status 0)
  0B loop-play segment <value> (status 3)   0C stop loop playback
  0D / 0E RS-485 communication on / off     0F / 10 ID return on / off
Read registers (03):
  01 built-in playback mode   02 volume (starts at 20)   03 EQ mode
  04 playback status: 0 stopped, 1 playing, 2 paused, 3 loop playing
  any other register reads 0
)";
}
