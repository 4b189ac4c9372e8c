// What the program prints: one record per transaction, as human lines,
// values alone (--quiet) or one JSON object per line (--json). Data goes to
// standard output; notes and progress to standard error.
#pragma once

#include "master/Master.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class Mode { Human, Quiet, Json };

// Exit status, the same for every command.
namespace exitcode {
constexpr int kOk = 0;
constexpr int kBadUse = 2;
constexpr int kNoLink = 3;         // the port or connection could not be opened
constexpr int kBadReply = 4;       // exception, CRC error, wrong address or function, malformed
constexpr int kNoReply = 5;        // nothing within the time-out
constexpr int kInterrupted = 130;  // a second Ctrl+C
}  // namespace exitcode

// The exit status an outcome calls for.
int ExitFor(Outcome outcome);

struct RegisterValue {
    int reg = 0;
    std::string name;  // the command-line name, empty when the register has none
    std::uint16_t value = 0;
};

struct Record {
    std::string command;  // what was asked: "write", "read", "volume", "send" ...
    std::string what;     // the human line's subject: "volume (02) = 7"
    int addr = 1;
    master::Transaction t;
    std::vector<RegisterValue> registers;
    std::string link;
};

// "2026-12-12T21:37:29.123Z", now.
std::string UtcNow();

// The hex text of bytes as the console shows them, without the last blank.
std::string Hex(const std::vector<std::uint8_t>& bytes);

void PrintRecord(Mode mode, const Record& record);

// Pieces of the JSON record that other records (the line station's) carry
// too: a time in milliseconds to a tenth, the exception object (null unless
// the reply is an exception) and the register list.
double TenthsOfMs(double ms);
nlohmann::ordered_json ExceptionJson(const master::Transaction& t);
nlohmann::ordered_json RegistersJson(const std::vector<RegisterValue>& registers);

}  // namespace cli
