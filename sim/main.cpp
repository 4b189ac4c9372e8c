// kestrel-sim: answers the console as the audio module would.
#include "codec/Crc16.h"
#include "codec/FrameDescribe.h"
#include "codec/HexBytes.h"
#include "codec/ModbusRequests.h"
#include "codec/RtuFrames.h"
#include "codec/TextNumber.h"
#include "proc/ChildProcess.h"
#include "proc/Descriptor.h"
#include "sim/ModuleState.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

ChildProcess g_socat;
// socat's pid for the signal handler, which may only make async-signal-safe
// calls; read there, so every access goes to memory.
volatile pid_t g_socatPid = -1;

void StopSocat()
{
    g_socatPid = -1;
    g_socat.Stop();  // SIGTERM: socat removes its links
}

void OnSignal(int)
{
    const pid_t pid = g_socatPid;
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    _exit(0);
}

// One line of the log: time, direction, the bytes as they travelled, and
// what they are.
void LogLine(const char* what, std::span<const std::uint8_t> wire, const std::string& text)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    std::printf("%02d:%02d:%02d.%03lld %s %s %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(ms), what,
                FormatHexBytes(wire.data(), static_cast<int>(wire.size())).c_str(), text.c_str());
    std::fflush(stdout);
}

// A frame in the log, described by its RTU form `frame` (the same bytes as
// `wire` on a serial line or RTU over TCP).
void Log(const char* what, std::span<const std::uint8_t> wire, std::span<const std::uint8_t> frame,
         FrameRole role)
{
    LogLine(what, wire, DescribeFrame(frame, role));
}

