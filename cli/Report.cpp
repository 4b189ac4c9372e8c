/*
 * Turns a finished transaction's Record into output and an exit status. PrintRecord picks the
 * JSON, human or quiet form and flushes, while ExitFor maps an outcome to the process status.
 * UtcNow, Hex, TenthsOfMs, ExceptionJson and RegistersJson build the JSON fields. The exception
 * code is read from the RTU reply's third byte.
 */
#include "cli/Report.h"

#include "codec/HexBytes.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace cli {

// Ok and Broadcast count as success, since a broadcast gets no reply; NoReply has its own code and
// every other outcome is kBadReply.
int ExitFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok:
    case Outcome::Broadcast: return exitcode::kOk;
    case Outcome::NoReply: return exitcode::kNoReply;
    default: return exitcode::kBadReply;
    }
}

std::string UtcNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // The milliseconds within the second, because time_t holds only whole seconds.
    const long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
#ifdef _WIN32
    // gmtime_s and gmtime_r take their arguments in opposite order.
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char text[64];
    // ISO 8601 in UTC, with milliseconds and a Z suffix.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text = FormatHexBytes(bytes.data(), static_cast<int>(bytes.size()));
    // The last character of FormatHexBytes' text is dropped; empty input stays empty.
    if (!text.empty())
        text.pop_back();
    return text;
}

// Rounds half up to one decimal: 12.34 gives 123.9, truncated to 123, so 12.3; 12.36 gives 124.1,
// so 12.4.
double TenthsOfMs(double ms) { return static_cast<double>(static_cast<long long>(ms * 10 + 0.5)) / 10; }

namespace {

// The exception code of an exception reply (function | 0x80, code).
int ExceptionCode(const master::Transaction& t)
{
    // An exception reply is address, function | 0x80, code, so the code is byte 2. The result is
    // -1 when the outcome is not Exception or the reply is shorter than 3 bytes.
    return t.outcome == Outcome::Exception && t.rtuReply.size() >= 3 ? t.rtuReply[2] : -1;
}

void PrintJson(const Record& r)
{
    nlohmann::ordered_json j;
    j["time"] = UtcNow();
    j["link"] = r.link;
    j["addr"] = r.addr;
    j["command"] = r.command;
    j["request"] = Hex(r.t.request);
    j["reply"] = Hex(r.t.reply);
    j["ms"] = TenthsOfMs(r.t.ms);
    j["attempt"] = r.t.attempt;
    j["status"] = OutcomeName(r.t.outcome);
    j["exception"] = ExceptionJson(r.t);
    j["registers"] = RegistersJson(r.registers);
    std::printf("%s\n", j.dump().c_str());
}

void PrintHuman(const Record& r)
{
    std::string verdict = OutcomeName(r.t.outcome);
    const int code = ExceptionCode(r.t);
    if (code >= 0) {
        char text[8];
        // The code is shown as two hex digits after the outcome name, followed by its name in
        // parentheses.
        std::snprintf(text, sizeof text, " %02X", static_cast<unsigned>(code & 0xFF));
        verdict += text;
        verdict += " (" + std::string(ExceptionName(static_cast<std::uint8_t>(code))) + ")";
    }
    std::printf("%s: %s, %.1f ms", r.what.c_str(), verdict.c_str(), r.t.ms);
    if (r.t.attempt > 1)
        std::printf(", attempt %d", r.t.attempt);
    std::printf("\n  sent     %s\n", Hex(r.t.request).c_str());
    // A broadcast expects no reply, so it gets no received line.
    if (r.t.outcome != Outcome::Broadcast)
        std::printf("  received %s\n", r.t.reply.empty() ? "(nothing)" : Hex(r.t.reply).c_str());
    // Register values are listed only for a successful reply whose function byte is 0x03.
    if (r.t.outcome == Outcome::Ok && r.t.rtuReply.size() > 1 && r.t.rtuReply[1] == 0x03) {
        for (const RegisterValue& v : r.registers) {
            std::printf("  %s (%02X) = %u\n", v.name.empty() ? "register" : v.name.c_str(), v.reg,
                        static_cast<unsigned>(v.value));
        }
    }
}

void PrintQuiet(const Record& r)
{
    // Quiet output is the bare register values, one per line, for a 0x03 reply, or the raw reply
    // for send. A failure gets a line on stderr, and a broadcast prints nothing.
    if (r.t.outcome == Outcome::Ok && r.t.rtuReply.size() > 1 && r.t.rtuReply[1] == 0x03) {
        for (const RegisterValue& v : r.registers)
            std::printf("%u\n", static_cast<unsigned>(v.value));
    } else if (r.command == "send" && r.t.outcome == Outcome::Ok) {
        std::printf("%s\n", Hex(r.t.reply).c_str());
    } else if (r.t.outcome != Outcome::Ok && r.t.outcome != Outcome::Broadcast) {
        std::fprintf(stderr, "kestrel-cli: %s: %s\n", r.what.c_str(), OutcomeName(r.t.outcome));
    }
}

}  // namespace

nlohmann::ordered_json ExceptionJson(const master::Transaction& t)
{
    const int code = ExceptionCode(t);
    // No exception gives JSON null rather than a missing key.
    if (code < 0)
        return nullptr;
    return {{"code", code}, {"name", ExceptionName(static_cast<std::uint8_t>(code))}};
}

nlohmann::ordered_json RegistersJson(const std::vector<RegisterValue>& registers)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RegisterValue& v : registers) {
        nlohmann::ordered_json reg;
        reg["register"] = v.reg;
        // An unnamed register gets a null name.
        reg["name"] = v.name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.name);
        reg["value"] = v.value;
        list.push_back(reg);
    }
    return list;
}

void PrintRecord(Mode mode, const Record& record)
{
    switch (mode) {
    case Mode::Json: PrintJson(record); break;
    case Mode::Human: PrintHuman(record); break;
    case Mode::Quiet: PrintQuiet(record); break;
    }
    // Flushed after every record, so a reader of a pipe sees it at once.
    std::fflush(stdout);
}

}  // namespace cli
