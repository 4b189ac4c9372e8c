/*
 * Reads a TOML test plan into a Plan: the top-level name, station, one [link] table and a list of
 * [[step]] tables, each step checked against the kinds table and turned into a Step with its
 * register, values, expectations and a default name. Reader walks the parsed tables in key order,
 * and every refusal throws Refused carrying "path:line:column: " plus a context prefix such as
 * "step 3: write: ". ReadPlan turns Refused, toml11 syntax errors (reshaped by SyntaxError) and
 * any other exception into an error text and nullopt. Reads, SendsRequest and StepRequest then
 * tell a caller whether a step wants register data back and build its request bytes.
 */
#include "station/Plan.h"

#include "cli/Args.h"

#include "codec/Crc16.h"
#include "codec/Frames.h"
#include "codec/HexBytes.h"
#include "codec/ModbusRequests.h"
#include "codec/RegisterKeys.h"
#include "codec/Requests.h"
#include "codec/TextNumber.h"

#include <toml.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace station {

namespace {

// Tables as ordered maps, so that a plan's faults are found in the same order each time.
using Value = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// Highest slave address a step or the link may name; 0 stays allowed as the broadcast address,
// which OneStep refuses for any step that expects a reply.
constexpr int kMaxAddr = 247;
constexpr long kMaxMs = 3600000;        // an hour: any longer wait is a typing error
constexpr int kDefaultPollMs = 200;     // wait-until: between polls
constexpr long kMaxTimeoutMs = 600000;  // the command line's own limit

// A refusal on its way out of the reader, already formatted.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a step kind runs and which own keys it accepts. The many command-line verbs all share
// Action::Write and are told apart later by their kind text in Verb and DefaultName.
struct KindInfo {
    Action action;
    std::set<std::string> keys;  // beside kind, name, fatal, addr
};

// Every step kind and the keys it takes.
const std::map<std::string, KindInfo>& Kinds()
{
    // Built once on first use. Being a std::map, its names come out sorted, so KindNames lists the
    // kinds alphabetically in every message.
    static const std::map<std::string, KindInfo> kinds = {
        {"write", {Action::Write, {"register", "value"}}},
        {"write-multiple", {Action::WriteMultiple, {"register", "values"}}},
        {"read", {Action::Read, {"register", "count", "expect"}}},
        {"send", {Action::Send, {"hex", "crc", "checksum"}}},
        {"play", {Action::Write, {"segment"}}},
        {"loop", {Action::Write, {"segment"}}},
        {"stop", {Action::Write, {}}},
        {"stop-loop", {Action::Write, {}}},
        {"pause", {Action::Write, {}}},
        {"next", {Action::Write, {}}},
        {"prev", {Action::Write, {}}},
        {"volume", {Action::Write, {"value"}}},
        {"volume-up", {Action::Write, {}}},
        {"volume-down", {Action::Write, {}}},
        {"eq", {Action::Write, {"value"}}},
        {"mode", {Action::Write, {"value"}}},
        {"rs485", {Action::Write, {"state"}}},
        {"id-return", {Action::Write, {"state"}}},
        {"status", {Action::Read, {"expect"}}},
        {"expect-no-reply", {Action::ExpectNoReply, {"register", "value"}}},
        {"wait", {Action::Wait, {"ms"}}},
        {"wait-until", {Action::WaitUntil, {"register", "expect", "timeout", "interval"}}},
        {"ask", {Action::Ask, {"question"}}},
        {"note", {Action::Note, {"text", "pause"}}},
    };
    return kinds;
}

// Works on any range of string-like items; the separator goes only between items, so {"a", "b"}
// with ", " gives "a, b" and an empty range gives an empty text.
std::string Joined(const auto& names, const char* separator = " ")
{
    std::string text;
    for (const auto& n : names) {
        if (!text.empty())
            text += separator;
        text += std::string(n);
    }
    return text;
}

// Only the low byte of value is formatted, so 0x102 shows as the text for 0x02; the last character
// of FormatHexBytes's output is dropped, as DefaultName also does for send.
std::string Hex2(int value)
{
    const std::uint8_t b = static_cast<std::uint8_t>(value);
    std::string text = FormatHexBytes(&b, 1);
    text.pop_back();
    return text;
}

// The register's key from the read or write key table; an empty key means the register has no
// name, and its hex code is shown instead.
std::string RegisterText(int reg, bool forWrite)
{
    const std::string_view key = forWrite ? WriteRegisterKey(reg) : ReadRegisterKey(reg);
    return key.empty() ? Hex2(reg) : std::string(key);
}

// Holds the plan's path for messages, the context prefix put before each refusal, and the step
// table being read so that Verb can point at it. Link and Steps set the context and clear it when
// they finish; OneStep appends the kind to it.
class Reader {
public:
    explicit Reader(std::string path) : m_path(std::move(path)) {}

