// kestrel-cli: the audio module on the command line, for scripts,
// commissioning and the bench.
#include "cli/Args.h"
#include "cli/Commands.h"
#include "codec/Crc16.h"
#include "codec/Frames.h"
#include "codec/ModbusRequests.h"
#include "codec/RegisterKeys.h"
#include "codec/Requests.h"
#include "link/LinkUtil.h"
#include "res/Strings.h"
#include "station/RunCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using cli::Refusal;

constexpr const char* kVersion = "kestrel-cli 3.0.0";
constexpr long kMaxReadCount = 125;   // registers one 03 reply can carry
constexpr long kMaxWriteCount = 123;  // registers one 10 request can carry

// The footer of the top-level help and of every command's help, so each help screen ends with the
// exit codes.
const std::string kExitCodes = R"(Exit status:
  0  every transaction ok (a broadcast counts as ok)
  2  bad use: unknown command or option, bad number, unknown register; nothing was sent
  3  the port or connection could not be opened (missing, busy, locked, no permission, refused)
  4  the device answered wrongly: exception, CRC error, wrong address or function, malformed
  5  no reply within the time-out
With --count, the worst outcome of all wins.)";

// needsLink puts this before the exit codes in the footer of every command that talks over a link.
const std::string kGlobalsNote =
    "The link, address, time-out, repeats and output are set by the global options, before or after\n"
    "the command: -p/--port, --tcp, --modbus-tcp, -b/--baud, --parity, -a/--addr, -t/--timeout,\n"
    "-r/--retries, -n/--count, -i/--interval, --json, -q/--quiet (kestrel-cli --help).\n\n";

// A CLI11 check that runs one of our readers, so that its refusal is the
// one-line message of bad use.
CLI::Validator Check(std::string name, std::function<bool(const std::string&, Refusal&)> read)
{
    // A CLI11 validator passes on an empty string and refuses with any other text. The reader's
    // refusal reason therefore becomes CLI11's error, which OneLine then prints.
    return CLI::Validator(
        [read](std::string& text) {
            // Each check starts with its own Refusal, so no reason is carried over from an earlier
            // option.
            Refusal refusal;
            return read(text, refusal) ? std::string() : refusal.why;
        },
        "", std::move(name));
}

// "0..247": what a number option takes, shown in the help.
std::string Span(long lo, long hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

// The name "NUMBER lo..hi" is what CLI11 puts in its refusal message.
CLI::Validator NumberIn(long lo, long hi)
{
    return Check(
        "NUMBER " + std::to_string(lo) + ".." + std::to_string(hi),
        [lo, hi](const std::string& t, Refusal& r) { return cli::ReadNumber(t, lo, hi, r).has_value(); });
}

CLI::Validator HostPortCheck()
{
    return Check("HOST:PORT",
                 [](const std::string& t, Refusal& r) { return cli::ReadHostPort(t, r).has_value(); });
}

// forWrite chooses which register names are accepted. Register() must later be called with the
// same flag as the check.
CLI::Validator RegisterCheck(bool forWrite)
{
    return Check(forWrite ? "WRITE-REGISTER" : "READ-REGISTER", [forWrite](const std::string& t, Refusal& r) {
        return cli::ReadRegister(t, forWrite, r).has_value();
    });
}

// A number its option's check has already let through: every range here
// lies within 0 .. 10^9, which a 32-bit long (Windows) holds too.
long Number(const std::string& text)
{
    // The refusal is thrown away: the dereference relies on the option's check having already
    // accepted this text. The range is wide on purpose, so the value read is the one the narrower
    // check let through.
    Refusal unused;
    return *cli::ReadNumber(text, 0, 1000000000L, unused);
}

// write and write-multiple read with true, read with false, matching their RegisterCheck.
int Register(const std::string& text, bool forWrite)
{
    Refusal unused;
    return *cli::ReadRegister(text, forWrite, unused);
}

std::string CommandList(const CLI::App& app)
{
    std::string out;
    // With an empty filter, CLI11 returns every registered command, not only the one parsed, so
    // the list names all commands.
    for (const CLI::App* sub : app.get_subcommands({}))
        out += (out.empty() ? "" : " ") + sub->get_name();
    return out;
}

// CLI11's message on one line, with what is allowed where it leaves that out.
std::string OneLine(const CLI::ParseError& e, const CLI::App& app)
{
    // CLI11 messages can span lines. Turning newlines into blanks keeps the error on the single
    // stderr line that scripts read.
    std::string message = e.what();
    for (char& c : message) {
        if (c == '\n')
            c = ' ';
    }
    // With no command parsed, the message lists the commands. With a command parsed, it points to
    // the help. When no command was found, a left-over first word is named as the unknown command.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && app.get_subcommands().empty())
        message += " (commands: " + CommandList(app) + ")";
    else if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr)
        message += " (see kestrel-cli --help and kestrel-cli COMMAND --help)";
    else if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && app.get_subcommands().empty())
        message = (app.remaining().empty() ? std::string("a command is required")
                                           : "unknown command '" + app.remaining().front() + "'")
                  + " (one of: " + CommandList(app) + ")";
    else if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr)
        message +=
            " (kestrel-cli " + app.get_subcommands().front()->get_name() + " --help shows what it takes)";
    return message;
}

