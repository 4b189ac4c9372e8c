/*
 * Parses command-line text into checked numbers, registers, byte strings, number lists, parities
 * and host:port pairs. Each reader returns an empty optional and fills the caller's Refusal with a
 * phrase when the text is refused. They all rest on Digits, which accepts a text only when
 * from_chars consumes every character, and on Split, which cuts at a separator and keeps empty
 * pieces. Refusal texts quote the offending part with Quoted and end with a parenthesised reminder
 * of what is accepted.
 */
#include "cli/Args.h"

#include "codec/RegisterKeys.h"
#include "link/LinkUtil.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace cli {
namespace {

// Wraps text in single quotes, for the refusal messages.
std::string Quoted(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

// Parses the whole of text in the given base. Empty text, an overflow of long or any trailing
// character gives nullopt, so '12a' in base 10 is refused rather than read as 12.
std::optional<long> Digits(std::string_view text, int base)
{
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Needs at least one character after 0x, so a bare '0x' is left to Digits, which refuses it.
bool HasHexPrefix(std::string_view text)
{
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The register names accepted for a write or for a read, joined by single blanks, for the refusal
// message.
std::string KeyList(bool forWrite)
{
    std::string out;
    for (std::string_view key : forWrite ? WriteRegisterKeys() : ReadRegisterKeys()) {
        out += out.empty() ? "" : " ";
        out += key;
    }
    return out;
}

// Cuts at every sep and keeps empty pieces: 'a,,b' gives 'a', '' and 'b', and empty text gives one
// empty piece.
std::vector<std::string_view> Split(std::string_view text, char sep)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

}  // namespace

std::optional<long> ReadNumber(std::string_view text, long lo, long hi, Refusal& refusal)
{
    // A sign is not taken: "-1" must not become 65535 on the wire.
    const bool hex = HasHexPrefix(text);
    // Without 0x the text is decimal, so '0x12C' is 300 and '12C' is refused.
    const std::optional<long> value = hex ? Digits(text.substr(2), 16) : Digits(text, 10);
    const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
    if (!value) {
        refusal.why = Quoted(text) + " is not a number (decimal, or hexadecimal with 0x; " + range + ")";
        return std::nullopt;
    }
    if (*value < lo || *value > hi) {
        refusal.why = Quoted(text) + " is outside " + range;
        return std::nullopt;
    }
    return value;
}

std::optional<int> ReadRegister(std::string_view text, bool forWrite, Refusal& refusal)
{
    // Names are looked up first; only text that matches no name is read as a code.
    if (const std::optional<int> reg = forWrite ? WriteRegisterByKey(text) : ReadRegisterByKey(text))
        return reg;
    // The code is always hexadecimal, with or without 0x: '10' and '0x10' both give register 16.
    const std::optional<long> code = Digits(HasHexPrefix(text) ? text.substr(2) : text, 16);
    if (code && *code >= 0 && *code <= 0xFFFF)
        return static_cast<int>(*code);
    refusal.why = Quoted(text) + " is not a register (" + (forWrite ? "write" : "read")
                  + " registers: " + KeyList(forWrite) + "; or a hexadecimal code 00..FFFF)";
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ReadHexBytes(const std::vector<std::string>& tokens,
                                                      Refusal& refusal)
{
    std::vector<std::uint8_t> bytes;
    for (const std::string& token : tokens) {
        for (std::string_view part : Split(token, ',')) {
            if (part.empty())
                continue;  // "01,,06" or a trailing comma: nothing between
            // 0x is allowed on each comma piece as well as on each token.
            const std::string_view digits = HasHexPrefix(part) ? part.substr(2) : part;
            // An odd digit count is refused rather than padded: '106' is not read as 01 06.
            if (digits.size() % 2 != 0 || !Digits(digits, 16)) {
                refusal.why = Quoted(part)
                              + " is not hexadecimal bytes (two digits a byte: 01 06 00 02, "
                                "010600020007 or 01,06,00,02)";
                return std::nullopt;
            }
            // Each pair of digits becomes one byte, in order: '010600' gives 01, 06, 00.
            for (std::size_t i = 0; i < digits.size(); i += 2)
                bytes.push_back(static_cast<std::uint8_t>(*Digits(digits.substr(i, 2), 16)));
        }
    }
    // Tokens that hold only commas give no bytes and are refused here.
    if (bytes.empty()) {
        refusal.why = "no bytes given (two hexadecimal digits a byte: 01 06 00 02)";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<int>> ReadNumberList(std::string_view text, long lo, long hi, Refusal& refusal)
{
    // A set drops repeats and sorts, so '5,3-5' gives 3, 4, 5.
    std::set<int> values;
    for (std::string_view part : Split(text, ',')) {
        const std::size_t dash = part.find('-');
        const std::string_view first = part.substr(0, dash);
        const std::string_view last = dash == std::string_view::npos ? first : part.substr(dash + 1);
        const std::optional<long> a = ReadNumber(first, lo, hi, refusal);
        // The last bound is read only when the first was, so the refusal names the first bad
        // bound. A part without a dash uses its single number as both bounds.
        const std::optional<long> b = a ? ReadNumber(last, lo, hi, refusal) : std::nullopt;
        if (!b)
            return std::nullopt;
        // '20-10' is refused rather than swapped.
        if (*a > *b) {
            refusal.why = Quoted(part) + " is a reversed range (write it low-high, within "
                          + std::to_string(lo) + ".." + std::to_string(hi) + ")";
            return std::nullopt;
        }
        for (long v = *a; v <= *b; ++v)
            values.insert(static_cast<int>(v));
    }
    return std::vector<int>(values.begin(), values.end());
}

std::optional<int> ReadParity(std::string_view text, Refusal& refusal)
{
    if (text == "none")
        return link_cfg::kParityNone;
    if (text == "odd")
        return link_cfg::kParityOdd;
    if (text == "even")
        return link_cfg::kParityEven;
    refusal.why = Quoted(text) + " is not a parity (none, odd or even)";
    return std::nullopt;
}

const char* ParityName(int parity)
{
    // Any code other than odd or even is named none; ParityLetter maps codes the same way.
    return parity == link_cfg::kParityOdd ? "odd" : parity == link_cfg::kParityEven ? "even" : "none";
}

char ParityLetter(int parity)
{
    return parity == link_cfg::kParityOdd ? 'O' : parity == link_cfg::kParityEven ? 'E' : 'N';
}

std::optional<HostPort> ReadHostPort(std::string_view text, Refusal& refusal)
{
    // The last colon splits host from port; a colon at position 0 means there is no host.
    const std::size_t colon = text.rfind(':');
    const std::string usage = " (HOST:PORT, an IPv4 address or localhost and a port 1..65535)";
    if (colon == std::string_view::npos || colon == 0) {
        refusal.why = Quoted(text) + " is not HOST:PORT" + usage;
        return std::nullopt;
    }
    HostPort out;
    out.host = std::string(text.substr(0, colon));
    // localhost becomes the IPv4 loopback, so the same address check applies to it.
    if (out.host == "localhost")
        out.host = "127.0.0.1";
    const std::vector<std::string_view> quads = Split(out.host, '.');
    const bool ipv4 = quads.size() == 4 && std::all_of(quads.begin(), quads.end(), [](std::string_view q) {
                          const std::optional<long> v = Digits(q, 10);
                          return q.size() <= 3 && v && *v <= 255;
                      });
    if (!ipv4) {
        // The refusal quotes the host as typed, not the loopback it was turned into.
        refusal.why = Quoted(text.substr(0, colon)) + " is not an IPv4 address" + usage;
        return std::nullopt;
    }
    const std::optional<long> port = Digits(text.substr(colon + 1), 10);
    if (!port || *port < 1 || *port > 65535) {
        refusal.why = Quoted(text.substr(colon + 1)) + " is not a port" + usage;
        return std::nullopt;
    }
    out.port = static_cast<int>(*port);
    return out;
}

}  // namespace cli
