// Command-line text to numbers, registers and bytes. Each reader says what
// is wrong in a phrase that completes "<what>: ...", so the one-line message
// of bad use names the argument and what it allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Why a text was refused; empty when it was read.
struct Refusal {
    std::string why;
    explicit operator bool() const { return !why.empty(); }
};

// Decimal ("300"), or hexadecimal after 0x ("0x12C"), within [lo, hi].
// Leading zeros stay decimal: "010" is ten, never octal eight.
std::optional<long> ReadNumber(std::string_view text, long lo, long hi, Refusal& refusal);

// A register: a name from `keys` or a hexadecimal code ("02", "0B", "0x10",
// up to FFFF) as the module's map writes them.
std::optional<int> ReadRegister(std::string_view text, bool forWrite, Refusal& refusal);

// Raw bytes from hexadecimal text: blank- or comma-separated bytes
// ("01 06 00 02"), or digits run together in pairs ("010600020007"); a 0x
// prefix is allowed on each token.
std::optional<std::vector<std::uint8_t>> ReadHexBytes(const std::vector<std::string>& tokens,
                                                      Refusal& refusal);

// A list of numbers: "1-247", "1,5,10-20", each within [lo, hi], ascending
// and without repeats in the result.
std::optional<std::vector<int>> ReadNumberList(std::string_view text, long lo, long hi, Refusal& refusal);

// The console's parity names: "none", "odd", "even" to link_cfg's codes.
std::optional<int> ReadParity(std::string_view text, Refusal& refusal);
const char* ParityName(int parity);
char ParityLetter(int parity);  // 'N', 'O', 'E'

// "HOST:PORT" with an IPv4 address (or localhost) and a port 1..65535.
struct HostPort {
    std::string host;
    int port = 0;
};
std::optional<HostPort> ReadHostPort(std::string_view text, Refusal& refusal);

}  // namespace cli