    Plan Read()
    {
        // May throw toml::syntax_error, or another exception when the file cannot be opened; both
        // are left for ReadPlan to report.
        const Value root = toml::parse<toml::discard_comments, std::map, std::vector>(m_path);
        Plan plan;
        plan.path = m_path;
        // The name defaults to the file's stem, e.g. "plans/smoke.toml" gives "smoke", and a name
        // key overrides it.
        plan.name = std::filesystem::path(m_path).stem().string();
        // Keys come in the map's sorted order, so with two faults the same one is always reported
        // first.
        for (const auto& [key, value] : root.as_table()) {
            if (key == "name")
                plan.name = String(value, "name");
            else if (key == "station")
                plan.station = String(value, "station");
            else if (key == "link")
                plan.link = Link(value);
            else if (key == "step")
                plan.steps = Steps(value);
            else
                Fail(value, "unknown key \"" + key + "\" (a plan has name, station, [link] and [[step]])");
        }
        // A plan without a step key and one with an empty list both stop here, pointing at the
        // document's root.
        if (plan.steps.empty())
            Fail(root, "the plan has no steps (add [[step]] tables)");
        return plan;
    }

private:
    // Formats "path:line:column: context what" from the value's source location and throws; it
    // never returns, which lets callers use it in place of a value.
    [[noreturn]] void Fail(const Value& at, const std::string& what) const
    {
        const toml::source_location where = at.location();
        throw Refused(m_path + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column())
                      + ": " + m_context + what);
    }

    std::string String(const Value& v, const std::string& key) const
    {
        if (!v.is_string())
            Fail(v, key + " must be a text in quotes");
        return v.as_string().str;
    }

    bool Boolean(const Value& v, const std::string& key) const
    {
        if (!v.is_boolean())
            Fail(v, key + " must be true or false");
        return v.as_boolean();
    }

    // Checks the type, then the inclusive range, before narrowing; e.g. baud = 10 is refused as
    // "baud 10 is out of range (50..4000000)".
    long Integer(const Value& v, const std::string& key, long lo, long hi) const
    {
        const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
        if (!v.is_integer())
            Fail(v, key + " must be a whole number " + range);
        const std::int64_t n = v.as_integer();
        if (n < lo || n > hi)
            Fail(v, key + " " + std::to_string(n) + " is out of range (" + range + ")");
        return static_cast<long>(n);
    }