void Note(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// What the command line sets.
struct Settings {
    std::string device;  // empty: make a pair and serve its module end
    std::string link = "/tmp/kestrel-sim/ttySIM0";
    int slave = 1;
    int baud = 9600;
    char parity = 'N';
    int tcpPort = -1;        // RTU frames over TCP on 127.0.0.1, when 0 or more
    int modbusTcpPort = -1;  // Modbus TCP on 127.0.0.1, when 0 or more
    bool pace = false;       // a reply goes out a character at a time
    std::optional<int> turnaroundMs;

    // The pause before a reply: as given, else kDefaultTurnaroundMs when paced.
    static constexpr int kDefaultTurnaroundMs = 5;
    int TurnaroundMs() const { return turnaroundMs.value_or(pace ? kDefaultTurnaroundMs : 0); }
};

// Writes a reply after the turnaround: at once, or paced as on a wire. Paced,
// the request of `requestChars` characters, which a pseudo-terminal passes
// in one piece, is taken to end when its last character would have on the
// line; each reply character leaves when it would be complete.
bool WriteReply(int fd, std::span<const std::uint8_t> bytes, const Settings& settings,
                std::size_t requestChars)
{
    using namespace std::chrono;
    const microseconds charTime(settings.pace ? rtu::CharTimeUs(settings.baud) : 0);
    auto due = steady_clock::now() + static_cast<int>(requestChars) * charTime
               + milliseconds(settings.TurnaroundMs());
    if (!settings.pace) {
        std::this_thread::sleep_until(due);
        return WriteAll(fd, bytes.data(), bytes.size());
    }
    for (const std::uint8_t byte : bytes) {
        due += charTime;
        std::this_thread::sleep_until(due);
        if (!WriteAll(fd, &byte, 1))
            return false;
    }
    return true;
}

// Logs a frame that arrived (`wire`: as it travelled) and works out the
// module's reply with its CRC; empty, with the reason noted, when it gives none.
std::vector<std::uint8_t> Answer(ModuleState& state, int slave, std::span<const std::uint8_t> wire,
                                 std::span<const std::uint8_t> frame)
{
    const rtu::Verdict verdict = rtu::Judge(frame, slave);
    // A frame for another slave may as well be that slave's reply.
    const bool ours = verdict == rtu::Verdict::Answer || verdict == rtu::Verdict::Broadcast;
    Log("<-", wire, frame, ours ? FrameRole::Request : FrameRole::Guess);
    if (!ours) {
        Note(rtu::Note(verdict));
        return {};
    }
    std::vector<std::uint8_t> reply = HandleRequest(state, frame.data(), static_cast<int>(frame.size()) - 2);
    if (verdict == rtu::Verdict::Broadcast) {
        Note(rtu::Note(verdict));
        return {};
    }
    if (!reply.empty())
        AppendCrc16(reply);
    return reply;
}

// Sends the reply to `request` (`wire`: as it goes out) and logs it.
void SendReply(int fd, std::span<const std::uint8_t> wire, std::span<const std::uint8_t> frame,
               std::span<const std::uint8_t> request, const Settings& settings)
{
    if (WriteReply(fd, wire, settings, request.size()))
        Log("->", wire, frame, FrameRole::Reply);
    else
        Note("   (the reply could not be written)");
}

// Starts socat with two linked pseudo-terminals; returns the module's end.
std::string MakePair(const std::string& consoleLink)
{
    namespace fs = std::filesystem;
    const std::string moduleLink = consoleLink + "-module";
    fs::create_directories(fs::path(consoleLink).parent_path());
    fs::remove(consoleLink);
    fs::remove(moduleLink);
    ChildProcess::Options options;
    options.stderrFd = STDERR_FILENO;  // socat's own complaints
    if (g_socat.Start({"socat", "pty,raw,echo=0,link=" + consoleLink, "pty,raw,echo=0,link=" + moduleLink},
                      options))
        g_socatPid = g_socat.Pid();
    if (!g_socat.WaitUntil([&] { return fs::exists(consoleLink) && fs::exists(moduleLink); },
                           std::chrono::milliseconds(2000))) {
        std::fprintf(stderr, "kestrel-sim: socat did not make the pair (is socat installed?)\n");
        StopSocat();
        std::exit(1);
    }
    return moduleLink;
}

// The name the console lists for an end of the pair: the link's own name
// when it lies directly in /dev, else the pseudo-terminal's "pts/<n>" (as
// kestrel-demo lists it), never the link's path, which the console cannot
// offer.
std::string ConsoleName(const std::string& link)
{
    namespace fs = std::filesystem;
    constexpr std::string_view kDev = "/dev/";
    const fs::path path(link);
    if (path.parent_path() == "/dev")
        return path.filename().string();
    std::error_code ec;
    const std::string target = fs::canonical(path, ec).string();
    if (ec || target.rfind(kDev, 0) != 0)
        return link;
    return target.substr(kDev.size());
}

// A whole decimal number from `min` to `max`, or nullopt.
std::optional<int> WholeNumber(std::string_view text, int min, int max)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// Reads the command line into `settings`. An exit code when the simulator
// is not to run: 0 after --help, 2 (with the help on stderr) for bad use.
std::optional<int> ReadArguments(int argc, char** argv, Settings& settings)
{
    bool linkGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--device" && hasValue)
            settings.device = argv[++i];
        else if (arg == "--link" && hasValue) {
            settings.link = argv[++i];
            linkGiven = true;
        } else if (arg == "--slave" && hasValue)
            settings.slave = ParseDecimal(argv[++i]);
        else if (arg == "--baud" && hasValue)
            settings.baud = ParseDecimal(argv[++i]);
        else if (arg == "--parity" && hasValue)
            settings.parity = argv[++i][0];
        else if ((arg == "--tcp-listen" || arg == "--modbus-tcp-listen") && hasValue) {
            const std::optional<int> port = WholeNumber(argv[++i], 0, 65535);
            (arg == "--tcp-listen" ? settings.tcpPort : settings.modbusTcpPort) = port.value_or(-2);
        } else if (arg == "--pace")
            settings.pace = true;
        else if (arg == "--turnaround" && hasValue)
            settings.turnaroundMs = WholeNumber(argv[++i], 0, 60000).value_or(-1);
        else {
            std::fputs(SimulatorHelp().c_str(), arg == "--help" || arg == "-h" ? stdout : stderr);
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    const char parity = settings.parity;
    // One line to answer on: a device, a pair, or a TCP port.
    const int lines =
        !settings.device.empty() + linkGiven + (settings.tcpPort >= 0) + (settings.modbusTcpPort >= 0);
    if (settings.slave < 1 || settings.slave > 247 || settings.baud <= 0
        || (parity != 'N' && parity != 'E' && parity != 'O') || settings.tcpPort < -1
        || settings.modbusTcpPort < -1 || settings.turnaroundMs.value_or(0) < 0 || lines > 1) {
        std::fputs(SimulatorHelp().c_str(), stderr);
        return 2;
    }
    return std::nullopt;
}

// The libmodbus slave on the module's end of the line, or nullptr (with the
// reason on stderr) when the line cannot be opened.
modbus_t* OpenSlave(const Settings& settings)
{
    const char* device = settings.device.c_str();
    modbus_t* ctx = modbus_new_rtu(device, settings.baud, settings.parity, 8, 1);
    if (!ctx || modbus_set_slave(ctx, settings.slave) == -1 || modbus_connect(ctx) == -1) {
        std::fprintf(stderr, "kestrel-sim: cannot open %s: %s\n", device, modbus_strerror(errno));
        if (ctx)
            modbus_free(ctx);
        return nullptr;
    }
    std::printf("kestrel-sim: slave %d on %s, %d %c 8 1\n", settings.slave, device, settings.baud,
                settings.parity);
    std::fflush(stdout);
    return ctx;
}

// How long to wait for the line: for the first byte without end while
// nothing is pending, a byte's time while the frame the bytes announce is
// incomplete, else the silence that ends a frame.
int WaitMs(const std::vector<std::uint8_t>& pending, int silenceMs)
{
    if (pending.empty())
        return -1;
    return rtu::AnnouncedLength(pending) > pending.size() ? rtu::kByteTimeoutMs : silenceMs;
}

// Whether `bytes` are exactly one request, whole by its announced length and CRC.
bool CompleteRequest(std::span<const std::uint8_t> bytes)
{
    const std::size_t length = rtu::AnnouncedLength(bytes);
    return length >= rtu::kMinFrameLen && length == bytes.size() && rtu::CrcChecks(bytes);
}

enum class Took {
    Bytes,   // bytes were added to the pending ones
    Quiet,   // the wait ended with nothing new
    Again,   // interrupted: wait again
    Ended,   // the line failed (said on stderr)
    HungUp,  // the other end closed the line or the connection
};

// One wait on the line, adding whatever arrives to `pending`.
Took TakeFromLine(int fd, int waitMs, const std::string& device, std::vector<std::uint8_t>& pending)
{
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, waitMs);
    if (r < 0 && errno == EINTR)
        return Took::Again;
    if (r < 0) {
        std::fprintf(stderr, "kestrel-sim: %s: %s\n", device.c_str(), std::strerror(errno));
        return Took::Ended;
    }
    if (r == 0)
        return Took::Quiet;
    std::uint8_t chunk[MODBUS_RTU_MAX_ADU_LENGTH];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return Took::Again;
    if (n == 0)
        return Took::HungUp;
    if (n < 0) {
        std::fprintf(stderr, "kestrel-sim: %s: %s\n", device.c_str(), std::strerror(errno));
        return Took::Ended;
    }
    pending.insert(pending.end(), chunk, chunk + n);
    return Took::Bytes;
}

// Answers the RTU frames that arrive on `fd` until the line fails or hangs
// up (for a TCP connection: the master goes away); `name` for messages.
Took Serve(int fd, const Settings& settings, const std::string& name, ModuleState& state)
{
    // Frames are taken off the line here rather than by modbus_receive(),
    // which after another slave's request swallows the next frame as that
    // slave's reply and logs a frame that never came when none follows.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int silenceMs = rtu::SilenceMs(settings.baud);
    std::vector<std::uint8_t> pending;
    for (;;) {
        const Took took = TakeFromLine(fd, WaitMs(pending, silenceMs), name, pending);
        if (took == Took::Ended || took == Took::HungUp)
            return took;
        // What came is cut into frames once the line falls silent, or once
        // bytes keep coming past the longest frame. Paced, as a module that
        // knows a request by its length, a complete one is answered at once:
        // its reply then follows after the turnaround alone.
        const bool complete = settings.pace && took == Took::Bytes && CompleteRequest(pending);
        if (!complete && (took == Took::Again || (took == Took::Bytes && pending.size() < rtu::kMaxBurstLen)))
            continue;
        for (const std::vector<std::uint8_t>& frame : rtu::SplitFrames(pending)) {
            const std::vector<std::uint8_t> reply = Answer(state, settings.slave, frame, frame);
            if (!reply.empty())
                SendReply(fd, reply, reply, frame, settings);
        }
        pending.clear();
    }
}

// Answers Modbus TCP requests on a connection until the master goes away.
// Each ADU is taken whole by the length in its header; one whose header is
// malformed leaves nothing to find the next one by, so the connection ends.
Took ServeModbusTcp(int fd, const Settings& settings, const std::string& name, ModuleState& state)
{
    std::vector<std::uint8_t> pending;
    for (;;) {
        const Took took = TakeFromLine(fd, -1, name, pending);
        if (took == Took::Ended || took == Took::HungUp)
            return took;
        for (;;) {
            const std::size_t length = mb::MbapLength(pending);
            if (length == 0 || pending.size() < length)
                break;
            const std::vector<std::uint8_t> adu(pending.begin(),
                                                pending.begin() + static_cast<std::ptrdiff_t>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
            const std::optional<std::vector<std::uint8_t>> frame = mb::MbapToRtu(adu);
            if (!frame) {
                LogLine("<-", adu, "malformed Modbus TCP header");
                Note("   (ignored: a malformed Modbus TCP header; the connection is closed)");
                return Took::Ended;
            }
            const std::vector<std::uint8_t> reply = Answer(state, settings.slave, adu, *frame);
            if (!reply.empty())
                SendReply(fd, mb::RtuToMbap(reply, mb::MbapTransactionId(adu)), reply, *frame, settings);
        }
    }
}

// A listening socket on 127.0.0.1:`port` (0: one the system picks, stored
// back into `port`); -1 with the reason on stderr.
int ListenOnLoopback(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof addr;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "kestrel-sim: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Serves one TCP master after another, the module's state kept between them.
int ServeTcp(const Settings& settings)
{
    const bool modbusTcp = settings.modbusTcpPort >= 0;
    int port = modbusTcp ? settings.modbusTcpPort : settings.tcpPort;
    const int listener = ListenOnLoopback(port);
    if (listener < 0)
        return 1;
    std::printf("kestrel-sim: slave %d on tcp 127.0.0.1:%d (%s)\n", settings.slave, port,
                modbusTcp ? "Modbus TCP" : "RTU frames over TCP");
    std::fflush(stdout);
    ModuleState state;
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            std::fprintf(stderr, "kestrel-sim: accept: %s\n", std::strerror(errno));
            close(listener);
            return 1;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a paced byte leaves at once
        const std::string name = "tcp 127.0.0.1:" + std::to_string(port);
        Note(("kestrel-sim: a master connected on " + name).c_str());
        const Took end =
            modbusTcp ? ServeModbusTcp(fd, settings, name, state) : Serve(fd, settings, name, state);
        // A master closing its connection is the normal end of its session.
        if (end == Took::HungUp)
            Note(("kestrel-sim: the master on " + name + " went away").c_str());
        close(fd);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (const std::optional<int> exitCode = ReadArguments(argc, argv, settings))
        return *exitCode;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);  // a master that went away is an error to log, not our end
    if (settings.tcpPort >= 0 || settings.modbusTcpPort >= 0)
        return ServeTcp(settings);
    if (settings.device.empty()) {
        settings.device = MakePair(settings.link);
        std::printf("kestrel-sim: open %s in the console (module end: %s)\n",
                    ConsoleName(settings.link).c_str(), ConsoleName(settings.device).c_str());
    }

    modbus_t* ctx = OpenSlave(settings);
    if (!ctx) {
        StopSocat();
        return 1;
    }
    ModuleState state;
    if (Serve(modbus_get_socket(ctx), settings, settings.device, state) == Took::HungUp)
        std::fprintf(stderr, "kestrel-sim: %s: the line hung up\n", settings.device.c_str());
    modbus_close(ctx);
    modbus_free(ctx);
    StopSocat();
    return 1;
}
