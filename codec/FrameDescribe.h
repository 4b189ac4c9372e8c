// What a frame on the line says, for people and for scripts: a reply's
// verdict against its request, the standard exception names, a reply's
// register values, and a one-line description of any frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class Outcome { Ok, Exception, CrcError, WrongAddress, WrongFunction, Malformed, NoReply, Broadcast };

// "ok", "exception", "crc-error", "wrong-address", "wrong-function",
// "malformed", "no-reply", "broadcast": the names scripts see.
const char* OutcomeName(Outcome outcome);

// The verdict on `reply` to `request` (both RTU frames with their CRC). A
// request to address 0 is a Broadcast whatever came back, and an empty
// reply is NoReply; fewer than 4 bytes cannot be a frame (Malformed). Then
// in this order, as each check needs the one before to trust its bytes: the
// CRC, the address, the function (an exception is the request's function |
// 80, 5 bytes long), then the length and the fields the reply must repeat:
// 01..04 as long as their byte count says, which must fit the quantity
// asked for (2 bytes a register, a bit a coil); 05 and 06 echo the request;
// 0F and 10 echo its address and count. Functions of other layouts are Ok
// once CRC, address and function hold.
Outcome ClassifyReply(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

// The standard name of an exception code ("illegal data address"), or
// "unknown exception".
const char* ExceptionName(std::uint8_t code);

// The register values of a valid 03 or 04 reply (CRC, length and an even
// byte count); empty for any other frame.
std::vector<std::uint16_t> ReplyValues(std::span<const std::uint8_t> reply);

// Whether a frame is known to be a request or a reply. A single-register
// write (05, 06) and its standard reply are the same bytes: only who sent it
// tells them apart.
enum class FrameRole { Guess, Request, Reply };

// One line on what a frame says, register names from the module's map:
//   "request 06 to slave 1: 写入模块音量 (volume) = 7"
//   "request 03 to slave 1: 读取音量 (volume) x 1"
//   "reply 03 from slave 1: 2 bytes: 7"
//   "exception 02 from slave 1: illegal data address (function 03)"
//   "plain frame to slave 1: 播放一段音频 (play) segment 5"
//   "bad CRC"
// Request or reply is decided by the frame's shape; a 05 or 06 frame, which
// has the same shape either way, is "06 to/from slave 1: ..." unless `role`
// says which it is (the simulator knows; a bus monitor knows an echo by the
// identical frame before it). Address 0 is "all slaves (broadcast)".
std::string DescribeFrame(std::span<const std::uint8_t> frame, FrameRole role = FrameRole::Guess);
