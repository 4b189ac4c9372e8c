/*
 * Carries out the commands once the command line is read. RunJob repeats one prepared request,
 * RunScan probes addresses over combinations of rate and parity, RunMonitor listens without
 * sending and splits what it hears into frames, RunPorts reports each serial port's state and
 * RunFrames prints batch frame lines. Those that talk to a device open a master::Master, send with
 * Transact or read with ReadSome, turn each result into a Record and hand it to PrintRecord in the
 * chosen Mode. They share one Ctrl+C flag: CatchInterrupt installs the handler that sets it, and
 * each loop polls Interrupted between steps.
 */
#include "cli/Commands.h"

#include "cli/Args.h"
#include "codec/Frames.h"
#include "codec/HexBytes.h"
#include "codec/ModbusRequests.h"
#include "codec/RegisterKeys.h"
#include "codec/Requests.h"
#include "codec/RtuFrames.h"
#include "link/LinkUtil.h"
#include "res/Strings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <io.h>
// Picks the platform's isatty, which decides whether scan progress is shown.
#define KESTREL_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define KESTREL_ISATTY(fd) isatty(fd)
#endif

namespace cli {
namespace {

// Written from a signal handler, so it is a volatile sig_atomic_t; any value above 0 means Ctrl+C
// was pressed.
volatile std::sig_atomic_t g_interrupts = 0;

// The first Ctrl+C only sets the flag, so loops finish their current step. A second one, with the
// flag already set, leaves at once through _Exit with kInterrupted, which skips destructors and
// the flushing of buffered output.
void OnInterrupt(int)
{
    if (g_interrupts > 0)
        std::_Exit(exitcode::kInterrupted);
    g_interrupts = 1;
#ifdef _WIN32
    std::signal(SIGINT, OnInterrupt);  // Windows resets the handler on each signal
#endif
}

// Sleeps `ms`, cut short by Ctrl+C.
void Pause(int ms)
{
    // Sleeps in slices of at most 20 ms, so Ctrl+C ends the pause within about that long; a 1000
    // ms interval takes some 50 slices.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Interrupted() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
}

// Opens the link and prints Master's reason to stderr on failure.
bool OpenOrSay(master::Master& m, const master::Endpoint& endpoint)
{
    std::string why;
    if (m.Open(endpoint, why))
        return true;
    std::fprintf(stderr, "kestrel-cli: %s\n", why.c_str());
    return false;
}

// The reply length a job's request asks for, for the default time-out;
// a raw request of unknown kind is given room for the longest reply.
int TimeoutFor(const master::Master& m, const Settings& settings, const std::vector<std::uint8_t>& request)
{
    // --timeout wins over any default.
    if (settings.timeoutMs)
        return *settings.timeoutMs;
    const std::size_t expected = master::ExpectedReplyLength(request);
    // A request whose reply ExpectedReplyLength puts at 7 bytes gets DefaultTimeoutMs(7); one it
    // returns 0 for gets DefaultTimeoutMs(256).
    return m.DefaultTimeoutMs(expected > 0 ? expected : 256);
}

void FillReads(Record& record, const Job& job)
{
    // Only a read (readFirst >= 0) that succeeded gets register values.
    if (job.readFirst < 0 || record.t.outcome != Outcome::Ok)
        return;
    const std::vector<std::uint16_t> values = ReplyValues(record.t.rtuReply);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values are numbered up from readFirst: readFirst 2 with three values gives registers 2,
        // 3 and 4, each named by ReadRegisterKey.
        const int reg = job.readFirst + static_cast<int>(i);
        record.registers.push_back({reg, std::string(ReadRegisterKey(reg)), values[i]});
    }
}

// The message for a port or connection that failed mid-run, with LinkLastFailure's reason.
std::string LostLink(const master::Master& m)
{
    return "kestrel-cli: " + m.LinkText() + ": the port or connection failed ("
           + LinkFailureName(LinkLastFailure().reason) + ")";
}

// How long the monitor waits for more: bytes whose start announces a longer
// frame (read as a request or as a reply, whichever is shorter) get a byte
// time-out for the rest, as a busy machine or a USB adapter can hold it back;
// a frame that is complete, or bytes that announce nothing, end at the silence.
int MonitorWaitMs(const std::vector<std::uint8_t>& pending, int silenceMs)
{
    constexpr int kIdleMs = 200;  // how often Ctrl+C is looked at while the line is quiet
    if (pending.empty())
        return kIdleMs;
    // need is the smaller of the two announced lengths, ignoring a 0. With 3 bytes pending, a
    // request reading of 8 and a reply reading of 7 give need 7, which is more than 3, so the byte
    // time-out applies. With 7 bytes pending the silence applies.
    std::size_t need = 0;
    for (const std::size_t length : {rtu::AnnouncedLength(pending), rtu::ReplyLength(pending)}) {
        if (length > 0)
            need = need > 0 ? std::min(need, length) : length;
    }
    return need > pending.size() ? rtu::kByteTimeoutMs : silenceMs;
}

}  // namespace