    // Every key of [link] is optional and keeps LinkSettings's default when absent.
    LinkSettings Link(const Value& table)
    {
        if (!table.is_table())
            Fail(table, "link must be a table ([link])");
        m_context = "link: ";
        LinkSettings link;
        const Value* where = nullptr;
        for (const auto& [key, v] : table.as_table()) {
            // port, tcp and modbus-tcp are exclusive: `where` remembers the first one seen, and a
            // second fails at its own value.
            if (key == "port" || key == "tcp" || key == "modbus-tcp") {
                if (where)
                    Fail(v, "give one of port, tcp and modbus-tcp, not two");
                where = &v;
                const std::string text = String(v, key);
                if (text.empty())
                    Fail(v, key + " is empty");
                (key == "port" ? link.port : key == "tcp" ? link.tcp : link.modbusTcp) = text;
                cli::Refusal refusal;
                // tcp and modbus-tcp must read as a host and port by the command line's rules;
                // port only has to be non-empty.
                if (key != "port" && !cli::ReadHostPort(text, refusal))
                    Fail(v, key + ": " + refusal.why);
            } else if (key == "baud") {
                link.baud = static_cast<int>(Integer(v, key, 50, 4000000));
            } else if (key == "parity") {
                cli::Refusal refusal;
                link.parity = cli::ReadParity(String(v, key), refusal);
                if (!link.parity)
                    Fail(v, "parity: " + refusal.why);
            } else if (key == "addr") {
                link.addr = static_cast<int>(Integer(v, key, 0, kMaxAddr));
            } else if (key == "timeout") {
                link.timeoutMs = static_cast<int>(Integer(v, key, 1, kMaxTimeoutMs));
            } else if (key == "retries") {
                link.retries = static_cast<int>(Integer(v, key, 0, 100));
            } else {
                Fail(v, "unknown key \"" + key
                            + "\" (allowed: port, tcp, modbus-tcp, baud, parity, addr, timeout, retries)");
            }
        }
        m_context.clear();
        return link;
    }

    // Steps are numbered from 1 in the context, so every refusal inside one starts "step N: ".
    std::vector<Step> Steps(const Value& array)
    {
        if (!array.is_array())
            Fail(array, "step must be a list of tables ([[step]])");
        std::vector<Step> steps;
        int number = 0;
        for (const Value& table : array.as_array()) {
            ++number;
            m_context = "step " + std::to_string(number) + ": ";
            if (!table.is_table())
                Fail(table, "a step must be a table ([[step]])");
            steps.push_back(OneStep(table));
        }
        m_context.clear();
        return steps;
    }

