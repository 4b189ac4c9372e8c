// A frame body with its Modbus CRC appended, for tables of known frames.
#pragma once

#include "codec/Crc16.h"

#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> body)
{
    AppendCrc16(body);
    return body;
}

}  // namespace testsupport
