// One Modbus transaction at a time over the device link: the request out,
// the reply in until its frame is complete, a silence ends it or the
// time-out passes, then its outcome. Serial through the link's process-wide
// port (exclusive, with its lock file and release at every end), or a TCP
// stream carrying RTU frames or Modbus TCP (MBAP) frames.
#pragma once

#include "codec/FrameDescribe.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace master {

using Bytes = std::vector<std::uint8_t>;

enum class Transport { Serial, RtuOverTcp, ModbusTcp };

struct Endpoint {
    Transport transport = Transport::Serial;
    std::string port;  // serial: the name or path as given ("ttyUSB0", "/dev/pts/3", "COM3")
    int baud = 9600;
    int parity = 0;    // link_cfg::kParity...
    std::string host;  // TCP: IPv4 address
    int tcpPort = 0;
};

struct Transaction {
    Bytes request;   // as it went on the wire (an MBAP frame over Modbus TCP)
    Bytes reply;     // as it came off the wire
    Bytes rtuReply;  // the reply as an RTU frame with its CRC, for its fields
    Outcome outcome = Outcome::NoReply;
    double ms = 0;          // from the start of the write to the end of the read
    int attempt = 1;        // 1 for the first try
    bool linkLost = false;  // the port or connection failed during it
};

// The device path a serial port name stands for: a path as given, else the
// platform's ("/dev/ttyUSB0", "\\.\COM3").
std::string SerialPath(const std::string& name);

// Whether the last two bytes of a frame are its CRC-16.
bool CrcHolds(std::span<const std::uint8_t> frame);

// Time on the wire of `chars` characters at `baud` (11 bits a character).
double WireMs(std::size_t chars, int baud);

// The length of the reply a request asks for (06 and 10: 8, 03: 5 + 2n);
// 0 when the request is no Modbus request we know.
std::size_t ExpectedReplyLength(std::span<const std::uint8_t> rtuRequest);

class Master {
public:
    Master() = default;
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // false, with `why` a sentence for the user, when the port or the
    // connection cannot be opened. Opening again closes the previous one.
    bool Open(const Endpoint& endpoint, std::string& why);
    void Close();

    // "/dev/ttyUSB0 9600 8N1", "tcp://127.0.0.1:502", "modbus-tcp://127.0.0.1:502".
    std::string LinkText() const;
    const Endpoint& Where() const { return m_endpoint; }

    // The default time-out for a reply of `replyChars`: its wire time plus 100 ms.
    int DefaultTimeoutMs(std::size_t replyChars) const;

    // Sends an RTU request (with its CRC) and takes its reply, trying again
    // up to `retries` times while the reply is missing or broken (not after
    // an exception: the device has answered). Address 0 is not answered.
    Transaction Transact(std::span<const std::uint8_t> rtuRequest, int timeoutMs, int retries);

    // Listening only: the bytes that arrive within `timeoutMs` (0 when none),
    // -1 when the link failed.
    int ReadSome(std::uint8_t* buffer, int size, int timeoutMs);

    // The silence after the last byte that ends a frame, in milliseconds.
    int SilenceMs() const;

private:
    Transaction Once(std::span<const std::uint8_t> rtuRequest, int timeoutMs);
    int Write(const Bytes& bytes);
    void Drain();  // drops bytes that came late, from an earlier request

    Endpoint m_endpoint;
    bool m_open = false;
    std::uint16_t m_transactionId = 0;
};

}  // namespace master