    Step OneStep(const Value& table)
    {
        const auto& fields = table.as_table();
        // The kind is read before any other key, since which keys are allowed depends on it.
        const auto kindAt = fields.find("kind");
        if (kindAt == fields.end())
            Fail(table, "missing field \"kind\" (one of: " + Joined(KindNames()) + ")");
        // Kept so Verb can report a missing field at the step's table rather than at a value.
        m_table = &table;
        Step step;
        step.kind = String(kindAt->second, "kind");
        const auto info = Kinds().find(step.kind);
        if (info == Kinds().end())
            Fail(kindAt->second,
                 "unknown step kind \"" + step.kind + "\" (one of: " + Joined(KindNames()) + ")");
        m_context += step.kind + ": ";
        step.action = info->second.action;
        step.line = static_cast<int>(table.location().line());

        // name and fatal suit every kind. addr is taken only by steps that talk to a slave; for
        // wait, ask, note and send it falls through to the kind's own keys, which never list it,
        // and is refused.
        for (const auto& [key, v] : fields) {
            if (key == "kind")
                continue;
            if (key == "name")
                step.name = String(v, key);
            else if (key == "fatal")
                step.fatal = Boolean(v, key);
            else if (key == "addr" && step.action != Action::Wait && step.action != Action::Ask
                     && step.action != Action::Note && step.action != Action::Send)
                step.addr = static_cast<int>(Integer(v, key, 0, kMaxAddr));
            else if (!info->second.keys.contains(key))
                Fail(v, "unknown key \"" + key + "\" (a " + step.kind + " step takes: "
                            + Joined(AllowedKeys(step.action, info->second.keys), ", ") + ")");
        }
        // field gives null for an absent key; need refuses the step at its table instead.
        const auto field = [&](const char* key) -> const Value* {
            const auto at = fields.find(key);
            return at == fields.end() ? nullptr : &at->second;
        };
        const auto need = [&](const char* key) -> const Value& {
            const Value* v = field(key);
            if (!v)
                Fail(table, std::string("missing field \"") + key + "\"");
            return *v;
        };
        // A register value is a 16-bit word, 0..65535.
        const auto value16 = [&](const Value& v, const std::string& key) {
            return static_cast<std::uint16_t>(Integer(v, key, 0, 0xFFFF));
        };

        if (step.kind == "write") {
            step.reg = Register(need("register"), true);
            step.values = {value16(need("value"), "value")};
        } else if (step.kind == "write-multiple") {
            step.reg = Register(need("register"), true);
            const Value& list = need("values");
            if (!list.is_array() || list.as_array().empty())
                Fail(list, "values must be a list of numbers, e.g. [1, 10, 2]");
            // One write-multiple request carries at most mb::kMaxWriteCount values.
            if (list.as_array().size() > mb::kMaxWriteCount)
                Fail(list, "values has " + std::to_string(list.as_array().size())
                               + " numbers; one request carries at most "
                               + std::to_string(mb::kMaxWriteCount));
            for (const Value& v : list.as_array())
                step.values.push_back(value16(v, "a value"));
            // The last register written is reg + n − 1; e.g. register 0xFFFE with three values
            // would end at 0x10000 and is refused.
            if (step.reg + step.values.size() - 1 > 0xFFFF)
                Fail(list, "the registers run past FFFF");
        } else if (step.kind == "read") {
            step.reg = Register(need("register"), false);
            // Without count, the step keeps Step's default count; expect is then checked against
            // whichever count is in force.
            if (const Value* c = field("count"))
                step.count = static_cast<int>(Integer(*c, "count", 1, static_cast<long>(mb::kMaxReadCount)));
            if (const Value* e = field("expect"))
                step.expect = Expect(*e, step.count);
        } else if (step.kind == "status") {
            // A status step reads one block starting at the first listed read register, one
            // register for each read key.
            step.reg = *ReadRegisterByKey(ReadRegisterKeys().front());
            step.count = static_cast<int>(ReadRegisterKeys().size());
            if (const Value* e = field("expect"))
                step.expect = Expect(*e, step.count);
        } else if (step.kind == "send") {
            step.raw = HexBytes(need("hex"));
            // crc and checksum are exclusive; either is computed over the hex bytes as given and
            // appended to them.
            const bool crc = field("crc") && Boolean(*field("crc"), "crc");
            const bool checksum = field("checksum") && Boolean(*field("checksum"), "checksum");
            if (crc && checksum)
                Fail(*field("checksum"), "give crc or checksum, not both");
            if (crc)
                AppendCrc16(step.raw);
            if (checksum)
                step.raw.push_back(AdditiveChecksum(step.raw));
        } else if (step.kind == "expect-no-reply") {
            // With value the probe is a write and must name its register; without it, a read of
            // the given register or of the volume register.
            if (const Value* v = field("value")) {
                // Fail<int> gives the conditional's second branch the type int, so both branches
                // agree.
                step.reg = field("register") ? Register(*field("register"), true)
                                             : Fail<int>(table, "a write needs its register beside value");
                step.values = {value16(*v, "value")};
            } else {
                // The probe a scan sends: a read of the volume.
                step.reg =
                    field("register") ? Register(*field("register"), false) : *ReadRegisterByKey("volume");
            }
        } else if (step.kind == "wait") {
            step.ms = static_cast<int>(Integer(need("ms"), "ms", 0, kMaxMs));
        } else if (step.kind == "wait-until") {
            step.reg = Register(need("register"), false);
            step.expect = Expect(need("expect"), 1);
            // The timeout must be at least 1 ms; an interval of 0 is allowed, and without one
            // polls come kDefaultPollMs (200 ms) apart.
            step.ms = static_cast<int>(Integer(need("timeout"), "timeout", 1, kMaxMs));
            step.intervalMs = field("interval")
                                  ? static_cast<int>(Integer(*field("interval"), "interval", 0, kMaxMs))
                                  : kDefaultPollMs;
        } else if (step.kind == "ask") {
            step.text = String(need("question"), "question");
        } else if (step.kind == "note") {
            step.text = String(need("text"), "text");
            if (const Value* p = field("pause"))
                step.pause = Boolean(*p, "pause");
        } else {
            Verb(step, field);
        }
        // step.addr can be 0 only when the addr key was given, so field("addr") is not null here.
        // Reads covers read, status, wait-until and a read-only expect-no-reply.
        if (step.addr == 0 && Reads(step))
            Fail(*field("addr"), step.action == Action::ExpectNoReply
                                     ? "addr 0 is a broadcast, which must be a write: give register and value"
                                     : "addr 0 is a broadcast, which gets no reply: a read cannot go there");
        if (step.name.empty())
            step.name = DefaultName(step);
        return step;
    }