void CatchInterrupt() { std::signal(SIGINT, OnInterrupt); }
bool Interrupted() { return g_interrupts > 0; }

// Opens the link, fixes the time-out once from the request and sends it count times, or without
// end when count is 0, pausing intervalMs between sends. The result is the highest exit code seen,
// so one failure among successes still shows.
int RunJob(const Settings& settings, const Job& job)
{
    master::Master m;
    if (!OpenOrSay(m, *settings.endpoint))
        return exitcode::kNoLink;
    const int timeoutMs = TimeoutFor(m, settings, job.request);
    int worst = exitcode::kOk;
    long done = 0, failed = 0;
    for (long i = 0; settings.count == 0 || i < settings.count; ++i) {
        // There is no pause before the first send.
        if (i > 0)
            Pause(settings.intervalMs);
        if (Interrupted())
            break;
        Record record;
        record.t = m.Transact(job.request, timeoutMs, settings.retries);
        if (Interrupted())
            break;  // the port went with Ctrl+C: this one is not reported
        // A lost link ends the run at once, keeping any higher code already seen.
        if (record.t.linkLost) {
            std::fprintf(stderr, "%s\n", LostLink(m).c_str());
            return std::max(worst, exitcode::kNoLink);
        }
        record.command = job.command;
        record.what = job.what;
        record.addr = settings.addr;
        record.link = m.LinkText();
        // A write's own values are reported as its registers; FillReads adds a read's values.
        record.registers = job.writes;
        FillReads(record, job);
        PrintRecord(settings.mode, record);
        ++done;
        // failed counts transactions whose outcome maps to anything but kOk.
        failed += ExitFor(record.t.outcome) != exitcode::kOk;
        worst = std::max(worst, ExitFor(record.t.outcome));
    }
    // The tally goes to stderr, and only for repeated runs outside JSON, so stdout keeps one
    // record per transaction.
    if (settings.count != 1 && settings.mode != Mode::Json)
        std::fprintf(stderr, "kestrel-cli: %ld transactions, %ld failed\n", done, failed);
    return worst;
}

int RunPorts(Mode mode)
{
    // Each port is first checked for a lock owner, and only an unlocked one is probed.
    for (const std::string& name : ListSystemSerialPorts()) {
        const std::string path = master::SerialPath(name);
        const int owner = PortLockOwner(path);
        std::string state = "free";
        if (owner > 0) {
            state = "locked";
        } else if (ProbeComPort(name) != 1) {
            const LinkFailure why = LinkLastFailure().reason;
            state = why == LinkFailure::PortBusy       ? "busy"
                    : why == LinkFailure::PortLocked   ? "locked"
                    : why == LinkFailure::NoPermission ? "no-permission"
                                                       : "unavailable";
        }
        if (mode == Mode::Json) {
            nlohmann::ordered_json j;
            j["port"] = name;
            j["path"] = path;
            j["state"] = state;
            // pid is null in JSON when no process holds the lock.
            j["pid"] = owner > 0 ? nlohmann::ordered_json(owner) : nlohmann::ordered_json(nullptr);
            std::printf("%s\n", j.dump().c_str());
        } else if (mode == Mode::Quiet || state == "free") {
            std::printf("%s\n", name.c_str());
        } else if (owner > 0) {
            std::printf("%s  (locked by process %d)\n", name.c_str(), owner);
        } else {
            std::printf("%s  (%s)\n", name.c_str(), state.c_str());
        }
    }
    return exitcode::kOk;
}

