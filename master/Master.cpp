/*
 * Runs one Modbus request and reply at a time over a serial port or a TCP stream. Open stores the
 * endpoint, and Write, ReadSome and Close pick the link call by its transport, so the endpoint
 * must not change between Open and Close. Transact drains stale bytes and repeats Once. Once wraps
 * the request in MBAP for Modbus TCP, sends it and gathers the reply until its length is reached,
 * a silence ends it or the deadline passes. It then classifies the reply.
 */
#include "master/Master.h"

#include "codec/Crc16.h"
#include "codec/ModbusRequests.h"
#include "codec/RtuFrames.h"
#include "link/LinkUtil.h"

#include <algorithm>
#include <cmath>

namespace master {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReplyMarginMs = 100;  // beyond the reply's wire time, for the device's turnaround
// A TCP stream has no character timing: a gateway's packets of one frame
// may come this far apart.
constexpr int kTcpSilenceMs = 20;
// Once stops reading at this many bytes, whether or not the frame is complete.
constexpr std::size_t kMaxReply = 512;
// The bytes that tell a reply's length: address, function, byte count; the
// MBAP header up to its length field.
constexpr std::size_t kRtuHeaderLen = 3;
constexpr std::size_t kMbapHeaderLen = 6;

// Every outcome except Ok, Exception and Broadcast is worth another try: an exception is the
// device's answer, and a broadcast gets none.
bool Retryable(Outcome outcome)
{
    return outcome != Outcome::Ok && outcome != Outcome::Exception && outcome != Outcome::Broadcast;
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Why the latest open failed, in the user's words.
std::string OpenFailure(const std::string& what, const std::string& path)
{
    const LinkFailureRecord failure = LinkLastFailure();
    switch (failure.reason) {
    case LinkFailure::PortMissing:
    case LinkFailure::BadPortName: return what + ": no such port";
    case LinkFailure::NotAPort: return what + ": not a serial port";
    // The owner comes from the port's lock file. When it cannot be read, the message says unknown
    // instead.
    case LinkFailure::PortLocked: {
        const int owner = PortLockOwner(path);
        return what + ": locked by process " + (owner > 0 ? std::to_string(owner) : "unknown");
    }
    case LinkFailure::PortBusy: return what + ": busy (another program has it open)";
    case LinkFailure::NoPermission:
        return what
               + ": permission denied (add yourself to the group dialout: sudo adduser $USER dialout, "
                 "then log in again)";
    case LinkFailure::BaudNotKept:
    case LinkFailure::BadBaud: return what + ": the port does not take that rate";
    case LinkFailure::ParityNotKept: return what + ": the port does not take that parity";
    case LinkFailure::ConnectRefused: return what + ": connection refused (nothing listens there)";
    case LinkFailure::ConnectTimedOut: return what + ": no answer to the connection";
    case LinkFailure::BadAddress: return what + ": not an IPv4 address";
    default: break;
    }
    // Reasons without a sentence of their own fall back to the link's name for the reason and the
    // saved system error code.
    return what + ": cannot open (" + LinkFailureName(failure.reason) + ", error "
           + std::to_string(failure.error) + ")";
}

}  // namespace

bool CrcHolds(std::span<const std::uint8_t> frame)
{
    // A frame needs an address, a function and two CRC bytes, so anything shorter fails.
    if (frame.size() < 4)
        return false;
    std::uint16_t crc = 0;
    CalcCrc16(frame.data(), static_cast<int>(frame.size() - 2), &crc);
    // The CRC goes on the wire low byte first: a CRC of 0x1234 must end the frame with 34 12.
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

std::string SerialPath(const std::string& name)
{
#ifdef _WIN32
    // A name already in the device namespace, such as \\.\COM12, is kept as it is.
    if (name.rfind("\\\\.\\", 0) == 0)
        return name;
#else
    if (!name.empty() && name[0] == '/')
        return name;
#endif
    return ComPortPath(name);
}

double WireMs(std::size_t chars, int baud)
{
    // A rate of zero or below gives 0 ms instead of a division by a zero rate.
    return baud > 0 ? static_cast<double>(chars) * rtu::CharTimeUs(baud) / 1000.0 : 0.0;
}

std::size_t ExpectedReplyLength(std::span<const std::uint8_t> rtuRequest)
{
    // A request with a bad CRC gives 0, so no length is read from damaged bytes.
    if (rtuRequest.size() < 6 || !CrcHolds(rtuRequest))
        return 0;
    switch (rtuRequest[1]) {
    case 0x01:
    // Coils and inputs pack eight to a byte. Reading 10 coils gives (10 + 7) / 8 = 2 data bytes: 5
    // + 2 = 7, counting address, function, byte count and CRC.
    case 0x02: return 5 + (((rtuRequest[4] << 8 | rtuRequest[5]) + 7) / 8);
    case 0x03:
    // Each register takes two bytes: reading 3 registers gives 5 + 6 = 11.
    case 0x04: return 5 + 2 * static_cast<std::size_t>(rtuRequest[4] << 8 | rtuRequest[5]);
    case 0x05:
    case 0x06:
    case 0x0F:
    // A write reply echoes the address, function, start and value or quantity, plus the CRC: 8
    // bytes.
    case 0x10: return 8;
    default: return 0;
    }
}

Master::~Master() { Close(); }

bool Master::Open(const Endpoint& endpoint, std::string& why)
{
    // Close first, while m_endpoint still names the old transport, so the right link call releases
    // it.
    Close();
    m_endpoint = endpoint;
    if (endpoint.transport == Transport::Serial) {
        const std::string path = SerialPath(endpoint.port);
        if (OpenComPort(path.c_str(), endpoint.baud, endpoint.parity) != 1) {
            why = OpenFailure(endpoint.port, path);
            return false;
        }
    } else if (TcpConnect(endpoint.host, std::to_string(endpoint.tcpPort)) != 1) {
        // A TCP failure has no device path. The link text, built from the endpoint just stored,
        // names the target.
        why = OpenFailure(LinkText(), "");
        return false;
    }
    // m_open is set only on success, so Close after a failed Open does nothing.
    m_open = true;
    return true;
}

void Master::Close()
{
    if (!m_open)
        return;
    if (m_endpoint.transport == Transport::Serial)
        CloseComPort();
    else
        TcpClose();
    m_open = false;
}

std::string Master::LinkText() const
{
    const Endpoint& e = m_endpoint;
    switch (e.transport) {
    case Transport::Serial: {
        static constexpr char kParity[] = {'N', 'O', 'E'};
        // A parity code outside 0..2 is clamped, so it cannot index past the table. For example,
        // 9600 baud with parity 2 gives "/dev/ttyUSB0 9600 8E1".
        return SerialPath(e.port) + " " + std::to_string(e.baud) + " 8" + kParity[std::clamp(e.parity, 0, 2)]
               + "1";
    }
    case Transport::RtuOverTcp: return "tcp://" + e.host + ":" + std::to_string(e.tcpPort);
    case Transport::ModbusTcp: return "modbus-tcp://" + e.host + ":" + std::to_string(e.tcpPort);
    }
    return {};
}

int Master::DefaultTimeoutMs(std::size_t replyChars) const
{
    // The wire time is rounded up before the margin is added: a reply taking 9.2 ms on the wire
    // gets 10 + 100 = 110 ms.
    return static_cast<int>(std::ceil(WireMs(replyChars, m_endpoint.baud))) + kReplyMarginMs;
}

int Master::SilenceMs() const
{
    if (m_endpoint.transport != Transport::Serial)
        return kTcpSilenceMs;
    // Rounds microseconds up, so any silence from 1 to 1000 µs waits 1 ms and never 0.
    return (rtu::InterFrameSilenceUs(m_endpoint.baud) + 999) / 1000;
}

int Master::ReadSome(std::uint8_t* buffer, int size, int timeoutMs)
{
    if (m_endpoint.transport == Transport::Serial)
        return ComReadSome(buffer, size, timeoutMs);
    return TcpReceiveSome(buffer, size, timeoutMs);
}

int Master::Write(const Bytes& bytes)
{
    const int len = static_cast<int>(bytes.size());
    if (m_endpoint.transport == Transport::Serial)
        return ComWrite(bytes.data(), len);
    return TcpSend(bytes.data(), len);
}

void Master::Drain()
{
    // Reads with a zero wait until nothing is pending. A link error (-1) also ends the loop.
    std::uint8_t scrap[256];
    while (ReadSome(scrap, sizeof scrap, 0) > 0) {
    }
}

Transaction Master::Transact(std::span<const std::uint8_t> rtuRequest, int timeoutMs, int retries)
{
    Transaction t;
    for (int attempt = 1;; ++attempt) {
        // Late bytes are dropped before each attempt, so a slow reply to the previous try is not
        // taken for this one's.
        Drain();
        t = Once(rtuRequest, timeoutMs);
        t.attempt = attempt;
        // With retries 2, at most 3 attempts are made. A lost link ends the loop at once.
        if (t.linkLost || !Retryable(t.outcome) || attempt > retries)
            return t;
    }
}

Transaction Master::Once(std::span<const std::uint8_t> rtuRequest, int timeoutMs)
{
    Transaction t;
    const bool modbusTcp = m_endpoint.transport == Transport::ModbusTcp;
    // The id is incremented before each MBAP frame and wraps past 65535 to 0.
    t.request = modbusTcp ? mb::RtuToMbap(rtuRequest, ++m_transactionId)
                          : Bytes(rtuRequest.begin(), rtuRequest.end());
    const Clock::time_point start = Clock::now();
    if (Write(t.request) != static_cast<int>(t.request.size())) {
        t.linkLost = true;
        t.ms = MsSince(start);
        return t;
    }
    // Address 0 is a broadcast: it is sent, but no reply is awaited. For Modbus TCP, this checks
    // the RTU form of the request, not the MBAP frame.
    if (!rtuRequest.empty() && rtuRequest[0] == 0) {
        t.outcome = Outcome::Broadcast;
        t.ms = MsSince(start);
        return t;
    }

    // The write returns once the bytes are with the driver: the time-out
    // counts from when the last of them is on the wire.
    const double sendMs =
        m_endpoint.transport == Transport::Serial ? WireMs(t.request.size(), m_endpoint.baud) : 0;
    // For example, a request taking 9 ms on the wire with a 110 ms time-out puts the deadline 119
    // ms after the write began.
    const Clock::time_point deadline =
        start + std::chrono::microseconds(static_cast<long long>((sendMs + timeoutMs) * 1000));
    const int silenceMs = SilenceMs();
    std::uint8_t chunk[kMaxReply];
    for (;;) {
        // 0 means the bytes so far do not yet tell the frame's length.
        const std::size_t complete = modbusTcp ? mb::MbapLength(t.reply) : rtu::ReplyLength(t.reply);
        if (complete > 0 && t.reply.size() >= complete)
            break;
        // Rounded up, so a fraction of a millisecond left still waits 1 ms rather than ending
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || t.reply.size() >= kMaxReply)
            break;
        // A frame whose first bytes announce its length, or are too few to
        // tell yet, is waited for to the time-out: a USB adapter's latency
        // timer or a busy machine can hold the rest back far longer than 3.5
        // characters. Bytes that announce no length end at that silence.
        const bool announced = complete > 0 || t.reply.size() < (modbusTcp ? kMbapHeaderLen : kRtuHeaderLen);
        const int wait = t.reply.empty() || announced ? static_cast<int>(left)
                                                      : std::min<int>(silenceMs, static_cast<int>(left));
        const int n =
            ReadSome(chunk, static_cast<int>(std::min(sizeof chunk, kMaxReply - t.reply.size())), wait);
        if (n < 0) {
            t.linkLost = true;
            break;
        }
        // For an announced frame, 0 means the wait ran to the deadline, and the next pass ends the
        // loop.
        if (n == 0 && !t.reply.empty() && !announced)
            break;  // a silence after the last byte ends the frame
        t.reply.insert(t.reply.end(), chunk, chunk + n);
    }
    t.ms = MsSince(start);

    if (modbusTcp && !t.reply.empty())
        t.rtuReply = mb::MbapToRtu(t.reply).value_or(Bytes{});
    else
        t.rtuReply = t.reply;
    if (t.reply.empty())
        t.outcome = Outcome::NoReply;
    else if (modbusTcp && t.rtuReply.empty())
        t.outcome = Outcome::Malformed;  // no readable MBAP header
    else if (CrcHolds(rtuRequest))
        t.outcome = ClassifyReply(rtuRequest, t.rtuReply);
    else
        t.outcome = Outcome::Ok;  // raw bytes that are no Modbus request: whatever came back is the answer
    return t;
}

}  // namespace master