    template <typename T>
    [[noreturn]] T Fail(const Value& at, const std::string& what) const
    {
        Fail(at, what);
    }

    // The command line's verbs: one write each, as the write register of the same name.
    void Verb(Step& step, const auto& field)
    {
        // The key starts as the kind and names a write register: e.g. rs485 with state "on" writes
        // 1 to the register keyed "rs485-on".
        std::string key = step.kind;
        long value = 1;  // verbs without a value write 1: the module acts on the register, not the value
        if (step.kind == "play" || step.kind == "loop") {
            const Value* seg = field("segment");
            if (!seg)
                Fail(*m_table, "missing field \"segment\"");
            // A segment number runs from 0 to request::kMaxSegment.
            value = Integer(*seg, "segment", 0, request::kMaxSegment);
        } else if (step.kind == "volume" || step.kind == "eq" || step.kind == "mode") {
            const Value* v = field("value");
            if (!v)
                Fail(*m_table, "missing field \"value\"");
            value = Integer(*v, "value", 0, 0xFFFF);
        } else if (step.kind == "rs485" || step.kind == "id-return") {
            const Value* s = field("state");
            if (!s)
                Fail(*m_table, "missing field \"state\" (\"on\" or \"off\")");
            const std::string state = String(*s, "state");
            if (state != "on" && state != "off")
                Fail(*s, "state \"" + state + "\" is not \"on\" or \"off\"");
            key += "-" + state;
        }
        // Each verb kind, with -on or -off for rs485 and id-return, is looked up as a write
        // register key.
        step.reg = *WriteRegisterByKey(key);
        step.values = {static_cast<std::uint16_t>(value)};
    }

    // Takes a numeric code 0..0xFFFF or a name; read and write registers have separate name
    // tables, and the refusal lists the names of the one in use.
    int Register(const Value& v, bool forWrite) const
    {
        const auto names = forWrite ? WriteRegisterKeys() : ReadRegisterKeys();
        const std::string list = std::string(forWrite ? "write" : "read") + " registers: " + Joined(names);
        if (v.is_integer())
            return static_cast<int>(Integer(v, "register", 0, 0xFFFF));
        if (!v.is_string())
            Fail(v, "register must be a name (" + list + ") or a code such as 0x02");
        const std::string name = v.as_string().str;
        const std::optional<int> reg = forWrite ? WriteRegisterByKey(name) : ReadRegisterByKey(name);
        if (!reg)
            Fail(v, "unknown register name \"" + name + "\" (" + list + "; or a code such as 0x02)");
        return *reg;
    }

    // `expect = 20`, `expect = {min = 1, max = 3}` or a list of those, one per register.
    std::vector<Bound> Expect(const Value& v, int count) const
    {
        // A single value gives one bound; a list gives one bound per entry and may not hold more
        // entries than registers read.
        std::vector<Bound> bounds;
        if (v.is_array()) {
            if (v.as_array().empty())
                Fail(v, "expect is an empty list");
            if (static_cast<int>(v.as_array().size()) > count)
                Fail(v, "expect has " + std::to_string(v.as_array().size()) + " values for "
                            + std::to_string(count) + " register(s) read");
            for (const Value& e : v.as_array())
                bounds.push_back(OneBound(e));
        } else {
            bounds.push_back(OneBound(v));
        }
        return bounds;
    }