int RunFrames(Mode mode, int addr, bool loop, bool plain, int from, int to, bool crlf)
{
    // loop picks the looping play command instead of plain play.
    const int command = loop ? frame::kCmdLoopPlay : frame::kCmdPlay;
    const std::string lines =
        BatchFrameLines(addr, command, plain ? BatchKind::Plain : BatchKind::Modbus, from, to);
    if (mode == Mode::Json) {
        // Each line ending in CR LF is one segment, numbered up from `from`.
        int segment = from;
        for (std::size_t at = 0; at < lines.size(); ++segment) {
            const std::size_t end = lines.find("\r\n", at);
            nlohmann::ordered_json j;
            j["segment"] = segment;
            j["frame"] = lines.substr(at, end - at - 1);  // without the line's last blank
            std::printf("%s\n", j.dump().c_str());
            at = end + 2;
        }
        return exitcode::kOk;
    }
    std::string text(plain ? res::str::kHeaderPlain : res::str::kHeaderModbus);
    text += lines;
#ifdef _WIN32
    crlf = false;  // standard output in text mode ends every line in CR LF already
#endif
    // Without crlf every CR is dropped, leaving LF line ends.
    if (!crlf) {
        std::string lf;
        for (char c : text) {
            if (c != '\r')
                lf += c;
        }
        text = lf;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return exitcode::kOk;
}

int RunScan(const Settings& settings, const ScanPlan& plan)
{
    // A copy, because baud and parity are changed for each setting tried.
    master::Endpoint endpoint = *settings.endpoint;
    const bool serial = endpoint.transport == master::Transport::Serial;
    // Only a serial link has a rate and parity to vary; any other transport is tried once with the
    // endpoint's own values.
    const std::vector<int> bauds = serial ? plan.bauds : std::vector<int>{endpoint.baud};
    const std::vector<int> parities = serial ? plan.parities : std::vector<int>{endpoint.parity};
    // Each probe reads one holding register, the one named volume, at each address.
    const int volume = *ReadRegisterByKey("volume");
    const bool progress = KESTREL_ISATTY(2) && settings.mode != Mode::Json;
    int found = 0, invalid = 0;
    // A probe waits for its reply's time on the wire and a short turnaround.
    const auto probeTimeoutMs = [&](int baud) {
        // Without --timeout a probe waits master::WireMs for 7 bytes at this rate, plus 20 ms.
        return settings.timeoutMs.value_or(static_cast<int>(master::WireMs(7, baud)) + 20);
    };
    // A probe's expected time in seconds: its time-out plus the wire time of 8 bytes, used only
    // for the time-left estimate.
    const auto probeS = [&](int baud) { return (probeTimeoutMs(baud) + master::WireMs(8, baud)) / 1000.0; };
    // Every parity is tried with every rate, with the rate varying fastest.
    std::vector<std::pair<int, int>> order;  // (parity, rate), in the order they are tried
    for (int parity : parities) {
        for (int baud : bauds)
            order.emplace_back(parity, baud);
    }
    master::Master m;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto [parity, baud] = order[k];
        double laterS = 0;  // the settings after this one
        // laterS is the time the settings still to come would take, each probing every address.
        for (std::size_t j = k + 1; j < order.size(); ++j)
            laterS += static_cast<double>(plan.addrs.size()) * probeS(order[j].second);
        endpoint.baud = baud;
        endpoint.parity = parity;
        std::string why;
        if (!m.Open(endpoint, why)) {
            const LinkFailure reason = LinkLastFailure().reason;
            // A rate or parity the port will not keep skips that setting; any other open failure
            // ends the scan with kNoLink.
            if (reason != LinkFailure::ParityNotKept && reason != LinkFailure::BaudNotKept)
                return std::fprintf(stderr, "kestrel-cli: %s\n", why.c_str()), exitcode::kNoLink;
            std::fprintf(stderr, "kestrel-cli: skipped %d %s: %s\n", baud, ParityName(parity), why.c_str());
            continue;
        }
        const int timeoutMs = probeTimeoutMs(baud);
        for (std::size_t i = 0; i < plan.addrs.size(); ++i) {
            if (Interrupted())
                break;
            const int addr = plan.addrs[i];
            if (progress) {
                // The estimate counts this address and those after it at this setting, plus
                // laterS.
                const double leftS = static_cast<double>(plan.addrs.size() - i) * probeS(baud) + laterS;
                std::fprintf(stderr, "\rscan: address %3d at %6d %-4s, about %.0f s left ", addr, baud,
                             ParityName(parity), leftS);
            }
            Record record;
            record.t = m.Transact(
                mb::ReadHolding(static_cast<std::uint8_t>(addr), static_cast<std::uint16_t>(volume), 1),
                timeoutMs, settings.retries);
            if (record.t.linkLost) {
                std::fprintf(stderr, "%s%s\n", progress ? "\n" : "", LostLink(m).c_str());
                return exitcode::kNoLink;
            }
            const Outcome o = record.t.outcome;
            // Silence is expected at most addresses and is not reported.
            if (o == Outcome::NoReply)
                continue;
            // A normal or exception reply means a module answers there. Any other outcome counts
            // as bytes that make no valid reply.
            const bool module = o == Outcome::Ok || o == Outcome::Exception;
            found += module;
            invalid += !module;
            record.command = "scan";
            record.addr = addr;
            record.link = m.LinkText();
            char what[96];
            std::snprintf(what, sizeof what, "%s address %d at %d %s", module ? "found" : "invalid bytes",
                          addr, baud, ParityName(parity));
            record.what = what;
            if (progress)
                std::fprintf(stderr, "\r%78s\r", "");
            if (settings.mode == Mode::Quiet) {
                if (module)
                    std::printf("%d %d %s\n", addr, baud, ParityName(parity));
            } else {
                PrintRecord(settings.mode, record);
            }
            // With plan.first, the first module found ends the address loop, and the check below
            // then ends the settings loop too.
            if (module && plan.first)
                break;
        }
        if ((found > 0 && plan.first) || Interrupted())
            break;
    }
    if (progress)
        std::fprintf(stderr, "\r%78s\r", "");
    if (settings.mode == Mode::Human)
        std::printf(
            "%d module%s found%s\n", found, found == 1 ? "" : "s",
            invalid > 0
                ? ", and bytes that make no valid frame at the settings above (a wrong rate or parity?)"
                : "");
    // Any module found is success; otherwise garbled bytes give kBadReply and total silence gives
    // kNoReply.
    return found > 0 ? exitcode::kOk : invalid > 0 ? exitcode::kBadReply : exitcode::kNoReply;
}

