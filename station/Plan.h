// A line station's test plan: the link it talks over and the steps each
// unit goes through, read from a TOML file and checked whole before anything
// is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace station {

// What a step does; the module verbs of the command line are writes (or,
// for "status", a read) under their own kind name.
enum class Action { Write, WriteMultiple, Read, Send, ExpectNoReply, Wait, WaitUntil, Ask, Note };

// An expected register value: exact when min == max.
struct Bound {
    std::uint16_t min = 0;
    std::uint16_t max = 0xFFFF;
};

struct Step {
    std::string kind;  // as the plan spells it: "write", "volume", "wait-until" ...
    std::string name;  // the plan's name, or one made from the kind and its fields
    bool fatal = true;
    int line = 0;  // where the step starts in the plan
    Action action = Action::Note;

    std::optional<int> addr;            // the step's own slave address, else the link's
    int reg = 0;                        // first register (write, read, wait-until)
    std::vector<std::uint16_t> values;  // write: one, write-multiple: several
    int count = 1;                      // registers a read asks for
    std::vector<Bound> expect;          // read: one per register (fewer: the first ones); wait-until: one
    std::vector<std::uint8_t> raw;      // send: the bytes with their CRC or checksum
    int ms = 0;                         // wait: the pause; wait-until: its time-out
    int intervalMs = 0;                 // wait-until: between polls
    std::string text;                   // ask: the question; note: the text
    bool pause = false;                 // note: waits for Enter
};

struct LinkSettings {
    std::optional<std::string> port;       // a serial port, as the command line's --port
    std::optional<std::string> tcp;        // HOST:PORT, RTU over TCP
    std::optional<std::string> modbusTcp;  // HOST:PORT, Modbus TCP
    std::optional<int> baud;
    std::optional<int> parity;  // link_cfg::kParity...
    std::optional<int> addr;
    std::optional<int> timeoutMs;
    std::optional<int> retries;
};

struct Plan {
    std::string path;
    std::string name;     // the plan's `name`, else its file name without .toml
    std::string station;  // the plan's `station`, else empty (the runner names the machine)
    LinkSettings link;
    std::vector<Step> steps;
};

// Reads and checks a plan. On a refusal returns nullopt and sets `error` to
// one line "FILE:LINE:COLUMN: what is wrong" (line and column of the
// offending key or value; the file alone when it cannot be read at all).
std::optional<Plan> ReadPlan(const std::string& path, std::string& error);

// The RTU request a device step sends (with its CRC), to `addr` unless the
// step names its own; empty for steps that send nothing.
std::vector<std::uint8_t> StepRequest(const Step& step, int addr);

// Whether a step's request is a read (03), which a broadcast (address 0) cannot be.
bool Reads(const Step& step);

// Whether a step talks to the device.
bool SendsRequest(const Step& step);

// "20", "1..3": an expectation as the reports and the screen show it.
std::string BoundText(const Bound& bound);

}  // namespace station