    // A number n expects exactly n, as {n, n}; a table gives a range, and a side it leaves out
    // keeps Bound's default.
    Bound OneBound(const Value& v) const
    {
        if (v.is_integer()) {
            const auto n = static_cast<std::uint16_t>(Integer(v, "an expected value", 0, 0xFFFF));
            return {n, n};
        }
        if (!v.is_table())
            Fail(v, "an expected value is a number 0..65535 or {min = A, max = B}");
        Bound b;
        for (const auto& [key, e] : v.as_table()) {
            if (key == "min")
                b.min = static_cast<std::uint16_t>(Integer(e, "min", 0, 0xFFFF));
            else if (key == "max")
                b.max = static_cast<std::uint16_t>(Integer(e, "max", 0, 0xFFFF));
            else
                Fail(e, "unknown key \"" + key + "\" in an expected value (min, max)");
        }
        if (v.as_table().empty())
            Fail(v, "an expected range needs min, max or both");
        // Checked after both keys are read, so {max = 3, min = 5} is refused whichever key comes
        // first.
        if (b.min > b.max)
            Fail(v, "min " + std::to_string(b.min) + " is above max " + std::to_string(b.max));
        return b;
    }

    // As the command line's send takes them: "01 06 00 02", "010600020007" or "01,06,00,02".
    std::vector<std::uint8_t> HexBytes(const Value& v) const
    {
        std::vector<std::string> tokens;
        // Empty tokens from the split are dropped before the bytes are read.
        for (const std::string& t : SplitBlankTokens(String(v, "hex")))
            if (!t.empty())
                tokens.push_back(t);
        cli::Refusal refusal;
        const std::optional<std::vector<std::uint8_t>> bytes = cli::ReadHexBytes(tokens, refusal);
        if (!bytes)
            Fail(v, "hex: " + refusal.why);
        return *bytes;
    }

    static std::vector<std::string> KindNames()
    {
        std::vector<std::string> names;
        for (const auto& [name, info] : Kinds())
            names.push_back(name);
        return names;
    }

    // Follows OneStep's addr rule so a refusal lists exactly what the kind accepts: name, fatal,
    // addr where allowed, then the kind's own keys in sorted order.
    static std::vector<std::string> AllowedKeys(Action action, const std::set<std::string>& own)
    {
        std::vector<std::string> keys = {"name", "fatal"};
        if (action != Action::Wait && action != Action::Ask && action != Action::Note
            && action != Action::Send)
            keys.push_back("addr");
        keys.insert(keys.end(), own.begin(), own.end());
        return keys;
    }

    // Used when a step has no name. E.g. a write of 20 to a register keyed "volume" gives "write
    // volume = 20", and a wait of 500 gives "wait 500 ms".
    static std::string DefaultName(const Step& s)
    {
        switch (s.action) {
        case Action::Write:
            if (s.kind == "write")
                return "write " + RegisterText(s.reg, true) + " = " + std::to_string(s.values[0]);
            if (s.kind == "rs485" || s.kind == "id-return")
                return std::string(WriteRegisterKey(s.reg));
            if (s.kind == "play" || s.kind == "loop" || s.kind == "volume" || s.kind == "eq"
                || s.kind == "mode")
                return s.kind + " " + std::to_string(s.values[0]);
            return s.kind;
        case Action::WriteMultiple:
            return "write-multiple " + RegisterText(s.reg, true) + " x " + std::to_string(s.values.size());
        case Action::Read:
            return s.kind == "status"
                       ? "status"
                       : "read " + RegisterText(s.reg, false) + " x " + std::to_string(s.count);
        case Action::Send: {
            std::string hex = FormatHexBytes(s.raw.data(), static_cast<int>(s.raw.size()));
            hex.pop_back();
            return "send " + hex;
        }
        case Action::ExpectNoReply:
            return s.addr ? "expect-no-reply from " + std::to_string(*s.addr) : "expect-no-reply";
        case Action::Wait: return "wait " + std::to_string(s.ms) + " ms";
        case Action::WaitUntil:
            // expect[0] exists because Expect always returns at least one bound.
            return "wait-until " + RegisterText(s.reg, false) + " = " + BoundText(s.expect[0]);
        case Action::Ask: return "ask: " + s.text;
        case Action::Note: return "note: " + s.text;
        }
        // Reached only for an action value outside the cases above.
        return s.kind;
    }

    std::string m_path;
    std::string m_context;  // "step 3: write: " before each message
    // The step table OneStep is reading; set before Verb runs and used only for its refusals.
    const Value* m_table = nullptr;
};

