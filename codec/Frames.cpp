/*
 * Builds the console's fixed-layout request frames byte by byte. Every numeric input goes in as
 * its low 8 bits, with 00 as the high byte of each 16-bit field. Functions 06 and 03 share one
 * six-byte body builder, while function 10 sizes a vector from its register count. RTU frames end
 * with the CRC, and the plain frame ends with AdditiveChecksum over its first five bytes.
 */
#include "codec/Frames.h"

#include "codec/Crc16.h"

#include <algorithm>

namespace {

// Casting to unsigned first makes the mask well defined for negatives: -1 gives FF, and 300
// (0x12C) gives 2C.
constexpr std::uint8_t Low8(int v) { return static_cast<std::uint8_t>(static_cast<unsigned>(v) & 0xFFu); }

RtuRequest BuildSixByteRequest(int deviceAddr, std::uint8_t function, int reg, int word)
{
    RtuRequest f{};
    f[0] = Low8(deviceAddr);
    f[1] = function;
    f[2] = 0x00;
    // A register above FF loses its high byte: register 0x0102 goes out as 00 02.
    f[3] = Low8(reg);
    f[4] = 0x00;
    f[5] = Low8(word);
    CloseWithCrc16(f);
    return f;
}

}  // namespace

RtuRequest BuildWriteRegisterFrame(int deviceAddr, int reg, int value)
{
    return BuildSixByteRequest(deviceAddr, frame::kFuncWriteSingleRegister, reg, value);
}

RtuRequest BuildReadRegistersFrame(int deviceAddr, int firstReg, int quantity)
{
    return BuildSixByteRequest(deviceAddr, frame::kFuncReadHoldingRegisters, firstReg, quantity);
}

std::vector<std::uint8_t> BuildWriteMultipleFrame(int deviceAddr, int firstReg, int n,
                                                  std::span<const int> values)
{
    if (n < 0)
        return {};
    const std::size_t len = frame::WriteMultipleFrameLen(n);
    std::vector<std::uint8_t> f(len, 0x00);
    f[0] = Low8(deviceAddr);
    f[1] = frame::kFuncWriteMultipleRegisters;
    f[2] = 0x00;
    f[3] = Low8(firstReg);
    f[4] = 0x00;
    f[5] = Low8(n);
    // The byte count is 2n cut to 8 bits: n = 3 gives 06, but n = 200 gives 90 (400 is 0x190).
    f[6] = Low8(static_cast<int>((2u * static_cast<unsigned>(n)) & 0xFFu));
    const std::size_t used = std::min(values.size(), static_cast<std::size_t>(n));
    // Each value fills the low byte of its register pair, and the high bytes keep the vector's 00
    // fill; with n = 3 the low bytes sit at 8, 10 and 12 of a 15-byte frame.
    for (std::size_t k = 0; k < used; ++k)
        f[frame::kWriteMultipleHeaderLen + 2 * k + 1] = Low8(values[k]);
    CloseWithCrc16(f);
    return f;
}

PlainFrame BuildPlainFrame(int deviceAddr, int command, int segment)
{
    PlainFrame f{};
    f[0] = frame::kPlainStart;
    f[1] = Low8(deviceAddr);
    f[2] = frame::kPlainFunction;
    f[3] = Low8(command);
    f[4] = Low8(segment);
    // The checksum covers F0 through the segment: address 1, play (04) and segment 5 sum to 0x100,
    // so the checksum is 00.
    f[5] = AdditiveChecksum(std::span<const std::uint8_t>(f).first(frame::kPlainFrameLen - 1));
    return f;
}

std::uint8_t AdditiveChecksum(std::span<const std::uint8_t> bytes)
{
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint8_t>(sum & 0xFFu);
}