// "write volume (02) = 7", "volume (02) = 7", "stop (0A)".
std::string WriteWhat(const std::string& command, int reg, long value, bool hasValue)
{
    // The key is the register's command-line name. A verb such as "volume" equals its key, so it
    // is not repeated. A register without a name is shown as "register".
    const std::string key(WriteRegisterKey(reg));
    std::string text = command == key ? "" : command + " ";
    char code[16];
    // A register above 0xFF prints more than two digits, which code[16] still holds.
    std::snprintf(code, sizeof code, " (%02X)", reg);
    text += (key.empty() ? "register" : key) + code;
    if (hasValue)
        text += " = " + std::to_string(value);
    return text;
}

// hasValue only shapes the text: the value, 1 for the verbs without a value, is still sent. The
// casts to 16 bits rely on the checks, which keep registers and values within 0..65535.
cli::Job WriteJob(const std::string& command, std::uint8_t addr, int reg, long value, bool hasValue = true)
{
    cli::Job job;
    job.command = command;
    job.what = WriteWhat(command, reg, value, hasValue);
    job.request = mb::WriteSingle(addr, static_cast<std::uint16_t>(reg), static_cast<std::uint16_t>(value));
    job.writes.push_back({reg, std::string(WriteRegisterKey(reg)), static_cast<std::uint16_t>(value)});
    return job;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{
        "kestrel-cli: the RS-485 audio module over Modbus RTU, for scripts, commissioning and the bench.",
        "kestrel-cli"};
    app.fallthrough();  // global options also after the command
    // Exactly one command is allowed. When none is given, the parse fails with a RequiredError,
    // which OneLine reports.
    app.require_subcommand(1);
    app.set_version_flag("--version", kVersion);
    app.footer(kExitCodes);

    // ---- Global options ----
    std::string port, tcp, modbusTcp, baud = "9600", parity = "none", addr = "1", timeout, retries = "0",
                                      count = "1", interval = "0";
    // Every number option is kept as text and converted with Number only after the parse, once its
    // check has accepted it.
    bool json = false, quiet = false;
    CLI::Option* portOpt =
        app.add_option("-p,--port", port, "serial port: /dev/ttyUSB0, ttyUSB0, pts/3 (Windows: COM3)")
            ->type_name("NAME");
    CLI::Option* tcpOpt =
        app.add_option("--tcp", tcp, "RTU frames over TCP, HOST:PORT (a serial-to-Ethernet gateway)")
            ->check(HostPortCheck())
            ->type_name("HOST:PORT");
    CLI::Option* mbtcpOpt = app.add_option("--modbus-tcp", modbusTcp, "Modbus TCP (MBAP framing), HOST:PORT")
                                ->check(HostPortCheck())
                                ->type_name("HOST:PORT");
    // At most one link option is allowed. Giving none passes here and is refused later, only for
    // commands that talk over a link.
    portOpt->excludes(tcpOpt)->excludes(mbtcpOpt);
    tcpOpt->excludes(mbtcpOpt);
    app.add_option("-b,--baud", baud, "rate, default 9600 (8 data bits, 1 stop bit)")
        ->check(NumberIn(50, 4000000))
        ->type_name(Span(50, 4000000));
    app.add_option("--parity", parity, "none|odd|even, default none")
        ->check(Check("none|odd|even",
                      [](const std::string& t, Refusal& r) { return cli::ReadParity(t, r).has_value(); }))
        ->type_name("none|odd|even");
    app.add_option("-a,--addr", addr, "slave address 0..247, default 1 (0: broadcast, no reply awaited)")
        ->check(NumberIn(0, 247))
        ->type_name(Span(0, 247));
    // When this is left empty, the value in Settings is not overwritten (see below), so its
    // default applies.
    app.add_option("-t,--timeout", timeout, "reply time-out in ms, default the reply's wire time + 100")
        ->check(NumberIn(1, 600000))
        ->type_name(Span(1, 600000));
    app.add_option("-r,--retries", retries, "tries again after a missing or broken reply, default 0")
        ->check(NumberIn(0, 100))
        ->type_name(Span(0, 100));
    app.add_option("-n,--count", count, "repeat the command N times, 0: until Ctrl+C; default 1")
        ->check(NumberIn(0, 1000000000))
        ->type_name(Span(0, 1000000000));
    app.add_option("-i,--interval", interval, "pause between repeats in ms, default 0")
        ->check(NumberIn(0, 3600000))
        ->type_name(Span(0, 3600000));
    CLI::Option* jsonOpt =
        app.add_flag("--json", json, "one JSON object per line (NDJSON) on standard output");
    // The two flags exclude each other. The mode choice after the parse would still prefer JSON.
    app.add_flag("-q,--quiet", quiet, "values only, one per line")->excludes(jsonOpt);

    // ---- Commands ----
    std::map<std::string, std::function<int(cli::Settings&)>> run;
    const auto needsLink = [&](CLI::App* sub) { sub->footer(kGlobalsNote + kExitCodes); };
    // This reads the addr text when it is called, inside a run entry after the parse, not when the
    // commands are registered. Every run entry captures these locals by reference, so no entry may
    // be called before app.parse.
    const auto addr8 = [&] { return static_cast<std::uint8_t>(Number(addr)); };

    CLI::App* ports =
        app.add_subcommand("ports", "list the serial ports, marked when another process holds one");
    ports->footer(kExitCodes);
    // ports needs no link: it gets only the output mode.
    run["ports"] = [](cli::Settings& s) { return cli::RunPorts(s.mode); };

    // write, read and write-multiple share these variables. Only one command can be parsed, so
    // they never clash.
    std::string reg, value, rcount;
    std::vector<std::string> values;
    CLI::App* write = app.add_subcommand("write", "write one register (function 06)");
    write->add_option("REG", reg, "register name or hexadecimal code")
        ->required()
        ->check(RegisterCheck(true))
        ->type_name("REG");
    write->add_option("VALUE", value, "0..65535, decimal or 0x hexadecimal")
        ->required()
        ->check(NumberIn(0, 65535))
        ->type_name(Span(0, 65535));
    needsLink(write);
    run["write"] = [&](cli::Settings& s) {
        return cli::RunJob(s, WriteJob("write", addr8(), Register(reg, true), Number(value)));
    };

    CLI::App* read = app.add_subcommand("read", "read registers (function 03)");
    read->add_option("REG", reg, "register name or hexadecimal code")
        ->required()
        ->check(RegisterCheck(false))
        ->type_name("REG");
    // COUNT is optional: when it is empty, the read covers one register.
    read->add_option("COUNT", rcount, "how many, 1..125, default 1")
        ->check(NumberIn(1, kMaxReadCount))
        ->type_name(Span(1, kMaxReadCount));
    needsLink(read);
    run["read"] = [&](cli::Settings& s) {
        cli::Job job;
        job.command = "read";
        job.readFirst = Register(reg, false);
        const long n = rcount.empty() ? 1 : Number(rcount);
        const std::string_view key = ReadRegisterKey(job.readFirst);
        char what[96];
        // A register without a read name at 0x20, with COUNT 3, gives "read register (20) x 3".
        std::snprintf(what, sizeof what, "read %s (%02X) x %ld",
                      key.empty() ? "register" : std::string(key).c_str(), job.readFirst, n);
        job.what = what;
        job.request = mb::ReadHolding(addr8(), static_cast<std::uint16_t>(job.readFirst),
                                      static_cast<std::uint16_t>(n));
        return cli::RunJob(s, job);
    };

    CLI::App* writeMultiple =
        app.add_subcommand("write-multiple", "write consecutive registers (function 10)");
    writeMultiple->add_option("REG", reg, "first register, name or hexadecimal code")
        ->required()
        ->check(RegisterCheck(true))
        ->type_name("REG");
    // CLI11 checks each value on its own. required makes at least one value necessary, but the
    // upper limit of 123 is checked only when the command runs.
    writeMultiple->add_option("VALUE", values, "1..123 values, each 0..65535")
        ->required()
        ->check(NumberIn(0, 65535))
        ->type_name(Span(0, 65535));
    needsLink(writeMultiple);
    run["write-multiple"] = [&](cli::Settings& s) -> int {
        // Too many values give a bad-use exit before anything is sent.
        if (static_cast<long>(values.size()) > kMaxWriteCount) {
            std::fprintf(stderr, "kestrel-cli: write-multiple: %zu values, at most %ld\n", values.size(),
                         kMaxWriteCount);
            return cli::exitcode::kBadUse;
        }
        cli::Job job;
        job.command = "write-multiple";
        const int first = Register(reg, true);
        std::vector<std::uint16_t> words;
        // Registers are consecutive from the first one. With first 2 and three values, they are 2,
        // 3 and 4, and each gets its own name, or an empty one past the named registers.
        for (std::size_t i = 0; i < values.size(); ++i) {
            words.push_back(static_cast<std::uint16_t>(Number(values[i])));
            const int r = first + static_cast<int>(i);
            job.writes.push_back({r, std::string(WriteRegisterKey(r)), words.back()});
        }
        char what[64];
        // With first 2 and three values, this gives "write-multiple 02 x 3".
        std::snprintf(what, sizeof what, "write-multiple %02X x %zu", first, values.size());
        job.what = what;
        job.request = mb::WriteMultiple(addr8(), static_cast<std::uint16_t>(first), words);
        return cli::RunJob(s, job);
    };

    // Module verbs: one write each, named as the write register is.
    std::string verbValue, onOff;
    // Each verb's name must be a write-register key, as the dereference of WriteRegisterByKey at
    // run time relies on it. lo and hi bound the value only when valueName is given.
    const auto verb = [&](const std::string& name, const std::string& help, const char* valueName, long lo,
                          long hi) {
        CLI::App* sub = app.add_subcommand(name, help);
        if (valueName)
            sub->add_option(valueName, verbValue,
                            std::string(valueName) + " " + std::to_string(lo) + ".." + std::to_string(hi))
                ->required()
                ->check(NumberIn(lo, hi))
                ->type_name(Span(lo, hi));
        needsLink(sub);
        // name is copied because the lambda outlives this call. verbValue and addr are captured by
        // reference, since they are filled in by the parse.
        run[name] = [&, name, valueName](cli::Settings& s) {
            // Verbs without a value write 1: the module acts on the register, not the value.
            const long v = valueName ? Number(verbValue) : 1;
            return cli::RunJob(s,
                               WriteJob(name, addr8(), *WriteRegisterByKey(name), v, valueName != nullptr));
        };
    };
    verb("play", "play a segment", "SEG", 0, request::kMaxSegment);
    verb("loop", "loop-play a segment", "SEG", 0, request::kMaxSegment);
    verb("stop", "stop playing", nullptr, 0, 0);
    verb("stop-loop", "stop loop-playing", nullptr, 0, 0);
    verb("pause", "pause, or go on after a pause", nullptr, 0, 0);
    verb("next", "next segment", nullptr, 0, 0);
    verb("prev", "previous segment", nullptr, 0, 0);
    verb("volume", "set the volume", "N", 0, 65535);
    verb("volume-up", "volume one step up", nullptr, 0, 0);
    verb("volume-down", "volume one step down", nullptr, 0, 0);
    verb("eq", "set the EQ mode", "N", 0, 65535);
    verb("mode", "set the built-in playback mode", "N", 0, 65535);
    // Each of these commands writes 1 to the register named "rs485-on", "rs485-off",
    // "id-return-on" or "id-return-off". For example, "rs485 off" builds the key "rs485-off".
    for (const char* name : {"rs485", "id-return"}) {
        CLI::App* sub = app.add_subcommand(
            name, std::string(name) + " on|off: switch the module's "
                      + (std::string(name) == "rs485" ? "RS-485 communication" : "ID return"));
        sub->add_option("STATE", onOff, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
        needsLink(sub);
        run[name] = [&, name = std::string(name)](cli::Settings& s) {
            const std::string key = name + "-" + onOff;
            return cli::RunJob(s, WriteJob(key, addr8(), *WriteRegisterByKey(key), 1, false));
        };
    }

    CLI::App* status =
        app.add_subcommand("status", "read the four read registers (mode, volume, eq, status)");
    needsLink(status);
    run["status"] = [&](cli::Settings& s) {
        cli::Job job;
        job.command = "status";
        job.what = "status";
        // One 03 request starts at the register of the first read key and asks for as many
        // registers as there are read keys.
        job.readFirst = *ReadRegisterByKey(ReadRegisterKeys().front());
        job.request = mb::ReadHolding(addr8(), static_cast<std::uint16_t>(job.readFirst),
                                      static_cast<std::uint16_t>(ReadRegisterKeys().size()));
        return cli::RunJob(s, job);
    };

    // The defaults of --command and --type are play and modbus. FROM and TO must be given.
    std::string framesCommand = "play", framesType = "modbus", from, to;
    bool crlf = false;
    CLI::App* frames =
        app.add_subcommand("frames", "list play or loop frames for a range of segments (sends nothing)");
    frames->add_option("--command", framesCommand, "play|loop, default play")
        ->check(CLI::IsMember({"play", "loop"}));
    frames->add_option("--type", framesType, "modbus|plain, default modbus")
        ->check(CLI::IsMember({"modbus", "plain"}));
    frames->add_option("FROM", from, "first segment")
        ->required()
        ->check(NumberIn(0, request::kMaxSegment))
        ->type_name(Span(0, request::kMaxSegment));
    frames->add_option("TO", to, "last segment")
        ->required()
        ->check(NumberIn(0, request::kMaxSegment))
        ->type_name(Span(0, request::kMaxSegment));
    frames->add_flag("--crlf", crlf,
                     "CR LF line ends, as the console's generator shows them (Windows: always)");
    frames->footer(kExitCodes);
    run["frames"] = [&](cli::Settings& s) -> int {
        // Each bound is checked on its own, so FROM 5 with TO 3 passes both checks and is refused
        // here with exit 2.
        if (Number(from) > Number(to)) {
            std::fprintf(stderr, "kestrel-cli: frames: FROM %s is above TO %s (FROM <= TO, both 0..%d)\n",
                         from.c_str(), to.c_str(), request::kMaxSegment);
            return cli::exitcode::kBadUse;
        }
        // frames sends nothing, but it uses the address from -a/--addr.
        return cli::RunFrames(s.mode, s.addr, framesCommand == "loop", framesType == "plain",
                              static_cast<int>(Number(from)), static_cast<int>(Number(to)), crlf);
    };

    // Each argument is checked alone, then all of them are read together when the command runs.
    std::vector<std::string> hex;
    bool crc = false, checksum = false;
    CLI::App* send = app.add_subcommand("send", "send raw bytes and show what comes back");
    send->add_option("HEX", hex, "bytes: 01 06 00 02 00 07, 010600020007 or 01,06,00,02,00,07")
        ->required()
        ->check(Check("HEX",
                      [](const std::string& t, Refusal& r) { return cli::ReadHexBytes({t}, r).has_value(); }))
        ->type_name("BYTES");
    // The two flags exclude each other, so at most one trailer is appended, computed over the
    // bytes as given.
    CLI::Option* crcOpt = send->add_flag("--crc", crc, "append the Modbus CRC-16 (low byte first)");
    send->add_flag("--checksum", checksum, "append the plain frame's additive checksum")->excludes(crcOpt);
    needsLink(send);
    run["send"] = [&](cli::Settings& s) {
        Refusal unused;
        std::vector<std::uint8_t> bytes = *cli::ReadHexBytes(hex, unused);
        if (crc)
            AppendCrc16(bytes);
        if (checksum) {
            bytes.push_back(AdditiveChecksum(bytes));
        }
        cli::Job job;
        job.command = "send";
        job.what = "send";
        job.request = bytes;
        return cli::RunJob(s, job);
    };

    // An empty scanParities means the value of --parity is used. The default "9600" of --bauds is
    // used only when --bauds is given, because when it is not, --baud is used instead.
    std::string scanAddrs = "1-247", scanBauds = "9600", scanParities;
    bool first = false;
    CLI::App* scan = app.add_subcommand("scan", "find which slave addresses answer, at which settings");
    // Address 0 is outside the list's range, since broadcasts get no reply.
    scan->add_option("--addrs", scanAddrs, "addresses, e.g. 1-247 (default) or 1,5,10-20")
        ->check(Check("ADDRESSES", [](const std::string& t,
                                      Refusal& r) { return cli::ReadNumberList(t, 1, 247, r).has_value(); }))
        ->type_name("ADDRESSES");
    scan->add_option("--bauds", scanBauds,
                     "rates, e.g. 9600,19200, or all (the console's seven); default --baud");
    scan->add_option("--parities", scanParities, "none,odd,even or all; default --parity");
    scan->add_flag("--first", first, "stop at the first module found");
    scan->footer(
        kGlobalsNote
        + "scan exits 0 when it found a module, 4 when only bytes that make no valid frame came, 5 when\n"
          "nothing answered; -t sets the probe's time-out (default: the reply's wire time + 20 ms).\n\n"
        + kExitCodes);
    run["scan"] = [&](cli::Settings& s) -> int {
        cli::ScanPlan plan;
        plan.first = first;
        Refusal r;
        plan.addrs = *cli::ReadNumberList(scanAddrs, 1, 247, r);
        if (scanBauds == "all") {
            // The console's rates are decimal text, read as numbers.
            for (std::string_view b : res::str::kBaudRates)
                plan.bauds.push_back(static_cast<int>(Number(std::string(b))));
        } else if (scan->count("--bauds") == 0) {
            plan.bauds = {static_cast<int>(Number(baud))};
        } else if (const auto list = cli::ReadNumberList(scanBauds, 50, 4000000, r)) {
            plan.bauds = *list;
        } else {
            std::fprintf(stderr, "kestrel-cli: --bauds: %s\n", r.why.c_str());
            return cli::exitcode::kBadUse;
        }
        const std::string parities = scanParities.empty()    ? parity
                                     : scanParities == "all" ? "none,odd,even"
                                                             : scanParities;
        // Splits at commas. For "odd,even": at 0, the comma is at 3 and the piece is "odd"; at 4,
        // find returns npos, clamped to 8, and the piece is "even"; at 9, which is past the size
        // of 8, the loop stops. With at <= size, a trailing comma yields an empty last piece,
        // which is still passed to ReadParity.
        std::size_t at = 0;
        while (at <= parities.size()) {
            const std::size_t comma = std::min(parities.find(',', at), parities.size());
            const auto p = cli::ReadParity(parities.substr(at, comma - at), r);
            if (!p) {
                std::fprintf(stderr, "kestrel-cli: --parities: %s\n", r.why.c_str());
                return cli::exitcode::kBadUse;
            }
            plan.parities.push_back(*p);
            at = comma + 1;
        }
        return cli::RunScan(s, plan);
    };

    CLI::App* monitor =
        app.add_subcommand("monitor", "listen to the line (never writes) and show each frame");
    needsLink(monitor);
    run["monitor"] = [](cli::Settings& s) { return cli::RunMonitor(s); };

    // It is constructed before the parse and asked after it whether it was chosen. When it was,
    // the run map and all the link checks below are skipped.
    station::RunCommand runCommand(app);

    // Help and version requests go to app.exit, which prints the text and returns its status. Any
    // other parse error becomes one stderr line and exit 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "kestrel-cli: %s\n", OneLine(e, app).c_str());
        return cli::exitcode::kBadUse;
    }

    // After a successful parse there is exactly one command.
    CLI::App* command = app.get_subcommands().front();
    const std::string name = command->get_name();
    if (runCommand.Chosen()) {
        // The interrupt handler is installed just before running, so a Ctrl+C during parsing or
        // the checks is not caught.
        cli::CatchInterrupt();
        return runCommand.Run(cli::Interrupted);
    }
    cli::Settings settings;
    settings.addr = static_cast<int>(Number(addr));
    settings.retries = static_cast<int>(Number(retries));
    settings.count = Number(count);
    settings.intervalMs = static_cast<int>(Number(interval));
    if (!timeout.empty())
        settings.timeoutMs = static_cast<int>(Number(timeout));
    // JSON is chosen first, then quiet, then human lines.
    settings.mode = json ? cli::Mode::Json : quiet ? cli::Mode::Quiet : cli::Mode::Human;

    Refusal r;
    // Baud and parity are set for TCP endpoints too.
    master::Endpoint endpoint;
    endpoint.baud = static_cast<int>(Number(baud));
    endpoint.parity = *cli::ReadParity(parity, r);
    if (!port.empty()) {
        endpoint.port = port;
        settings.endpoint = endpoint;
    } else if (!tcp.empty() || !modbusTcp.empty()) {
        const cli::HostPort hp = *cli::ReadHostPort(tcp.empty() ? modbusTcp : tcp, r);
        // Only one of the two TCP options can be given. Whichever is non-empty decides the
        // framing.
        endpoint.transport = tcp.empty() ? master::Transport::ModbusTcp : master::Transport::RtuOverTcp;
        endpoint.host = hp.host;
        endpoint.tcpPort = hp.port;
        settings.endpoint = endpoint;
    }
    // ports and frames never open a link. Every other command needs an endpoint.
    const bool talks = name != "ports" && name != "frames";
    if (talks && !settings.endpoint) {
        std::fprintf(
            stderr,
            "kestrel-cli: %s needs a link: one of --port NAME, --tcp HOST:PORT, --modbus-tcp HOST:PORT\n",
            name.c_str());
        return cli::exitcode::kBadUse;
    }
    if (name == "monitor" && endpoint.transport == master::Transport::ModbusTcp) {
        std::fprintf(stderr, "kestrel-cli: monitor listens on --port or --tcp, not --modbus-tcp\n");
        return cli::exitcode::kBadUse;
    }
    // A write to address 0 is allowed as a broadcast. A read to it is refused, because nothing can
    // answer.
    if ((name == "read" || name == "status") && settings.addr == 0) {
        std::fprintf(stderr,
                     "kestrel-cli: %s: address 0 is a broadcast, which nobody answers (read from 1..247)\n",
                     name.c_str());
        return cli::exitcode::kBadUse;
    }
    // The test needs both a value other than 1 and an explicit --addr. "-a 1" therefore passes,
    // since it cannot be told from the default.
    if (name == "scan" && settings.addr != 1 && app.count("--addr") > 0) {
        std::fprintf(stderr, "kestrel-cli: scan takes its addresses from --addrs, not --addr\n");
        return cli::exitcode::kBadUse;
    }
    cli::CatchInterrupt();
    // Every command added in this function has a run entry. The command added by runCommand is
    // handled above.
    return run.at(name)(settings);
}