int RunMonitor(const Settings& settings)
{
    master::Master m;
    if (!OpenOrSay(m, *settings.endpoint))
        return exitcode::kNoLink;
    // The banner goes to stderr, so stdout carries only frames.
    if (settings.mode == Mode::Human)
        std::fprintf(stderr, "kestrel-cli: listening on %s; Ctrl+C ends\n", m.LinkText().c_str());
    const auto start = std::chrono::steady_clock::now();
    // The time of the first byte pending, set when pending goes from empty to non-empty. Each
    // frame is stamped with it in ms since start, so frames split from one burst share a stamp.
    auto firstByte = start;
    long frames = 0, crcErrors = 0;
    std::vector<std::uint8_t> pending, previous;
    std::uint8_t chunk[512];
    const auto print = [&](const std::vector<std::uint8_t>& frame) {
        // A write's echo is the very frame before it: known as the reply.
        const FrameRole role = frame == previous ? FrameRole::Reply : FrameRole::Guess;
        previous = frame;
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(firstByte - start).count();
        // Every frame is counted, and one whose CRC fails also counts toward the closing CRC-error
        // tally.
        const bool crc = master::CrcHolds(frame);
        ++frames;
        crcErrors += !crc;
        if (settings.mode == Mode::Json) {
            nlohmann::ordered_json j;
            j["time"] = UtcNow();
            j["link"] = m.LinkText();
            j["ms"] = ms;
            j["frame"] = Hex(frame);
            j["crc"] = crc;
            j["says"] = DescribeFrame(frame, role);
            std::printf("%s\n", j.dump().c_str());
        } else if (settings.mode == Mode::Quiet) {
            std::printf("%s\n", Hex(frame).c_str());
        } else {
            std::printf("%8lld ms  %-40s  %s  %s\n", ms, Hex(frame).c_str(), crc ? "CRC ok " : "CRC bad",
                        DescribeFrame(frame, role).c_str());
        }
        // Flushed per frame, so a reader of a pipe sees each one as it comes.
        std::fflush(stdout);
    };
    int status = exitcode::kOk;
    while (!Interrupted()) {
        const int n = m.ReadSome(chunk, sizeof chunk, MonitorWaitMs(pending, m.SilenceMs()));
        // A failure that comes with Ctrl+C is the port closing, not a lost link, and is not
        // reported.
        if (n < 0) {
            if (!Interrupted()) {
                std::fprintf(stderr, "%s\n", LostLink(m).c_str());
                status = exitcode::kNoLink;
            }
            break;
        }
        if (n > 0) {
            if (pending.empty())
                firstByte = std::chrono::steady_clock::now();
            pending.insert(pending.end(), chunk, chunk + n);
            // Reading continues while bytes keep coming; a frame is cut only after a wait that
            // brings nothing.
            continue;
        }
        if (!pending.empty()) {
            // A quiet line ends the burst: SplitFrames cuts it into frames, which are printed in
            // order.
            for (const std::vector<std::uint8_t>& frame : rtu::SplitFrames(pending))
                print(frame);
            pending.clear();
        }
    }
    // Bytes still pending at Ctrl+C are printed unsplit, as one frame.
    if (!pending.empty())
        print(pending);
    std::fprintf(stderr, "kestrel-cli: %ld frames, %ld CRC errors\n", frames, crcErrors);
    return status;
}

}  // namespace cli