// toml11's text spans several lines: what is wrong, then source excerpts
// with a caret under the spot; the last caret is where reading stopped.
std::string SyntaxError(const std::string& path, const toml::syntax_error& e)
{
    // Starts from toml11's own location and replaces it with the last caret found in the excerpts.
    std::size_t line = e.location().line(), column = e.location().column();
    std::string what;
    std::size_t excerptLine = line;
    std::istringstream text(e.what());
    for (std::string l; std::getline(text, l);) {
        const std::size_t bar = l.find(" | ");
        if (what.empty()) {
            // The first line is the message; "[error] " and a leading "toml::...: " are removed
            // from it.
            what = l.rfind("[error] ", 0) == 0 ? l.substr(8) : l;
            if (what.rfind("toml::", 0) == 0 && what.find(": ") != std::string::npos)
                what = what.substr(what.find(": ") + 2);
        } else if (bar != std::string::npos) {
            // An excerpt line "  12 | text" records 12; a line with a blank number and a caret
            // marks the spot in the last numbered line.
            const std::string number = l.substr(0, bar);
            if (number.find_first_not_of(' ') != std::string::npos)
                excerptLine = std::stoul(number);
            else if (l.find('^', bar) != std::string::npos) {
                line = excerptLine;
                // The column counts from the character after " | ": a caret at bar + 3 is column
                // 1.
                column = l.find('^', bar) - (bar + 3) + 1;
            }
        }
    }
    return path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": not valid TOML: " + what;
}

}  // namespace

std::optional<Plan> ReadPlan(const std::string& path, std::string& error)
{
    try {
        return Reader(path).Read();
    } catch (const Refused& r) {
        error = r.what();
    } catch (const toml::syntax_error& e) {
        error = SyntaxError(path, e);
    } catch (const std::exception& e) {
        // Any other failure is reported as unreadable; the existence check tells a missing file
        // from one that exists but cannot be read.
        std::error_code ec;
        error = path + ": cannot be read"
                + (std::filesystem::exists(path, ec) ? std::string(" (not a readable file)")
                                                     : std::string(" (no such file)"));
    }
    return std::nullopt;
}

// True for steps whose request asks for register data back; an expect-no-reply without values is a
// read probe.
bool Reads(const Step& step)
{
    return step.action == Action::Read || step.action == Action::WaitUntil
           || (step.action == Action::ExpectNoReply && step.values.empty());
}

// wait, ask and note put nothing on the line.
bool SendsRequest(const Step& step)
{
    switch (step.action) {
    case Action::Write:
    case Action::WriteMultiple:
    case Action::Read:
    case Action::Send:
    case Action::ExpectNoReply:
    case Action::WaitUntil: return true;
    default: return false;
    }
}

std::vector<std::uint8_t> StepRequest(const Step& step, int addr)
{
    // The step's own addr overrides the link's address; both are at most 247, so the narrowing
    // keeps the value.
    const auto a = static_cast<std::uint8_t>(step.addr.value_or(addr));
    const auto reg = static_cast<std::uint16_t>(step.reg);
    switch (step.action) {
    case Action::Write: return mb::WriteSingle(a, reg, step.values[0]);
    case Action::WriteMultiple: return mb::WriteMultiple(a, reg, step.values);
    case Action::Read: return mb::ReadHolding(a, reg, static_cast<std::uint16_t>(step.count));
    case Action::WaitUntil: return mb::ReadHolding(a, reg, 1);
    case Action::ExpectNoReply:
        return step.values.empty() ? mb::ReadHolding(a, reg, 1) : mb::WriteSingle(a, reg, step.values[0]);
    // A send goes out exactly as built in OneStep, crc or checksum included, with no address
    // applied.
    case Action::Send: return step.raw;
    default: return {};
    }
}

// E.g. {20, 20} gives "20" and {1, 3} gives "1..3".
std::string BoundText(const Bound& bound)
{
    if (bound.min == bound.max)
        return std::to_string(bound.min);
    return std::to_string(bound.min) + ".." + std::to_string(bound.max);
}

}  // namespace station
